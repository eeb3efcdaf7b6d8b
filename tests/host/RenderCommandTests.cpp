/*
 * End-to-end tests of single-file renders, plus the demo and analysis modes, run through the built
 * tool. Each test writes its inputs under the fixture folder and runs the command through
 * runRender, or through a ChildCommand when it must signal the running child. It then checks the
 * exit code, the printed text and exactly which files exist afterwards. In these cases 2 means the
 * request was refused before any work and 1 means a render failed. Every failing or interrupted
 * case must leave a prior output byte-identical and no new name in the folder.
 */
#include "tests/host/RenderCommand.h"
#include "tools/render/HarmonicAnalysis.h"

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace karvelon::test
{

// Block 333 does not divide 30000 (90 blocks and 30 samples over), so the short last block must
// still be written for the length to match.
TEST_F (RenderCommandTest, RendersAFileToTheSameLengthRateAndChannels)
{
    for (int channels : { 1, 2 })
    {
        const auto input = writeTestSignal (folder.getChildFile ("in" + juce::String (channels) + ".wav"), channels, 44100.0, 30000);
        const auto output = folder.getChildFile ("out" + juce::String (channels) + ".wav");
        const auto result = runRender ({ "--mode", "A", "--drive", "60", "--mix", "80", "--block", "333",
                                         input.getFullPathName(), output.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        auto reader = open (output);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 30000);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (static_cast<int> (reader->numChannels), channels);
        EXPECT_TRUE (reader->usesFloatingPointData);
    }
}

// With the wet path out of the way the rendered file must be the input, sample for sample: the
// command removes exactly the latency the plug-in reports.
TEST_F (RenderCommandTest, OutputLinesUpWithTheInput)
{
    const auto input = writeTestSignal (folder.getChildFile ("in.wav"), 2, 48000.0, 20000);
    auto inReader = open (input);
    juce::AudioBuffer<float> original (2, 20000);
    // The input is read back through the same JUCE scaling as the output, so the two compare like
    // with like.
    inReader->read (&original, 0, 20000, 0, true, true);

    struct Case { const char* what; juce::StringArray args; };
    // Two routes that should leave only the dry path: mix 0 even at a high drive, and bypass even
    // in another mode.
    const Case cases[] = { { "mix 0", { "--mix", "0", "--drive", "90" } }, { "bypassed", { "--bypass", "on", "--mode", "B" } } };
    for (const auto& c : cases)
    {
        const auto output = folder.getChildFile ("aligned.wav");
        auto args = c.args;
        args.addArray ({ "--block", "100", input.getFullPathName(), output.getFullPathName() });
        const auto result = runRender (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        auto reader = open (output);
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> rendered (2, 20000);
        reader->read (&rendered, 0, 20000, 0, true, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 20000; ++i)
                ASSERT_NEAR (rendered.getSample (ch, i), original.getSample (ch, i), 1e-6f) << c.what << " sample " << i;
    }
}

TEST_F (RenderCommandTest, DemoWritesTheDrySignalAndEverySetting)
{
    // The demo writes straight into the fixture folder, so the names below sit beside the dry
    // input.
    const auto result = runRender ({ "--demo", folder.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_NE (open (folder.getChildFile ("input.wav")), nullptr);
    for (const char* name : { "A-odd-drive30", "A-odd-drive80", "A-even-drive30", "A-even-drive80", "B-soft-drive60",
                              "B-normal-drive60", "B-high-drive60", "C-drive60" })
    {
        EXPECT_NE (open (folder.getChildFile (juce::String (name) + ".wav")), nullptr) << name;
        const auto picture = juce::ImageFileFormat::loadFrom (folder.getChildFile (juce::String (name) + ".png"));
        EXPECT_TRUE (picture.isValid()) << name;
        EXPECT_EQ (picture.getWidth(), 1600) << name;
        EXPECT_TRUE (juce::JSON::parse (folder.getChildFile (juce::String (name) + ".json")).isObject()) << name;
    }
    // A ".partial" name left over would mean a temporary file was not removed or renamed.
    EXPECT_FALSE (namesIn (folder).joinIntoString (" ").contains (".partial")) << namesIn (folder).joinIntoString (" ");
}

// A JSON null becomes NaN rather than being dropped, so each index stays matched to the same input
// level in the other arrays; a non-array gives an empty vector that the size checks reject.
std::vector<double> numbersIn (const juce::var& array)
{
    std::vector<double> values;
    if (const auto* items = array.getArray())
        for (const auto& item : *items)
            values.push_back (item.isVoid() ? std::nan ("") : static_cast<double> (item));
    return values;
}

// The settled output of a sine of `frequency` (nudged to whole periods) at peak level `levelDb`,
// rendered through the plug-in as a mono file with the given settings: the last `windows` whole-
// period windows of 50 ms of a 1.5 s tone.
struct RenderedTone
{
    // The nudged frequency that was actually rendered, which callers pass to the measurement in
    // place of the one they asked for.
    double frequency = 0.0;
    std::vector<float> settled;
};

RenderedTone renderTone (const juce::File& folder, const juce::StringArray& settings, double frequency, double levelDb, int windows)
{
    constexpr double rate = 48000.0;
    const auto window = render::toneWindow (frequency, rate, 0.05);
    // 1.5 s at 48 kHz is 72000 samples; only the tail is kept, once the response has settled.
    const int length = static_cast<int> (1.5 * rate);
    juce::AudioBuffer<float> tone (1, length);
    for (int i = 0; i < length; ++i)
        tone.setSample (0, i, static_cast<float> (std::pow (10.0, levelDb / 20.0)
                                                  * std::sin (2.0 * juce::MathConstants<double>::pi * window.frequency * i / rate)));
    // Fresh names on each call keep one test's several renders from writing over each other.
    const auto input = folder.getNonexistentChildFile ("tone", ".wav"), output = folder.getNonexistentChildFile ("tone-out", ".wav");
    juce::WavAudioFormat wav;
    writeSamples (input, tone, rate, wav, 32);
    auto args = settings;
    args.addArray ({ input.getFullPathName(), output.getFullPathName() });
    const auto result = runRender (args);
    EXPECT_EQ (result.exitCode, 0) << result.output;
    const auto rendered = readAll (output);
    // A wrong length gives an empty tail, which every caller asserts against.
    if (rendered.getNumSamples() != length)
        return { window.frequency, {} };
    const float* samples = rendered.getReadPointer (0);
    // Keeps the last `windows` times window.length samples; if window.length were 2400 (50 ms),
    // two windows would be the final 4800 of 72000.
    return { window.frequency, std::vector<float> (samples + length - windows * window.length, samples + length) };
}

// --analyse through the built plug-in: a report of the expected shape, and figures that follow
// from the setting: mix 0 passes the input untouched whatever the drive (a flat, phase-true
// response, no harmonics, unity level everywhere); mode A at drive 80 compresses and distorts.
// The distorting case's harmonics and drive sweep are held to the same tones rendered through the
// plug-in as files and measured here: each harmonic under its own name, and each follow series at
// its own follow setting. Mode A odd is a symmetric curve, so its third harmonic stands far above
// its second.
TEST_F (RenderCommandTest, AnalyseReportsWhatTheSettingDoes)
{
    struct Case { const char* what; juce::StringArray args; bool transparent; };
    // transparent selects the exact-passthrough checks; the other case is checked against tones
    // rendered and measured here.
    const Case cases[] = { { "mix 0", { "--mix", "0", "--drive", "90" }, true },
                           { "mode A drive 80", { "--mode", "A", "--drive", "80" }, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto reportFolder = folder.getChildFile (c.what);
        auto args = c.args;
        args.addArray ({ "--analyse", reportFolder.getFullPathName() });
        const auto result = runRender (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto picture = juce::ImageFileFormat::loadFrom (reportFolder.getChildFile ("analysis.png"));
        EXPECT_EQ (picture.getWidth(), 1600);
        EXPECT_EQ (picture.getHeight(), 1000);
        const auto report = juce::JSON::parse (reportFolder.getChildFile ("analysis.json"));
        ASSERT_TRUE (report.isObject());
        // The drive is taken from the case's own arguments, giving "Drive 90 %" or "Drive 80 %".
        EXPECT_TRUE (report["title"].toString().contains ("Drive " + c.args[c.args.indexOf ("--drive") + 1] + " %"))
            << report["title"].toString();
        EXPECT_GT (static_cast<int> (report["latencySamples"]), 0);

        const auto& curve = report["staticCurve"];
        const auto inputs = numbersIn (curve["inputDbfs"]);
        const auto peaks = numbersIn (curve["outputPeakDbfs"]);
        // 24 input levels from -40 to +6 dBFS, a span of 46 dB.
        ASSERT_EQ (inputs.size(), 24u);
        EXPECT_EQ (inputs.front(), -40.0);
        EXPECT_EQ (inputs.back(), 6.0);
        ASSERT_EQ (peaks.size(), inputs.size());

        const auto& harmonics = report["harmonics"];
        const auto thd = numbersIn (harmonics["thdDb"]);
        ASSERT_EQ (thd.size(), inputs.size());
        for (const char* h : { "H2", "H3", "H9" })
            EXPECT_EQ (numbersIn (harmonics["harmonicsDbc"][h]).size(), inputs.size()) << h;

        const auto& response = report["response"];
        const auto frequencies = numbersIn (response["frequencyHz"]);
        const auto magnitude = numbersIn (response["magnitudeDb"]);
        const auto phase = numbersIn (response["phaseDegrees"]);
        ASSERT_GE (frequencies.size(), 30u);
        EXPECT_NEAR (frequencies.front(), 20.0, 0.5);
        EXPECT_NEAR (frequencies.back(), 20000.0, 100.0);
        ASSERT_EQ (magnitude.size(), frequencies.size());
        ASSERT_EQ (phase.size(), frequencies.size());

        // The spectrum must list the fundamental (harmonic order 1) within 10 Hz of 7000 Hz.
        bool toneFound = false;
        for (const auto& component : *report["spectrum"]["components"].getArray())
            toneFound = toneFound || (static_cast<bool> (component["harmonic"]) && static_cast<int> (component["order"]) == 1
                                      && std::abs (static_cast<double> (component["frequencyHz"]) - 7000.0) < 10.0);
        EXPECT_TRUE (toneFound);

        const auto& sweep = report["driveSweep"];
        const auto drives = numbersIn (sweep["drive"]);
        // Eleven drive steps, each with two series that differ in their follow setting.
        ASSERT_EQ (drives.size(), 11u);
        ASSERT_EQ (sweep["series"].size(), 2);

        if (c.transparent)
        {
            for (size_t i = 0; i < inputs.size(); ++i)
            {
                EXPECT_NEAR (peaks[i], inputs[i], 0.01) << inputs[i] << " dBFS";
                EXPECT_LT (thd[i], -100.0) << inputs[i] << " dBFS";
            }
            for (size_t i = 0; i < frequencies.size(); ++i)
            {
                EXPECT_NEAR (magnitude[i], 0.0, 0.01) << frequencies[i] << " Hz";
                EXPECT_NEAR (phase[i], 0.0, 0.1) << frequencies[i] << " Hz";
            }
            for (int s = 0; s < 2; ++s)
                for (double level : numbersIn (sweep["series"][s]["outputRmsDbfs"]))
                    EXPECT_NEAR (level, -18.0, 0.01);
        }
        else
        {
            // 46 dB more input gives clearly less than 46 dB more output.
            EXPECT_LT (peaks.back() - peaks.front(), 46.0 - 6.0);
            // At +6 dBFS the distortion must be above -40 dB.
            EXPECT_GT (thd.back(), -40.0);

            // The report's tone frequency is reused so that the file render measures the same
            // tone.
            const double toneHz = static_cast<double> (harmonics["frequencyHz"]);
            const auto second = numbersIn (harmonics["harmonicsDbc"]["H2"]);
            const auto third = numbersIn (harmonics["harmonicsDbc"]["H3"]);
            const auto fundamentals = numbersIn (harmonics["fundamentalDbfs"]);
            ASSERT_EQ (fundamentals.size(), inputs.size());
            for (const double levelDb : { -6.0, 0.0 })
            {
                // std::find gives end() when the exact level is missing, which turns `at` into
                // inputs.size() and fails the next assert.
                const auto at = static_cast<size_t> (std::find (inputs.begin(), inputs.end(), levelDb) - inputs.begin());
                ASSERT_LT (at, inputs.size()) << levelDb << " dBFS";
                const auto tone = renderTone (folder, c.args, toneHz, levelDb, 2);
                ASSERT_FALSE (tone.settled.empty());
                const auto measured = render::measureHarmonics (tone.settled.data(), static_cast<int> (tone.settled.size()),
                                                                tone.frequency, 48000.0);
                EXPECT_NEAR (fundamentals[at], render::amplitudeToDb (measured.fundamental), 0.05) << levelDb << " dBFS";
                // Both H2 figures are floored at -120 dB, where a symmetric curve leaves almost
                // nothing and tiny differences in noise would otherwise dominate.
                EXPECT_NEAR (std::max (second[at], -120.0), std::max (*measured.harmonicDb (2), -120.0), 1.0) << "H2 at " << levelDb << " dBFS";
                EXPECT_NEAR (third[at], *measured.harmonicDb (3), 0.1) << "H3 at " << levelDb << " dBFS";
                EXPECT_NEAR (thd[at], measured.thdDb(), 0.1) << levelDb << " dBFS";
                EXPECT_GT (third[at], -40.0) << levelDb << " dBFS";
                // With a symmetric curve, H2 must lie at least 40 dB below H3.
                EXPECT_LT (second[at], third[at] - 40.0) << levelDb << " dBFS";
            }

            const double sweepInputDb = static_cast<double> (sweep["inputDbfs"]);
            const double sweepHz = static_cast<double> (sweep["frequencyHz"]);
            for (int s = 0; s < 2; ++s)
            {
                const auto& series = sweep["series"][s];
                const double follow = static_cast<double> (series["follow"]);
                EXPECT_EQ (follow, s == 0 ? 0.0 : 100.0);
                const auto levels = numbersIn (series["outputRmsDbfs"]);
                ASSERT_EQ (levels.size(), drives.size());
                // Only steps 5 and 10 of the 11 are re-rendered: the middle and the top of the
                // sweep.
                for (const size_t d : { size_t { 5 }, size_t { 10 } })
                {
                    auto settings = c.args;
                    // The value after --drive is replaced, not appended, so the render uses
                    // exactly that sweep step.
                    settings.set (settings.indexOf ("--drive") + 1, juce::String (drives[d]));
                    settings.addArray ({ "--follow", juce::String (follow) });
                    const auto tone = renderTone (folder, settings, sweepHz, sweepInputDb, 2);
                    ASSERT_FALSE (tone.settled.empty());
                    // Within 0.05 dB of the report's level for that step and that follow setting.
                    EXPECT_NEAR (levels[d], render::sineRmsLevelDb (tone.settled.data(), static_cast<int> (tone.settled.size())), 0.05)
                        << "follow " << follow << ", drive " << drives[d];
                }
            }
        }
    }
}

TEST_F (RenderCommandTest, BadRequestsFailWithAMessageThatSaysWhatIsAllowed)
{
    const auto good = writeTestSignal (folder.getChildFile ("good.wav"), 2, 48000.0, 1000).getFullPathName();
    const auto notAudio = folder.getChildFile ("text.wav");
    notAudio.replaceWithText ("not audio at all");
    const auto surround = folder.getChildFile ("six.wav");
    // Six channels, to reach the mono-or-stereo check.
    writeTestSignal (surround, 6, 48000.0, 100);
    const auto out = folder.getChildFile ("out.wav").getFullPathName();

    struct Case { const char* what; juce::StringArray args; int exitCode; const char* says; };
    // File problems exit with 1 and argument problems with 2; each message must name what is
    // allowed.
    const Case cases[] = {
        { "missing file", { folder.getChildFile ("nope.wav").getFullPathName(), out }, 1, "not found" },
        { "unreadable file", { notAudio.getFullPathName(), out }, 1, "cannot read" },
        { "too many channels", { surround.getFullPathName(), out }, 1, "mono or stereo" },
        { "unknown parameter", { "--warmth", "3", good, out }, 2, "unknown parameter --warmth" },
        { "value out of range", { "--drive", "101", good, out }, 2, "a number from 0 to 100" },
        { "not a number", { "--output", "loud", good, out }, 2, "a number from -24 to 12" },
        { "unknown choice", { "--mode", "D", good, out }, 2, "one of A, B, C" },
        { "missing value", { good, out, "--mix" }, 2, "--mix needs a value" },
        { "bad block size", { "--block", "0", good, out }, 2, "1 to 8192" },
        { "missing output", { good }, 2, "expected INPUT and OUTPUT" },
        { "analyse without a folder", { "--analyse" }, 2, "--analyse needs a folder" },
        { "analyse with a file", { "--analyse", folder.getFullPathName(), good }, 2, "unexpected argument" },
    };
    for (const auto& c : cases)
    {
        const auto result = runRender (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode) << c.what << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.says)) << c.what << ": " << result.output;
    }
}

// However the output names the input, the input survives and nothing is written.
TEST_F (RenderCommandTest, RefusesAnOutputThatIsTheInput)
{
    const auto input = writeTestSignal (folder.getChildFile ("in.wav"), 2, 48000.0, 1000);
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    // A POSIX hard link: another name for the same file, which a check on path spelling alone
    // would miss.
    ASSERT_EQ (::link (input.getFullPathName().toRawUTF8(), folder.getChildFile ("hard-link.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (input.createSymbolicLink (folder.getChildFile ("symbolic-link.wav"), false));
    const auto original = contentsOf (input);
    // This snapshot includes both links, so any file created by a refused run would show up as a
    // new name.
    const auto namesBefore = namesIn (folder);

    struct Case { const char* what; juce::String output; };
    const Case cases[] = {
        { "the same path", input.getFullPathName() },
        { "another spelling", folder.getFullPathName() + "/./sub/../in.wav" },
        { "a hard link", folder.getChildFile ("hard-link.wav").getFullPathName() },
        { "a symbolic link", folder.getChildFile ("symbolic-link.wav").getFullPathName() },
    };
    for (const auto& c : cases)
    {
        const auto result = runRender ({ "--mode", "B", input.getFullPathName(), c.output });
        // Exit 2: the request is refused before any reading or writing.
        EXPECT_EQ (result.exitCode, 2) << c.what << ": " << result.output;
        EXPECT_TRUE (result.output.contains ("is the input file")) << c.what << ": " << result.output;
        EXPECT_TRUE (contentsOf (input) == original) << c.what;
        EXPECT_EQ (namesIn (folder).joinIntoString (" "), namesBefore.joinIntoString (" ")) << c.what;
    }
}

// A render that fails at any stage leaves an existing output byte for byte as it was, and no
// temporary file beside it.
TEST_F (RenderCommandTest, FailedRenderLeavesTheExistingOutputAsItWas)
{
    const auto good = writeTestSignal (folder.getChildFile ("good.wav"), 2, 48000.0, 48000).getFullPathName();
    const auto notAudio = folder.getChildFile ("text.wav");
    notAudio.replaceWithText ("not audio at all");
    const auto notAFolder = folder.getChildFile ("plain-file");
    notAFolder.replaceWithText ("a file where a folder is expected");
    const auto aFolder = folder.getChildFile ("folder.wav");
    ASSERT_TRUE (aFolder.createDirectory());
    const auto output = folder.getChildFile ("out.wav");
    const auto outputPath = output.getFullPathName();

    struct Case { const char* what; juce::StringArray args; ChildCommand::Options options; const char* says; };
    const Case cases[] = {
        { "input that does not decode", { notAudio.getFullPathName(), outputPath }, {}, "cannot read" },
        { "plug-in that is not there", { "--plugin", folder.getChildFile ("none.vst3").getFullPathName(), good, outputPath }, {}, "plug-in not found" },
        // The output is far larger than the limit: the disk fills up halfway through writing it.
        { "disk full while writing", { good, outputPath }, { false, 64 * 1024 }, "File too large" },
        { "output folder that cannot exist", { good, notAFolder.getChildFile ("out.wav").getFullPathName() }, {}, "cannot create the folder" },
        { "output that is a folder", { good, aFolder.getFullPathName() }, {}, "it is a folder" },
    };
    for (const auto& c : cases)
    {
        // Reset on each pass, since a case that wrongly wrote would spoil the next one.
        output.replaceWithText ("the previous render");
        const auto before = contentsOf (output);
        const auto namesBefore = namesIn (folder);

        const auto result = runRender (c.args, c.options);
        // All these cases get past argument checking and fail during the render, hence 1 rather
        // than 2.
        EXPECT_EQ (result.exitCode, 1) << c.what << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.says)) << c.what << ": " << result.output;
        EXPECT_TRUE (contentsOf (output) == before) << c.what;
        // An unchanged name list means no temporary file was left beside the output.
        EXPECT_EQ (namesIn (folder).joinIntoString (" "), namesBefore.joinIntoString (" ")) << c.what;
    }
}

TEST_F (RenderCommandTest, ReplacesAnExistingOutputKeepingItsPermissionsAndLinks)
{
    const auto input = writeTestSignal (folder.getChildFile ("in.wav"), 1, 48000.0, 5000).getFullPathName();
    const auto linkTarget = folder.getChildFile ("linked-render.wav");
    linkTarget.replaceWithText ("the previous render");
    // link.wav points to linked-render.wav, which holds the previous render.
    ASSERT_TRUE (linkTarget.createSymbolicLink (folder.getChildFile ("link.wav"), false));

    struct Case { const char* what; juce::File named; juce::File written; };
    const Case cases[] = {
        { "a plain file", folder.getChildFile ("out.wav"), folder.getChildFile ("out.wav") },
        { "a symbolic link", folder.getChildFile ("link.wav"), linkTarget },
    };
    for (const auto& c : cases)
    {
        // The plain-file case starts from no file, so one is made; the link target already exists.
        if (! c.written.exists())
            c.written.replaceWithText ("the previous render");
        // Permissions are set to 0640 before the render, to see that they survive the replacement.
        ASSERT_EQ (::chmod (c.written.getFullPathName().toRawUTF8(), 0640), 0);
        const auto namesBefore = namesIn (folder);

        const auto result = runRender ({ input, c.named.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << c.what << ": " << result.output;
        auto reader = open (c.written);
        ASSERT_NE (reader, nullptr) << c.what;
        EXPECT_EQ (reader->lengthInSamples, 5000) << c.what;
        struct stat written {};
        ASSERT_EQ (::stat (c.written.getFullPathName().toRawUTF8(), &written), 0);
        // The 07777 mask drops the file-type bits, leaving only permission bits.
        EXPECT_EQ (written.st_mode & 07777, 0640u) << c.what;
        // Only the link case expects a link afterwards: the render went through the link to its
        // target instead of replacing the link with a plain file.
        EXPECT_EQ (c.named.isSymbolicLink(), c.what == std::string ("a symbolic link")) << c.what;
        EXPECT_EQ (namesIn (folder).joinIntoString (" "), namesBefore.joinIntoString (" ")) << c.what;
    }
}

// Ctrl-C or a TERM while the render runs: the command ends by that signal, the previous output
// is untouched and the temporary file it was writing is gone.
TEST_F (RenderCommandTest, InterruptedRenderLeavesTheExistingOutputAndNoTemporaryFile)
{
    // Long enough, in small blocks, that the render is still running when the signal comes.
    const auto input = writeTestSignal (folder.getChildFile ("in.wav"), 2, 48000.0, 48000 * 60).getFullPathName();
    const auto output = folder.getChildFile ("out.wav");

    for (int signalNumber : { SIGINT, SIGTERM })
    {
        output.replaceWithText ("the previous render");
        const auto before = contentsOf (output);
        const auto namesBefore = namesIn (folder);

        // Started without waiting, so the test can watch the folder and signal the child while it
        // runs.
        ChildCommand command (renderCommand ({ "--block", "1", input, output.getFullPathName() }));
        ASSERT_TRUE (command.started());
        bool sawTemporaryFile = false;
        for (int waited = 0; waited < 60000 && ! sawTemporaryFile; waited += 5)
        {
            // A new name in the folder means the temporary output exists, so the render has begun
            // writing; polling every 5 ms stops once waited reaches 60000.
            sawTemporaryFile = namesIn (folder).size() > namesBefore.size();
            if (! sawTemporaryFile)
                juce::Thread::sleep (5);
        }
        ASSERT_TRUE (sawTemporaryFile) << "the render never started writing";
        command.sendSignal (signalNumber);
        const auto result = command.wait();

        // Ending by the signal, not by an exit code, is what the command must show its caller.
        EXPECT_EQ (result.signal, signalNumber) << "exit code " << result.exitCode << ": " << result.output;
        EXPECT_TRUE (contentsOf (output) == before) << "signal " << signalNumber;
        EXPECT_EQ (namesIn (folder).joinIntoString (" "), namesBefore.joinIntoString (" ")) << "signal " << signalNumber;
    }
}

// The bar is redrawn with carriage returns: useful on a terminal, noise in a pipe or a log.
TEST_F (RenderCommandTest, ProgressBarOnlyOnATerminal)
{
    const auto input = writeTestSignal (folder.getChildFile ("in.wav"), 1, 48000.0, 48000 * 6).getFullPathName();
    const auto output = folder.getChildFile ("out.wav").getFullPathName();

    struct Case { const char* what; bool onTerminal; bool drawsBar; };
    const Case cases[] = { { "stderr a pipe", false, false }, { "stderr a terminal", true, true } };
    for (const auto& c : cases)
    {
        ChildCommand::Options options;
        options.onTerminal = c.onTerminal;
        // Not quiet, since the batch test shows that --quiet hides the progress line even on a
        // terminal.
        const auto result = runRender ({ input, output }, options, false);
        EXPECT_EQ (result.exitCode, 0) << c.what << ": " << result.output;
        EXPECT_EQ (result.output.contains ("100%"), c.drawsBar) << c.what << ": " << result.output;
        if (! c.drawsBar)
        {
            // Text sent to a pipe must not contain the carriage returns used to redraw the bar.
            EXPECT_FALSE (result.output.containsChar ('\r')) << c.what;
        }
    }
}

// On a terminal the bar ends at 100% above the last report and is not drawn again below it; a
// single render shows no file count ("0/1 files" says nothing).
TEST_F (RenderCommandTest, ProgressLineEndsAboveTheLastReport)
{
    const auto in = folder.getChildFile ("in");
    ASSERT_TRUE (in.createDirectory());
    for (const char* name : { "a.wav", "b.wav" })
        writeTestSignal (in.getChildFile (name), 1, 48000.0, 48000 * 6);
    // The single render reuses one of the batch inputs, so both cases render comparable material.
    const auto single = in.getChildFile ("a.wav").getFullPathName();

    struct Case { const char* what; juce::StringArray args; bool counts; };
    const Case cases[] = {
        { "single render", { single, folder.getChildFile ("out.wav").getFullPathName() }, false },
        { "batch", { "--overwrite", "--out-dir", folder.getChildFile ("out").getFullPathName(), in.getFullPathName() }, true },
    };
    for (const auto& c : cases)
    {
        ChildCommand::Options options;
        options.onTerminal = true;
        const auto result = runRender (c.args, options, false);
        ASSERT_EQ (result.exitCode, 0) << c.what << ": " << result.output;
        EXPECT_TRUE (result.output.contains ("100%")) << c.what << ": " << result.output;
        // " files" appears only in the batch count, never in a single render's bar.
        EXPECT_EQ (result.output.contains (" files"), c.counts) << c.what << ": " << result.output;
        // Everything after the last "wrote " report; a bar drawn again would put its "[" or "%" in
        // here.
        const auto afterLastReport = result.output.fromLastOccurrenceOf ("wrote ", false, false);
        // (A terminal ends each line with a carriage return and a line feed.)
        EXPECT_FALSE (afterLastReport.containsAnyOf ("[%")) << c.what << ": " << result.output.replace ("\r", "<CR>");
    }
}

} // namespace karvelon::test
