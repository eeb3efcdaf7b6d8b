#pragma once

#include <juce_core/juce_core.h>

class KarvelonAudioProcessor;

namespace karvelon::editor
{

inline const char* const telemetryEventId = "telemetry";

// The processor's latest peak levels and block count, as the page receives them:
// { inputPeakDb: [ch0, ch1], outputPeakDb: [ch0, ch1], sequence }. Each value is one atomic load;
// the sequence is read last.
juce::var makeTelemetryEvent (const KarvelonAudioProcessor& processor);

} // namespace karvelon::editor
