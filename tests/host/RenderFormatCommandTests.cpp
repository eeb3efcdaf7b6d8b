// karvelon-render's output formats, --delta and --match-loudness, through the built tool.
#include "tests/host/RenderCommand.h"

#include "tools/render/LoudnessMatch.h"

namespace karvelon::test
{
namespace
{
juce::AudioBuffer<float> sineMix (int channels, int length, float level)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, level * (0.7f * std::sin (0.031f * static_cast<float> (i * (ch + 1)))
                                              + 0.3f * std::sin (0.173f * static_cast<float> (i))));
    return buffer;
}

juce::File writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    juce::WavAudioFormat wav;
    return writeSamples (file, samples, sampleRate, wav, 32);
}
} // namespace

// Each extension gives its format and size, at the input's rate; a reduced size is the float
// render plus dither: within 1.5 LSB of it, with no mean error (truncation would leave half an
// LSB) and the 0.5 LSB rms of TPDF noise (rounding alone would leave 0.29).
TEST_F (RenderCommandTest, WritesTheFormatTheExtensionNames)
{
    // The reference render writes no --bits, so it gets the same 32-bit WAV output as the
    // default.wav case; each case compares against it.
    const double rate = 44100.0;
    const int length = 44100;
    // 44100 frames give 88200 samples over two channels, enough for the mean and rms checks below
    // to settle within their tolerances.
    const auto input = writeFloatWav (folder.getChildFile ("in.wav"), sineMix (2, length, 0.6f), rate);
    // Every render shares these settings, so the only difference between the reference and a case
    // is its extension and any --bits.
    const juce::StringArray parameters { "--mode", "A", "--drive", "40" };
    auto referenceArgs = parameters;
    referenceArgs.addArray ({ input.getFullPathName(), folder.getChildFile ("float.wav").getFullPathName() });
    ASSERT_EQ (runRender (referenceArgs).exitCode, 0);
    const auto reference = readAll (folder.getChildFile ("float.wav"));
    ASSERT_EQ (reference.getNumSamples(), length);

    // A case pairs an output name and extra arguments with the format name and bit depth the
    // written file must report.
    struct Case { const char* name; juce::StringArray extra; const char* formatName; int bits; };
    // WAV defaults to 32 bits and FLAC and AIFF to 24, and both .aiff and .aif give AIFF; 32-bit
    // FLAC and AIFF are refused in the next test.
    const Case cases[] = {
        { "default.wav", {}, "WAV file", 32 },       { "16.wav", { "--bits", "16" }, "WAV file", 16 },
        { "24.wav", { "--bits", "24" }, "WAV file", 24 }, { "default.flac", {}, "FLAC file", 24 },
        { "16.flac", { "--bits", "16" }, "FLAC file", 16 }, { "default.aiff", {}, "AIFF file", 24 },
        { "16.aif", { "--bits", "16" }, "AIFF file", 16 },
    };
    for (const auto& c : cases)
    {
        const auto output = folder.getChildFile (c.name);
        auto args = parameters;
        args.addArray (c.extra);
        args.addArray ({ input.getFullPathName(), output.getFullPathName() });
        const auto result = runRender (args);
        ASSERT_EQ (result.exitCode, 0) << c.name << ": " << result.output;

        auto reader = open (output);
        ASSERT_NE (reader, nullptr) << c.name;
        EXPECT_EQ (reader->getFormatName(), c.formatName) << c.name;
        EXPECT_EQ (static_cast<int> (reader->bitsPerSample), c.bits) << c.name;
        // Only the 32-bit outputs may hold floating-point samples; 16 and 24 bits must be integer.
        EXPECT_EQ (reader->usesFloatingPointData, c.bits == 32) << c.name;
        // No case asks for a rate, so the output must keep the input's 44100 Hz.
        EXPECT_EQ (reader->sampleRate, rate) << c.name;
        EXPECT_EQ (static_cast<int> (reader->numChannels), 2) << c.name;
        ASSERT_EQ (reader->lengthInSamples, length) << c.name;

        const auto written = readAll (output);
        // One LSB of a signed fixed-point sample spanning -1..1 is 2^-(bits-1): 2^-15 ≈ 3.05e-5 at
        // 16 bits, 2^-23 at 24.
        const double lsb = std::ldexp (1.0, -(c.bits - 1));
        double sum = 0.0, sumSquares = 0.0, largest = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                // The error is measured in LSBs, so one set of thresholds serves both 16 and 24
                // bits.
                const double error = (written.getSample (ch, i) - reference.getSample (ch, i)) / lsb;
                sum += error;
                sumSquares += error * error;
                largest = std::max (largest, std::abs (error));
            }
        if (c.bits == 32)
        {
            // A 32-bit output has the reference's format and settings, so it must match it sample
            // for sample.
            EXPECT_EQ (largest, 0.0) << c.name;
            continue;
        }
        // At most 1 LSB of triangular dither plus the final half-LSB rounding gives 1.5.
        EXPECT_LE (largest, 1.5) << c.name;
        EXPECT_NEAR (sum / (2 * length), 0.0, 0.02) << c.name;
        // TPDF dither of two uniform ±0.5 LSB sources has variance 2/12, and rounding adds 1/12,
        // for 1/4 in all, so the rms is 0.5.
        EXPECT_NEAR (std::sqrt (sumSquares / (2 * length)), 0.5, 0.05) << c.name;
    }
}

// Refused before any work: nothing is written, not even a temporary file.
TEST_F (RenderCommandTest, RefusesAnOutputItCannotWrite)
{
    const auto input = writeTestSignal (folder.getChildFile ("in.wav"), 2, 48000.0, 4800).getFullPathName();
    const auto namesBefore = namesIn (folder);
    // Captures this so each case can name an output inside the fixture's folder.
    const auto out = [this] (const char* name) { return folder.getChildFile (name).getFullPathName(); };

    struct Case { const char* what; juce::StringArray args; const char* says; };
    const Case cases[] = {
        { "mp3", { input, out ("out.mp3") }, "cannot write \".mp3\" files" },
        { "ogg", { input, out ("out.ogg") }, "cannot write \".ogg\" files" },
        { "no extension", { input, out ("out") }, "name it .wav, .flac, .aiff or .aif" },
        { "32-bit FLAC", { "--bits", "32", input, out ("out.flac") }, "FLAC holds 16, 24 bits" },
        { "32-bit AIFF", { "--bits", "32", input, out ("out.aif") }, "AIFF holds 16, 24 bits" },
        { "20 bits", { "--bits", "20", input, out ("out.wav") }, "--bits needs 16, 24 or 32" },
        { "--format for one file", { "--format", "flac", input, out ("out.wav") }, "--format is for batches" },
    };
    for (const auto& c : cases)
    {
        const auto result = runRender (c.args);
        // Exit code 2 marks a refused command line, unlike the 0 of a finished render.
        EXPECT_EQ (result.exitCode, 2) << c.what << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.says)) << c.what << ": " << result.output;
        // Comparing the folder's names before and after catches any output or temporary file left
        // by the refusal.
        EXPECT_EQ (namesIn (folder).joinIntoString (" "), namesBefore.joinIntoString (" ")) << c.what;
    }
}

// --delta is what the plug-in adds: nothing with the wet path off, the render minus the input
// otherwise.
TEST_F (RenderCommandTest, DeltaIsTheRenderMinusTheInput)
{
    const int length = 24000;
    const auto dry = sineMix (2, length, 0.5f);
    // The input is written at 32 bits, and dry stays in memory so the delta can be checked against
    // it directly.
    const auto input = writeFloatWav (folder.getChildFile ("in.wav"), dry, 48000.0).getFullPathName();

    struct Case { const char* what; juce::StringArray parameters; bool silent; };
    // mix 0 must leave the render equal to the input, so the delta is silent; the other two cases
    // must change the signal, and the last also uses a block size of 100.
    const Case cases[] = { { "mix 0", { "--mix", "0", "--drive", "90" }, true },
                           { "mode A drive 70", { "--mode", "A", "--drive", "70" }, false },
                           { "mode C, block 100", { "--mode", "C", "--drive", "50", "--mix", "60", "--block", "100" }, false } };
    for (const auto& c : cases)
    {
        auto renderArgs = c.parameters;
        renderArgs.addArray ({ input, folder.getChildFile ("render.wav").getFullPathName() });
        ASSERT_EQ (runRender (renderArgs).exitCode, 0) << c.what;
        // The delta render uses the same settings as the plain one and only adds --delta, so the
        // two outputs can be subtracted.
        auto deltaArgs = c.parameters;
        deltaArgs.addArray ({ "--delta", input, folder.getChildFile ("delta.wav").getFullPathName() });
        const auto result = runRender (deltaArgs);
        ASSERT_EQ (result.exitCode, 0) << c.what << ": " << result.output;

        const auto render = readAll (folder.getChildFile ("render.wav"));
        const auto delta = readAll (folder.getChildFile ("delta.wav"));
        ASSERT_EQ (delta.getNumSamples(), length) << c.what;
        float largestDelta = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                // Each delta sample must equal render minus dry within 1e-6, on both channels.
                ASSERT_NEAR (delta.getSample (ch, i), render.getSample (ch, i) - dry.getSample (ch, i), 1e-6f)
                    << c.what << " sample " << i;
                largestDelta = std::max (largestDelta, std::abs (delta.getSample (ch, i)));
            }
        // The size check keeps an all-zero delta from passing the subtraction check in the cases
        // that should change the signal.
        if (c.silent)
            EXPECT_LT (largestDelta, 1e-6f) << c.what;
        else
            EXPECT_GT (largestDelta, 0.01f) << c.what;
    }
}

// The written file, measured again by libebur128, has the input's integrated loudness; silence
// cannot be matched and gets no gain, with a message that says so.
TEST_F (RenderCommandTest, MatchLoudnessGivesTheOutputTheInputsLoudness)
{
    const double rate = 48000.0;
    // Three seconds at level 0.15 give integratedLoudness a measurable input.
    const auto dry = sineMix (2, 3 * 48000, 0.15f);
    const auto input = writeFloatWav (folder.getChildFile ("in.wav"), dry, rate).getFullPathName();
    // Measured on the buffer in memory, which is the target for every matched output.
    const auto inputLoudness = karvelon::render::integratedLoudness (dry, rate);
    ASSERT_TRUE (inputLoudness.has_value());

    struct Case { const char* what; juce::StringArray args; };
    const Case cases[] = {
        { "louder, float WAV", { "--mode", "A", "--drive", "90", "--output", "6" } },
        { "quieter, 24-bit FLAC", { "--mode", "B", "--drive", "40", "--output", "-12" } },
    };
    for (const auto& c : cases)
    {
        const auto plain = folder.getChildFile ("plain.wav");
        // The first case, whose name starts with "l", writes a WAV and the other writes a FLAC, so
        // matching is checked in both formats.
        const auto matched = folder.getChildFile (juce::String ("matched") + (c.what[0] == 'l' ? ".wav" : ".flac"));
        auto plainArgs = c.args;
        plainArgs.addArray ({ input, plain.getFullPathName() });
        ASSERT_EQ (runRender (plainArgs).exitCode, 0) << c.what;
        auto matchArgs = c.args;
        matchArgs.addArray ({ "--match-loudness", input, matched.getFullPathName() });
        const auto result = runRender (matchArgs);
        ASSERT_EQ (result.exitCode, 0) << c.what << ": " << result.output;
        EXPECT_TRUE (result.output.contains ("loudness match: gain ")) << result.output;

        // Without the match the setting moves the loudness well away, so the check below means something.
        const auto plainLoudness = karvelon::render::integratedLoudness (readAll (plain), rate);
        ASSERT_TRUE (plainLoudness.has_value());
        // The plain render must move more than 3 away from the input's loudness, or a match within
        // 0.1 would prove nothing.
        EXPECT_GT (std::abs (*plainLoudness - *inputLoudness), 3.0) << c.what;
        const auto matchedLoudness = karvelon::render::integratedLoudness (readAll (matched), rate);
        ASSERT_TRUE (matchedLoudness.has_value()) << c.what;
        EXPECT_NEAR (*matchedLoudness, *inputLoudness, 0.1) << c.what;
        // The number right after the first "gain " is taken as the printed gain in dB.
        const auto printedGain = result.output.fromFirstOccurrenceOf ("gain ", false, false).getDoubleValue();
        // The printed gain must be the input minus the plain render's loudness; for example, an
        // input at -20 and a plain render at -14 give -6.
        EXPECT_NEAR (printedGain, *inputLoudness - *plainLoudness, 0.05) << c.what << ": " << result.output;
    }

    // One second of zeros has no integrated loudness to match.
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    const auto silent = writeFloatWav (folder.getChildFile ("silent.wav"), silence, rate).getFullPathName();
    // No settings are given, so this render uses the tool's defaults.
    const auto result = runRender ({ "--match-loudness", silent, folder.getChildFile ("silent-out.wav").getFullPathName() });
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("gain 0.00 dB")) << result.output;
    EXPECT_TRUE (result.output.contains ("no gain applied")) << result.output;
    // Matching silence must not print a not-a-number gain, in any case of letters.
    EXPECT_FALSE (result.output.containsIgnoreCase ("nan")) << result.output;
}

// A fixed-point output cannot hold levels above full scale: it is limited there, and said so.
TEST_F (RenderCommandTest, WarnsWhenAFixedPointOutputClips)
{
    // Peaks near 0.9 leave little headroom, so the added level takes the samples past full scale.
    const auto input = writeFloatWav (folder.getChildFile ("in.wav"), sineMix (2, 9600, 0.9f), 48000.0).getFullPathName();
    struct Case { const char* name; juce::StringArray extra; bool warns; };
    // The default 32-bit WAV holds levels above full scale and does not warn; the 16-bit WAV and
    // the FLAC (24 bits by default) are clipped and must warn.
    const Case cases[] = { { "loud.wav", {}, false }, { "loud16.wav", { "--bits", "16" }, true }, { "loud.flac", {}, true } };
    for (const auto& c : cases)
    {
        // --mix 0 passes the dry signal through, and --output 12 raises it past full scale.
        auto args = juce::StringArray { "--mix", "0", "--output", "12" };
        args.addArray (c.extra);
        args.addArray ({ input, folder.getChildFile (c.name).getFullPathName() });
        const auto result = runRender (args);
        EXPECT_EQ (result.exitCode, 0) << c.name << ": " << result.output;
        // The warning must appear exactly when the format clips: a warning from the float WAV
        // would fail too.
        EXPECT_EQ (result.output.contains ("samples above full scale were clipped"), c.warns) << c.name << ": " << result.output;
    }
}

} // namespace karvelon::test
