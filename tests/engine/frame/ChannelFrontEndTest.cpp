/*
 * Tests the delay line and the channel front end, whose prepare() sizes four one-channel buffers
 * and sets the attack and release coefficients from the sample rate. reset() and returnToRest()
 * set the follower state and the delay histories. condition() does the per-block work. It zeroes
 * non-finite samples and clamps the rest to ±1e6. It runs an envelope follower whose gain is
 * (10^-0.6 / envelope)^follow, limited to ±24 dB, and multiplies it into the cleaned input. It
 * then writes the cleaned input and the gain through delay lines, read back `latency` samples
 * later. The tests check each of these results and that prepare and condition do no allocation.
 */
#include "engine/frame/ChannelFrontEnd.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace karvelon
{
namespace
{

constexpr int32_t blockSize = 256;
// Shorter than a block, so each delayed buffer holds both reset history and samples from the
// current block.
constexpr int32_t latency = 78;

// Fixed seed gives the same samples on every run.
std::vector<float> noise (size_t length, uint32_t seed, float scale = 1.0f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-scale, scale);
    std::vector<float> v (length);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

TEST (DelayLine512, ReadsTheValuePushedDelaySamplesEarlier)
{
    DelayLine512 line;
    for (int i = 0; i < 1000; ++i)
    {
        // Values start at 1, so a 0 read back can only come from the line's initial contents.
        const double value = i + 1.0;
        if (i % 7 == 0)
        {
            EXPECT_EQ (line.pushAndRead (value, 0), value);
        }
        else if (i % 7 == 1)
        {
            // 511 is the longest delay the line keeps. Before 511 pushes it reads the zeros the
            // line starts with.
            EXPECT_EQ (line.pushAndRead (value, 511), i >= 511 ? value - 511 : 0.0);
        }
        else
        {
            // For example, at i = 100 the value 101 is pushed, and delay 78 reads 23, which was
            // pushed at i = 22.
            EXPECT_EQ (line.pushAndRead (value, 78), i >= 78 ? value - 78 : 0.0);
        }
    }
}

TEST (DelayLine512, DelaysOutsideTheLineAreLimited)
{
    DelayLine512 line;
    for (int i = 0; i < 600; ++i)
        line.pushAndRead (i, 0);
    // The 600 pushes stored 0..599. Delay 5000 is limited to 511 and reads the 89 pushed 511 steps
    // earlier; a negative delay is treated as 0 and returns the value just pushed.
    EXPECT_EQ (line.pushAndRead (600.0, 5000), 600.0 - 511);
    EXPECT_EQ (line.pushAndRead (601.0, -3), 601.0);
}

TEST (DelayLine512, FillSetsEveryEntryAndRewinds)
{
    DelayLine512 line;
    for (int i = 0; i < 300; ++i)
        line.pushAndRead (i, 0);
    // Rewinding to 0 and filling every slot means any delay, even the full 511, reads the fill
    // value.
    line.fill (1.0);
    EXPECT_EQ (line.writePos, 0u);
    for (int32_t d : { 1, 100, 511 })
        EXPECT_EQ (line.pushAndRead (7.0, d), 1.0);
}

class ChannelFrontEndTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // At 48 kHz the coefficients below use 240 and 2400 samples, that is 5 ms attack and 50 ms
        // release.
        frontEnd.prepare (48000.0, blockSize);
        frontEnd.reset (false, 0.0);
    }

    void condition (const std::vector<float>& input, double follow)
    {
        // One follow value per sample, held constant over the block.
        const std::vector<double> followValues (input.size(), follow);
        frontEnd.condition (input.data(), static_cast<int32_t> (input.size()), followValues.data(), latency);
    }

    static std::vector<float> contents (const juce::AudioBuffer<float>& buffer, int32_t n)
    {
        // Copies the first n samples of channel 0 so buffers can be compared as vectors.
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + n };
    }

    ChannelFrontEnd frontEnd;
};

TEST_F (ChannelFrontEndTest, PrepareSizesTheBuffersAndSetsTheEnvelopeCoefficients)
{
    for (const auto* buffer : { &frontEnd.sanitizedIn, &frontEnd.drivenIn, &frontEnd.delayedDry, &frontEnd.delayedGain })
    {
        EXPECT_EQ (buffer->getNumChannels(), 1);
        EXPECT_EQ (buffer->getNumSamples(), blockSize);
    }
    EXPECT_DOUBLE_EQ (frontEnd.attackCoef, std::exp (-1.0 / 240.0));
    EXPECT_DOUBLE_EQ (frontEnd.releaseCoef, std::exp (-1.0 / 2400.0));
}

TEST_F (ChannelFrontEndTest, PreparingForSmallerBlocksReusesTheStorage)
{
    karvelon::test::ScopedAllocationCount counter;
    // The fixture already prepared for blockSize, so a smaller size must fit in the existing
    // storage.
    frontEnd.prepare (96000.0, blockSize / 4);
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.releases(), 0u);
    EXPECT_EQ (frontEnd.drivenIn.getNumSamples(), blockSize / 4);
}

TEST_F (ChannelFrontEndTest, FollowZeroLeavesTheInputAtUnityGain)
{
    auto input = noise (blockSize, 1, 4.0f);
    // Clamped to 1e6 in the cleaned input; at follow 0 the gain stays exactly 1 even so.
    input[3] = 3.0e7f;
    condition (input, 0.0);

    EXPECT_EQ (frontEnd.followGain, 1.0);
    EXPECT_EQ (contents (frontEnd.drivenIn, blockSize), contents (frontEnd.sanitizedIn, blockSize));
}

TEST_F (ChannelFrontEndTest, NonFiniteInputBecomesZeroAndLargeInputIsClamped)
{
    auto input = noise (blockSize, 2);
    input[10] = std::numeric_limits<float>::quiet_NaN();
    input[11] = std::numeric_limits<float>::infinity();
    input[12] = -std::numeric_limits<float>::infinity();
    // Both large values lie beyond ±1e6, so they come out at the limit with their sign.
    input[13] = 5.0e6f;
    input[14] = -2.0e9f;
    condition (input, 0.5);

    const auto clean = contents (frontEnd.sanitizedIn, blockSize);
    EXPECT_EQ (clean[10], 0.0f);
    EXPECT_EQ (clean[11], 0.0f);
    EXPECT_EQ (clean[12], 0.0f);
    EXPECT_EQ (clean[13], 1.0e6f);
    EXPECT_EQ (clean[14], -1.0e6f);
    EXPECT_TRUE (std::isfinite (frontEnd.envelope));

    // The dry history holds the cleaned values.
    const auto dry = contents (frontEnd.delayedDry, blockSize);
    // Sample i of the cleaned input appears at i + latency in the dry buffer.
    EXPECT_EQ (dry[10 + latency], 0.0f);
    EXPECT_EQ (dry[13 + latency], 1.0e6f);
    for (float x : contents (frontEnd.drivenIn, blockSize))
        ASSERT_TRUE (std::isfinite (x));
}

// The gain history restarts at the gain the follower gives at rest for the follow setting, so that
// the first samples' gain and the one that later divides it out agree.
TEST_F (ChannelFrontEndTest, HistoriesAfterResetAreTheRestingGainAndSilence)
{
    struct Case { double follow; float restingGain; };
    // The resting envelope is the 0.001 floor, so the ratio is 10^-0.6 / 0.001 = 10^2.4 ≈ 251.
    // Follow 0.3 gives 10^0.72 ≈ 5.25, and follow 1 gives 251, limited to 10^1.2 ≈ 15.8.
    const Case cases[] = { { 0.0, 1.0f }, { 0.3, static_cast<float> (std::pow (std::pow (10.0, -0.6) / 0.001, 0.3)) },
                           { 1.0, static_cast<float> (std::pow (10.0, 1.2)) } };
    for (const auto& c : cases)
    {
        // Conditioning at another follow first leaves state behind, which reset must clear.
        condition (noise (blockSize, 3), 0.7);
        frontEnd.reset (true, c.follow);
        EXPECT_EQ (frontEnd.bypassMix, 1.0);
        EXPECT_FLOAT_EQ (static_cast<float> (frontEnd.followGain), c.restingGain) << "follow " << c.follow;

        const auto input = noise (blockSize, 4);
        condition (input, c.follow);

        const auto gains = contents (frontEnd.delayedGain, blockSize);
        const auto dry = contents (frontEnd.delayedDry, blockSize);
        const auto clean = contents (frontEnd.sanitizedIn, blockSize);
        const auto driven = contents (frontEnd.drivenIn, blockSize);
        // These samples were written before the block, so they show what reset put in the
        // histories.
        for (int32_t i = 0; i < latency; ++i)
        {
            ASSERT_FLOAT_EQ (gains[(size_t) i], c.restingGain) << "follow " << c.follow << ", sample " << i;
            ASSERT_EQ (dry[(size_t) i], 0.0f) << "sample " << i;
        }
        for (int32_t i = latency; i < blockSize; ++i)
        {
            const auto source = static_cast<size_t> (i - latency);
            ASSERT_EQ (dry[(size_t) i], clean[source]);
            // driven = gain × clean, and the gain history carries the same gain latency samples
            // later. The 1e-30 term allows for samples that are zero.
            ASSERT_NEAR (gains[(size_t) i] * clean[source], driven[source], 1e-5f * std::abs (driven[source]) + 1e-30f);
        }
    }
}

TEST_F (ChannelFrontEndTest, ReturnToRestResetsTheFollowerButKeepsTheDryHistory)
{
    const auto input = noise (blockSize, 5);
    condition (input, 1.0);
    // Only the follower is cleared here. The dry history still ends with the last latency samples
    // of the block above.
    frontEnd.returnToRest();
    EXPECT_EQ (frontEnd.envelope, ChannelFrontEnd::envelopeFloor);
    EXPECT_EQ (frontEnd.followGain, 1.0);

    condition (std::vector<float> (blockSize, 0.0f), 0.0);
    const auto gains = contents (frontEnd.delayedGain, latency);
    const auto dry = contents (frontEnd.delayedDry, latency);
    for (int32_t i = 0; i < latency; ++i)
    {
        // Gains written before returnToRest read as unity, not as the follow-1 gains of the first
        // block.
        ASSERT_EQ (gains[(size_t) i], 1.0f);
        ASSERT_EQ (dry[(size_t) i], input[(size_t) (blockSize - latency + i)]);
    }
}

struct FollowCase
{
    float level;     // of a steady input
    double follow;
    double expected; // follow gain once the envelope has settled on the level
};

void PrintTo (const FollowCase& c, std::ostream* os)
{
    *os << "level " << c.level << ", follow " << c.follow << " -> gain " << c.expected;
}

class ChannelFrontEndFollow : public testing::TestWithParam<FollowCase>
{
};

// The follow gain brings the envelope to -12 dBFS, limited to +-24 dB.
TEST_P (ChannelFrontEndFollow, GainTowardsMinusTwelveDbIsLimitedToTwentyFourDb)
{
    const auto [level, follow, expected] = GetParam();
    // Each case gets its own front end, so no state carries over between parameters.
    ChannelFrontEnd frontEnd;
    frontEnd.prepare (48000.0, blockSize);
    frontEnd.reset (false, 0.0);

    const std::vector<float> input (blockSize, level);
    const std::vector<double> followValues (blockSize, follow);
    // 400 × 256 = 102400 samples, about 43 release constants of 2400 samples.
    for (int block = 0; block < 400; ++block) // 2 s: many release time constants
        frontEnd.condition (input.data(), blockSize, followValues.data(), latency);

    // A zero input settles at the 0.001 envelope floor, not at zero.
    EXPECT_NEAR (frontEnd.envelope, std::max (static_cast<double> (level), 0.001), 1e-9);
    EXPECT_NEAR (frontEnd.followGain, expected, 1e-9 * expected);
}

INSTANTIATE_TEST_SUITE_P (
    Levels, ChannelFrontEndFollow,
    testing::Values (FollowCase { 0.01f, 1.0, std::pow (10.0, 1.2) },      // 25.1 before the limit
                     FollowCase { 0.0f, 1.0, std::pow (10.0, 1.2) },       // envelope floor
                     FollowCase { 10.0f, 1.0, std::pow (10.0, -1.2) },     // 0.025 before the limit
                     FollowCase { 0.1f, 1.0, std::pow (10.0, -0.6) / static_cast<double> (0.1f) }, // within the limits
                     FollowCase { 0.01f, 0.5, std::sqrt (std::pow (10.0, -0.6) / static_cast<double> (0.01f)) }));

// Sample by sample on a moving signal, the gain is (target / envelope)^follow to the last bit, at full
// follow (computed there without a power) as at any other amount.
TEST_F (ChannelFrontEndTest, FollowGainIsThePowerToTheLastBit)
{
    const auto input = noise (4000, 12, 0.9f);
    const double target = std::pow (10.0, -0.6);
    for (const double follow : { 1.0, 0.37, 1.0 - 1e-12 })
    {
        frontEnd.reset (false, 0.0);
        int withinLimits = 0;
        for (const float x : input)
        {
            // Blocks of one sample let the gain be checked after every sample.
            const double f[1] = { follow };
            frontEnd.condition (&x, 1, f, latency);
            // Uses the exact pow and clamp, so any shortcut the code takes at full follow must
            // round identically.
            const double expected = std::clamp (std::pow (target / frontEnd.envelope, follow), std::pow (10.0, -1.2), std::pow (10.0, 1.2));
            ASSERT_EQ (frontEnd.followGain, expected) << "follow " << follow << ", envelope " << frontEnd.envelope;
            withinLimits += expected > std::pow (10.0, -1.2) && expected < std::pow (10.0, 1.2) ? 1 : 0;
        }
        // More than 3000 of the 4000 samples lie strictly inside the limits, so the clamp cannot
        // hide a wrong power.
        EXPECT_GT (withinLimits, 3000) << "follow " << follow;
    }
}

TEST_F (ChannelFrontEndTest, ConditionDoesNotAllocate)
{
    const auto input = noise (blockSize, 6);
    const std::vector<double> follow (blockSize, 0.8);

    // Counts across conditioning, returnToRest and reset.
    karvelon::test::ScopedAllocationCount counter;
    frontEnd.condition (input.data(), blockSize, follow.data(), latency);
    frontEnd.condition (input.data(), blockSize * 2, follow.data(), latency); // limited to the prepared size
    frontEnd.returnToRest();
    frontEnd.reset (false, 0.0);
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.releases(), 0u);
}

} // namespace
} // namespace karvelon
