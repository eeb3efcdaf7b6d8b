#pragma once

#include "tools/render/OutputFormat.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace karvelon::render
{

struct RenderJob
{
    juce::File input, output;
    OutputFormat format;
    juce::String problem; // set for an input that is known bad before rendering (missing)
    std::uint64_t ditherSeed = 0;
};

struct BatchPlan
{
    std::vector<RenderJob> jobs;
    juce::StringArray skipped; // "OUTPUT: why": outputs that exist and are kept
    juce::StringArray leftOut; // "INPUT: why": audio files found in a folder that are not inputs
};

struct BatchRequest
{
    juce::StringArray inputs; // files and folders, as named on the command line
    juce::File outDir;
    std::optional<FileType> format; // unset: each output keeps its input's type where it can be written
    std::optional<int> bits;
    bool overwrite = false;
};

// Lists what a batch renders: each file named, and every audio file below each folder named (by
// the extensions JUCE reads, in any case), to the same path below outDir, the folder's own name
// left out. Hidden files and folders, links to folders and the output folder (however it is
// reached) are not searched; the audio files left out that way are listed, with why. An existing
// output is never replaced when it lies in a folder named as input, with --overwrite or not.
// Returns a usage error that stops the batch before any work: a size the output format cannot
// hold, an output that is one of the inputs, or two inputs that would be written to the same
// output.
std::optional<juce::String> planBatch (const BatchRequest& request, BatchPlan& plan);

} // namespace karvelon::render
