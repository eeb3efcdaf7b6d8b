/*
 * Parses the tab-separated factory preset table into FactoryPreset rows and serves the compiled-in
 * copy. parsePresetTable checks the header against name, the eight parameter IDs and description.
 * It then checks each row's values with render::parseParameter before keeping them as trimmed
 * text. factoryPresets parses the embedded text once, on its first call, and findFactoryPreset
 * searches that cached list.
 */
#include "presets/PresetTable.h"

#include "tools/render/ParameterArguments.h"

namespace karvelon::presets
{

const juce::StringArray& presetParameterIds()
{
    // Column order for the table; parsePresetTable reads the values from columns 1 to 8 in this
    // order.
    static const juce::StringArray ids { "mode", "aType", "cSens", "drive", "follow", "mix", "output", "bypass" };
    return ids;
}

juce::String FactoryPreset::valueOf (const juce::String& id) const
{
    for (const auto& [key, value] : values)
        if (key == id)
            return value;
    return {};
}

juce::String FactoryPreset::slug() const
{
    juce::String result;
    // Each character that is not a letter or digit becomes a dash, so "Drum Bus!" gives
    // "drum-bus-" before runs of dashes are merged and both ends are trimmed.
    for (auto c : name.toLowerCase())
        result << (juce::CharacterFunctions::isLetterOrDigit (c) ? juce::String::charToString (c) : juce::String ("-"));
    while (result.contains ("--"))
        result = result.replace ("--", "-");
    return result.trimCharactersAtStart ("-").trimCharactersAtEnd ("-");
}

std::optional<juce::String> parsePresetTable (const juce::String& text, std::vector<FactoryPreset>& presets)
{
    juce::StringArray expectedColumns { "name" };
    expectedColumns.addArray (presetParameterIds());
    expectedColumns.add ("description");

    juce::StringArray lines;
    lines.addLines (text);
    bool headerSeen = false;
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        // Line numbers count from one and include skipped comment and blank lines, so they match
        // the file as written.
        const auto where = "line " + juce::String (i + 1) + ": ";
        if (line.trim().isEmpty() || line.startsWith ("#"))
            continue;

        juce::StringArray fields;
        fields.addTokens (line, "\t", {});
        if (! headerSeen)
        {
            if (fields != expectedColumns)
                return where + "the header must name the columns " + expectedColumns.joinIntoString (", ");
            headerSeen = true;
            continue;
        }
        if (fields.size() != expectedColumns.size())
            return where + juce::String (fields.size()) + " columns where " + juce::String (expectedColumns.size())
                   + " were expected (tab-separated)";

        FactoryPreset preset;
        preset.name = fields[0].trim();
        preset.description = fields[fields.size() - 1].trim();
        // A name made only of punctuation has an empty slug and is refused.
        if (preset.name.isEmpty() || preset.description.isEmpty() || preset.slug().isEmpty())
            return where + "a preset needs a name and a description";
        // Names clash when they are equal ignoring case or when their slugs are equal, so "Drum
        // Bus" and "drum-bus" would give the same URI.
        for (const auto& other : presets)
            if (other.name.equalsIgnoreCase (preset.name) || other.slug() == preset.slug())
                return where + "the name " + preset.name + " is taken by " + other.name;

        for (int column = 1; column <= presetParameterIds().size(); ++column)
        {
            const auto& id = presetParameterIds()[column - 1];
            render::ParameterSetting setting;
            // The setting is only checked here; the stored value stays the trimmed text and is
            // parsed again when it is applied.
            if (auto error = render::parseParameter (id, fields[column].trim(), setting))
                return where + preset.name + ": " + *error;
            preset.values.emplace_back (id, fields[column].trim());
        }
        presets.push_back (std::move (preset));
    }
    if (! headerSeen)
        return juce::String ("the table has no header line");
    return std::nullopt;
}

} // namespace karvelon::presets

namespace karvelon::presets
{

// Written at build time from factory_presets.tsv (presets/EmbedTable.cmake).
extern const char* const factoryPresetTableText;

const std::vector<FactoryPreset>& factoryPresets()
{
    // The build's preset generator parses the same text and fails the build on an error, so a
    // table that got this far parses.
    static const std::vector<FactoryPreset> presets = [] {
        std::vector<FactoryPreset> parsed;
        // Any parse error empties the list rather than keeping a partial table.
        if (parsePresetTable (juce::String::fromUTF8 (factoryPresetTableText), parsed))
            parsed.clear();
        return parsed;
    }();
    return presets;
}

const FactoryPreset* findFactoryPreset (const juce::String& name)
{
    // Takes the first preset whose name matches ignoring case or whose slug matches exactly.
    for (const auto& preset : factoryPresets())
        if (preset.name.equalsIgnoreCase (name) || preset.slug() == name)
            return &preset;
    return nullptr;
}

} // namespace karvelon::presets
