/*
 * Wraps one hosted VST3 instance: load finds and creates it from a bundle, apply and
 * loadPresetFile set its state, and the render overloads run a whole input buffer through it. Both
 * renders go through process, which prepares the instance for the input's channel count, runs it
 * block by block with runAligned and releases it; they differ only in how progress is reported and
 * where prepare and release run. apply, loadPresetFile, currentSettings, process and describe all
 * dereference `instance`, so load must have succeeded first.
 */
#include "tools/render/PluginHost.h"

#include "presets/LoadVst3Preset.h"

#include "tools/render/HostingLoop.h"
#include "tools/render/ProgressLine.h"

namespace karvelon::render
{

juce::String PluginHost::load (const juce::File& bundle, double sampleRate, int blockSize)
{
    if (! bundle.exists())
        return "plug-in not found: " + bundle.getFullPathName();

    juce::OwnedArray<juce::PluginDescription> found;
    // A bundle holding several plug-in types yields the first one found.
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
        return "not a loadable VST3 plug-in: " + bundle.getFullPathName();

    pluginDescription = *found[0];
    juce::String error;
    instance = format.createInstanceFromDescription (pluginDescription, sampleRate, blockSize, error);
    if (instance == nullptr)
        return "could not create the plug-in: " + error;
    return {};
}

juce::String PluginHost::apply (const std::vector<ParameterSetting>& settings)
{
    for (const auto& setting : settings)
    {
        // Lookup uses the published host name, not the command-line ID; a missing name stops at
        // that setting, leaving the earlier ones already set.
        auto* parameter = parameterNamed (*instance, setting.spec->hostName);
        if (parameter == nullptr)
            return juce::String ("the plug-in has no parameter ") + setting.spec->hostName;
        // Takes the 0 to 1 value parseParameter worked out.
        parameter->setValueNotifyingHost (setting.normalised);
    }
    return {};
}

juce::String PluginHost::loadPresetFile (const juce::MemoryBlock& file)
{
    return presets::loadVst3Preset (*instance, file) ? juce::String() : juce::String ("the plug-in did not take the preset's state");
}

std::vector<ParameterSetting> PluginHost::currentSettings()
{
    std::vector<ParameterSetting> settings;
    for (const auto& spec : knownParameters())
        if (auto* parameter = parameterNamed (*instance, spec.hostName))
            settings.push_back ({ &spec, parameter->getValue(), parameter->getCurrentValueAsText() });
    return settings;
}

juce::AudioBuffer<float> PluginHost::render (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                                             bool showProgress)
{
    // Starts at -1 so that the first call, even at 0%, draws the bar.
    int lastPercent = -1;
    ProgressLine line;
    auto output = process (input, sampleRate, blockSize, [&] (int done, int length) {
        if (! showProgress)
            return;
        // An empty input reports 100% rather than dividing by zero; with 44100 of 88200 samples
        // done, percent is 50.
        const int percent = length > 0 ? static_cast<int> (100.0 * done / length) : 100;
        // Redrawing only when the whole percent changes keeps the writes to standard error at most
        // 101.
        if (percent != lastPercent)
        {
            lastPercent = percent;
            line.draw (ProgressLine::bar (percent));
        }
    }, [] (const std::function<void()>& step) { step(); });
    // finish ends the line only if something was drawn, so a render without progress prints
    // nothing here.
    line.finish();
    return output;
}

juce::AudioBuffer<float> PluginHost::render (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                                             std::atomic<juce::int64>& samplesDone, const MessageThreadCall& onMessageThread)
{
    int reported = 0;
    return process (input, sampleRate, blockSize, [&] (int done, int) {
        // `done` is a running total, so only its increase since the last call is added; that lets
        // one counter sum the progress of several renders.
        samplesDone.fetch_add (done - reported, std::memory_order_relaxed);
        reported = done;
    }, onMessageThread);
}

juce::AudioBuffer<float> PluginHost::process (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                                              const std::function<void (int, int)>& afterBlock,
                                              const MessageThreadCall& onMessageThread)
{
    const int channels = input.getNumChannels();
    int latency = 0;
    // The latency comes back through the captured reference, which works because onMessageThread
    // returns only once the step is done.
    onMessageThread ([&] { latency = prepareForChannels (*instance, channels, sampleRate, blockSize); });
    const int length = input.getNumSamples();

    juce::AudioBuffer<float> output (channels, length);
    // The second callback receives each output piece with the input position it belongs to, so
    // `output` is written in input time and lines up with `input`.
    runAligned (
        *instance, { channels, length, blockSize, latency },
        [&] (juce::AudioBuffer<float>& block, juce::int64 start, int count) {
            for (int ch = 0; ch < channels; ++ch)
                block.copyFrom (ch, 0, input, ch, static_cast<int> (start), count);
            return juce::String();
        },
        [&] (const juce::AudioBuffer<float>& block, int offset, juce::int64 inputStart, int count) {
            for (int ch = 0; ch < channels; ++ch)
                output.copyFrom (ch, static_cast<int> (inputStart), block, ch, offset, count);
            return true;
        },
        [&] (juce::int64 done) { afterBlock (static_cast<int> (done), length); });

    // Release goes through the message thread like prepare.
    onMessageThread ([&] { instance->releaseResources(); });
    return output;
}

juce::String PluginHost::describe()
{
    juce::String text;
    const auto& d = pluginDescription;
    text << d.name << " by " << d.manufacturerName << ", version " << d.version << ", " << d.pluginFormatName
         << " " << d.category << "\n";
    text << "file: " << d.fileOrIdentifier << "\n";
    text << "latency before playback: reported when the host prepares the plug-in\n";
    text << "parameters:\n";
    // Names are cut at 100 characters and padded to 15, so shorter names line their values up in a
    // column.
    for (auto* parameter : instance->getParameters())
        text << "  " << parameter->getName (100).paddedRight (' ', 15) << parameter->getCurrentValueAsText() << "\n";
    return text;
}

} // namespace karvelon::render
