#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "tools/render/ParameterArguments.h"

#include <atomic>
#include <functional>
#include <memory>

namespace karvelon::render
{

// Loads KARVELON.vst3 through JUCE's VST3 hosting, the same path a DAW takes.
class PluginHost
{
public:
    // Returns an error text, or an empty string on success.
    juce::String load (const juce::File& bundle, double sampleRate, int blockSize);

    juce::AudioPluginInstance& plugin() { return *instance; }
    const juce::PluginDescription& description() const { return pluginDescription; }

    juce::String apply (const std::vector<ParameterSetting>& settings);

    // Loads a .vstpreset file's state into the instance, as a VST3 host loads a preset, and
    // returns the error, if any. The file is read by the VST3 SDK's own reader.
    juce::String loadPresetFile (const juce::MemoryBlock& file);

    // The instance's present value of every parameter the command line knows.
    std::vector<ParameterSetting> currentSettings();

    // Processes `input` in host-sized blocks and returns the output with the reported latency
    // removed, so that it lines up with the input sample for sample.
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                                     bool showProgress);

    // Runs a step on the message thread and returns when it is done.
    using MessageThreadCall = std::function<void (const std::function<void()>&)>;

    // The same from another thread, adding the input samples done to `samplesDone` as it goes (for
    // a progress line). JUCE's VST3 host prepares and releases an instance under the message
    // manager's lock, so those steps go to the message thread by `onMessageThread`.
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                                     std::atomic<juce::int64>& samplesDone, const MessageThreadCall& onMessageThread);

    juce::String describe();

private:
    // `afterBlock` gets the input samples done so far and the input's length.
    juce::AudioBuffer<float> process (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                                      const std::function<void (int, int)>& afterBlock,
                                      const MessageThreadCall& onMessageThread);

    juce::VST3PluginFormat format;
    juce::PluginDescription pluginDescription;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

} // namespace karvelon::render
