/*
 * Parses the command line into RenderOptions in one pass: flags set fields, options with a value
 * take the next argument, and any other --name is tried as a plug-in parameter. Options written
 * are kept in options.given, less --preset and parameter IDs, so that checkApplicable can refuse
 * options the chosen command would ignore. Parsing stops at the first error and returns its text,
 * and --help or --version skip the applicability check. A preset is read and checked during
 * parsing, and its values join options.settings in argument order with the other parameters.
 */
#include "tools/render/RenderOptions.h"
#include "tools/render/RenderUsage.h"

#include "presets/PresetTable.h"
#include "presets/VstPresetFile.h"

#include <algorithm>
#include <thread>

namespace karvelon::render
{

// Written by the build from docs/karvelon-render.md, as the manual page is.
const char* const renderUsage = generatedUsage;

namespace
{
bool isWholeNumber (const juce::String& text, int lowest, int highest)
{
    // The length cap keeps getIntValue clear of overflow before the range check: "00010" passes as
    // 10, while "", "+5" and "-1" fail.
    return text.isNotEmpty() && text.length() < 6 && text.containsOnly ("0123456789") && text.getIntValue() >= lowest
           && text.getIntValue() <= highest;
}
} // namespace

namespace
{
// Options that only make sense when audio is written, single or batch; checkApplicable checks
// given options against these two lists.
const juce::StringArray renderOnly { "--delta", "--match-loudness", "--bits" };
const juce::StringArray batchOnly { "--jobs", "--overwrite", "--format" };

// Refuses options that the command given would ignore: a silent no-op reads as if it worked.
std::optional<juce::String> checkApplicable (const RenderOptions& options, bool parametersGiven)
{
    juce::StringArray commands;
    // Commands are collected in this list's order, and only the first two found are named in the
    // error.
    for (const char* command : { "--analyse", "--demo", "--describe", "--out-dir", "--list-presets" })
        if (options.given.contains (command))
            commands.add (command);
    if (commands.size() > 1)
        return commands[0] + " and " + commands[1] + " cannot be combined; see karvelon-render --help";

    // With no command the positional arguments are one render of INPUT to OUTPUT; --out-dir is the
    // batch render, and both count as rendering.
    const juce::String command = commands.isEmpty() ? "INPUT OUTPUT" : commands[0];
    const bool renders = command == "INPUT OUTPUT" || command == "--out-dir";
    for (const auto& option : options.given)
    {
        // --format with one file has its own message, where the output's extension is checked.
        const bool applies = renderOnly.contains (option) ? renders
                             : batchOnly.contains (option) ? command == "--out-dir" || (option == "--format" && renders)
                                                           : true;
        // For example --jobs 4 with INPUT OUTPUT fails here: --jobs is batch-only and the command
        // is not --out-dir.
        if (! applies)
            return option + " does not apply to " + (command == "INPUT OUTPUT" ? "a single render (INPUT OUTPUT)" : command)
                   + (batchOnly.contains (option) ? "; it is for batches (--out-dir)" : "; it is for renders");
    }
    // parametersGiven is also set by --preset, so a preset is refused here as well.
    if (parametersGiven && command == "--describe")
        return juce::String ("--describe shows the plug-in as it loads; parameters do not apply to it");
    if (parametersGiven && command == "--list-presets")
        return juce::String ("--list-presets lists the factory presets; parameters do not apply to it");
    return std::nullopt;
}
} // namespace

namespace
{
juce::String listOfPresetNames()
{
    juce::StringArray names;
    for (const auto& preset : presets::factoryPresets())
        names.add ("  " + preset.name);
    return names.joinIntoString ("\n");
}

// A factory preset's values go into the settings at once; a file is read and checked here, before
// anything is rendered, and applied once the plug-in is loaded.
std::optional<juce::String> readPreset (const juce::String& value, RenderOptions& options)
{
    // A name that findFactoryPreset knows is taken as a factory preset before any file is looked
    // for.
    if (const auto* preset = presets::findFactoryPreset (value))
    {
        for (const auto& [id, text] : preset->values)
        {
            ParameterSetting setting;
            // Each stored value goes through the same parser as the command line, so a bad entry
            // is reported as an error of that preset.
            if (auto error = parseParameter (id, text, setting))
                return "factory preset " + preset->name + ": " + *error;
            options.settings.push_back (setting);
        }
        return std::nullopt;
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (value);
    // Only a value with a slash or a .vstpreset ending is treated as a path; any other unknown
    // name gets the list of factory names, even if a file of that name exists.
    const bool looksLikeFile = value.containsChar ('/') || value.endsWithIgnoreCase (".vstpreset");
    if (! looksLikeFile || ! file.existsAsFile())
    {
        if (looksLikeFile)
            return "--preset " + value + ": no such file";
        return "--preset " + value + ": no factory preset of that name; the presets are:\n" + listOfPresetNames();
    }

    juce::MemoryBlock data;
    // Files over 16 MiB are refused before any reading.
    if (file.getSize() > 16 * 1024 * 1024 || ! file.loadFileAsData (data))
        return "--preset " + value + ": cannot read it as a preset file";
    presets::VstPresetFile parsed;
    // Parsed only to check it: the raw bytes are what is kept, to be loaded into the plug-in
    // later.
    if (auto error = presets::readVstPreset (data, parsed))
        return "--preset " + value + ": " + *error;
    options.presetFile = data;
    // Records how many settings come before the preset file in argument order.
    options.presetFileAt = options.settings.size();
    return std::nullopt;
}
} // namespace

std::optional<juce::String> parseRenderOptions (const juce::StringArray& args, RenderOptions& options)
{
    bool parametersGiven = false;
    bool presetSeen = false;
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        juce::String value;
        // Consumes the following argument into `value`; at the end of args it fails without moving
        // i.
        auto next = [&] {
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };

        // A lone "-" and everything after "--" are positional, so a file named like an option can
        // still follow "--".
        if (optionsEnded || ! arg.startsWith ("-") || arg == "-")
        {
            options.positional.add (arg);
            continue;
        }
        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }
        // A repeated option is recorded once.
        options.given.addIfNotAlreadyThere (arg);

        if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--version")
            options.version = true;
        else if (arg == "--quiet")
            options.quiet = true;
        else if (arg == "--describe")
            options.describe = true;
        else if (arg == "--overwrite")
            options.overwrite = true;
        else if (arg == "--delta")
            options.delta = true;
        else if (arg == "--match-loudness")
            options.matchLoudness = true;
        else if (arg == "--list-presets")
            options.listPresets = true;
        else if (arg == "--preset")
        {
            if (! next() || value.isEmpty())
                return juce::String ("--preset needs a preset name or a .vstpreset file; karvelon-render --list-presets lists the names");
            // Checked after the value is read, so a second --preset with no value reports the
            // missing value first.
            if (presetSeen)
                return juce::String ("--preset is given twice; name one preset, then the parameters to change");
            // A preset is parameters: it applies wherever they do.
            options.given.removeString ("--preset");
            presetSeen = true;
            parametersGiven = true;
            if (auto error = readPreset (value, options))
                return error;
        }
        else if (arg == "--plugin")
        {
            if (! next())
                return juce::String ("--plugin needs a path");
            // A relative path is resolved against the working directory at parse time.
            options.bundle = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (arg == "--block")
        {
            if (! next() || ! isWholeNumber (value, 1, 8192))
                return juce::String ("--block needs a whole number from 1 to 8192");
            options.blockSize = value.getIntValue();
        }
        else if (arg == "--jobs")
        {
            // At most as many as the outputs the signal handlers can clean up after.
            if (! next() || ! isWholeNumber (value, 1, 64))
                return juce::String ("--jobs needs a whole number from 1 to 64");
            options.jobs = value.getIntValue();
        }
        else if (arg == "--bits")
        {
            // Only these exact strings pass, so "016" or "32.0" are refused.
            if (! next() || (value != "16" && value != "24" && value != "32"))
                return juce::String ("--bits needs 16, 24 or 32");
            options.bits = value.getIntValue();
        }
        else if (arg == "--format")
        {
            if (! next() || (value != "wav" && value != "flac" && value != "aiff"))
                return juce::String ("--format needs wav, flac or aiff");
            options.format = value;
        }
        else if (arg == "--out-dir")
        {
            if (! next() || value.isEmpty())
                return juce::String ("--out-dir needs a folder");
            options.outDir = value;
        }
        else if (arg == "--demo")
        {
            if (! next())
                return juce::String ("--demo needs a folder");
            options.demoFolder = value;
        }
        else if (arg == "--analyse")
        {
            if (! next())
                return juce::String ("--analyse needs a folder");
            options.analyseFolder = value;
        }
        else if (! arg.startsWith ("--"))
            return "unknown option " + arg + "; see karvelon-render --help";
        else
        {
            ParameterSetting setting;
            const auto id = arg.substring (2);
            // A first parse with an empty value tells an unknown ID from a bad value, since only
            // the unknown-ID error begins with "unknown": a misspelt "--drvie" is reported as
            // neither an option nor a parameter, while "--drive" goes on to read its value.
            if (auto error = parseParameter (id, {}, setting); error && error->startsWith ("unknown"))
                return "unknown option " + arg + ": not an option (karvelon-render --help lists them), and " + *error;
            // A parameter ID is not an option, so it leaves `given` and counts through
            // parametersGiven instead.
            options.given.removeString (arg);
            // Checked after the ID, so an unknown name at the end of the line reports the name
            // rather than the missing value.
            if (! next())
                return arg + " needs a value";
            if (auto error = parseParameter (id, value, setting))
                return error;
            options.settings.push_back (setting);
            parametersGiven = true;
        }
    }

    // Help and version answer whatever else is given, so no combination is refused for them.
    if (! options.help && ! options.version)
        if (auto error = checkApplicable (options, parametersGiven))
            return error;
    // --jobs never stores 0, so 0 means it was not given; hardware_concurrency may return 0, hence
    // the clamp to the same 1 to 64 that --jobs allows.
    if (options.jobs == 0)
        options.jobs = static_cast<int> (std::clamp (std::thread::hardware_concurrency(), 1u, 64u));
    return std::nullopt;
}

} // namespace karvelon::render
