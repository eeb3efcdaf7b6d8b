// What karvelon-render says about its command line and its inputs: strict numbers, options that
// do not apply, and messages that name the problem and the way out.
#include "tests/host/RenderCommand.h"

#include <cstdint>

namespace karvelon::test
{
namespace
{
// A WAV header written byte by byte, for encodings JUCE's writers do not make.
juce::File writeWavOfEncoding (const juce::File& file, int formatTag, int channels, int bits, std::uint32_t dataSize,
                               const juce::MemoryBlock& extra = {})
{
    // The header is built in memory and written in one go, so the file holds either everything or
    // the old content.
    juce::MemoryOutputStream out;
    // Writes the low `bytes` bytes of value, least significant first as RIFF requires; for example
    // 48000 (0xBB80) over four bytes gives 0x80, 0xBB, 0x00, 0x00.
    const auto little = [&out] (std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.writeByte (static_cast<char> ((value >> (8 * i)) & 0xff));
    };
    // Clamped to 1 because a sub-byte encoding rounds down to zero: one channel at 4 bits gives 4
    // / 8 = 0.
    const int frameBytes = std::max (1, channels * bits / 8);
    out.write ("RIFF", 4);
    // The RIFF size counts everything after this field: 4 bytes of "WAVE", 8 of fmt chunk header,
    // 16 of fmt body and 8 of data chunk header make 36, plus the extra bytes and the data.
    little (36u + static_cast<std::uint32_t> (extra.getSize()) + dataSize, 4);
    out.write ("WAVEfmt ", 8);
    // The fmt chunk grows by the extra bytes, which follow its 16-byte body.
    little (16u + static_cast<std::uint32_t> (extra.getSize()), 4);
    little (static_cast<std::uint32_t> (formatTag), 2);
    little (static_cast<std::uint32_t> (channels), 2);
    little (48000u, 4);
    // The byte rate is the rate times the frame size; 64-bit stereo gives 16 bytes per frame and
    // 768000 bytes per second.
    little (48000u * static_cast<std::uint32_t> (frameBytes), 4);
    little (static_cast<std::uint32_t> (frameBytes), 2);
    little (static_cast<std::uint32_t> (bits), 2);
    out.write (extra.getData(), extra.getSize());
    out.write ("data", 4);
    little (dataSize, 4);
    // The samples are filler bytes (i * 7, truncated to a byte) so the data is not silent; a
    // dataSize of 0 writes none, which gives the no-samples case.
    for (std::uint32_t i = 0; i < dataSize; ++i)
        out.writeByte (static_cast<char> (i * 7));
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}
} // namespace

// A parameter's value is a number as the state loader reads one, or it is refused, and the message
// tells a typing slip ("not a number") from a value the parameter does not take ("out of range").
TEST_F (RenderCommandTest, ParameterNumbersAreReadStrictly)
{
    const auto input = writeTestSignal (folder.getChildFile ("in.wav"), 1, 48000.0, 480).getFullPathName();
    const auto output = folder.getChildFile ("out.wav").getFullPathName();

    struct Case { const char* option; const char* value; const char* says; };
    // Malformed text must say "not a number", while a well-formed number outside the parameter's
    // range must say "out of range".
    const Case cases[] = {
        { "--drive", "-", "not a number" },      { "--drive", "+", "not a number" },
        { "--drive", ".", "not a number" },      { "--drive", "5e", "not a number" },
        { "--drive", "1.2.3", "not a number" },  { "--drive", "50%", "not a number" },
        { "--mix", "-", "not a number" },        { "--output", "", "not a number" },
        { "--drive", "101", "out of range" },    { "--output", "-24.5", "out of range" },
        { "--mix", "1e3", "out of range" },
    };
    for (const auto& c : cases)
    {
        const auto result = runRender ({ c.option, c.value, input, output });
        EXPECT_EQ (result.exitCode, 2) << c.option << " \"" << c.value << "\": " << result.output;
        // Either reason must be followed by the same hint about which numbers to use.
        EXPECT_TRUE (result.output.contains (juce::String (c.says) + "; use a number from")) << c.option << " \"" << c.value << "\": " << result.output;
    }
    // No refused case may leave an output file behind.
    EXPECT_FALSE (folder.getChildFile ("out.wav").exists());

    // Each of these accepted spellings reads as 50, for example 5e1 and .5e2, while 5e without
    // digits above is refused.
    for (const char* value : { "5e1", "+50", " 50 ", "50.0", ".5e2" })
    {
        const auto result = runRender ({ "--drive", value, input, output });
        EXPECT_EQ (result.exitCode, 0) << "\"" << value << "\": " << result.output;
    }
}

// An option the command would ignore is refused before any work, as is a mix of commands; "--"
// ends the options, for a file whose name starts with dashes.
TEST_F (RenderCommandTest, OptionsThatDoNotApplyAreRefused)
{
    const auto input = writeTestSignal (folder.getChildFile ("in.wav"), 1, 48000.0, 480).getFullPathName();
    const auto output = folder.getChildFile ("out.wav").getFullPathName();
    const auto report = folder.getChildFile ("report").getFullPathName();
    // The folder's listing is taken before the cases, so any file a refused command creates, such
    // as the report, shows as a difference.
    const auto namesBefore = namesIn (folder);

    struct Case { juce::StringArray args; const char* says; };
    const Case cases[] = {
        { { "--delta", "--analyse", report }, "--delta does not apply to --analyse" },
        { { "--match-loudness", "--demo", report }, "--match-loudness does not apply to --demo" },
        { { "--bits", "16", "--analyse", report }, "--bits does not apply to --analyse" },
        { { "--jobs", "2", input, output }, "--jobs does not apply to a single render" },
        { { "--overwrite", input, output }, "--overwrite does not apply to a single render" },
        { { "--analyse", report, "--demo", report }, "cannot be combined" },
        { { "--out-dir", report, "--analyse", report }, "cannot be combined" },
        { { "--describe", "--drive", "30" }, "parameters do not apply" },
    };
    for (const auto& c : cases)
    {
        const auto result = runRender (c.args);
        EXPECT_EQ (result.exitCode, 2) << c.args.joinIntoString (" ") << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.says)) << c.args.joinIntoString (" ") << ": " << result.output;
        EXPECT_EQ (namesIn (folder).joinIntoString (" "), namesBefore.joinIntoString (" ")) << c.args.joinIntoString (" ");
    }

    ASSERT_TRUE (juce::File (input).copyFileTo (folder.getChildFile ("--odd.wav")));
    ChildCommand::Options inFolder;
    inFolder.workingDirectory = folder.getFullPathName().toStdString();
    // Run inside the folder with relative names, so only "--" keeps the names that start with
    // dashes from being read as options.
    const auto result = runRender ({ "--drive", "20", "--", "--odd.wav", "--odd-out.wav" }, inFolder);
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_NE (open (folder.getChildFile ("--odd-out.wav")), nullptr) << result.output;
}

// Each message names what is wrong and what to do: the encoding of a WAV that is not read and how
// to convert it, a folder given where a file goes, an option no one knows.
TEST_F (RenderCommandTest, MessagesNameTheProblemAndTheWayOut)
{
    juce::MemoryOutputStream imaFields;
    // This field, the count of extra bytes, comes first among the extra fmt bytes that an IMA
    // ADPCM header carries.
    imaFields.writeShort (2);    // cbSize
    imaFields.writeShort (1017); // samples per block
    const auto output = folder.getChildFile ("out.wav").getFullPathName();
    const auto good = writeTestSignal (folder.getChildFile ("good.wav"), 1, 48000.0, 480).getFullPathName();

    struct Case { const char* what; juce::StringArray args; int exitCode; juce::StringArray says; };
    // Unreadable input files exit with 1 and command-line mistakes with 2; the format tag in each
    // WAV case is the encoding its label names.
    const Case cases[] = {
        { "64-bit float", { writeWavOfEncoding (folder.getChildFile ("f64.wav"), 3, 2, 64, 1600).getFullPathName(), output }, 1,
          { "64-bit float WAV", "sox", "ffmpeg" } },
        { "mu-law", { writeWavOfEncoding (folder.getChildFile ("ulaw.wav"), 7, 1, 8, 800).getFullPathName(), output }, 1,
          { "\xc2\xb5-law WAV", "sox", "ffmpeg" } },
        { "IMA ADPCM", { writeWavOfEncoding (folder.getChildFile ("ima.wav"), 0x11, 1, 4, 1024, imaFields.getMemoryBlock()).getFullPathName(), output }, 1,
          { "IMA ADPCM WAV", "sox", "ffmpeg" } },
        { "no samples", { writeWavOfEncoding (folder.getChildFile ("empty.wav"), 1, 2, 16, 0).getFullPathName(), output }, 1,
          { "holds no samples" } },
        { "a folder as INPUT", { folder.getFullPathName(), output }, 2, { "is a folder", "--out-dir OUTDIR " + folder.getFullPathName() } },
        { "unknown option", { "--warmth", "3", good, output }, 2, { "unknown option --warmth", "--help" } },
    };
    for (const auto& c : cases)
    {
        const auto result = runRender (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode) << c.what << ": " << result.output;
        for (const auto& part : c.says)
            EXPECT_TRUE (result.output.contains (part)) << c.what << " should say \"" << part << "\": " << result.output;
        // No case may fall back to the generic unrecognised-file message, since each must name its
        // own problem.
        EXPECT_FALSE (result.output.contains ("not a WAV, AIFF, FLAC or Ogg Vorbis file")) << c.what << ": " << result.output;
        EXPECT_FALSE (folder.getChildFile ("out.wav").exists()) << c.what;
    }

    const auto version = runRender ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_EQ (version.output.trim(), "karvelon-render 1.0.0");
}

// --help gives each parameter's default, the plug-in's own as a host sees it on loading, and says
// which mode the mode-specific ones act in.
TEST_F (RenderCommandTest, HelpGivesTheDefaultsThePluginLoadsWith)
{
    const auto help = runRender ({ "--help" });
    ASSERT_EQ (help.exitCode, 0);
    const auto described = runRender ({ "--describe" });
    ASSERT_EQ (described.exitCode, 0) << described.output;

    struct Parameter { const char* id; const char* hostName; };
    // This maps each command-line id to the name a host shows, since the help and --describe list
    // the parameters by different names.
    const Parameter parameters[] = { { "mode", "Mode" },     { "drive", "Drive" },   { "follow", "Follow" },  { "mix", "Mix" },
                                     { "output", "Output" }, { "bypass", "Bypass" }, { "aType", "A Type" }, { "cSens", "B Sensitivity" } };
    const auto helpLines = juce::StringArray::fromLines (help.output);
    const auto describedLines = juce::StringArray::fromLines (described.output);
    for (const auto& p : parameters)
    {
        juce::String helpDefault, loaded;
        // A help line is matched on its trimmed start "--id " and its default taken from between
        // "default " and the next semicolon.
        for (const auto& line : helpLines)
            if (line.trim().startsWith ("--" + juce::String (p.id) + " "))
                helpDefault = line.fromFirstOccurrenceOf ("default ", false, false).upToFirstOccurrenceOf (";", false, false).trim();
        // A describe line is the host name indented by two spaces and followed by two spaces, and
        // the value is the rest after 2 + the name's length; for "Mode" that is everything from
        // index 6, trimmed.
        for (const auto& line : describedLines)
            if (line.startsWith ("  " + juce::String (p.hostName) + "  "))
                loaded = line.substring (2 + static_cast<int> (std::strlen (p.hostName))).trim();
        ASSERT_TRUE (helpDefault.isNotEmpty()) << p.id << " has no default in --help:\n" << help.output;
        ASSERT_TRUE (loaded.isNotEmpty()) << p.hostName << "\n" << described.output;
        // Numbers are compared as numbers, so 0 and 0.00 match, and labels are compared ignoring
        // case.
        if (loaded.containsOnly ("-0123456789."))
            EXPECT_EQ (helpDefault.getDoubleValue(), loaded.getDoubleValue()) << p.id;
        else
            EXPECT_TRUE (helpDefault.equalsIgnoreCase (loaded)) << p.id << ": " << helpDefault << " vs " << loaded;
    }
    // The help must also say which mode the mode-specific parameters act in.
    EXPECT_TRUE (help.output.contains ("\"B Sensitivity\", acts in mode B only")) << help.output;
    EXPECT_TRUE (help.output.contains ("acts in mode A only")) << help.output;
}

} // namespace karvelon::test
