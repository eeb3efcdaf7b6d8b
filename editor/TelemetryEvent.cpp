/*
 * Packs the processor's two-channel input and output peak levels and its meter sequence into a
 * dynamic object, which the page receives as the telemetry event.
 */
#include "editor/TelemetryEvent.h"

#include "processor/KarvelonAudioProcessor.h"

namespace karvelon::editor
{

juce::var makeTelemetryEvent (const KarvelonAudioProcessor& processor)
{
    juce::Array<juce::var> input, output;
    // Input and output are read channel by channel, yet each array still ends up ordered channel
    // 0, then channel 1.
    input.add ((double) processor.inputPeakDb[0].load());
    output.add ((double) processor.outputPeakDb[0].load());
    input.add ((double) processor.inputPeakDb[1].load());
    output.add ((double) processor.outputPeakDb[1].load());

    // The var takes ownership of the reference-counted object.
    auto* event = new juce::DynamicObject();
    event->setProperty ("inputPeakDb", input);
    event->setProperty ("outputPeakDb", output);
    event->setProperty ("sequence", (juce::int64) processor.meterSequence.load());
    return juce::var (event);
}

} // namespace karvelon::editor
