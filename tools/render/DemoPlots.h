#pragma once

#include "tools/render/PluginHost.h"

namespace karvelon::render
{

// Draws what one setting does into a PNG: on the left the input/output transfer of a slow level
// sweep (a 100 Hz sine rising from silence to full scale), on the right the spectrum of a 1 kHz
// sine at -6 dBFS through it. Returns an error text, or an empty string on success.
juce::String writeCharacterPlot (const juce::File& file, const juce::File& bundle, const std::vector<ParameterSetting>& settings,
                                 const juce::String& title, double sampleRate);

} // namespace karvelon::render
