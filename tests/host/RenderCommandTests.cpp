#include "tests/host/RenderCommand.h"

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace karvelon::test
{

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
    inReader->read (&original, 0, 20000, 0, true, true);

    struct Case { const char* what; juce::StringArray args; };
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
    const auto result = runRender ({ "--demo", folder.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_NE (open (folder.getChildFile ("input.wav")), nullptr);
    for (const char* name : { "A-odd-drive30", "A-odd-drive80", "A-even-drive30", "A-even-drive80", "B-soft-drive60",
                              "B-normal-drive60", "B-high-drive60", "C-drive60" })
    {
        EXPECT_NE (open (folder.getChildFile (juce::String (name) + ".wav")), nullptr) << name;
        const auto picture = juce::ImageFileFormat::loadFrom (folder.getChildFile (juce::String (name) + ".png"));
        EXPECT_TRUE (picture.isValid()) << name;
        EXPECT_EQ (picture.getWidth(), 960) << name;
    }
    EXPECT_FALSE (namesIn (folder).joinIntoString (" ").contains (".partial")) << namesIn (folder).joinIntoString (" ");
}

TEST_F (RenderCommandTest, BadRequestsFailWithAMessageThatSaysWhatIsAllowed)
{
    const auto good = writeTestSignal (folder.getChildFile ("good.wav"), 2, 48000.0, 1000).getFullPathName();
    const auto notAudio = folder.getChildFile ("text.wav");
    notAudio.replaceWithText ("not audio at all");
    const auto surround = folder.getChildFile ("six.wav");
    writeTestSignal (surround, 6, 48000.0, 100);
    const auto out = folder.getChildFile ("out.wav").getFullPathName();

    struct Case { const char* what; juce::StringArray args; int exitCode; const char* says; };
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
    ASSERT_EQ (::link (input.getFullPathName().toRawUTF8(), folder.getChildFile ("hard-link.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (input.createSymbolicLink (folder.getChildFile ("symbolic-link.wav"), false));
    const auto original = contentsOf (input);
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
        output.replaceWithText ("the previous render");
        const auto before = contentsOf (output);
        const auto namesBefore = namesIn (folder);

        const auto result = runRender (c.args, c.options);
        EXPECT_EQ (result.exitCode, 1) << c.what << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.says)) << c.what << ": " << result.output;
        EXPECT_TRUE (contentsOf (output) == before) << c.what;
        EXPECT_EQ (namesIn (folder).joinIntoString (" "), namesBefore.joinIntoString (" ")) << c.what;
    }
}

TEST_F (RenderCommandTest, ReplacesAnExistingOutputKeepingItsPermissionsAndLinks)
{
    const auto input = writeTestSignal (folder.getChildFile ("in.wav"), 1, 48000.0, 5000).getFullPathName();
    const auto linkTarget = folder.getChildFile ("linked-render.wav");
    linkTarget.replaceWithText ("the previous render");
    ASSERT_TRUE (linkTarget.createSymbolicLink (folder.getChildFile ("link.wav"), false));

    struct Case { const char* what; juce::File named; juce::File written; };
    const Case cases[] = {
        { "a plain file", folder.getChildFile ("out.wav"), folder.getChildFile ("out.wav") },
        { "a symbolic link", folder.getChildFile ("link.wav"), linkTarget },
    };
    for (const auto& c : cases)
    {
        if (! c.written.exists())
            c.written.replaceWithText ("the previous render");
        ASSERT_EQ (::chmod (c.written.getFullPathName().toRawUTF8(), 0640), 0);
        const auto namesBefore = namesIn (folder);

        const auto result = runRender ({ input, c.named.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << c.what << ": " << result.output;
        auto reader = open (c.written);
        ASSERT_NE (reader, nullptr) << c.what;
        EXPECT_EQ (reader->lengthInSamples, 5000) << c.what;
        struct stat written {};
        ASSERT_EQ (::stat (c.written.getFullPathName().toRawUTF8(), &written), 0);
        EXPECT_EQ (written.st_mode & 07777, 0640u) << c.what;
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

        ChildCommand command (renderCommand ({ "--block", "1", input, output.getFullPathName() }));
        ASSERT_TRUE (command.started());
        bool sawTemporaryFile = false;
        for (int waited = 0; waited < 60000 && ! sawTemporaryFile; waited += 5)
        {
            sawTemporaryFile = namesIn (folder).size() > namesBefore.size();
            if (! sawTemporaryFile)
                juce::Thread::sleep (5);
        }
        ASSERT_TRUE (sawTemporaryFile) << "the render never started writing";
        command.sendSignal (signalNumber);
        const auto result = command.wait();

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
        const auto result = runRender ({ input, output }, options, false);
        EXPECT_EQ (result.exitCode, 0) << c.what << ": " << result.output;
        EXPECT_EQ (result.output.contains ("100%"), c.drawsBar) << c.what << ": " << result.output;
        if (! c.drawsBar)
        {
            EXPECT_FALSE (result.output.containsChar ('\r')) << c.what;
        }
    }
}

} // namespace karvelon::test
