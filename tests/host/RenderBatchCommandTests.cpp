// karvelon-render --out-dir: many files and folders in one run, through the built tool.
#include "tests/host/RenderCommand.h"

#include <csignal>

namespace karvelon::test
{
namespace
{
juce::AudioBuffer<float> testSignal (int channels, int length, float frequency)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, 0.4f * std::sin (frequency * static_cast<float> (i * (ch + 1))));
    return buffer;
}
} // namespace

// A tree of inputs in several formats plus one file that is not audio: every good file is
// written below the output folder at its path, in its own format, exactly as a render of it alone;
// the bad one is reported, the exit code says something failed, and the summary counts it all.
TEST_F (RenderCommandTest, BatchRendersAFolderTreeAndReportsABadFile)
{
    const auto in = folder.getChildFile ("in");
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    juce::AiffAudioFormat aiff;
    writeSamples (in.getChildFile ("a.wav"), testSignal (2, 30000, 0.01f), 48000.0, wav, 32);
    writeSamples (in.getChildFile ("sub/b.flac"), testSignal (1, 20000, 0.02f), 44100.0, flac, 16);
    writeSamples (in.getChildFile ("sub/deeper/c.aif"), testSignal (2, 10000, 0.03f), 96000.0, aiff, 24);
    in.getChildFile ("sub/broken.wav").replaceWithText ("not audio at all");
    in.getChildFile ("notes.txt").replaceWithText ("not looked at: not an audio file name");
    const auto single = writeSamples (folder.getChildFile ("single.wav"), testSignal (2, 5000, 0.04f), 48000.0, wav, 16);
    const auto out = folder.getChildFile ("out");

    const juce::StringArray parameters { "--mode", "B", "--drive", "70", "--follow", "80", "--block", "256" };
    auto args = parameters;
    args.addArray ({ "--jobs", "2", "--out-dir", out.getFullPathName(), in.getFullPathName(), single.getFullPathName() });
    const auto result = runRender (args);
    EXPECT_EQ (result.exitCode, 1) << result.output;
    EXPECT_TRUE (result.output.contains ("broken.wav")) << result.output;
    EXPECT_TRUE (result.output.contains ("done 4, failed 1, skipped 0")) << result.output;

    struct Expected { const char* path; const char* formatName; int bits; double rate; int channels; int length; };
    const Expected expected[] = {
        { "a.wav", "WAV file", 32, 48000.0, 2, 30000 },        { "sub/b.flac", "FLAC file", 24, 44100.0, 1, 20000 },
        { "sub/deeper/c.aif", "AIFF file", 24, 96000.0, 2, 10000 }, { "single.wav", "WAV file", 32, 48000.0, 2, 5000 },
    };
    for (const auto& e : expected)
    {
        auto reader = open (out.getChildFile (e.path));
        ASSERT_NE (reader, nullptr) << e.path << "\n" << result.output;
        EXPECT_EQ (reader->getFormatName(), e.formatName) << e.path;
        EXPECT_EQ (static_cast<int> (reader->bitsPerSample), e.bits) << e.path;
        EXPECT_EQ (reader->sampleRate, e.rate) << e.path;
        EXPECT_EQ (static_cast<int> (reader->numChannels), e.channels) << e.path;
        EXPECT_EQ (reader->lengthInSamples, e.length) << e.path;
    }
    EXPECT_FALSE (out.getChildFile ("sub/broken.wav").exists());
    EXPECT_FALSE (out.getChildFile ("notes.txt").exists());
    EXPECT_FALSE (out.getChildFile ("notes.wav").exists());
    for (const auto& sub : { out, out.getChildFile ("sub"), out.getChildFile ("sub/deeper") })
        EXPECT_FALSE (namesIn (sub).joinIntoString (" ").contains (".partial")) << namesIn (sub).joinIntoString (" ");

    // An instance that renders one file after another must render each as a fresh one would. With
    // one worker the order is fixed: the last file follows a mono 44.1 kHz and a 96 kHz one.
    const auto oneWorker = folder.getChildFile ("one-worker");
    auto serial = parameters;
    serial.addArray ({ "--jobs", "1", "--out-dir", oneWorker.getFullPathName(), in.getFullPathName(), single.getFullPathName() });
    EXPECT_EQ (runRender (serial).exitCode, 1);
    for (const auto& e : expected)
        EXPECT_TRUE (contentsOf (oneWorker.getChildFile (e.path)) == contentsOf (out.getChildFile (e.path))) << e.path;
    auto alone = parameters;
    alone.addArray ({ single.getFullPathName(), folder.getChildFile ("alone.wav").getFullPathName() });
    ASSERT_EQ (runRender (alone).exitCode, 0);
    EXPECT_TRUE (contentsOf (folder.getChildFile ("alone.wav")) == contentsOf (oneWorker.getChildFile ("single.wav")));
}

// An existing output is kept and reported unless --overwrite is given; keeping one is not a failure.
TEST_F (RenderCommandTest, BatchKeepsExistingOutputsWithoutOverwrite)
{
    const auto in = folder.getChildFile ("in");
    ASSERT_TRUE (in.createDirectory());
    writeTestSignal (in.getChildFile ("a.wav"), 2, 48000.0, 4800);
    writeTestSignal (in.getChildFile ("b.wav"), 1, 48000.0, 4800);
    const auto out = folder.getChildFile ("out");
    ASSERT_TRUE (out.createDirectory());
    out.getChildFile ("a.wav").replaceWithText ("an earlier render");

    const juce::StringArray batch { "--out-dir", out.getFullPathName(), in.getFullPathName() };
    auto result = runRender (batch);
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("skipped " + out.getChildFile ("a.wav").getFullPathName())) << result.output;
    EXPECT_TRUE (result.output.contains ("done 1, failed 0, skipped 1")) << result.output;
    EXPECT_EQ (out.getChildFile ("a.wav").loadFileAsString(), "an earlier render");
    EXPECT_NE (open (out.getChildFile ("b.wav")), nullptr);

    auto overwrite = batch;
    overwrite.add ("--overwrite");
    result = runRender (overwrite);
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("done 2, failed 0, skipped 0")) << result.output;
    EXPECT_NE (open (out.getChildFile ("a.wav")), nullptr);
    // An output folder inside the input folder: a second run finds its renders there, not new inputs.
    const juce::StringArray inside { "--out-dir", in.getChildFile ("rendered").getFullPathName(), in.getFullPathName() };
    for (const char* says : { "done 2, failed 0, skipped 0", "done 0, failed 0, skipped 2" })
    {
        result = runRender (inside);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains (says)) << result.output;
    }
    EXPECT_FALSE (in.getChildFile ("rendered/rendered").exists());
}

// Refused before any work, with nothing written: an output that is an input (however it is
// reached), two inputs with one output, a size the outputs' format cannot hold.
TEST_F (RenderCommandTest, BatchRefusesPlansThatWouldLoseAFile)
{
    const auto in = folder.getChildFile ("in");
    ASSERT_TRUE (in.createDirectory());
    writeTestSignal (in.getChildFile ("x.wav"), 2, 48000.0, 4800);
    juce::FlacAudioFormat flac;
    writeSamples (in.getChildFile ("x.flac"), testSignal (2, 4800, 0.01f), 48000.0, flac, 24);
    ASSERT_TRUE (in.createSymbolicLink (folder.getChildFile ("in-link"), false));
    const auto before = contentsOf (in.getChildFile ("x.wav"));
    const auto namesBefore = namesIn (in);
    const auto inPath = in.getFullPathName();

    struct Case { const char* what; juce::StringArray args; const char* says; };
    const Case cases[] = {
        { "into the input folder", { "--overwrite", "--out-dir", inPath, inPath }, "is the input file" },
        { "into it by a link", { "--overwrite", "--out-dir", folder.getChildFile ("in-link").getFullPathName(), inPath },
          "is the input file" },
        { "two inputs, one output", { "--format", "wav", "--out-dir", folder.getChildFile ("out").getFullPathName(), inPath },
          "two inputs would be written to" },
        { "32-bit FLAC", { "--bits", "32", "--out-dir", folder.getChildFile ("out").getFullPathName(), inPath },
          "FLAC holds 16, 24 bits" },
        { "no inputs", { "--out-dir", folder.getChildFile ("out").getFullPathName() }, "at least one input" },
    };
    for (const auto& c : cases)
    {
        const auto result = runRender (c.args);
        EXPECT_EQ (result.exitCode, 2) << c.what << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.says)) << c.what << ": " << result.output;
        EXPECT_TRUE (contentsOf (in.getChildFile ("x.wav")) == before) << c.what;
        EXPECT_EQ (namesIn (in).joinIntoString (" "), namesBefore.joinIntoString (" ")) << c.what;
        EXPECT_FALSE (folder.getChildFile ("out").exists()) << c.what;
    }
}

// Extensions count in any case: field recorders and Windows write "TAKE1.WAV". An output keeps
// its input's spelling.
TEST_F (RenderCommandTest, BatchFindsAudioFilesWhateverTheCaseOfTheirExtension)
{
    const auto in = folder.getChildFile ("in");
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    const char* const names[] = { "lower.wav", "TAKE1.WAV", "sub/Mixed.Flac", "sub/SESSION.AIF" };
    juce::AiffAudioFormat aiff;
    writeSamples (in.getChildFile (names[0]), testSignal (1, 4800, 0.01f), 48000.0, wav, 16);
    writeSamples (in.getChildFile (names[1]), testSignal (1, 4800, 0.01f), 48000.0, wav, 16);
    writeSamples (in.getChildFile (names[2]), testSignal (1, 4800, 0.01f), 48000.0, flac, 16);
    writeSamples (in.getChildFile (names[3]), testSignal (1, 4800, 0.01f), 48000.0, aiff, 16);
    const auto out = folder.getChildFile ("out");

    const auto result = runRender ({ "--out-dir", out.getFullPathName(), in.getFullPathName() });
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("done 4, failed 0, skipped 0")) << result.output;
    for (const char* name : names)
        EXPECT_NE (open (out.getChildFile (name)), nullptr) << name << "\n" << result.output;
}

// An output folder inside an input folder, however it is named: nothing that was there before is
// replaced, --overwrite or not, and every audio file that is not rendered is named with the reason.
TEST_F (RenderCommandTest, BatchNeverReplacesFilesInItsInputFoldersAndNamesWhatItLeavesOut)
{
    const auto src = folder.getChildFile ("src");
    juce::WavAudioFormat wav;
    writeSamples (src.getChildFile ("a.wav"), testSignal (2, 4800, 0.01f), 48000.0, wav, 32);
    const auto original = writeSamples (src.getChildFile ("sub/a.wav"), testSignal (2, 4800, 0.05f), 48000.0, wav, 32);
    writeSamples (src.getChildFile (".hidden.wav"), testSignal (1, 480, 0.05f), 48000.0, wav, 16);
    const auto before = contentsOf (original);
    // Links that lead to the output folder src/sub by another path: one inside the input folder,
    // one outside it.
    ASSERT_TRUE (src.createSymbolicLink (src.getChildFile ("again"), false));
    ASSERT_TRUE (src.getChildFile ("sub").createSymbolicLink (folder.getChildFile ("sub-link"), false));

    struct Case { const char* what; juce::StringArray args; };
    const Case cases[] = {
        { "--overwrite", { "--overwrite", "--out-dir", src.getChildFile ("sub").getFullPathName() } },
        { "without --overwrite", { "--out-dir", src.getChildFile ("sub").getFullPathName() } },
        { "through a link outside", { "--overwrite", "--out-dir", folder.getChildFile ("sub-link").getFullPathName() } },
        { "through a link inside", { "--overwrite", "--out-dir", src.getChildFile ("again/sub").getFullPathName() } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto args = c.args;
        args.add (src.getFullPathName());
        const auto result = runRender (args);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (contentsOf (original) == before) << result.output;
        EXPECT_TRUE (result.output.contains ("done 0, failed 0, skipped 1, left out 3")) << result.output;
        EXPECT_TRUE (result.output.contains ("left out " + original.getFullPathName() + ": it is in the output folder"))
            << result.output;
        EXPECT_TRUE (result.output.contains ("left out " + src.getChildFile (".hidden.wav").getFullPathName() + ": it is hidden"))
            << result.output;
        EXPECT_TRUE (result.output.contains ("left out " + src.getChildFile ("again").getFullPathName() + ": a link to a folder"))
            << result.output;
        EXPECT_TRUE (result.output.contains ("where nothing is replaced") || ! c.args.contains ("--overwrite")) << result.output;
        EXPECT_FALSE (src.getChildFile ("sub/sub").exists());
    }
}

// Stems rendered to 16 bits and summed later must not share one dither sequence: two files with
// the same samples get different noise, and the same batch again gives the same bytes.
TEST_F (RenderCommandTest, BatchDithersEachFileDifferentlyAndRepeatably)
{
    const auto in = folder.getChildFile ("in");
    const auto stem = testSignal (2, 24000, 0.01f);
    juce::WavAudioFormat wav;
    for (const char* name : { "kick.wav", "sub/snare.wav" })
        writeSamples (in.getChildFile (name), stem, 48000.0, wav, 32);

    const auto render = [&] (const juce::File& out) {
        const auto result = runRender ({ "--bits", "16", "--out-dir", out.getFullPathName(), in.getFullPathName() });
        EXPECT_EQ (result.exitCode, 0) << result.output;
    };
    const auto first = folder.getChildFile ("first"), again = folder.getChildFile ("again");
    render (first);
    render (again);

    const auto kick = readAll (first.getChildFile ("kick.wav")), snare = readAll (first.getChildFile ("sub/snare.wav"));
    ASSERT_EQ (kick.getNumSamples(), 24000);
    ASSERT_EQ (snare.getNumSamples(), 24000);
    int differing = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 24000; ++i)
            differing += kick.getSample (ch, i) != snare.getSample (ch, i) ? 1 : 0;
    // Independent TPDF noise rounds to another code in well over a third of the samples.
    EXPECT_GT (differing, 48000 / 3);
    for (const char* name : { "kick.wav", "sub/snare.wav" })
        EXPECT_TRUE (contentsOf (first.getChildFile (name)) == contentsOf (again.getChildFile (name))) << name;
}

// One line for the whole batch, redrawn on a terminal; none in a pipe.
TEST_F (RenderCommandTest, BatchProgressLineOnlyOnATerminal)
{
    const auto in = folder.getChildFile ("in");
    ASSERT_TRUE (in.createDirectory());
    for (const char* name : { "a.wav", "b.wav", "c.wav" })
        writeTestSignal (in.getChildFile (name), 1, 48000.0, 48000 * 2);

    struct Case { const char* what; bool onTerminal; bool quiet; bool drawsLine; };
    const Case cases[] = { { "pipe", false, false, false }, { "terminal", true, false, true }, { "terminal, --quiet", true, true, false } };
    for (const auto& c : cases)
    {
        ChildCommand::Options options;
        options.onTerminal = c.onTerminal;
        const auto result = runRender ({ "--overwrite", "--out-dir", folder.getChildFile ("out").getFullPathName(), in.getFullPathName() },
                                       options, c.quiet);
        EXPECT_EQ (result.exitCode, 0) << c.what << ": " << result.output;
        EXPECT_EQ (result.output.contains ("100%  3/3 files"), c.drawsLine) << c.what << ": " << result.output;
        if (! c.onTerminal)
        {
            EXPECT_FALSE (result.output.containsChar ('\r')) << c.what;
        }
    }
}

// Ctrl-C while two workers are writing: the batch ends by the signal and leaves no temporary file.
TEST_F (RenderCommandTest, InterruptedBatchLeavesNoTemporaryFiles)
{
    const auto in = folder.getChildFile ("in");
    ASSERT_TRUE (in.createDirectory());
    for (const char* name : { "a.wav", "b.wav", "c.wav" })
        writeTestSignal (in.getChildFile (name), 2, 48000.0, 48000 * 30);
    const auto out = folder.getChildFile ("out");

    // Small blocks, so that the renders are still running when the signal comes.
    ChildCommand command (renderCommand ({ "--block", "1", "--jobs", "2", "--out-dir", out.getFullPathName(), in.getFullPathName() }));
    ASSERT_TRUE (command.started());
    int writing = 0;
    for (int waited = 0; waited < 60000 && writing < 2; waited += 5)
    {
        writing = 0;
        for (const auto& name : namesIn (out))
            writing += name.contains (".partial") ? 1 : 0;
        if (writing < 2)
            juce::Thread::sleep (5);
    }
    ASSERT_EQ (writing, 2) << "the two workers never wrote at once";
    command.sendSignal (SIGINT);
    const auto result = command.wait();

    EXPECT_EQ (result.signal, SIGINT) << "exit code " << result.exitCode << ": " << result.output;
    EXPECT_EQ (namesIn (out).joinIntoString (" "), "") << result.output;
}

} // namespace karvelon::test
