// karvelon-preset-files: writes every factory preset file from factory_presets.tsv, at build time.
// Each preset is applied to the built KARVELON.vst3 through JUCE's VST3 hosting, as a host applies
// a user's settings, and the files hold the state the plug-in then writes itself:
//   vst3/NAME.vstpreset                the VST3 SDK's preset file of that state
//   lv2/KARVELON-presets.lv2/presets.ttl   one pset:Preset per preset, holding the same processor
//   lv2/KARVELON-presets.lv2/manifest.ttl  state as JUCE's LV2 client stores and retrieves it
//
//   karvelon-preset-files TABLE KARVELON.vst3 LV2_PLUGIN_URI OUT_DIR
#include "presets/PresetTable.h"
#include "presets/VstPresetFile.h"
#include "tools/render/PluginHost.h"

#include <iostream>

namespace
{
using namespace karvelon;

int fail (const juce::String& message)
{
    std::cerr << "karvelon-preset-files: " << message << "\n";
    return 1;
}

juce::MemoryBlock presetFileOf (juce::AudioPluginInstance& instance)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
        juce::MemoryBlock preset;
    } visitor;
    instance.getExtensions (visitor);
    return visitor.preset;
}

juce::String turtleString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

// Writes only when the content differs, so that an unchanged preset keeps its time and the
// install steps after it have nothing to redo.
bool writeIfChanged (const juce::File& file, const juce::MemoryBlock& content)
{
    juce::MemoryBlock old;
    if (file.existsAsFile() && file.loadFileAsData (old) && old == content)
        return true;
    return file.getParentDirectory().createDirectory() && file.replaceWithData (content.getData(), content.getSize());
}

bool writeIfChanged (const juce::File& file, const juce::String& text)
{
    return writeIfChanged (file, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

int run (const juce::StringArray& args)
{
    if (args.size() != 4)
        return fail ("usage: karvelon-preset-files TABLE KARVELON.vst3 LV2_PLUGIN_URI OUT_DIR");
    const juce::File table (args[0]), bundle (args[1]), out (args[3]);
    const auto pluginUri = args[2];

    std::vector<presets::FactoryPreset> list;
    if (auto error = presets::parsePresetTable (table.loadFileAsString(), list))
        return fail (table.getFullPathName() + ": " + *error);
    if (list.empty())
        return fail (table.getFullPathName() + ": no presets");

    const auto prefixes = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                          "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                          "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                          "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";
    const auto generatedNote = juce::String ("# Written by karvelon-preset-files from presets/factory_presets.tsv; not to be edited.\n");
    juce::String manifest = generatedNote + prefixes, presetsTtl = generatedNote + prefixes;

    juce::StringArray written;
    for (const auto& preset : list)
    {
        std::vector<render::ParameterSetting> settings;
        for (const auto& [id, value] : preset.values)
        {
            render::ParameterSetting setting;
            render::parseParameter (id, value, setting);
            settings.push_back (setting);
        }

        // A fresh instance per preset: nothing of one preset can leak into the next one's file.
        render::PluginHost host;
        if (auto error = host.load (bundle, 48000.0, 512); error.isNotEmpty())
            return fail (error);
        if (auto error = host.apply (settings); error.isNotEmpty())
            return fail (error);

        const auto file = presetFileOf (host.plugin());
        presets::VstPresetFile parsed;
        if (auto error = presets::readVstPreset (file, parsed))
            return fail (preset.name + ": the plug-in's own preset does not read back: " + *error);
        const auto processorState = presets::processorStateOf (parsed.chunkData (*parsed.find ("Comp")));
        if (processorState.isEmpty())
            return fail (preset.name + ": the component state does not start with the processor's state");

        const auto fileName = preset.name + ".vstpreset";
        if (! writeIfChanged (out.getChildFile ("vst3").getChildFile (fileName), file))
            return fail ("cannot write " + out.getChildFile ("vst3").getChildFile (fileName).getFullPathName());
        written.add (fileName);

        const auto uri = "<" + pluginUri + "/presets/" + preset.slug() + ">";
        manifest << uri << "\n\ta pset:Preset ;\n\tlv2:appliesTo <" << pluginUri << "> ;\n"
                 << "\trdfs:label " << turtleString (preset.name) << " ;\n\trdfs:seeAlso <presets.ttl> .\n\n";
        // JUCE's LV2 client keeps the processor's state as its own base-64 text under this key.
        presetsTtl << uri << "\n\ta pset:Preset ;\n\tlv2:appliesTo <" << pluginUri << "> ;\n"
                   << "\trdfs:label " << turtleString (preset.name) << " ;\n"
                   << "\trdfs:comment " << turtleString (preset.description) << " ;\n"
                   << "\tstate:state [\n\t\t<" << pluginUri << ":StateString> "
                   << turtleString (processorState.toBase64Encoding()) << "\n\t] .\n\n";
    }

    // A preset taken out of the table takes its file with it.
    for (const auto& entry : juce::RangedDirectoryIterator (out.getChildFile ("vst3"), false, "*.vstpreset"))
        if (! written.contains (entry.getFile().getFileName()))
            entry.getFile().deleteFile();

    const auto lv2 = out.getChildFile ("lv2").getChildFile ("KARVELON-presets.lv2");
    if (! writeIfChanged (lv2.getChildFile ("manifest.ttl"), manifest) || ! writeIfChanged (lv2.getChildFile ("presets.ttl"), presetsTtl))
        return fail ("cannot write " + lv2.getFullPathName());
    std::cout << "wrote " << list.size() << " presets to " << out.getFullPathName() << "\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return run (args);
}
