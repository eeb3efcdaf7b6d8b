#include "engine/core/filters/FirstOrderAllpass.h"
#include "engine/core/filters/FractionalDelayFir.h"

#include "tests/engine/support/SameBits.h"
#include "tests/engine/support/SimdPathName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace karvelon
{
namespace
{

constexpr double pi = 3.14159265358979323846;

TEST (FractionalDelayFir, UnitDcGainForEveryFraction)
{
    FractionalDelayFir fir;
    for (int step = 0; step <= 40; ++step)
    {
        const double fraction = step * 0.05;
        SCOPED_TRACE (testing::Message() << "fraction " << fraction);
        fir.design (fraction);
        EXPECT_NEAR (std::accumulate (fir.taps.begin(), fir.taps.end(), 0.0), 1.0, 1e-13);
    }
}

TEST (FractionalDelayFir, FractionZeroIsAnIntegerDelayOfSixteen)
{
    FractionalDelayFir fir;
    fir.design (0.0);
    EXPECT_EQ (std::max_element (fir.taps.begin(), fir.taps.end()) - fir.taps.begin(), 16);
    EXPECT_NEAR (fir.taps[16], 1.0, 1e-12);
}

// The delay at low frequencies is 16 + fraction: the taps' centre of mass.
TEST (FractionalDelayFir, DelaysBySixteenPlusTheFraction)
{
    FractionalDelayFir fir;
    for (double fraction : { 0.25, 0.46, 0.92, 1.84 })
    {
        fir.design (fraction);
        double moment = 0.0;
        for (size_t k = 0; k < fir.taps.size(); ++k)
            moment += static_cast<double> (k) * fir.taps[k];
        EXPECT_NEAR (moment, 16.0 + fraction, 1e-3) << "fraction " << fraction;
    }
}

// An impulse after the ring has wrapped must come out as the taps in order.
TEST (FractionalDelayFir, ImpulseResponseIsTheTapsAcrossTheRingWrap)
{
    FractionalDelayFir fir;
    fir.design (0.46);
    for (int i = 0; i < 45; ++i)
        fir.process (0.0);

    ASSERT_EQ (fir.process (1.0), fir.taps[0]);
    for (size_t k = 1; k < fir.taps.size(); ++k)
        ASSERT_EQ (fir.process (0.0), fir.taps[k]) << "tap " << k;
    EXPECT_EQ (fir.process (0.0), 0.0);
}

TEST (FractionalDelayFir, ResetClearsTheHistoryAndKeepsTheTaps)
{
    FractionalDelayFir fir;
    fir.design (0.3);
    const auto taps = fir.taps;
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    for (int i = 0; i < 50; ++i)
        fir.process (dist (rng));

    fir.reset();
    EXPECT_EQ (fir.taps, taps);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ (fir.process (0.0), 0.0);
}

struct AllpassCase
{
    double d;
    double expectedDelay; // 0 (unchanged) or 1 (one sample)
};

void PrintTo (const AllpassCase& c, std::ostream* os) { *os << "d " << c.d << " -> delay " << c.expectedDelay; }

class FirstOrderAllpassLimits : public testing::TestWithParam<AllpassCase>
{
};

// At d = 0 the output is x + x1 - y1 with y1 equal to x1 up to rounding, hence the tolerance.
TEST_P (FirstOrderAllpassLimits, EndsOfTheRangeAreWholeSampleDelays)
{
    FirstOrderAllpass allpass;
    allpass.setDelay (GetParam().d);
    std::mt19937 rng (9);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    double previous = 0.0;
    for (int i = 0; i < 100; ++i)
    {
        const double x = dist (rng);
        ASSERT_NEAR (allpass.process (x), GetParam().expectedDelay == 0.0 ? x : previous, 1e-15);
        previous = x;
    }
}

INSTANTIATE_TEST_SUITE_P (Delays, FirstOrderAllpassLimits,
                          testing::Values (AllpassCase { 0.0, 0.0 }, AllpassCase { -0.5, 0.0 },
                                           AllpassCase { std::numeric_limits<double>::quiet_NaN(), 0.0 },
                                           AllpassCase { 1.0, 1.0 }, AllpassCase { 3.0, 1.0 }));

TEST (FirstOrderAllpass, DelaysLowFrequenciesByAboutD)
{
    for (double d : { 0.08, 0.54, 0.9 })
    {
        FirstOrderAllpass allpass;
        allpass.setDelay (d);
        // Phase delay at 100 Hz (48 kHz) from the transfer function (c + z^-1) / (1 + c z^-1).
        const double w = 2.0 * pi * 100.0 / 48000.0;
        const auto z1 = std::polar (1.0, -w);
        const double delay = -std::arg ((allpass.c + z1) / (1.0 + allpass.c * z1)) / w;
        EXPECT_NEAR (delay, d, 1e-3) << "d " << d;
    }
}

} // namespace
} // namespace karvelon

namespace karvelon
{

// The block form must give exactly the sums of the per-sample form, across runs of every length.
TEST (FractionalDelayFirBlocks, BlockFormMatchesSampleFormExactly)
{
    FractionalDelayFir single, blocked;
    single.design (0.37);
    blocked.design (0.37);
    std::mt19937 random (17);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (int32_t count : { 1, 5, 32, 33, 64, 17, 64, 2 })
    {
        std::vector<float> in (static_cast<size_t> (count));
        for (auto& x : in)
            x = dist (random);
        std::vector<double> out (static_cast<size_t> (count));
        blocked.processBlock (in.data(), count, out.data());
        for (int32_t i = 0; i < count; ++i)
            ASSERT_EQ (out[static_cast<size_t> (i)], single.process (in[static_cast<size_t> (i)])) << "run of " << count << ", sample " << i;
    }
}

class FractionalDelayFirPath : public testing::TestWithParam<SimdPath>
{
protected:
    void SetUp() override
    {
        if (! isSimdPathSupported (GetParam()))
            GTEST_SKIP() << "this processor cannot run the " << nameOf (GetParam()) << " path";
    }
};

// Every path's block code (four outputs a vector with AVX2) gives the per-sample sums bit for bit:
// runs of every length from none to the longest, across many wraps of the ring, on inputs whose
// sizes span many octaves so that a product or sum rounded otherwise shows.
TEST_P (FractionalDelayFirPath, GivesExactlyThePerSampleSums)
{
    FractionalDelayFir single, onPath;
    single.design (0.46);
    onPath.design (0.46);
    std::mt19937 random (29);
    std::uniform_real_distribution<float> sign (-1.0f, 1.0f);
    std::uniform_real_distribution<float> octaves (-20.0f, 4.0f);
    std::uniform_int_distribution<int32_t> length (0, FractionalDelayFir::maxBlock);
    for (int run = 0; run < 400; ++run)
    {
        const int32_t count = run <= FractionalDelayFir::maxBlock ? run : length (random);
        std::vector<float> in (static_cast<size_t> (count));
        for (auto& x : in)
            x = sign (random) * std::exp2 (octaves (random));
        std::vector<double> out (static_cast<size_t> (count) + 1, -1.0);
        onPath.processBlockOn (GetParam(), in.data(), count, out.data());
        for (int32_t i = 0; i < count; ++i)
        {
            const double expected = single.process (in[static_cast<size_t> (i)]);
            ASSERT_TRUE (sameBits (out[static_cast<size_t> (i)], expected))
                << "run " << run << " of " << count << ", sample " << i << ": " << out[static_cast<size_t> (i)] << " against " << expected;
        }
        ASSERT_EQ (out[static_cast<size_t> (count)], -1.0) << "a run writes no further than its length";
    }
}

INSTANTIATE_TEST_SUITE_P (Paths, FractionalDelayFirPath, testing::Values (SimdPath::scalar, SimdPath::sse2, SimdPath::avx2),
                          [] (const testing::TestParamInfo<SimdPath>& pathInfo) { return nameOf (pathInfo.param); });

} // namespace karvelon
