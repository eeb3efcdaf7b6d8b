#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace karvelon
{

// The schema the processor writes, and the lowest it accepts as current. Older states carry
// parameter meanings that no longer hold, so they restore the defaults instead of being read.
inline constexpr int stateSchemaVersion = 2;

// Writes the parameters as the framework's binary XML envelope ("VC2!", length, XML, zero byte).
void saveState (juce::AudioProcessorValueTreeState& state, juce::MemoryBlock& destination);

// Restores from a blob written by saveState. Anything it does not accept changes nothing.
void restoreState (juce::AudioProcessorValueTreeState& state, const void* data, int sizeInBytes);

} // namespace karvelon
