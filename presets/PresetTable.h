#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace karvelon::presets
{

// One row of factory_presets.tsv: the eight values as karvelon-render takes them ("--drive 48").
struct FactoryPreset
{
    juce::String name, description;
    std::vector<std::pair<juce::String, juce::String>> values; // (parameter ID, value), in the table's order

    // The value of one parameter as written in the table.
    juce::String valueOf (const juce::String& id) const;
    // The name in a form fit for URIs: "Drum Bus Crunch" is "drum-bus-crunch".
    juce::String slug() const;
};

// The eight parameter IDs, in the order of the table's columns.
const juce::StringArray& presetParameterIds();

// Parses the table: a header line naming the columns, then one preset per line; lines starting
// with '#' and empty ones are skipped. Returns the first error (with its line number): a missing
// or extra column, a value the parameter does not take, a name given twice.
std::optional<juce::String> parsePresetTable (const juce::String& text, std::vector<FactoryPreset>& presets);

// The table as committed, compiled into the program.
const std::vector<FactoryPreset>& factoryPresets();

const FactoryPreset* findFactoryPreset (const juce::String& name);

} // namespace karvelon::presets
