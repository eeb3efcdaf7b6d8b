// karvelon-render: a command-line host that runs audio through KARVELON.vst3 the way a DAW does.
#include "presets/PresetTable.h"
#include "tools/render/AudioFiles.h"
#include "tools/render/BatchPlan.h"
#include "tools/render/BatchRunner.h"
#include "tools/render/DemoSignal.h"
#include "tools/render/FileIdentity.h"
#include "tools/render/ParameterArguments.h"
#include "tools/render/PluginHost.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/ReportFiles.h"
#include "tools/render/SettingAnalysis.h"
#include "tools/render/SignalCleanup.h"

#include <iostream>
#include <memory>
#include <unistd.h>

namespace
{
using namespace karvelon::render;

// Exit codes: 2 for a command-line mistake, 1 for a failure while running, 0 for success.
constexpr int exitUsage = 2;
constexpr int exitFailure = 1;


// A demo setting: the output file's stem and parameter id and value pairs as text, parsed with
// parseParameter and added after the command's own settings.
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

// Prints to stderr and returns the code, so that callers can write `return fail (...)`.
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
    // When no bundle is found, the user's own path is returned, so any load error names that
    // place.
    return places[0].getChildFile ("KARVELON.vst3");
}

// One plug-in instance per worker, each created here on the message thread and given its
// parameters before any worker starts.
juce::String loadHosts (const RenderOptions& options, int count, double sampleRate,
                        std::vector<std::unique_ptr<PluginHost>>& hosts)
{
    // The first error stops the loop; hosts loaded before it stay in the vector.
    for (int i = 0; i < count; ++i)
    {
        auto host = std::make_unique<PluginHost>();
        if (auto error = host->load (options.bundle, sampleRate, options.blockSize); error.isNotEmpty())
            return error;
        if (auto error = host->apply (options.settings); error.isNotEmpty())
            return error;
        hosts.push_back (std::move (host));
    }
    return {};
}

// A preset file's state, read back as parameter values, takes its place among the settings: every
// instance a command makes (workers, analysis, demo) is then set up the same way.
juce::String settingsFromPresetFile (RenderOptions& options)
{
    PluginHost host;
    // The instance is loaded at a fixed 48 kHz only to read the preset file back as parameter
    // values.
    if (auto error = host.load (options.bundle, 48000.0, options.blockSize); error.isNotEmpty())
        return error;
    if (auto error = host.loadPresetFile (options.presetFile); error.isNotEmpty())
        return error;
    const auto fromFile = host.currentSettings();
    // The file's values go in at presetFileAt, the place the preset file took among the other
    // settings.
    options.settings.insert (options.settings.begin() + static_cast<std::ptrdiff_t> (options.presetFileAt), fromFile.begin(),
                             fromFile.end());
    return {};
}

RenderSettings renderSettings (const RenderOptions& options)
{
    return { options.blockSize, options.delta, options.matchLoudness };
}

// A bar redrawn with carriage returns is noise in a log or a pipe, and a flash for a short render.
bool wantsProgress (const RenderOptions& options, const std::vector<RenderJob>& jobs)
{
    // No bar when asked to be quiet or when stderr is not a terminal.
    if (options.quiet || ::isatty (STDERR_FILENO) != 1)
        return false;
    // A bar only when the inputs add up to more than five seconds of audio.
    return measureInputs (jobs).seconds > 5.0;
}

void printNotes (const juce::String& prefix, const FileResult& result)
{
    for (const auto& note : result.notes)
        (note.startsWith ("warning") ? std::cerr : std::cout) << prefix << note << "\n";
}

int renderOneFile (const RenderOptions& options)
{
    // A single render takes exactly two positional arguments, INPUT and OUTPUT.
    if (options.positional.size() != 2)
        return fail (juce::String ("expected INPUT and OUTPUT, or --out-dir DIR and inputs\n") + renderUsage, exitUsage);
    if (options.format)
        return fail ("--format is for batches (--out-dir); OUTPUT's extension chooses its format", exitUsage);

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    RenderJob job;
    job.input = cwd.getChildFile (options.positional[0]);
    // A folder as INPUT is refused with the batch command that would render it.
    if (job.input.isDirectory())
        return fail ("INPUT " + options.positional[0] + " is a folder; to render the audio files in it, name a folder for "
                         "the outputs: karvelon-render [parameters] --out-dir OUTDIR " + options.positional[0],
                     exitUsage);
    job.output = cwd.getChildFile (options.positional[1]);
    // Seeded from the input's file name, so a file renders the same alone as in a batch.
    job.ditherSeed = ditherSeedFor (job.input.getFileName()); // as in a batch that names the file
    const auto type = fileTypeForExtension (job.output.getFileExtension());
    // An unknown or missing extension is a usage error, and the message says which of the two it
    // is.
    if (! type)
    {
        const auto extension = job.output.getFileExtension();
        return fail ("OUTPUT " + options.positional[1] + ": "
                         + (extension.isEmpty() ? juce::String ("no extension to choose a format by")
                                                : "cannot write \"" + extension + "\" files")
                         + "; name it .wav, .flac, .aiff or .aif",
                     exitUsage);
    }
    if (auto error = chooseOutputFormat (*type, options.bits, job.format))
        return fail (*error, exitUsage);
    // Checked before any plug-in is loaded, so that an output naming the input never gets as far
    // as rendering.
    if (isSameFile (job.input, job.output))
        return fail ("OUTPUT " + options.positional[1] + " is the input file " + options.positional[0]
                         + ": rendering would overwrite it; choose another output",
                     exitUsage);

    // The instance is made at the input's rate, as a host running at that rate makes it.
    double sampleRate = 48000.0;
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // If the input cannot be opened here, the rate stays at 48000.
        if (std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (job.input)); reader != nullptr)
            sampleRate = reader->sampleRate;
    }
    std::vector<std::unique_ptr<PluginHost>> hosts;
    if (auto error = loadHosts (options, 1, sampleRate, hosts); error.isNotEmpty())
        return fail (error);

    const std::vector<RenderJob> jobs { job };
    bool ok = false;
    // The callback hears the one job's result; ok keeps it for the exit code.
    runBatch (jobs, hosts, renderSettings (options), wantsProgress (options, jobs), [&] (const RenderJob& done, const FileResult& result) {
        ok = result.ok;
        if (! ok)
        {
            fail (result.error);
            return;
        }
        printNotes ({}, result);
        std::cout << "wrote " << done.output.getFullPathName() << " (" << done.format.describe() << ")\n";
    });
    return ok ? 0 : exitFailure;
}

int renderBatch (const RenderOptions& options)
{
    if (options.positional.isEmpty())
        return fail ("--out-dir needs at least one input file or folder", exitUsage);

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    BatchRequest request;
    request.inputs = options.positional;
    request.outDir = cwd.getChildFile (options.outDir);
    if (options.format)
        request.format = fileTypeNamed (*options.format);
    request.bits = options.bits;
    request.overwrite = options.overwrite;
    // An existing file in the out-dir's place is refused; a folder that does not exist yet gets
    // past this check.
    if (request.outDir.existsAsFile())
        return fail ("--out-dir " + options.outDir + " is a file, not a folder", exitUsage);

    BatchPlan plan;
    if (auto error = planBatch (request, plan))
        return fail (*error, exitUsage);
    for (const auto& leftOut : plan.leftOut)
        std::cout << "left out " << leftOut << "\n";
    for (const auto& skipped : plan.skipped)
        std::cout << "skipped " << skipped << "\n";

    // No more workers than jobs; with no jobs at all no plug-in is loaded. Batch instances are
    // made at 48 kHz, not at an input's rate.
    const int workers = std::min (options.jobs, static_cast<int> (plan.jobs.size()));
    std::vector<std::unique_ptr<PluginHost>> hosts;
    if (workers > 0)
        if (auto error = loadHosts (options, workers, 48000.0, hosts); error.isNotEmpty())
            return fail (error);

    const auto totals = runBatch (plan.jobs, hosts, renderSettings (options), wantsProgress (options, plan.jobs),
                                  [&] (const RenderJob& job, const FileResult& result) {
                                      // Names in messages are given relative to the out-dir.
                                      const auto name = job.output.getRelativePathFrom (request.outDir);
                                      if (! result.ok)
                                      {
                                          fail (result.error);
                                          return;
                                      }
                                      printNotes (name + ": ", result);
                                      std::cout << "wrote " << name << "\n";
                                  });

    // The summary counts skipped and left-out inputs from the plan alongside the runner's totals.
    std::cout << "done " << totals.done << ", failed " << totals.failed << ", skipped " << plan.skipped.size();
    if (! plan.leftOut.isEmpty())
        std::cout << ", left out " << plan.leftOut.size();
    std::cout << "; "
              << juce::String (totals.audioSeconds, 1) << " s of audio in " << juce::String (totals.wallSeconds, 1)
              << " s with " << workers << (workers == 1 ? " worker" : " workers") << "\n";
    // Any failed file makes the whole batch exit 1.
    return totals.failed > 0 ? exitFailure : 0;
}

int run (const juce::StringArray& args)
{
    RenderOptions options;
    // The default bundle is filled in before the arguments are parsed.
    options.bundle = installedBundle();
    if (auto error = parseRenderOptions (args, options))
        return fail (*error, exitUsage);
    if (options.help)
    {
        std::cout << renderUsage;
        return 0;
    }
    if (options.version)
    {
        std::cout << "karvelon-render " << KARVELON_VERSION << "\n";
        return 0;
    }
    if (options.listPresets)
    {
        // Listing presets takes no positional arguments.
        if (! options.positional.isEmpty())
            return fail ("unexpected argument " + options.positional[0], exitUsage);
        for (const auto& preset : karvelon::presets::factoryPresets())
            std::cout << preset.name.paddedRight (' ', 22) << preset.description << "\n";
        return 0;
    }
    // A preset file is read into the settings before any mode runs, so every mode sees the same
    // settings.
    if (! options.presetFile.isEmpty())
        if (auto error = settingsFromPresetFile (options); error.isNotEmpty())
            return fail (error);

    // Without demo, analysis or describe the command renders: a batch when an out-dir is given,
    // otherwise one file.
    if (options.demoFolder.isEmpty() && options.analyseFolder.isEmpty() && ! options.describe)
        return options.outDir.isNotEmpty() ? renderBatch (options) : renderOneFile (options);
    if (! options.positional.isEmpty())
        return fail ("unexpected argument " + options.positional[0], exitUsage);

    const auto& bundle = options.bundle;
    const auto& settings = options.settings;
    const int blockSize = options.blockSize;
    // Describe, analysis and the demo all run at a fixed 48 kHz.
    const double sampleRate = 48000.0;
    PluginHost host;
    if (auto error = host.load (bundle, sampleRate, blockSize); error.isNotEmpty())
        return fail (error);

    if (options.describe)
    {
        std::cout << host.describe();
        return 0;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    if (options.analyseFolder.isNotEmpty())
    {
        AnalysisReport report;
        if (auto error = analyseSetting (bundle, settings, blockSize, report); error.isNotEmpty())
            return fail (error);
        const auto folder = cwd.getChildFile (options.analyseFolder);
        juce::String warning;
        if (auto error = writeAnalysisReport (folder, "analysis", report, warning); error.isNotEmpty())
            return fail (error);
        // With a warning only the JSON is named as written; otherwise both the picture and the
        // JSON are.
        if (warning.isNotEmpty())
        {
            std::cerr << "karvelon-render: warning: " << warning << "\n";
            std::cout << "wrote " << folder.getChildFile ("analysis.json").getFullPathName() << "\n";
        }
        else
            std::cout << "wrote " << folder.getChildFile ("analysis.png").getFullPathName() << " and analysis.json\n";
        return 0;
    }

    const auto& demoFolder = options.demoFolder;
    // The demo: one generated signal through each setting, each in a fresh instance.
    const auto folder = cwd.getChildFile (demoFolder);
    const auto signal = makeDemoSignal (sampleRate);
    if (auto error = writeWavFile (folder.getChildFile ("input.wav"), signal, sampleRate); error.isNotEmpty())
        return fail (error);

    juce::String pictureWarning;
    for (const auto& demo : demoSettings)
    {
        // Each demo starts from the command's settings, with its own values added after them.
        std::vector<ParameterSetting> demoParameters = settings;
        for (const auto& [id, value] : demo.parameters)
        {
            ParameterSetting setting;
            if (auto error = parseParameter (id, value, setting))
                return fail (*error);
            demoParameters.push_back (setting);
        }

        // A fresh instance for each setting, so nothing carries over from the one before.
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
        juce::String warning;
        if (auto error = writeAnalysisReport (folder, name, report, warning); error.isNotEmpty())
            return fail (error);
        std::cout << "  " << name << ".wav, " << (warning.isEmpty() ? name + ".png, " : juce::String()) << name << ".json\n";
        // Only the first picture warning is kept.
        if (warning.isNotEmpty() && pictureWarning.isEmpty())
            pictureWarning = warning;
    }
    // Said once, at the end, where it is seen: each setting's picture failed for the same reason.
    if (pictureWarning.isNotEmpty())
        std::cerr << "karvelon-render: warning: " << pictureWarning << "\n";
    std::cout << "demo written to " << folder.getFullPathName()
              << " (input.wav is the dry signal; each PNG is a setting's analysis report, its JSON the figures)\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Held for the whole run, so JUCE stays initialised until run returns.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // Set up before any render starts.
    removeTemporaryFilesOnSignals();
    juce::StringArray args;
    // argv[0], the program's own name, is left out.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return run (args);
}
