#pragma once

#include "tools/render/BatchPlan.h"
#include "tools/render/PluginHost.h"

#include <atomic>

namespace karvelon::render
{

// How each file is processed, the same for every file of a batch.
struct RenderSettings
{
    int blockSize = 512;
    bool delta = false;         // write processed minus dry
    bool matchLoudness = false; // gain the processed signal to the dry one's integrated loudness
};

struct FileResult
{
    bool ok = false;
    juce::String error;        // when not ok
    juce::StringArray notes;   // the loudness match, clipping warnings
    double audioSeconds = 0.0; // of input rendered
};

// Reads job.input block by block, runs it through the loaded plug-in, and writes job.output in its
// format by way of a temporary file beside it, so that memory does not grow with the file's
// length. Only the output of a complete render replaces anything.
FileResult renderFile (PluginHost& host, const RenderJob& job, const RenderSettings& settings,
                       std::atomic<juce::int64>& samplesDone, const PluginHost::MessageThreadCall& onMessageThread);

} // namespace karvelon::render
