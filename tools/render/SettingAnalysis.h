#pragma once

#include "tools/render/AnalysisReport.h"
#include "tools/render/ParameterArguments.h"

namespace karvelon::render
{

// Measures one setting through the plug-in, loaded from `bundle` as a host loads it, at 48 kHz:
// fills `report` and returns an empty string, or returns an error text.
juce::String analyseSetting (const juce::File& bundle, const std::vector<ParameterSetting>& settings, int blockSize,
                             AnalysisReport& report);

} // namespace karvelon::render
