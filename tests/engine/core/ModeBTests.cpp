#include "engine/SaturationEngine.h"
#include "engine/core/modes/ModeB.h"
#include "engine/core/tables/ModeBTables.h"

#include "tests/engine/support/Avx2Rounding.h"
#include "tests/engine/support/EngineRunner.h"
#include "tests/engine/support/SimdPathName.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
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

std::vector<float> noise (size_t length, unsigned seed, float level)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    std::vector<float> samples (length);
    for (auto& s : samples)
        s = dist (random);
    return samples;
}

// One slot channel in mode B, fed directly: the same block is the dry and the driven input.
struct ChannelRig
{
    SlotContext context;
    SlotChannel channel;
    ChannelFrontEnd frontEnd;
    std::vector<float> wet, dry;
    SimdPath path = bestSimdPath();

    explicit ChannelRig (const ModeBConfig& config, double sampleRate = 48000.0, int32_t latency = 78)
    {
        context.sampleRate = sampleRate;
        context.latency.totalLatency = latency;
        context.channelCount = 1;
        frontEnd.prepare (sampleRate, maxBlock);
        for (auto* buffer : { &channel.workA, &channel.workB, &channel.wetOut, &channel.dryOut })
            buffer->setSize (1, maxBlock);
        configureModeB (context, channel, config, true);
        channel.clearDelays();
    }

    void run (const std::vector<float>& input, const ModeBConfig& config, const ModeBConfig* previous = nullptr,
              uint32_t position = 0, uint32_t length = 1)
    {
        const auto n = static_cast<int32_t> (input.size());
        std::copy (input.begin(), input.end(), frontEnd.sanitizedIn.getWritePointer (0));
        std::copy (input.begin(), input.end(), frontEnd.drivenIn.getWritePointer (0));
        processModeBOn (path, context, channel, frontEnd, config, previous, n, position, length);
        wet.assign (channel.wetOut.getReadPointer (0), channel.wetOut.getReadPointer (0) + n);
        dry.assign (channel.dryOut.getReadPointer (0), channel.dryOut.getReadPointer (0) + n);
    }
};

// A stereo engine in mode B.
struct EngineRig
{
    SaturationEngine engine;
    EngineSettings settings;

    explicit EngineRig (double sampleRate = 48000.0, double drive = 50.0, int32_t sensitivity = 1)
    {
        settings.mode = static_cast<int32_t> (EngineMode::B);
        settings.drive = drive;
        settings.cSens = sensitivity;
        engine.setSettings (settings);
        engine.prepare ({ sampleRate, maxBlock, 2, 4 });
    }

    // Runs the signal through in blocks of blockSize; both channels get the same input.
    std::vector<float> run (const std::vector<float>& input, size_t blockSize = maxBlock)
    {
        std::vector<float> left = input, right = input;
        for (size_t start = 0; start < input.size(); start += blockSize)
        {
            const size_t n = std::min (blockSize, input.size() - start);
            float* channels[2] = { left.data() + start, right.data() + start };
            engine.setSettings (settings);
            engine.process (channels, 2, static_cast<uint32_t> (n));
        }
        EXPECT_EQ (left, right);
        return left;
    }
};

struct GainCase
{
    double drive;
    int32_t sensitivity;
    double inputGain;
};
void PrintTo (const GainCase& c, std::ostream* os) { *os << "drive " << c.drive << ", sensitivity " << c.sensitivity; }
class ModeBInputGainTest : public ::testing::TestWithParam<GainCase> {};

TEST_P (ModeBInputGainTest, FollowsDriveAndSensitivity)
{
    const auto& c = GetParam();
    EXPECT_NEAR (configFor (c.drive, c.sensitivity).inputGain, c.inputGain, 1e-3 * c.inputGain);
}

INSTANTIATE_TEST_SUITE_P (ReferencePoints, ModeBInputGainTest,
                          ::testing::Values (GainCase { 0.0, 1, 0.052632 }, GainCase { 50.0, 1, 0.28593 },
                                             GainCase { 100.0, 2, 6.1803 }, GainCase { 100.0, 0, 0.38995 }));

TEST (ModeBConfig, OutputGainFollowsItsTableAndIsUnityAtDriveEightySeven)
{
    EXPECT_EQ (configFor (87.0, 1).outputGain, 1.0);
    for (int i = 0; i < tables::modeBOutputGainCount; ++i)
        EXPECT_DOUBLE_EQ (configFor (tables::modeBOutputGainDrives[i], 1).outputGain, tables::modeBOutputGains[i])
            << "drive " << tables::modeBOutputGainDrives[i];

    // Between its points the gain falls steadily: no overshoot from the interpolation.
    double previous = configFor (0.0, 1).outputGain;
    for (double drive = 0.25; drive <= 100.0; drive += 0.25)
    {
        const double gain = configFor (drive, 1).outputGain;
        ASSERT_LT (gain, previous) << "drive " << drive;
        previous = gain;
    }
    EXPECT_NEAR (20.0 * std::log10 (configFor (0.0, 1).outputGain), 18.83, 0.005);
    EXPECT_NEAR (20.0 * std::log10 (configFor (100.0, 1).outputGain), -2.67, 0.005);
}

// Soft takes 12 dB off the curve's input and gives it back at the output; High the reverse.
TEST (ModeBConfig, SensitivityTradesTwelveDecibelsBetweenInputAndOutput)
{
    const double twelve = std::pow (10.0, 12.0 / 20.0);
    for (double drive : { 0.0, 33.3, 87.0, 100.0 })
    {
        const ModeBConfig soft = configFor (drive, 0), normal = configFor (drive, 1), high = configFor (drive, 2);
        EXPECT_EQ (soft.sensitivity, 0);
        EXPECT_EQ (high.drive, drive);
        EXPECT_NEAR (soft.inputGain * twelve, normal.inputGain, 1e-12 * normal.inputGain) << drive;
        EXPECT_NEAR (soft.outputGain, normal.outputGain * twelve, 1e-12 * soft.outputGain) << drive;
        EXPECT_NEAR (high.inputGain, normal.inputGain * twelve, 1e-12 * high.inputGain) << drive;
        EXPECT_NEAR (high.outputGain * twelve, normal.outputGain, 1e-12 * normal.outputGain) << drive;
    }
}

TEST (ModeB, SilenceFromClearedStateGivesExactZeros)
{
    const ModeBConfig config = configFor (100.0, 2);
    ChannelRig rig (config);
    for (int block = 0; block < 20; ++block)
    {
        rig.run (std::vector<float> (maxBlock, 0.0f), config);
        for (int i = 0; i < maxBlock; ++i)
        {
            ASSERT_EQ (rig.wet[static_cast<size_t> (i)], 0.0f) << "block " << block << " sample " << i;
            ASSERT_EQ (rig.dry[static_cast<size_t> (i)], 0.0f) << "block " << block << " sample " << i;
        }
    }
}

struct RateLatency
{
    double sampleRate;
    int32_t latency;
};
class ModeBAlignmentTest : public ::testing::TestWithParam<RateLatency> {};

// The model's filters carry no bulk delay, so its impulse response starts, and peaks, exactly at
// the latency that the dry path carries.
TEST_P (ModeBAlignmentTest, WetImpulseStartsAndPeaksAtTheReportedLatency)
{
    const auto [sampleRate, latency] = GetParam();
    EngineRig rig (sampleRate, 60.0);
    ASSERT_EQ (rig.engine.getTotalLatency(), latency);

    std::vector<float> input (1024, 0.0f);
    input[0] = 0.01f;
    const auto output = rig.run (input);
    for (int32_t i = 0; i < latency; ++i)
        ASSERT_EQ (output[static_cast<size_t> (i)], 0.0f) << "sample " << i;
    const auto peak = std::max_element (output.begin(), output.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
    EXPECT_EQ (peak - output.begin(), latency);
    EXPECT_GT (std::abs (*peak), 0.001f);
}

TEST_P (ModeBAlignmentTest, DryOutIsTheDryInputDelayedByTheLatency)
{
    const auto [sampleRate, latency] = GetParam();
    const ModeBConfig config = configFor (80.0, 1);
    ChannelRig rig (config, sampleRate, latency);
    const auto input = noise (3 * maxBlock, 11, 0.7f);
    std::vector<float> dry;
    for (size_t start = 0; start < input.size(); start += maxBlock)
    {
        rig.run ({ input.begin() + static_cast<long> (start), input.begin() + static_cast<long> (start + maxBlock) }, config);
        dry.insert (dry.end(), rig.dry.begin(), rig.dry.end());
    }
    for (size_t i = 0; i < dry.size(); ++i)
        ASSERT_EQ (dry[i], i < static_cast<size_t> (latency) ? 0.0f : input[i - static_cast<size_t> (latency)]) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P (CommonRates, ModeBAlignmentTest,
                          ::testing::Values (RateLatency { 44100, 81 }, RateLatency { 48000, 78 }, RateLatency { 96000, 78 },
                                             RateLatency { 192000, 79 }));

// A state that blew up mutes its block and leaves nothing behind: the next block is what a
// freshly configured channel makes of it.
TEST (ModeB, NonFiniteModelStateMutesOneBlockAndTheNextStartsClean)
{
    const ModeBConfig config = configFor (90.0, 2);
    const auto first = noise (maxBlock, 1, 0.8f);
    const auto third = noise (maxBlock, 3, 0.8f);

    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        ChannelRig rig (config);
        rig.run (first, config);
        rig.channel.biasModel.slowBias = bad;
        rig.run (noise (maxBlock, 2, 0.8f), config);
        for (size_t i = 0; i < rig.wet.size(); ++i)
            ASSERT_EQ (rig.wet[i], 0.0f) << "sample " << i;
        EXPECT_TRUE (statesFinite (rig.channel.biasModel));

        rig.run (third, config);
        ChannelRig fresh (config);
        fresh.run (third, config);
        EXPECT_EQ (rig.wet, fresh.wet);
        EXPECT_EQ (rig.dry, fresh.dry);
    }
}

TEST (ModeBRetune, BetweenEqualConfigurationsIsTheStraightPath)
{
    const ModeBConfig config = configFor (64.0, 1);
    const auto input = noise (maxBlock, 5, 0.9f);
    ChannelRig straight (config), retuned (config);
    for (int block = 0; block < 4; ++block)
    {
        straight.run (input, config);
        retuned.run (input, config, &config, static_cast<uint32_t> (block * maxBlock), 4 * maxBlock);
        ASSERT_EQ (straight.wet, retuned.wet) << "block " << block;
    }
}

// The bias states follow the new input gain from the first retuned sample: they end up exactly
// where the new configuration's straight path puts them.
TEST (ModeBRetune, BiasStatesMoveWithTheNewGainOnly)
{
    const ModeBConfig before = configFor (20.0, 0), after = configFor (95.0, 2);
    const auto input = noise (maxBlock, 6, 0.9f);
    ChannelRig straight (after), retuned (after);
    straight.run (input, after);
    retuned.run (input, after, &before, 0, 480);
    EXPECT_EQ (straight.channel.biasModel.fastBias, retuned.channel.biasModel.fastBias);
    EXPECT_EQ (straight.channel.biasModel.slowBias, retuned.channel.biasModel.slowBias);
    EXPECT_NE (straight.wet, retuned.wet);
}

TEST (ModeBRetune, AtItsEndItIsTheNewConfiguration)
{
    const ModeBConfig before = configFor (10.0, 1), after = configFor (75.0, 1);
    const auto input = noise (maxBlock, 8, 0.9f);
    ChannelRig straight (after), retuned (after);
    straight.run (input, after);
    retuned.run (input, after, &before, 0, 1); // a retune of length 1 is over at once
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (retuned.wet[i], straight.wet[i], 1e-6f * (1.0f + std::abs (straight.wet[i]))) << "sample " << i;
}

// The gain after the post-filter moves from the old value to the new one with the retune weight
// of the sample that produced it (the wet output is that sample, latency samples later).
TEST (ModeBRetune, OutputGainGlidesWithTheRetuneWeight)
{
    const ModeBConfig after = configFor (50.0, 1);
    ModeBConfig before = after;
    before.outputGain = 2.0 * after.outputGain;
    const uint32_t length = 300, position = 40;
    const int32_t latency = 78;

    ChannelRig straight (after), retuned (after);
    std::vector<float> input = noise (maxBlock, 9, 0.6f);
    for (int32_t i = 0; i < maxBlock; ++i)
        input[static_cast<size_t> (i)] += 0.1f; // keep the output well away from zero
    straight.run (input, after);
    retuned.run (input, after, &before, position, length);
    for (int32_t i = latency; i < maxBlock; ++i)
    {
        const double t = std::min (static_cast<double> (position + 1 + static_cast<uint32_t> (i - latency)) / length, 1.0);
        const auto k = static_cast<size_t> (i);
        ASSERT_NEAR (retuned.wet[k], straight.wet[k] * (2.0 - t), 1e-6 * std::abs (straight.wet[k]) + 1e-9) << "sample " << i;
    }
}

class ModeBBlockSizeTest : public ::testing::TestWithParam<size_t> {};

// The states carry across blocks: any block length gives the same output.
TEST_P (ModeBBlockSizeTest, OutputDoesNotDependOnTheBlockLength)
{
    const auto input = noise (4800, 21, 0.9f);
    EngineRig whole (48000.0, 70.0), split (48000.0, 70.0);
    EXPECT_EQ (split.run (input, GetParam()), whole.run (input, maxBlock));
}

INSTANTIATE_TEST_SUITE_P (BlockLengths, ModeBBlockSizeTest, ::testing::Values (1, 7, 64, 333, 511));

TEST (ModeB, ProcessingRetuningAndCrossfadingNeverAllocate)
{
    EngineRig rig (48000.0, 40.0, 1);
    const auto input = noise (maxBlock, 13, 0.8f);
    rig.run (input);

    std::vector<float> left = input, right = input;
    float* channels[2] = { left.data(), right.data() };
    std::vector<TransitionState> seen;
    seen.reserve (40);
    double driveAfterRetune = 0.0;
    test::ScopedAllocationCount counter;
    for (int block = 0; block < 40; ++block)
    {
        if (block == 3)
            rig.settings.drive = 55.0; // a retune, over within the block
        if (block == 5)
            rig.settings.drive = 95.0; // a jump: warm-up and crossfade
        if (block == 21)
            rig.settings.cSens = 2;    // the same for the sensitivity
        rig.engine.setSettings (rig.settings);
        rig.engine.process (channels, 2, maxBlock);
        seen.push_back (rig.engine.getTransitionState());
        if (block == 3)
            driveAfterRetune = rig.engine.getActiveSettings().drive;
    }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (seen[3], TransitionState::Idle);
    EXPECT_EQ (driveAfterRetune, 55.0);
    EXPECT_EQ (seen[5], TransitionState::WarmUp);
    EXPECT_EQ (seen[21], TransitionState::WarmUp);
    EXPECT_EQ (seen[39], TransitionState::Idle);
    EXPECT_EQ (counter.releases(), 0u);
    for (float v : left)
        EXPECT_TRUE (std::isfinite (v));
}

// The AVX2 path fuses products and sums, so its values may differ from the plain path's by rounding,
// and by no more: not in the bias states, whose feedback could let a difference grow, nor through a
// retune. Two seconds of loud swelling noise with offset bursts that charge the bias hard, at each
// sensitivity, low and high drives, with a retune from half the drive in the middle. In each case
// some sample must differ: the same values throughout would mean the AVX2 entry runs the plain code.
TEST (ModeBPaths, Avx2PathDiffersFromThePlainPathByRoundingOnly)
{
    if (! isSimdPathSupported (SimdPath::avx2))
        GTEST_SKIP() << "this processor lacks AVX2 with FMA";

    struct Case
    {
        double drive;
        int32_t sensitivity;
    };
    for (const Case c : { Case { 0.0, 0 }, Case { 50.0, 1 }, Case { 87.0, 1 }, Case { 100.0, 2 } })
    {
        const ModeBConfig config = configFor (c.drive, c.sensitivity);
        const ModeBConfig earlier = configFor (c.drive / 2.0, c.sensitivity);
        ChannelRig plain (config), avx2 (config);
        plain.path = SimdPath::scalar;
        avx2.path = SimdPath::avx2;

        double largestDifference = 0.0, largestOutput = 0.0;
        size_t differing = 0;
        constexpr int blocks = 188; // about two seconds at 48 kHz
        for (int block = 0; block < blocks; ++block)
        {
            auto input = noise (maxBlock, static_cast<unsigned> (100 + block), 0.9f);
            const float swell = 0.2f + 0.8f * static_cast<float> (std::abs (std::sin (block * 0.09)));
            const float offset = (block / 16) % 2 == 1 ? 0.4f : 0.0f;
            for (auto& s : input)
                s = s * swell + offset;

            const bool retuning = block >= 90 && block < 94;
            const ModeBConfig* previous = retuning ? &earlier : nullptr;
            const auto position = static_cast<uint32_t> ((block - 90) * maxBlock);
            plain.run (input, config, previous, position, 4 * maxBlock);
            avx2.run (input, config, previous, position, 4 * maxBlock);
            ASSERT_EQ (plain.dry, avx2.dry);
            for (size_t i = 0; i < plain.wet.size(); ++i)
            {
                largestDifference = std::max (largestDifference, std::abs (static_cast<double> (plain.wet[i]) - avx2.wet[i]));
                largestOutput = std::max (largestOutput, std::abs (static_cast<double> (plain.wet[i])));
                differing += plain.wet[i] != avx2.wet[i] ? 1 : 0;
            }
        }
        const std::string name = "drive " + std::to_string (c.drive) + ", sensitivity " + std::to_string (c.sensitivity);
        EXPECT_GT (largestOutput, 0.05) << name;
        EXPECT_LE (largestDifference, 1e-6) << name << " (2^-20 is about -120 dBFS)";
        if (avx2RoundsOtherwiseThanPlain)
        {
            EXPECT_GT (differing, 0u) << name << ": the fused products round otherwise somewhere, so the plain code ran as AVX2";
        }
        EXPECT_NEAR (plain.channel.biasModel.fastBias, avx2.channel.biasModel.fastBias, 1e-9) << name;
        EXPECT_NEAR (plain.channel.biasModel.slowBias, avx2.channel.biasModel.slowBias, 1e-9) << name;
    }
}

// Level of one frequency over a stretch of samples (a single DFT bin).
double level (const std::vector<float>& x, size_t start, size_t count, double hz, double sampleRate)
{
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < count; ++i)
        sum += static_cast<double> (x[start + i]) * std::polar (1.0, -2.0 * 3.141592653589793 * hz * static_cast<double> (i) / sampleRate);
    return std::abs (sum) * 2.0 / static_cast<double> (count);
}

// The curve is asymmetric, so driving it hard adds even harmonics; a quiet signal at low drive
// stays nearly clean.
TEST (ModeB, DrivenHardItAddsEvenHarmonics)
{
    struct Case
    {
        double drive;
        int32_t sensitivity;
        float amplitude;
        double lowestSecondDb, highestSecondDb;
    };
    const Case cases[] = { { 100.0, 2, 0.5f, -30.0, 0.0 }, { 0.0, 0, 0.05f, -200.0, -50.0 } };
    for (const auto& c : cases)
    {
        EngineRig rig (48000.0, c.drive, c.sensitivity);
        std::vector<float> input (48000);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = c.amplitude * static_cast<float> (std::sin (2.0 * 3.141592653589793 * 1000.0 * static_cast<double> (i) / 48000.0));
        const auto output = rig.run (input);
        const double fundamental = level (output, 24000, 4800, 1000.0, 48000.0);
        const double second = level (output, 24000, 4800, 2000.0, 48000.0);
        const double secondDb = 20.0 * std::log10 (second / fundamental);
        EXPECT_GT (secondDb, c.lowestSecondDb) << "drive " << c.drive;
        EXPECT_LT (secondDb, c.highestSecondDb) << "drive " << c.drive;
    }
}

} // namespace
} // namespace karvelon
