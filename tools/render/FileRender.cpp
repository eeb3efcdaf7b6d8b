#include "tools/render/FileRender.h"

#include "tools/render/AudioFiles.h"
#include "tools/render/LoudnessMatch.h"

namespace karvelon::render
{

FileResult renderFile (PluginHost& host, const RenderJob& job, const RenderSettings& settings,
                       std::atomic<juce::int64>& samplesDone, const PluginHost::MessageThreadCall& onMessageThread)
{
    FileResult result;
    if (job.problem.isNotEmpty())
    {
        result.error = job.problem;
        return result;
    }

    AudioFile input;
    if (auto error = readAudioFile (job.input, input); error.isNotEmpty())
    {
        result.error = error;
        return result;
    }

    // Opened before the render, so that an output that cannot be written fails at once.
    AtomicOutputFile outputFile (job.output);
    if (auto error = outputFile.open(); error.isNotEmpty())
    {
        result.error = error;
        return result;
    }

    auto output = host.render (input.samples, input.sampleRate, settings.blockSize, samplesDone, onMessageThread);

    if (settings.matchLoudness)
    {
        const auto match = matchLoudness (input.samples, output, input.sampleRate);
        output.applyGain (juce::Decibels::decibelsToGain (static_cast<float> (match.gainDb), -1000.0f));
        result.notes.add (match.describe());
    }
    if (settings.delta)
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            output.addFrom (ch, 0, input.samples, ch, 0, output.getNumSamples(), -1.0f);

    juce::int64 clipped = 0;
    if (auto error = writeAudio (outputFile, output, input.sampleRate, job.format, clipped); error.isNotEmpty())
    {
        result.error = error;
        return result;
    }
    if (clipped > 0)
        result.notes.add ("warning: " + juce::String (clipped) + " samples above full scale were clipped in the "
                          + job.format.describe() + (settings.matchLoudness ? " after the loudness match" : "")
                          + "; write 32-bit float WAV to keep them, or lower --output");

    result.ok = true;
    result.audioSeconds = input.samples.getNumSamples() / input.sampleRate;
    return result;
}

} // namespace karvelon::render
