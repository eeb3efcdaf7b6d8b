#pragma once

#include "tools/render/FileRender.h"

#include <functional>
#include <memory>
#include <vector>

namespace karvelon::render
{

struct BatchTotals
{
    int done = 0, failed = 0;
    double audioSeconds = 0.0, wallSeconds = 0.0;
};

// Renders the jobs on one thread per plug-in instance in `hosts`, each taking the next file as it
// finishes one. The calling thread must be the message thread: it prepares and releases the
// instances for the workers, draws the progress line, if asked, and hands each result to
// `finished` in the order they complete, so that nothing else writes to the terminal meanwhile.
BatchTotals runBatch (const std::vector<RenderJob>& jobs, std::vector<std::unique_ptr<PluginHost>>& hosts,
                      const RenderSettings& settings, bool showProgress,
                      const std::function<void (const RenderJob&, const FileResult&)>& finished);

// The audio in the jobs' inputs, from their headers (nothing for a file that does not open).
struct InputLength
{
    juce::int64 samples = 0;
    double seconds = 0.0;
};

InputLength measureInputs (const std::vector<RenderJob>& jobs);

} // namespace karvelon::render
