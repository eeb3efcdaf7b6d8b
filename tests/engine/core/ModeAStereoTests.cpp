#include "engine/core/modes/ModeA.h"

#include "tests/engine/support/EngineRunner.h"
#include "tests/engine/support/StereoSlotComparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace karvelon
{
namespace
{
using test::drivenNoise;

ModeAConfig configFor (int32_t aType, double drive)
{
    ModeAConfig config;
    buildModeAConfig (config, test::modeASettings (aType, drive));
    return config;
}

// The two channels of a slot in mode A at four times the rate, configured for `config`.
struct StereoRig : test::StereoRig<ModeAConfig, processModeAStereoOn>
{
    StereoRig (const ModeAConfig& config, SimdPath p) : test::StereoRig<ModeAConfig, processModeAStereoOn> (p)
    {
        context.latency.oversamplerLatency = 61;
        context.latency.baseLatency = 17;
        context.latency.totalLatency = 78;
        for (auto& channel : channels)
        {
            channel.oversampler = std::make_unique<Oversampler4x>();
            channel.oversampler->init (test::stereoBlock);
            configureModeA (context, channel, config, true);
            channel.clearDelays();
        }
    }
};

// Noise with a slow offset, which the even variant's DC blocker has to take away; one channel's
// output filter broken at block 120.
test::Comparison compareWithScalar (SimdPath path, int32_t aType, double drive)
{
    const ModeAConfig config = configFor (aType, drive);
    const ModeAConfig earlier = configFor (aType, drive / 2.0);
    StereoRig scalar (config, SimdPath::scalar), lanes (config, path);
    return test::compareWithScalar (scalar, lanes, config, earlier, 0.3f, [] (SlotChannel& channel) {
        channel.modeAFilter.upper[0].s2 = std::numeric_limits<double>::quiet_NaN();
    });
}

const double drives[] = { 0.0, 37.0, 100.0 };
} // namespace

// The scalar path runs the channels one after the other and is the reference; every other path
// runs them side by side.
TEST (ModeAStereo, EveryPathButTheScalarOneRunsBothChannelsTogether)
{
    EXPECT_EQ (modeAChannelsTogetherOn (SimdPath::scalar), 1);
    EXPECT_EQ (modeAChannelsTogetherOn (SimdPath::sse2), 2);
    if (isSimdPathSupported (SimdPath::avx2))
    {
        EXPECT_EQ (modeAChannelsTogetherOn (SimdPath::avx2), 2);
    }
}

// Side by side, each lane does what the scalar code does: the odd variant's output is the scalar
// path's to the bit on every path.
TEST (ModeAStereo, OddLanesGiveTheScalarPathsBits)
{
    for (const SimdPath path : { SimdPath::sse2, SimdPath::avx2 })
        for (const double drive : drives)
        {
            const auto result = compareWithScalar (path, 0, drive);
            EXPECT_GT (result.largestOutput, 0.05);
            EXPECT_EQ (result.differing, 0u) << "drive " << drive << ": largest difference " << result.largestDifference;
        }
}

// The even variant's DC blocker takes a base-rate sample at a time off the scalar path: that moves
// its values by rounding only, which the float output hardly ever shows.
TEST (ModeAStereo, EvenLanesMatchTheScalarPathWithinRounding)
{
    for (const SimdPath path : { SimdPath::sse2, SimdPath::avx2 })
        for (const double drive : drives)
        {
            const auto result = compareWithScalar (path, 1, drive);
            const std::string name = "drive " + std::to_string (drive);
            EXPECT_GT (result.largestOutput, 0.05) << name;
            EXPECT_LE (result.largestDifference, 4.0 * std::ldexp (1.0, -24) * std::max (1.0, result.largestOutput))
                << name << " (four float steps at full scale)";
        }
}

// Channels whose filters differ (never so in a slot) each run on their own coefficients.
TEST (ModeAStereo, ChannelsOfDifferentRatesEachKeepTheirOwnCoefficients)
{
    const ModeAConfig config = configFor (0, 70.0);
    StereoRig mixed (config, SimdPath::sse2);
    SlotContext other = mixed.context;
    other.sampleRate = 96000.0;
    configureModeA (other, mixed.channels[1], config, true);

    StereoRig at48 (config, SimdPath::scalar), at96 (config, SimdPath::scalar);
    configureModeA (other, at96.channels[1], config, true);
    for (int block = 0; block < 8; ++block)
    {
        const auto left = drivenNoise (static_cast<unsigned> (block), block, 0.3f);
        const auto right = drivenNoise (static_cast<unsigned> (50 + block), block, 0.3f);
        mixed.run (left, right, config);
        at48.run (left, right, config);
        at96.run (left, right, config);
        ASSERT_EQ (mixed.wet[0], at48.wet[0]);
        ASSERT_EQ (mixed.wet[1], at96.wet[1]);
    }
}

} // namespace karvelon
