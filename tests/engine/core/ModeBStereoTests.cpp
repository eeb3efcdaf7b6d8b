#include "engine/core/modes/ModeB.h"

#include "tests/engine/support/Avx2Rounding.h"
#include "tests/engine/support/EngineRunner.h"
#include "tests/engine/support/SimdPathName.h"
#include "tests/engine/support/StereoSlotComparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace karvelon
{
namespace
{
using test::drivenNoise;

ModeBConfig configFor (double drive, int32_t sensitivity) { return test::modeBConfigFor (drive, sensitivity); }

// The two channels of a slot in mode B, configured for `config`.
struct StereoRig : test::StereoRig<ModeBConfig, processModeBStereoOn>
{
    StereoRig (const ModeBConfig& config, SimdPath p) : test::StereoRig<ModeBConfig, processModeBStereoOn> (p)
    {
        context.sampleRate = 48000.0;
        context.latency.totalLatency = 78;
        for (auto& channel : channels)
        {
            configureModeB (context, channel, config, true);
            channel.clearDelays();
        }
    }
};

// Loud noise with offset bursts, which charge the bias hard; one channel's model broken at block
// 120 (it restarts on a correction position of its own).
test::Comparison compareWithScalar (SimdPath path, double drive, int32_t sensitivity)
{
    const ModeBConfig config = configFor (drive, sensitivity);
    const ModeBConfig earlier = configFor (drive / 2.0, sensitivity);
    StereoRig scalar (config, SimdPath::scalar), lanes (config, path);
    return test::compareWithScalar (scalar, lanes, config, earlier, 0.4f, [] (SlotChannel& channel) {
        channel.biasModel.fastBias = std::numeric_limits<double>::quiet_NaN();
    });
}

struct StereoCase
{
    double drive;
    int32_t sensitivity;
};
const StereoCase stereoCases[] = { { 0.0, 0 }, { 50.0, 1 }, { 87.0, 1 }, { 100.0, 2 } };
} // namespace

// The scalar path runs the channels one after the other and is the reference; every other path
// runs them side by side.
TEST (ModeBStereo, EveryPathButTheScalarOneRunsBothChannelsTogether)
{
    EXPECT_EQ (modeBChannelsTogetherOn (SimdPath::scalar), 1);
    EXPECT_EQ (modeBChannelsTogetherOn (SimdPath::sse2), 2);
    if (isSimdPathSupported (SimdPath::avx2))
    {
        EXPECT_EQ (modeBChannelsTogetherOn (SimdPath::avx2), 2);
    }
}

// Side by side, each lane does what the scalar code does, product for product: the baseline's
// lanes give the scalar path's output to the bit.
TEST (ModeBStereo, BaselineLanesGiveTheScalarPathsBits)
{
    for (const auto& c : stereoCases)
    {
        const auto result = compareWithScalar (SimdPath::sse2, c.drive, c.sensitivity);
        EXPECT_GT (result.largestOutput, 0.05);
        EXPECT_EQ (result.differing, 0u) << "drive " << c.drive << ", sensitivity " << c.sensitivity
                                         << ": largest difference " << result.largestDifference;
    }
}

// The AVX2 lanes fuse products and sums: rounding only, and some sample differs (else the plain
// code ran under the AVX2 name).
TEST (ModeBStereo, Avx2LanesDifferFromTheScalarPathByRoundingOnly)
{
    if (! isSimdPathSupported (SimdPath::avx2))
        GTEST_SKIP() << "this processor lacks AVX2 with FMA";
    for (const auto& c : stereoCases)
    {
        const auto result = compareWithScalar (SimdPath::avx2, c.drive, c.sensitivity);
        const std::string name = "drive " + std::to_string (c.drive) + ", sensitivity " + std::to_string (c.sensitivity);
        EXPECT_GT (result.largestOutput, 0.05) << name;
        EXPECT_LE (result.largestDifference, 1e-6) << name << " (2^-20 is about -120 dBFS)";
        if (avx2RoundsOtherwiseThanPlain)
        {
            EXPECT_GT (result.differing, 0u) << name;
        }
    }
}

// Channels whose coefficients differ (never so in a slot) each run on their own coefficients.
TEST (ModeBStereo, ChannelsOfDifferentRatesEachKeepTheirOwnCoefficients)
{
    const ModeBConfig config = configFor (70.0, 1);
    StereoRig mixed (config, SimdPath::sse2);
    SlotContext other = mixed.context;
    other.sampleRate = 96000.0;
    configureModeB (other, mixed.channels[1], config, true);
    ASSERT_FALSE (BiasModel::runTogether (mixed.channels[0].biasModel, mixed.channels[1].biasModel));

    StereoRig at48 (config, SimdPath::scalar), at96 (config, SimdPath::scalar);
    configureModeB (other, at96.channels[1], config, true);
    for (int block = 0; block < 8; ++block)
    {
        const auto left = drivenNoise (static_cast<unsigned> (block), block, 0.4f);
        const auto right = drivenNoise (static_cast<unsigned> (50 + block), block, 0.4f);
        mixed.run (left, right, config);
        at48.run (left, right, config);
        at96.run (left, right, config);
        ASSERT_EQ (mixed.wet[0], at48.wet[0]);
        ASSERT_EQ (mixed.wet[1], at96.wet[1]);
    }
}

} // namespace karvelon
