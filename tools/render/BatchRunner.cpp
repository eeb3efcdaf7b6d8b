#include "tools/render/BatchRunner.h"

#include "tools/render/ProgressLine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace karvelon::render
{

InputLength measureInputs (const std::vector<RenderJob>& jobs)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    InputLength length;
    for (const auto& job : jobs)
        if (std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (job.input)); reader != nullptr)
        {
            length.samples += reader->lengthInSamples;
            length.seconds += static_cast<double> (reader->lengthInSamples) / reader->sampleRate;
        }
    return length;
}

BatchTotals runBatch (const std::vector<RenderJob>& jobs, std::vector<std::unique_ptr<PluginHost>>& hosts,
                      const RenderSettings& settings, bool showProgress,
                      const std::function<void (const RenderJob&, const FileResult&)>& finished)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto totalSamples = showProgress ? measureInputs (jobs).samples : 0;

    std::atomic<size_t> nextJob { 0 };
    std::atomic<juce::int64> samplesDone { 0 };
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<size_t, FileResult>> results;
    std::deque<std::function<void()>> calls; // steps the workers need run on this thread

    // JUCE's VST3 host prepares and releases an instance under the message manager's lock. This
    // thread runs those steps for the workers itself rather than a message loop: a loop would
    // also deliver the plug-in's asynchronous notices (a latency change, a parameter resync) at
    // moments that differ from run to run, and the same render must give the same file.
    const PluginHost::MessageThreadCall onMessageThread = [&] (const std::function<void()>& step) {
        bool done = false;
        std::unique_lock<std::mutex> lock (mutex);
        calls.emplace_back ([&] {
            step();
            const std::lock_guard<std::mutex> doneLock (mutex);
            done = true;
        });
        wake.notify_all();
        wake.wait (lock, [&] { return done; });
    };

    std::vector<std::thread> workers;
    for (auto& host : hosts)
        workers.emplace_back ([&, plugin = host.get()] {
            for (size_t index; (index = nextJob.fetch_add (1)) < jobs.size();)
            {
                FileResult result;
                try
                {
                    result = renderFile (*plugin, jobs[index], settings, samplesDone, onMessageThread);
                }
                catch (const std::exception& e)
                {
                    result.error = "rendering " + jobs[index].input.getFullPathName() + " failed: " + e.what();
                }
                const std::lock_guard<std::mutex> lock (mutex);
                results.emplace_back (index, std::move (result));
                wake.notify_all();
            }
        });

    BatchTotals totals;
    ProgressLine progress;
    const auto drawLine = [&] {
        const auto done = samplesDone.load (std::memory_order_relaxed);
        const int percent = totalSamples > 0 ? static_cast<int> (std::min<juce::int64> (100, 100 * done / totalSamples)) : 0;
        const auto handledCount = totals.done + totals.failed;
        // Every file handled is all of the work, whatever the headers promised.
        auto line = ProgressLine::bar (handledCount == static_cast<int> (jobs.size()) ? 100 : percent);
        // A count of one file says nothing the bar does not.
        if (jobs.size() > 1)
            line << "  " << handledCount << "/" << static_cast<int> (jobs.size()) << " files";
        if (totals.failed > 0)
            line << ", " << totals.failed << " failed";
        progress.draw (line);
    };

    auto lastDrawn = juce::Time::getMillisecondCounterHiRes() - 1000.0;
    for (size_t handled = 0; handled < jobs.size();)
    {
        std::deque<std::pair<size_t, FileResult>> ready;
        std::deque<std::function<void()>> steps;
        {
            std::unique_lock<std::mutex> lock (mutex);
            wake.wait_for (lock, std::chrono::milliseconds (100), [&] { return ! results.empty() || ! calls.empty(); });
            ready.swap (results);
            steps.swap (calls);
        }
        for (auto& step : steps)
            step();
        if (! steps.empty())
            wake.notify_all();

        for (auto& [index, result] : ready)
        {
            ++handled;
            if (result.ok)
            {
                ++totals.done;
                totals.audioSeconds += result.audioSeconds;
            }
            else
                ++totals.failed;
            // The line's last state stays above the last file's report, not drawn again below it.
            if (showProgress && handled == jobs.size())
            {
                drawLine();
                progress.finish();
            }
            else
                progress.clear();
            finished (jobs[index], result);
        }
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (showProgress && handled < jobs.size() && now - lastDrawn > 100.0)
        {
            drawLine();
            lastDrawn = now;
        }
    }
    for (auto& worker : workers)
        worker.join();
    progress.finish();

    totals.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    return totals;
}

} // namespace karvelon::render
