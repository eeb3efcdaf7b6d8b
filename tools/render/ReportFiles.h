#pragma once

#include "tools/render/AnalysisReport.h"

namespace karvelon::render
{

// Writes `baseName`.json (the figures) and `baseName`.png (the picture of them, drawn by
// analysis_report.py with Debian's matplotlib) into `folder`. Each file appears whole or not at
// all. Returns an error text, or an empty string on success.
juce::String writeAnalysisReport (const juce::File& folder, const juce::String& baseName, const AnalysisReport& report);

} // namespace karvelon::render
