#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace karvelon::render
{

// Sets `plugin`'s buses to `channels` (1 or 2) in and out and prepares it, as a host does before
// playback, and returns the latency it then reports.
int prepareForChannels (juce::AudioPluginInstance& plugin, int channels, double sampleRate, int blockSize);

// The parameter whose name (as a host shows it) is `name`, or null.
juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& plugin, const juce::String& name);

// What one run through a prepared instance takes: `length` input samples of `channels`, fed in
// host blocks of `blockSize`, then the `latency` zeros that flush the output belonging to the end.
struct HostedRun
{
    int channels = 2;
    juce::int64 length = 0;
    int blockSize = 512;
    int latency = 0;
};

// Puts input samples start ... start + count - 1 at the front of the cleared `block`; false (with
// the error) stops the run.
using FillInput = std::function<juce::String (juce::AudioBuffer<float>& block, juce::int64 start, int count)>;

// Takes `count` output samples from `block`, starting at `offset` in it, that belong to input
// samples from `inputStart` on; false stops the run.
using TakeOutput = std::function<bool (const juce::AudioBuffer<float>& block, int offset, juce::int64 inputStart, int count)>;

// The render tool's one hosting loop: feeds the run's input and its flush in host-sized blocks and
// hands on the output with the latency removed, so that output sample k belongs to input sample
// k. `inputDone` hears how many input samples are done after each block. Returns an error, or an
// empty string.
juce::String runAligned (juce::AudioPluginInstance& plugin, const HostedRun& run, const FillInput& fill,
                         const TakeOutput& take, const std::function<void (juce::int64 inputDone)>& inputDone);

} // namespace karvelon::render
