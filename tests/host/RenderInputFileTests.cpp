// What karvelon-render makes of its input files: their true length whatever the header claims,
// files far longer than memory would hold twice, and files it cannot read.
#include "tests/host/RenderCommand.h"

#include <cstdint>

namespace karvelon::test
{
namespace
{
void appendLittle (juce::MemoryOutputStream& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.writeByte (static_cast<char> ((value >> (8 * i)) & 0xff));
}

// A WAV header written byte by byte, for sizes no careful writer leaves: the data size as given,
// whatever follows it. `extra` ends the fmt chunk (the fields of compressed encodings).
juce::MemoryBlock wavHeader (int formatTag, int channels, int bits, int rate, std::uint32_t dataSize,
                             const juce::MemoryBlock& extra = {})
{
    juce::MemoryOutputStream out;
    const int frameBytes = std::max (1, channels * bits / 8);
    out.write ("RIFF", 4);
    appendLittle (out, dataSize == 0 ? 36u + static_cast<std::uint32_t> (extra.getSize()) : 0xffffffffu, 4);
    out.write ("WAVEfmt ", 8);
    appendLittle (out, 16u + static_cast<std::uint32_t> (extra.getSize()), 4);
    appendLittle (out, static_cast<std::uint32_t> (formatTag), 2);
    appendLittle (out, static_cast<std::uint32_t> (channels), 2);
    appendLittle (out, static_cast<std::uint32_t> (rate), 4);
    appendLittle (out, static_cast<std::uint32_t> (rate * frameBytes), 4);
    appendLittle (out, static_cast<std::uint32_t> (frameBytes), 2);
    appendLittle (out, static_cast<std::uint32_t> (bits), 2);
    out.write (extra.getData(), extra.getSize());
    out.write ("data", 4);
    appendLittle (out, dataSize, 4);
    return out.getMemoryBlock();
}

// 16-bit stereo samples of a tone whose pitch wanders, so that no two blocks are alike.
juce::MemoryBlock pcm16 (int frames, int firstFrame = 0)
{
    juce::MemoryOutputStream out;
    for (int i = firstFrame; i < firstFrame + frames; ++i)
    {
        const double t = i / 48000.0;
        const auto left = static_cast<std::int16_t> (12000.0 * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 40.0 * std::sin (t)) * t));
        const auto right = static_cast<std::int16_t> (9000.0 * std::sin (2.0 * juce::MathConstants<double>::pi * 331.0 * t));
        appendLittle (out, static_cast<std::uint16_t> (left), 2);
        appendLittle (out, static_cast<std::uint16_t> (right), 2);
    }
    return out.getMemoryBlock();
}

juce::File writeBytes (const juce::File& file, std::initializer_list<juce::MemoryBlock> pieces)
{
    juce::MemoryBlock all;
    for (const auto& piece : pieces)
        all.append (piece.getData(), piece.getSize());
    file.replaceWithData (all.getData(), all.getSize());
    return file;
}

void cutShort (const juce::File& file, juce::int64 keptBytes)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    data.setSize (static_cast<size_t> (keptBytes));
    file.replaceWithData (data.getData(), data.getSize());
}
} // namespace

// A header that claims more than the file holds renders what it holds: a size left unset by a
// writer streaming to a pipe quietly, a file cut short with a warning. Either way the output is
// the render of the samples that are there, never hours of silence after them.
TEST_F (RenderCommandTest, RendersWhatTheFileHoldsWhateverItsHeaderClaims)
{
    const int frames = 96000; // 2 s
    const auto samples = pcm16 (frames);
    const auto proper = writeBytes (folder.getChildFile ("proper.wav"), { wavHeader (1, 2, 16, 48000, frames * 4), samples });
    const auto reference = folder.getChildFile ("reference.wav");
    ASSERT_EQ (runRender ({ proper.getFullPathName(), reference.getFullPathName() }).exitCode, 0);

    // Half of each file's samples, cut at a frame boundary.
    juce::FlacAudioFormat flac;
    juce::AiffAudioFormat aiff;
    const auto asFloat = readAll (proper);
    const auto cutFlac = writeSamples (folder.getChildFile ("cut.flac"), asFloat, 48000.0, flac, 16);
    cutShort (cutFlac, cutFlac.getSize() / 2);
    const auto cutAiff = writeSamples (folder.getChildFile ("cut.aiff"), asFloat, 48000.0, aiff, 24);
    cutShort (cutAiff, cutAiff.getSize() - frames / 2 * 6);
    const auto cutWav = writeBytes (folder.getChildFile ("cut.wav"), { wavHeader (1, 2, 16, 48000, frames * 4), pcm16 (frames / 2) });

    struct Case { const char* what; juce::File input; juce::int64 length; bool warns; bool sameAsReference; };
    const Case cases[] = {
        { "ffmpeg to a pipe (0xFFFFFFFF)", writeBytes (folder.getChildFile ("ffmpeg.wav"), { wavHeader (1, 2, 16, 48000, 0xffffffffu), samples }), frames, false, true },
        { "sox to a pipe (0x7ffff000)", writeBytes (folder.getChildFile ("sox.wav"), { wavHeader (1, 2, 16, 48000, 0x7ffff000u), samples }), frames, false, true },
        { "WAV cut short", cutWav, frames / 2, true, false },
        { "AIFF cut short", cutAiff, frames / 2, true, false },
        { "FLAC cut short", cutFlac, -1, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto output = folder.getChildFile ("out.wav");
        const auto result = runRender ({ c.input.getFullPathName(), output.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_EQ (result.output.contains ("warning: "), c.warns) << result.output;
        if (c.warns)
        {
            EXPECT_TRUE (result.output.contains ("shorter than its header says")) << result.output;
        }

        auto reader = open (output);
        ASSERT_NE (reader, nullptr);
        if (c.length >= 0)
            EXPECT_EQ (reader->lengthInSamples, c.length);
        else
            EXPECT_TRUE (reader->lengthInSamples > 0 && reader->lengthInSamples < frames) << reader->lengthInSamples;
        if (c.sameAsReference)
        {
            EXPECT_TRUE (contentsOf (output) == contentsOf (reference));
        }
    }
}

// An hour of audio must not need gigabytes: memory stays bounded whatever the length, and the
// long render's opening is the render of that opening alone (apart from the end of the short
// one, where the plug-in looks ahead into silence instead of more of the signal).
TEST_F (RenderCommandTest, LongFileRendersInBoundedMemory)
{
    const int rate = 48000;
    const int frames = 22 * 60 * rate;
    const int openingFrames = 10 * rate;
    const auto opening = pcm16 (openingFrames);
    const auto longInput = folder.getChildFile ("long.wav");
    {
        juce::FileOutputStream out (longInput);
        ASSERT_TRUE (out.openedOk());
        const auto header = wavHeader (1, 2, 16, rate, static_cast<std::uint32_t> (frames) * 4u);
        out.write (header.getData(), header.getSize());
        out.write (opening.getData(), opening.getSize());
        const auto rest = pcm16 (rate, openingFrames); // one second after the opening, repeated
        for (int written = openingFrames; written < frames; written += rate)
            out.write (rest.getData(), rest.getSize());
    }
    const auto shortInput = writeBytes (folder.getChildFile ("short.wav"), { wavHeader (1, 2, 16, rate, openingFrames * 4), opening });

    const juce::StringArray settings { "--mode", "A", "--drive", "60", "--delta" };
    auto longArgs = settings;
    longArgs.addArray ({ longInput.getFullPathName(), folder.getChildFile ("long-out.wav").getFullPathName() });
    ChildCommand command (renderCommand (longArgs));
    const auto longResult = command.wait();
    ASSERT_EQ (longResult.exitCode, 0) << longResult.output;
    EXPECT_LT (longResult.peakResidentKiB, 200 * 1024) << "KiB at peak";

    auto shortArgs = settings;
    shortArgs.addArray ({ shortInput.getFullPathName(), folder.getChildFile ("short-out.wav").getFullPathName() });
    ASSERT_EQ (runRender (shortArgs).exitCode, 0);

    auto longReader = open (folder.getChildFile ("long-out.wav"));
    ASSERT_NE (longReader, nullptr);
    EXPECT_EQ (longReader->lengthInSamples, frames);
    const auto shortOutput = readAll (folder.getChildFile ("short-out.wav"));
    ASSERT_EQ (shortOutput.getNumSamples(), openingFrames);
    juce::AudioBuffer<float> longOpening (2, openingFrames);
    longReader->read (&longOpening, 0, openingFrames, 0, true, true);
    const int compared = openingFrames - 8192;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < compared; ++i)
            ASSERT_EQ (longOpening.getSample (ch, i), shortOutput.getSample (ch, i)) << "channel " << ch << " sample " << i;
    folder.getChildFile ("long-out.wav").deleteFile();
    longInput.deleteFile();
}

} // namespace karvelon::test
