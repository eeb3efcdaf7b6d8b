#pragma once

#include "tools/render/ParameterArguments.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace karvelon::render
{

// Everything the command line asks for, before any file is touched.
struct RenderOptions
{
    juce::File bundle;
    int blockSize = 512;
    bool quiet = false;
    bool describe = false;
    bool help = false;
    bool version = false;
    juce::StringArray given; // the options named, for refusing those that do not apply
    juce::String demoFolder;
    juce::String analyseFolder;
    std::vector<ParameterSetting> settings;
    bool listPresets = false;
    // --preset FILE: the file, checked, and where among the settings its values go (those given
    // after it override it). A factory preset's values are put in `settings` when it is parsed.
    juce::MemoryBlock presetFile;
    std::size_t presetFileAt = 0;
    juce::StringArray positional;

    // Batches: --out-dir DIR IN...
    juce::String outDir;
    int jobs = 0; // 0: one worker per core
    std::optional<juce::String> format; // wav, flac or aiff; unset keeps each input's own
    bool overwrite = false;

    std::optional<int> bits;
    bool delta = false;
    bool matchLoudness = false;
};

// Parses the arguments after the program name. Returns the text of the first usage error:
// an unknown option, a bad value, or an option that does not apply to the command given.
std::optional<juce::String> parseRenderOptions (const juce::StringArray& args, RenderOptions& options);

extern const char* const renderUsage;

} // namespace karvelon::render
