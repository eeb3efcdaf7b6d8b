/*
 * Drives a plug-in instance through whole files the way a host does. prepareForChannels sets the
 * bus layout and prepares the instance, and returns the latency that runAligned then needs.
 * runAligned feeds the input plus that many trailing zeros block by block, calls processBlock, and
 * passes to `take` only the output from index `latency` on, so that output and input indices line
 * up. The caller supplies `fill` and `take`, and either one can stop the run.
 */
#include "tools/render/HostingLoop.h"

#include <algorithm>

namespace karvelon::render
{

int prepareForChannels (juce::AudioPluginInstance& plugin, int channels, double sampleRate, int blockSize)
{
    // Any channel count other than 1 gets stereo.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    plugin.setBusesLayout ({ { set }, { set } });
    plugin.prepareToPlay (sampleRate, blockSize);
    return plugin.getLatencySamples();
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& plugin, const juce::String& name)
{
    // Names are compared as getName(100) returns them, and the first match wins.
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

juce::String runAligned (juce::AudioPluginInstance& plugin, const HostedRun& run, const FillInput& fill,
                         const TakeOutput& take, const std::function<void (juce::int64 inputDone)>& inputDone)
{
    // For 1000 input samples, latency 64 and 512-sample blocks: total 1064, in blocks of 512, 512
    // and 40.
    const juce::int64 total = run.length + run.latency;
    juce::AudioBuffer<float> block (run.channels, run.blockSize);
    juce::MidiBuffer midi;

    for (juce::int64 start = 0; start < total; start += run.blockSize)
    {
        const int n = static_cast<int> (std::min<juce::int64> (run.blockSize, total - start));
        block.setSize (run.channels, n, false, false, true);
        block.clear();
        // The number of input samples in this block: 488 in the second block of that example, and
        // none in the flush block, where fill is not called and the block stays zero.
        if (const int fromInput = static_cast<int> (std::clamp<juce::int64> (run.length - start, 0, n)); fromInput > 0)
            if (auto error = fill (block, start, fromInput); error.isNotEmpty())
                return error;

        plugin.processBlock (block, midi);

        // Output sample k belongs to input sample k - latency.
        const juce::int64 firstKept = std::max<juce::int64> (start, run.latency);
        const juce::int64 lastKept = start + n;
        if (lastKept > firstKept
            && ! take (block, static_cast<int> (firstKept - start), firstKept - run.latency, static_cast<int> (lastKept - firstKept)))
            return "the output could not be written";
        // Progress is scaled from the padded total down to input samples, so it reaches `length`
        // with the last block.
        inputDone ((start + n) * run.length / std::max<juce::int64> (1, total));
    }
    return {};
}

} // namespace karvelon::render
