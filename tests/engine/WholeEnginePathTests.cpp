#include "tests/engine/support/Avx2Rounding.h"
#include "tests/engine/support/Voices.h"
#include "engine/SaturationEngine.h"
#include "engine/core/simd/SimdPath.h"

#include "tests/engine/support/EngineRunner.h"
#include "tests/engine/support/ForcedSimdPath.h"
#include "tests/engine/support/SimdPathName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace karvelon::test
{
namespace
{


struct Stereo
{
    std::vector<float> left, right;
};

// A stereo engine prepared and run with whatever path is in force. The channels get different
// signals; host blocks of uneven lengths end the engine's inner stretches anywhere; half way the
// drive moves a little (a retune) and later jumps (a crossfade to a warmed-up slot), with Follow
// and Mix part way.
Stereo runEngine (const Voice& voice, double drive, double sampleRate, size_t length)
{
    EngineSettings settings;
    settings.mode = voice.mode;
    settings.aType = voice.aType;
    settings.cSens = voice.cSens;
    settings.drive = drive;
    settings.follow = 0.4;
    settings.mix = 0.8;

    SaturationEngine engine;
    engine.setSettings (settings);
    engine.prepare ({ sampleRate, 512, 2, 4 });

    Stereo out { musicLike (length), seededNoise (length, 7, 0.6f) };
    // Bursts well above full scale on the right, so the curves and the envelopes swing hard.
    for (size_t i = 0; i < length; ++i)
        if ((i / 4096) % 3 == 1)
            out.right[i] *= 3.0f;

    const size_t blockLengths[] = { 512, 333, 1, 64, 127, 500, 7, 256 };
    size_t start = 0;
    for (size_t block = 0; start < length; ++block)
    {
        if (start >= length / 2)
            settings.drive = std::min (drive + 4.0, 100.0);
        if (start >= 3 * length / 4)
            settings.drive = std::max (drive - 40.0, 0.0);
        const size_t n = std::min (blockLengths[block % std::size (blockLengths)], length - start);
        float* channels[2] = { out.left.data() + start, out.right.data() + start };
        engine.setSettings (settings);
        engine.process (channels, 2, static_cast<uint32_t> (n));
        start += n;
    }
    return out;
}

class WholeEnginePath : public testing::TestWithParam<Voice>
{
};

// Every other engine test runs the best path this processor has; the plain path, which processors
// without AVX2 run, would go untested as a whole. Here the whole engine runs forced onto it, and
// must give the best path's output within rounding: 1e-6 (2^-20 is about -120 dBFS), the bound
// the path tests of modes B and C hold their AVX2 code to. Where the best path is AVX2 some output
// of every mode must differ (its FMA code and the oversampler's wider sums round otherwise), or
// the plain path was never taken.
TEST_P (WholeEnginePath, PlainPathGivesTheBestPathsOutputWithinRounding)
{
    const Voice voice = GetParam();
    const SimdPath best = detectedBestSimdPath();
    if (best == SimdPath::scalar)
        GTEST_SKIP() << "the best path is the plain one";

    for (const double sampleRate : { 44100.0, 96000.0 })
        for (const double drive : { 0.0, 60.0, 100.0 })
        {
            const std::string name = std::string (voice.name) + ", drive " + std::to_string (drive) + " at "
                                     + std::to_string (sampleRate) + " Hz";
            const auto length = static_cast<size_t> (sampleRate * 0.75);
            ASSERT_EQ (bestSimdPath(), best);
            const Stereo onBest = runEngine (voice, drive, sampleRate, length);
            Stereo onPlain;
            {
                ScopedForcedSimdPath plain (SimdPath::scalar);
                ASSERT_EQ (bestSimdPath(), SimdPath::scalar);
                ASSERT_FALSE (isSimdPathSupported (SimdPath::sse2));
                onPlain = runEngine (voice, drive, sampleRate, length);
            }
            ASSERT_EQ (bestSimdPath(), best);

            double largestDifference = 0.0, largestOutput = 0.0;
            size_t differing = 0;
            for (const auto channel : { &Stereo::left, &Stereo::right })
                for (size_t i = 0; i < length; ++i)
                {
                    const double a = (onBest.*channel)[i], b = (onPlain.*channel)[i];
                    ASSERT_TRUE (std::isfinite (a) && std::isfinite (b)) << name << ", sample " << i;
                    largestDifference = std::max (largestDifference, std::abs (a - b));
                    largestOutput = std::max (largestOutput, std::abs (a));
                    differing += a != b ? 1 : 0;
                }
            EXPECT_GT (largestOutput, 0.05) << name;
            EXPECT_LE (largestDifference, 1e-6) << name << " (2^-20 is about -120 dBFS)";
            if (best == SimdPath::avx2 && avx2RoundsOtherwiseThanPlain)
            {
                EXPECT_GT (differing, 0u) << name << ": the AVX2 code rounds otherwise, so the plain path was not taken";
            }
            std::printf ("%s: %zu of %zu samples differ, by at most %.3g\n", name.c_str(), differing, 2 * length,
                         largestDifference);
        }
}

INSTANTIATE_TEST_SUITE_P (Voices, WholeEnginePath, testing::ValuesIn (voices),
                          [] (const testing::TestParamInfo<Voice>& voiceInfo) { return testNameOf (voiceInfo.param); });

// The wrapper the test above relies on reaches the engine's own objects: forcing a path moves what
// their path tables pick, and ending the scope gives the real path back.
TEST (ForcedSimdPath, ReachesTheEnginesPathTablesAndEndsWithItsScope)
{
    const SimdPath best = detectedBestSimdPath();
    EXPECT_EQ (bestSimdPath(), best);
    {
        ScopedForcedSimdPath plain (SimdPath::scalar);
        EXPECT_EQ (bestSimdPath(), SimdPath::scalar);
        for (const SimdPath path : { SimdPath::sse2, SimdPath::avx2 })
            EXPECT_FALSE (isSimdPathSupported (path)) << nameOf (path);
        {
            ScopedForcedSimdPath above (SimdPath::avx2);
            EXPECT_EQ (bestSimdPath(), best) << "a path above the real best one is never forced";
        }
        EXPECT_EQ (bestSimdPath(), SimdPath::scalar);
    }
    EXPECT_EQ (bestSimdPath(), best);
}

} // namespace
} // namespace karvelon::test
