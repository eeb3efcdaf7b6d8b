#pragma once

#include "tools/render/AnalysisReport.h"

namespace karvelon::render
{

// Writes `baseName`.json (the figures) and `baseName`.png (the picture of them, drawn by
// analysis_report.py with Debian's matplotlib) into `folder`. Each file appears whole or not at
// all, and a picture only once it decodes. Returns an error text (with what the script said), or
// an empty string on success. Without matplotlib the JSON is all there is: `warning` says so and
// that is not an error.
juce::String writeAnalysisReport (const juce::File& folder, const juce::String& baseName, const AnalysisReport& report,
                                  juce::String& warning);

} // namespace karvelon::render
