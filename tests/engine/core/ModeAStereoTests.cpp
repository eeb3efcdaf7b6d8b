#include "engine/core/modes/ModeA.h"

#include "tests/engine/support/EngineRunner.h"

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
constexpr int32_t maxBlock = 512;

ModeAConfig configFor (int32_t aType, double drive)
{
    ModeAConfig config;
    buildModeAConfig (config, test::modeASettings (aType, drive));
    return config;
}

// Swelling noise with a slow offset, which the even variant's DC blocker has to take away; each
// channel its own.
std::vector<float> drivenNoise (unsigned seed, int block)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> dist (-0.9f, 0.9f);
    std::vector<float> samples (maxBlock);
    const float swell = 0.2f + 0.8f * static_cast<float> (std::abs (std::sin (block * 0.09)));
    const float offset = (block / 16) % 2 == 1 ? 0.3f : 0.0f;
    for (auto& s : samples)
        s = dist (random) * swell + offset;
    return samples;
}

// The two channels of a slot in mode A at four times the rate, fed directly, processed together
// on `path`.
struct StereoRig
{
    SlotContext context;
    SlotChannel channels[2];
    ChannelFrontEnd frontEnds[2];
    std::vector<float> wet[2], dry[2];
    SimdPath path;

    StereoRig (const ModeAConfig& config, SimdPath p) : path (p)
    {
        context.latency.oversamplerLatency = 61;
        context.latency.baseLatency = 17;
        context.latency.totalLatency = 78;
        context.channelCount = 2;
        for (int ch = 0; ch < 2; ++ch)
        {
            frontEnds[ch].prepare (48000.0, maxBlock);
            for (auto* buffer : { &channels[ch].workA, &channels[ch].workB, &channels[ch].wetOut, &channels[ch].dryOut })
                buffer->setSize (1, maxBlock);
            channels[ch].oversampler = std::make_unique<Oversampler4x>();
            channels[ch].oversampler->init (maxBlock);
            configureModeA (context, channels[ch], config, true);
            channels[ch].clearDelays();
        }
    }

    void run (const std::vector<float>& left, const std::vector<float>& right, const ModeAConfig& config,
              const ModeAConfig* previous = nullptr, uint32_t position = 0, uint32_t length = 1)
    {
        const auto n = static_cast<int32_t> (left.size());
        const std::vector<float>* inputs[2] = { &left, &right };
        for (int ch = 0; ch < 2; ++ch)
        {
            std::copy (inputs[ch]->begin(), inputs[ch]->end(), frontEnds[ch].sanitizedIn.getWritePointer (0));
            std::copy (inputs[ch]->begin(), inputs[ch]->end(), frontEnds[ch].drivenIn.getWritePointer (0));
        }
        processModeAStereoOn (path, context, channels[0], channels[1], frontEnds[0], frontEnds[1], config, previous, n,
                              position, length);
        for (int ch = 0; ch < 2; ++ch)
        {
            wet[ch].assign (channels[ch].wetOut.getReadPointer (0), channels[ch].wetOut.getReadPointer (0) + n);
            dry[ch].assign (channels[ch].dryOut.getReadPointer (0), channels[ch].dryOut.getReadPointer (0) + n);
        }
    }
};

// What a path's stereo run gives against the scalar path's: the largest difference of the wet
// output, the largest wet output, and how many samples differ.
struct Comparison
{
    double largestDifference = 0.0;
    double largestOutput = 0.0;
    size_t differing = 0;
};

// Two seconds in which the channels get different signals, with a retune from half the drive in
// the middle, and one channel's filter broken at block 120 (it mutes that block and starts again
// from silence, while the other runs on).
Comparison compareWithScalar (SimdPath path, int32_t aType, double drive)
{
    const ModeAConfig config = configFor (aType, drive);
    const ModeAConfig earlier = configFor (aType, drive / 2.0);
    StereoRig scalar (config, SimdPath::scalar), lanes (config, path);
    Comparison result;
    for (int block = 0; block < 188; ++block)
    {
        const auto left = drivenNoise (static_cast<unsigned> (100 + block), block);
        const auto right = drivenNoise (static_cast<unsigned> (900 + block), block + 40);
        const bool retuning = block >= 90 && block < 94;
        const auto position = static_cast<uint32_t> ((block - 90) * maxBlock);
        if (block == 120)
            for (auto* rig : { &scalar, &lanes })
                rig->channels[1].modeAFilter.upper[0].s2 = std::numeric_limits<double>::quiet_NaN();
        for (auto* rig : { &scalar, &lanes })
            rig->run (left, right, config, retuning ? &earlier : nullptr, position, 4 * maxBlock);

        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (scalar.dry[ch], lanes.dry[ch]);
            for (size_t i = 0; i < scalar.wet[ch].size(); ++i)
            {
                const double a = scalar.wet[ch][i], b = lanes.wet[ch][i];
                result.largestDifference = std::max (result.largestDifference, std::abs (a - b));
                result.largestOutput = std::max (result.largestOutput, std::abs (a));
                result.differing += a != b ? 1 : 0;
            }
        }
        if (block == 120)
        {
            EXPECT_TRUE (std::all_of (lanes.wet[1].begin(), lanes.wet[1].end(), [] (float s) { return s == 0.0f; }));
            EXPECT_FALSE (std::all_of (lanes.wet[0].begin(), lanes.wet[0].end(), [] (float s) { return s == 0.0f; }))
                << "the other channel runs on";
        }
    }
    return result;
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
        const auto left = drivenNoise (static_cast<unsigned> (block), block);
        const auto right = drivenNoise (static_cast<unsigned> (50 + block), block);
        mixed.run (left, right, config);
        at48.run (left, right, config);
        at96.run (left, right, config);
        ASSERT_EQ (mixed.wet[0], at48.wet[0]);
        ASSERT_EQ (mixed.wet[1], at96.wet[1]);
    }
}

} // namespace karvelon
