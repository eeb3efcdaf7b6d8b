#include "tests/host/HostedPlugin.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace karvelon::test
{
namespace
{
struct CommandResult
{
    int exitCode = -1;
    juce::String output;
};

CommandResult runRender (juce::StringArray args)
{
    args.insert (0, KARVELON_RENDER_TOOL);
    args.insert (1, "--plugin");
    args.insert (2, builtBundle().getFullPathName());
    args.insert (3, "--quiet");
    juce::ChildProcess process;
    CommandResult result;
    if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    result.exitCode = static_cast<int> (process.getExitCode());
    return result;
}

juce::File writeTestSignal (const juce::File& file, int channels, double sampleRate, int length)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, 0.3f * std::sin (0.01f * static_cast<float> (i * (ch + 1))));
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (channels), 32, {}, 0));
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, length);
    return file;
}

std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}
} // namespace

class RenderCommandTest : public ::testing::Test
{
protected:
    juce::TemporaryFile folderName;
    juce::File folder;

    void SetUp() override
    {
        folder = folderName.getFile();
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }
};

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

} // namespace karvelon::test
