// The factory preset files as hosts meet them: each .vstpreset read with a reader of the format and
// loaded into the built plug-in through JUCE's VST3 hosting, the LV2 presets' state, and the files
// held against the committed table they are made from.
#include "tests/host/HostedPlugin.h"

#include "presets/LoadVst3Preset.h"
#include "presets/PresetTable.h"
#include "presets/VstPresetFile.h"
#include "tools/render/ParameterArguments.h"

namespace karvelon::test
{
namespace
{
juce::File presetFolder() { return juce::File (KARVELON_PRESET_DIR); }
juce::File vst3PresetFolder() { return presetFolder().getChildFile ("vst3"); }

std::vector<presets::FactoryPreset> committedTable()
{
    std::vector<presets::FactoryPreset> table;
    const auto error = presets::parsePresetTable (juce::File (KARVELON_PRESET_TABLE).loadFileAsString(), table);
    EXPECT_FALSE (error) << *error;
    return table;
}

juce::MemoryBlock contentsOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

// The class ID as JUCE forms it from the plug-in's codes and the SDK prints it off Windows.
juce::String expectedClassId()
{
    const auto code = [] (const char* text) {
        return static_cast<uint32_t> (juce::ByteOrder::bigEndianInt (text));
    };
    const auto id = juce::VST3ClientExtensions::convertJucePluginId (code ("Kavo"), code ("DrKa"),
                                                                     juce::VST3ClientExtensions::InterfaceType::component);
    return juce::String::toHexString (id.data(), static_cast<int> (id.size()), 0).toUpperCase();
}

bool loadPreset (juce::AudioPluginInstance& instance, const juce::MemoryBlock& file)
{
    return presets::loadVst3Preset (instance, file);
}

// The parameters' host values, for "nothing changed".
std::vector<float> valuesOf (juce::AudioPluginInstance& instance)
{
    std::vector<float> values;
    for (auto* parameter : instance.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

// The processor's parameter values in a state blob, by ID.
std::map<juce::String, double> valuesInState (const juce::MemoryBlock& processorState)
{
    std::map<juce::String, double> values;
    auto xml = juce::AudioProcessor::getXmlFromBinary (processorState.getData(), static_cast<int> (processorState.getSize()));
    if (xml == nullptr)
        return values;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        values[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");
    return values;
}

class FactoryPresetFileTest : public HostedPluginTest
{
protected:
    void expectPresetValues (juce::AudioPluginInstance& instance, const presets::FactoryPreset& preset)
    {
        for (const auto& [id, text] : preset.values)
        {
            render::ParameterSetting setting;
            ASSERT_FALSE (render::parseParameter (id, text, setting));
            auto* parameter = parameterNamed (instance, setting.spec->hostName);
            ASSERT_NE (parameter, nullptr) << setting.spec->hostName;
            EXPECT_NEAR (parameter->getValue(), setting.normalised, 1e-5f) << preset.name << ": " << id << " should be " << text
                                                                          << ", the plug-in shows " << parameter->getCurrentValueAsText();
        }
    }
};
} // namespace

// The files are the table: one .vstpreset and one LV2 preset per row, and none besides.
TEST_F (FactoryPresetFileTest, EveryPresetInTheTableHasItsFilesAndNoFileIsWithoutARow)
{
    const auto table = committedTable();
    ASSERT_GE (table.size(), 12u);
    ASSERT_LE (table.size(), 16u);

    juce::StringArray expected, found;
    for (const auto& preset : table)
        expected.add (preset.name + ".vstpreset");
    for (const auto& entry : juce::RangedDirectoryIterator (vst3PresetFolder(), false, "*"))
        found.add (entry.getFile().getFileName());
    expected.sort (false);
    found.sort (false);
    EXPECT_EQ (found, expected);

    // Both LV2 files name every preset once, by its URI and its label.
    const auto lv2 = presetFolder().getChildFile ("lv2/KARVELON-presets.lv2");
    for (const auto* fileName : { "manifest.ttl", "presets.ttl" })
    {
        const auto text = lv2.getChildFile (fileName).loadFileAsString();
        int presetsInFile = 0;
        for (int at = text.indexOf ("a pset:Preset"); at >= 0; at = text.indexOf (at + 1, "a pset:Preset"))
            ++presetsInFile;
        EXPECT_EQ (presetsInFile, static_cast<int> (table.size())) << fileName;
        for (const auto& preset : table)
        {
            EXPECT_TRUE (text.contains ("/presets/" + preset.slug() + ">")) << fileName << ": " << preset.name;
            EXPECT_TRUE (text.contains ("rdfs:label \"" + preset.name + "\"")) << fileName << ": " << preset.name;
        }
    }
}

// Each file read as the format defines it, then loaded as a host loads a preset: the plug-in then
// holds the table's values, and the processor state inside is the one the LV2 preset holds.
TEST_F (FactoryPresetFileTest, EachVst3PresetReadsAndLoadsWithTheTablesValues)
{
    const auto lv2Presets = presetFolder().getChildFile ("lv2/KARVELON-presets.lv2").getChildFile ("presets.ttl").loadFileAsString();
    for (const auto& preset : committedTable())
    {
        SCOPED_TRACE (preset.name.toStdString());
        const auto data = contentsOf (vst3PresetFolder().getChildFile (preset.name + ".vstpreset"));

        presets::VstPresetFile file;
        const auto error = presets::readVstPreset (data, file);
        ASSERT_FALSE (error) << *error;
        EXPECT_EQ (file.classId, expectedClassId());
        ASSERT_NE (file.find ("Comp"), nullptr);
        EXPECT_NE (file.find ("Cont"), nullptr) << "the edit controller's chunk, as the SDK writes it";

        const auto processorState = presets::processorStateOf (file.chunkData (*file.find ("Comp")));
        const auto stored = valuesInState (processorState);
        EXPECT_EQ (stored.size(), 8u);
        EXPECT_EQ (juce::String (stored.count ("drive") ? stored.at ("drive") : -1.0, 2), juce::String (preset.valueOf ("drive").getDoubleValue(), 2));

        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);
        ASSERT_TRUE (loadPreset (*instance, data));
        expectPresetValues (*instance, preset);

        // The LV2 preset holds the same processor state, in the text JUCE's LV2 client reads.
        const auto key = preset.slug() + ">";
        const auto at = lv2Presets.indexOf (key);
        ASSERT_GE (at, 0);
        const auto own = lv2Presets.substring (at).fromFirstOccurrenceOf (":StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        juce::MemoryBlock lv2State;
        ASSERT_TRUE (lv2State.fromBase64Encoding (own));
        EXPECT_EQ (lv2State, processorState);
    }
}

// Damaged preset files: the reader refuses each with its reason, and the plug-in, given the file
// anyway through the SDK's own loader, keeps the values it had.
TEST_F (FactoryPresetFileTest, ADamagedPresetIsRefusedAndChangesNothingInThePlugin)
{
    const auto good = contentsOf (vst3PresetFolder().getChildFile ("Bass Drive.vstpreset"));
    ASSERT_GT (good.getSize(), 100u);
    presets::VstPresetFile parsed;
    ASSERT_FALSE (presets::readVstPreset (good, parsed));
    const auto comp = *parsed.find ("Comp");

    auto patched = [&] (size_t at, const void* bytes, size_t count) {
        auto copy = good;
        copy.copyFrom (bytes, static_cast<int> (at), count);
        return copy;
    };
    auto truncated = [&] (size_t size) { return juce::MemoryBlock (good.getData(), size); };
    const juce::int64 huge = juce::int64 (1) << 40;
    const juce::int64 listOffset = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (good.getData()) + 40));
    // The "Comp" entry is the list's first: its size follows its ID and offset.
    const auto compSizeAt = static_cast<size_t> (listOffset + 8 + 4 + 8);
    ASSERT_EQ (juce::String (static_cast<const char*> (good.getData()) + listOffset + 8, 4), "Comp");
    // A state envelope whose length field claims no text: the processor ignores such a state.
    const juce::uint32 zero = 0;

    struct Case { const char* what; juce::MemoryBlock data; const char* reason; };
    const Case cases[] = {
        { "empty", {}, "not a VST3 preset file" },
        { "header only", truncated (48), "chunk list lies outside" },
        { "cut inside the state", truncated (static_cast<size_t> (comp.offset + 40)), "chunk list lies outside" },
        { "cut inside the chunk list", truncated (static_cast<size_t> (listOffset + 8 + 10)), "runs past the end" },
        { "another plug-in's class ID", patched (8, "0123456789ABCDEF0123456789ABCDEF", 32), "another plug-in" },
        { "class ID not hexadecimal", patched (8, "KARVELON-KARVELON-KARVELON-KARVE", 32), "not 32 hexadecimal" },
        { "chunk larger than the file", patched (compSizeAt, &huge, 8), "beyond the data" },
        { "not a preset file", patched (0, "RIFF", 4), "not a VST3 preset file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        presets::VstPresetFile file;
        const auto error = presets::readVstPreset (c.data, file);
        ASSERT_TRUE (error.has_value());
        EXPECT_TRUE (error->contains (c.reason)) << *error;

        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);
        ASSERT_TRUE (loadPreset (*instance, contentsOf (vst3PresetFolder().getChildFile ("Snare Snap.vstpreset"))));
        const auto before = valuesOf (*instance);
        loadPreset (*instance, c.data);
        EXPECT_EQ (valuesOf (*instance), before);
    }

    // A well-formed file around a damaged state: the reader refuses it, and the plug-in, given it
    // anyway, ignores it.
    auto badState = patched (static_cast<size_t> (comp.offset + 4), &zero, 4);
    const auto refused = presets::readVstPreset (badState, parsed);
    ASSERT_TRUE (refused.has_value());
    EXPECT_TRUE (refused->contains ("not a KARVELON state")) << *refused;
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (loadPreset (*instance, contentsOf (vst3PresetFolder().getChildFile ("Snare Snap.vstpreset"))));
    const auto before = valuesOf (*instance);
    loadPreset (*instance, badState);
    EXPECT_EQ (valuesOf (*instance), before);
}

// The committed table checked the way the build reads it: a broken row is found with its line.
TEST (FactoryPresetTable, ABrokenRowIsReportedWithItsLine)
{
    const juce::String header = "name\tmode\taType\tcSens\tdrive\tfollow\tmix\toutput\tbypass\tdescription\n";
    const juce::String row = "Glue\tA\tOdd\tNormal\t20\t0\t100\t-1\toff\tFor the mix\n";
    struct Case { const char* what; juce::String text; const char* error; };
    const Case cases[] = {
        { "a good table", header + row, nullptr },
        { "no header", row, "header" },
        { "a column missing", header + "Glue\tA\tOdd\tNormal\t20\t0\t100\t-1\tFor the mix\n", "line 2: 9 columns" },
        { "drive beyond its range", "# note\n" + header + row.replace ("\t20\t", "\t120\t"), "line 3: Glue: --drive 120: out of range" },
        { "an unknown mode", header + row.replace ("\tA\t", "\tD\t"), "--mode D: not allowed" },
        { "a name given twice", header + row + row.replace ("For", "Also for"), "line 3: the name Glue is taken" },
        { "no description", header + row.replace ("For the mix", " "), "needs a name and a description" },
    };
    for (const auto& c : cases)
    {
        std::vector<presets::FactoryPreset> parsed;
        const auto error = presets::parsePresetTable (c.text, parsed);
        if (c.error == nullptr)
            EXPECT_FALSE (error) << c.what << ": " << *error;
        else
        {
            ASSERT_TRUE (error.has_value()) << c.what;
            EXPECT_TRUE (error->contains (c.error)) << c.what << ": " << *error;
        }
    }
}

} // namespace karvelon::test
