// The render tool's output pieces on their own: the format an output gets, its dither, the
// loudness measurement behind --match-loudness, and the file an output is written through.
#include "tools/render/AtomicOutputFile.h"
#include "tools/render/LoudnessMatch.h"
#include "tools/render/OutputFormat.h"
#include "tools/render/TpdfDither.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace karvelon::render
{
namespace
{

TEST (OutputFormat, EachTypeTakesTheSizesItCanHold)
{
    struct Case { FileType type; std::optional<int> bits; bool allowed; int chosenBits; bool floatingPoint; };
    const Case cases[] = {
        { FileType::wav, std::nullopt, true, 32, true },   { FileType::wav, 16, true, 16, false },
        { FileType::wav, 24, true, 24, false },            { FileType::wav, 32, true, 32, true },
        { FileType::flac, std::nullopt, true, 24, false }, { FileType::flac, 16, true, 16, false },
        { FileType::flac, 32, false, 0, false },           { FileType::aiff, std::nullopt, true, 24, false },
        { FileType::aiff, 16, true, 16, false },           { FileType::aiff, 32, false, 0, false },
    };
    for (const auto& c : cases)
    {
        OutputFormat format;
        const auto error = chooseOutputFormat (c.type, c.bits, format);
        const auto what = extensionFor (c.type) + " bits " + juce::String (c.bits.value_or (0));
        ASSERT_EQ (! error.has_value(), c.allowed) << what << ": " << error.value_or ("");
        if (c.allowed)
        {
            EXPECT_EQ (format.bits, c.chosenBits) << what;
            EXPECT_EQ (format.floatingPoint, c.floatingPoint) << what;
        }
    }
    EXPECT_EQ (fileTypeForExtension (".AIF"), FileType::aiff);
    EXPECT_EQ (fileTypeForExtension (".Flac"), FileType::flac);
    for (const char* refused : { ".mp3", ".ogg", "", ".wave" })
        EXPECT_FALSE (fileTypeForExtension (refused).has_value()) << refused;
}

struct DitherStatistics
{
    double meanError = 0.0, rmsError = 0.0, maxError = 0.0; // in LSB
    double toneAmplitude = 0.0;                               // of the input tone found in the output, in LSB
};

// A sine far below one LSB at 16 bits, through the dither.
DitherStatistics ditherASine (double amplitudeLsb, int bits)
{
    constexpr int length = 1 << 18;
    const double lsb = std::ldexp (1.0, -(bits - 1));
    std::vector<float> input (length);
    std::vector<double> sine (length);
    for (int i = 0; i < length; ++i)
    {
        sine[static_cast<size_t> (i)] = std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * i / 48000.0);
        input[static_cast<size_t> (i)] = static_cast<float> (amplitudeLsb * lsb * sine[static_cast<size_t> (i)]);
    }
    std::vector<std::int32_t> codes (length);
    TpdfDither dither (1234);
    dither.quantise (input.data(), codes.data(), length, bits);

    DitherStatistics stats;
    double sumSquares = 0.0, correlation = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double out = static_cast<double> (codes[static_cast<size_t> (i)] >> (32 - bits));
        const double error = out - input[static_cast<size_t> (i)] / lsb;
        stats.meanError += error;
        sumSquares += error * error;
        stats.maxError = std::max (stats.maxError, std::abs (error));
        correlation += out * sine[static_cast<size_t> (i)];
    }
    stats.meanError /= length;
    stats.rmsError = std::sqrt (sumSquares / length);
    stats.toneAmplitude = 2.0 * correlation / length;
    return stats;
}

// Rounding alone would turn a tone of 0.3 LSB into silence and leave an error that follows the
// signal; truncation would add a mean error of half an LSB. TPDF keeps the tone, with an error of
// no mean, 0.5 LSB rms (the rounding's 1/12 plus the triangle's 1/6, in LSB squared), at most 1.5.
TEST (TpdfDither, KeepsAToneBelowOneLsbWithUnbiasedBoundedNoise)
{
    for (int bits : { 16, 24 })
    {
        const auto stats = ditherASine (0.3, bits);
        EXPECT_NEAR (stats.toneAmplitude, 0.3, 0.03) << bits << " bits";
        EXPECT_NEAR (stats.meanError, 0.0, 0.01) << bits << " bits";
        EXPECT_NEAR (stats.rmsError, 0.5, 0.02) << bits << " bits";
        EXPECT_LE (stats.maxError, 1.5) << bits << " bits";
    }
}

TEST (TpdfDither, LimitsAndCountsSamplesAboveFullScaleAndZeroesNonFinite)
{
    const float input[] = { 1.5f, -2.0f, 1.0f, -1.0f, std::nanf (""), INFINITY, 0.5f };
    std::int32_t codes[std::size (input)];
    TpdfDither dither (7);
    EXPECT_EQ (dither.quantise (input, codes, static_cast<int> (std::size (input)), 16), 2);
    EXPECT_EQ (codes[0] >> 16, 32767);
    EXPECT_EQ (codes[1] >> 16, -32768);
    for (int i : { 4, 5 })
        EXPECT_LE (std::abs (codes[i] >> 16), 1) << "sample " << i;
    EXPECT_NEAR (codes[6] >> 16, 16384, 1);
}

TEST (LoudnessMatch, SilenceAndShortSignalsGetNoGain)
{
    juce::AudioBuffer<float> silent (2, 48000), shortTone (2, 4800), tone (2, 96000);
    silent.clear();
    for (auto* buffer : { &shortTone, &tone })
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer->getNumSamples(); ++i)
                buffer->setSample (ch, i, 0.1f * std::sin (0.05f * static_cast<float> (i)));

    struct Case { const char* what; const juce::AudioBuffer<float>& dry; const juce::AudioBuffer<float>& processed; };
    const Case cases[] = { { "silent input", silent, tone }, { "silent output", tone, silent }, { "under 0.4 s", shortTone, tone } };
    for (const auto& c : cases)
    {
        const auto match = matchLoudness (c.dry, c.processed, 48000.0);
        EXPECT_EQ (match.gainDb, 0.0) << c.what;
        EXPECT_TRUE (match.describe().contains ("no gain applied")) << c.what << ": " << match.describe();
    }

    juce::AudioBuffer<float> louder (tone);
    louder.applyGain (2.0f);
    EXPECT_NEAR (matchLoudness (tone, louder, 48000.0).gainDb, -20.0 * std::log10 (2.0), 0.01);
}

// A batch's workers start outputs in the same new folders at the same moment: whichever creates
// a folder first, the others must take it as made, not fail their file.
TEST (AtomicOutputFile, WritersStartingInTheSameNewFoldersAtOnceAllSucceed)
{
    const juce::TemporaryFile scratch;
    constexpr int writers = 8;
    for (int round = 0; round < 40; ++round)
    {
        const auto deepest = scratch.getFile().getChildFile ("round" + juce::String (round)).getChildFile ("a/b/c/d");
        std::atomic<int> waiting { writers };
        std::vector<juce::String> errors (writers);
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w)
            threads.emplace_back ([&, w] {
                AtomicOutputFile output (deepest.getChildFile ("take" + juce::String (w) + ".wav"));
                for (--waiting; waiting.load() > 0;)
                    std::this_thread::yield();
                errors[static_cast<size_t> (w)] = output.open();
                if (errors[static_cast<size_t> (w)].isEmpty())
                    errors[static_cast<size_t> (w)] = output.commit();
            });
        for (auto& thread : threads)
            thread.join();
        for (int w = 0; w < writers; ++w)
            ASSERT_TRUE (errors[static_cast<size_t> (w)].isEmpty()) << "round " << round << ": " << errors[static_cast<size_t> (w)];
    }
    scratch.getFile().deleteRecursively();
}

} // namespace
} // namespace karvelon::render
