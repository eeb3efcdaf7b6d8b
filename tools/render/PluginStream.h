#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace karvelon::render
{

// Runs a hosted instance over a signal that is made as it goes: the caller feeds samples, changes
// parameters between feeds as a host's automation would, and reads the output lined up with the
// input it belongs to (the plug-in's reported latency removed). Every channel gets the same input;
// the output kept is the first channel's.
class PluginStream
{
public:
    // Prepares `plugin` for `channels` (1 or 2) at the rate and host block size given.
    PluginStream (juce::AudioPluginInstance& plugin, int channels, double sampleRate, int blockSize);
    ~PluginStream();

    PluginStream (const PluginStream&) = delete;
    PluginStream& operator= (const PluginStream&) = delete;

    void feed (const float* input, int length);

    int latency() const { return latencySamples; }
    int fed() const { return static_cast<int> (produced.size()); }

    // How many input samples have their output yet: the fed ones less the latency.
    int available() const { return std::max (0, fed() - latencySamples); }

    // The output belonging to the input from sample `inputStart` on; at least
    // available() - inputStart samples of it are there.
    const float* output (int inputStart) const { return produced.data() + inputStart + latencySamples; }

private:
    juce::AudioPluginInstance& instance;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    std::vector<float> produced;
    int latencySamples = 0;
};

} // namespace karvelon::render
