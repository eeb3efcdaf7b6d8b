// karvelon-render: a command-line host that runs audio through KARVELON.vst3 the way a DAW does.
#include "tools/render/AudioFiles.h"
#include "tools/render/DemoSignal.h"
#include "tools/render/FileIdentity.h"
#include "tools/render/ParameterArguments.h"
#include "tools/render/PluginHost.h"
#include "tools/render/ReportFiles.h"
#include "tools/render/SettingAnalysis.h"
#include "tools/render/SignalCleanup.h"

#include <iostream>
#include <unistd.h>

namespace
{
using namespace karvelon::render;

constexpr int exitUsage = 2;
constexpr int exitFailure = 1;

const char* usage = R"(usage:
  karvelon-render [options] [parameters] INPUT OUTPUT   render an audio file through the plug-in
  karvelon-render [options] [parameters] --analyse DIR  measure a setting; write DIR/analysis.png and .json
  karvelon-render [options] --demo FOLDER               render a generated demo signal in several settings
  karvelon-render [options] --describe                  show what a host sees of the plug-in

options:
  --plugin PATH    the KARVELON.vst3 bundle (default: the first of ~/.vst3, /usr/lib/vst3 and
                   /usr/local/lib/vst3 that holds KARVELON.vst3, the order VST3 hosts search in)
  --block N        host block size, 1 to 8192 (default 512)
  --quiet          no progress bar (it is only drawn when standard error is a terminal)

parameters, in the units the plug-in shows:
  --mode A|B|C  --drive 0..100  --follow 0..100  --mix 0..100  --output -24..12
  --bypass off|on  --aType Odd|Even  --cSens Soft|Normal|High

INPUT may be WAV, AIFF, FLAC or Ogg Vorbis, mono or stereo; OUTPUT is written as 32-bit float WAV,
aligned with the input (the plug-in's latency is removed). OUTPUT must not be INPUT. It is written
beside its final name and put in place only when the render is complete: a failed or interrupted
render leaves an existing OUTPUT as it was.

--analyse measures the setting through the plug-in at 48 kHz (a few seconds): its static
curve and harmonics from -40 to +6 dBFS, its response from 20 Hz to 20 kHz at -40 dBFS, the spectrum
of a 7 kHz sine at -6 dBFS with aliased components marked, and output level against drive with
follow off and on. analysis.json holds the figures, analysis.png draws them (with Debian's
python3-matplotlib). --demo writes the same report for each of its settings.
)";

struct DemoSetting
{
    const char* fileName;
    std::vector<std::pair<const char*, const char*>> parameters;
};

// Every mode and variant, each with its analysis report.
const std::vector<DemoSetting> demoSettings = {
    { "A-odd-drive30", { { "mode", "A" }, { "aType", "Odd" }, { "drive", "30" } } },
    { "A-odd-drive80", { { "mode", "A" }, { "aType", "Odd" }, { "drive", "80" } } },
    { "A-even-drive30", { { "mode", "A" }, { "aType", "Even" }, { "drive", "30" } } },
    { "A-even-drive80", { { "mode", "A" }, { "aType", "Even" }, { "drive", "80" } } },
    { "B-soft-drive60", { { "mode", "B" }, { "cSens", "Soft" }, { "drive", "60" } } },
    { "B-normal-drive60", { { "mode", "B" }, { "cSens", "Normal" }, { "drive", "60" } } },
    { "B-high-drive60", { { "mode", "B" }, { "cSens", "High" }, { "drive", "60" } } },
    { "C-drive60", { { "mode", "C" }, { "drive", "60" } } },
};

int fail (const juce::String& message, int code = exitFailure)
{
    std::cerr << "karvelon-render: " << message << "\n";
    return code;
}

// Where VST3 hosts on Linux look for plug-ins, in their order: the user's own copy first, then the
// one a package installed, then a local install.
juce::File installedBundle()
{
    const juce::File places[] { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3"),
                                juce::File ("/usr/lib/vst3"), juce::File ("/usr/local/lib/vst3") };
    for (const auto& place : places)
        if (const auto bundle = place.getChildFile ("KARVELON.vst3"); bundle.isDirectory())
            return bundle;
    return places[0].getChildFile ("KARVELON.vst3");
}

int run (const juce::StringArray& args)
{
    juce::File bundle = installedBundle();
    int blockSize = 512;
    bool quiet = false, describe = false;
    juce::String demoFolder, analyseFolder;
    std::vector<ParameterSetting> settings;
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        auto next = [&] (juce::String& value) {
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };
        juce::String value;

        if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            return 0;
        }
        if (arg == "--quiet")
            quiet = true;
        else if (arg == "--describe")
            describe = true;
        else if (arg == "--plugin")
        {
            if (! next (value))
                return fail ("--plugin needs a path", exitUsage);
            bundle = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (arg == "--block")
        {
            if (! next (value) || ! value.containsOnly ("0123456789") || value.getIntValue() < 1 || value.getIntValue() > 8192)
                return fail ("--block needs a whole number from 1 to 8192", exitUsage);
            blockSize = value.getIntValue();
        }
        else if (arg == "--demo")
        {
            if (! next (demoFolder))
                return fail ("--demo needs a folder", exitUsage);
        }
        else if (arg == "--analyse")
        {
            if (! next (analyseFolder))
                return fail ("--analyse needs a folder", exitUsage);
        }
        else if (arg.startsWith ("--"))
        {
            ParameterSetting setting;
            const auto id = arg.substring (2);
            if (! next (value))
            {
                if (auto error = parseParameter (id, {}, setting); error && error->startsWith ("unknown"))
                    return fail (*error, exitUsage);
                return fail (arg + " needs a value", exitUsage);
            }
            if (auto error = parseParameter (id, value, setting))
                return fail (*error, exitUsage);
            settings.push_back (setting);
        }
        else
            positional.add (arg);
    }

    const bool render = demoFolder.isEmpty() && analyseFolder.isEmpty() && ! describe;
    if (render && positional.size() != 2)
        return fail (juce::String ("expected INPUT and OUTPUT\n") + usage, exitUsage);
    if (! render && ! positional.isEmpty())
        return fail ("unexpected argument " + positional[0], exitUsage);

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto inFile = render ? cwd.getChildFile (positional[0]) : juce::File();
    const auto outFile = render ? cwd.getChildFile (positional[1]) : juce::File();
    if (render && isSameFile (inFile, outFile))
        return fail ("OUTPUT " + positional[1] + " is the input file " + positional[0]
                         + ": rendering would overwrite it; choose another output",
                     exitUsage);

    AudioFile input;
    if (render)
        if (auto error = readAudioFile (inFile, input); error.isNotEmpty())
            return fail (error);

    const double sampleRate = render ? input.sampleRate : 48000.0;
    PluginHost host;
    if (auto error = host.load (bundle, sampleRate, blockSize); error.isNotEmpty())
        return fail (error);

    if (describe)
    {
        std::cout << host.describe();
        return 0;
    }

    if (analyseFolder.isNotEmpty())
    {
        AnalysisReport report;
        if (auto error = analyseSetting (bundle, settings, blockSize, report); error.isNotEmpty())
            return fail (error);
        const auto folder = cwd.getChildFile (analyseFolder);
        if (auto error = writeAnalysisReport (folder, "analysis", report); error.isNotEmpty())
            return fail (error);
        std::cout << "wrote " << folder.getChildFile ("analysis.png").getFullPathName() << " and analysis.json\n";
        return 0;
    }

    if (render)
    {
        if (auto error = host.apply (settings); error.isNotEmpty())
            return fail (error);
        // Opened before the render, so that an output that cannot be written fails at once.
        AtomicOutputFile outputFile (outFile);
        if (auto error = outputFile.open(); error.isNotEmpty())
            return fail (error);
        // A bar redrawn with carriage returns is noise in a log or a pipe.
        const bool showProgress = ! quiet && ::isatty (STDERR_FILENO) == 1 && input.samples.getNumSamples() > 5.0 * sampleRate;
        const auto output = host.render (input.samples, sampleRate, blockSize, showProgress);
        if (auto error = writeWav (outputFile, output, sampleRate); error.isNotEmpty())
            return fail (error);
        std::cout << "wrote " << outFile.getFullPathName() << "\n";
        return 0;
    }

    // The demo: one generated signal through each setting, each in a fresh instance.
    const auto folder = cwd.getChildFile (demoFolder);
    const auto signal = makeDemoSignal (sampleRate);
    if (auto error = writeWavFile (folder.getChildFile ("input.wav"), signal, sampleRate); error.isNotEmpty())
        return fail (error);

    for (const auto& demo : demoSettings)
    {
        std::vector<ParameterSetting> demoParameters = settings;
        for (const auto& [id, value] : demo.parameters)
        {
            ParameterSetting setting;
            if (auto error = parseParameter (id, value, setting))
                return fail (*error);
            demoParameters.push_back (setting);
        }

        PluginHost instance;
        if (auto error = instance.load (bundle, sampleRate, blockSize); error.isNotEmpty())
            return fail (error);
        if (auto error = instance.apply (demoParameters); error.isNotEmpty())
            return fail (error);
        const auto output = instance.render (signal, sampleRate, blockSize, false);
        const juce::String name (demo.fileName);
        if (auto error = writeWavFile (folder.getChildFile (name + ".wav"), output, sampleRate); error.isNotEmpty())
            return fail (error);
        AnalysisReport report;
        if (auto error = analyseSetting (bundle, demoParameters, blockSize, report); error.isNotEmpty())
            return fail (error);
        if (auto error = writeAnalysisReport (folder, name, report); error.isNotEmpty())
            return fail (error);
        std::cout << "  " << name << ".wav, " << name << ".png, " << name << ".json\n";
    }
    std::cout << "demo written to " << folder.getFullPathName()
              << " (input.wav is the dry signal; each PNG is a setting's analysis report, its JSON the figures)\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    removeTemporaryFilesOnSignals();
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return run (args);
}
