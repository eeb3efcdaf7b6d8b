#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace karvelon::presets
{

// Hands a .vstpreset file to a VST3 plug-in through the VST3 SDK's own preset loader, as a host's
// preset menu does. False when the instance is not a VST3 one or did not take the file.
bool loadVst3Preset (juce::AudioPluginInstance& instance, const juce::MemoryBlock& file);

} // namespace karvelon::presets
