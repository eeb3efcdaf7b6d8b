#include "engine/core/modes/ModeB.h"

#include "tests/engine/support/Avx2Rounding.h"
#include "tests/engine/support/EngineRunner.h"
#include "tests/engine/support/SimdPathName.h"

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
constexpr int32_t maxBlock = 512;

ModeBConfig configFor (double drive, int32_t sensitivity) { return test::modeBConfigFor (drive, sensitivity); }

// Loud swelling noise with offset bursts, which charge the bias hard; each channel its own.
std::vector<float> drivenNoise (unsigned seed, int block)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> dist (-0.9f, 0.9f);
    std::vector<float> samples (maxBlock);
    const float swell = 0.2f + 0.8f * static_cast<float> (std::abs (std::sin (block * 0.09)));
    const float offset = (block / 16) % 2 == 1 ? 0.4f : 0.0f;
    for (auto& s : samples)
        s = dist (random) * swell + offset;
    return samples;
}

// The two channels of a slot in mode B, fed directly, processed together on `path`.
struct StereoRig
{
    SlotContext context;
    SlotChannel channels[2];
    ChannelFrontEnd frontEnds[2];
    std::vector<float> wet[2], dry[2];
    SimdPath path;

    StereoRig (const ModeBConfig& config, SimdPath p) : path (p)
    {
        context.sampleRate = 48000.0;
        context.latency.totalLatency = 78;
        context.channelCount = 2;
        for (int ch = 0; ch < 2; ++ch)
        {
            frontEnds[ch].prepare (48000.0, maxBlock);
            for (auto* buffer : { &channels[ch].workA, &channels[ch].workB, &channels[ch].wetOut, &channels[ch].dryOut })
                buffer->setSize (1, maxBlock);
            configureModeB (context, channels[ch], config, true);
            channels[ch].clearDelays();
        }
    }

    void run (const std::vector<float>& left, const std::vector<float>& right, const ModeBConfig& config,
              const ModeBConfig* previous = nullptr, uint32_t position = 0, uint32_t length = 1)
    {
        const auto n = static_cast<int32_t> (left.size());
        const std::vector<float>* inputs[2] = { &left, &right };
        for (int ch = 0; ch < 2; ++ch)
        {
            std::copy (inputs[ch]->begin(), inputs[ch]->end(), frontEnds[ch].sanitizedIn.getWritePointer (0));
            std::copy (inputs[ch]->begin(), inputs[ch]->end(), frontEnds[ch].drivenIn.getWritePointer (0));
        }
        processModeBStereoOn (path, context, channels[0], channels[1], frontEnds[0], frontEnds[1], config, previous, n,
                              position, length);
        for (int ch = 0; ch < 2; ++ch)
        {
            wet[ch].assign (channels[ch].wetOut.getReadPointer (0), channels[ch].wetOut.getReadPointer (0) + n);
            dry[ch].assign (channels[ch].dryOut.getReadPointer (0), channels[ch].dryOut.getReadPointer (0) + n);
        }
    }
};

// What a path's stereo run gives, block by block, against the scalar path's: the largest
// difference of the wet output, the largest wet output, and how many samples differ.
struct Comparison
{
    double largestDifference = 0.0;
    double largestOutput = 0.0;
    size_t differing = 0;
};

// Two seconds in which the channels get different signals, with a retune from half the drive in
// the middle, and one channel's model broken at block 120 (it mutes that block and starts again
// from silence, on a correction position of its own, while the other runs on).
Comparison compareWithScalar (SimdPath path, double drive, int32_t sensitivity)
{
    const ModeBConfig config = configFor (drive, sensitivity);
    const ModeBConfig earlier = configFor (drive / 2.0, sensitivity);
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
                rig->channels[1].biasModel.fastBias = std::numeric_limits<double>::quiet_NaN();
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
