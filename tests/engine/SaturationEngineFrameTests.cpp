/*
 * Checks SaturationEngine as a stereo frame: the reported latency against where an impulse really
 * emerges, what bypass and mix 0 leave of the input, how setting changes move the engine between
 * Idle, WarmUp, Crossfade and Retune, and that bad samples in blocks of any shape give finite
 * output without allocating. EngineRig hands its current settings to the engine before each block
 * it processes in place. Tests that need a setting from the very first sample hand it in and call
 * prepare again.
 */
#include "engine/SaturationEngine.h"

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
// A stereo engine with settings at hand and blocks of any length.
struct EngineRig
{
    SaturationEngine engine;
    EngineSettings settings;
    std::vector<float> left, right;

    // Settings handed in before prepare are applied by it, and the two channels match the two
    // buffers run passes.
    explicit EngineRig (double sampleRate = 48000.0, int32_t blockSize = 512)
    {
        engine.setSettings (settings);
        engine.prepare ({ sampleRate, blockSize, 2, 4 });
    }

    // Both channels get the same input. Processing is in place, so left and right then hold the
    // output, and settings changed since the last run take effect with this block.
    void run (std::vector<float> input)
    {
        left = input;
        right = std::move (input);
        float* channels[2] = { left.data(), right.data() };
        engine.setSettings (settings);
        engine.process (channels, 2, static_cast<uint32_t> (left.size()));
    }
};

std::vector<float> noise (size_t length, unsigned seed, float level = 0.5f)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    std::vector<float> samples (length);
    for (auto& s : samples)
        s = dist (random);
    return samples;
}

std::vector<float> impulse (size_t length)
{
    std::vector<float> samples (length, 0.0f);
    samples[0] = 1.0f;
    return samples;
}
} // namespace

struct RateLatency { double sampleRate; int32_t latency; };
inline void PrintTo (const RateLatency& c, std::ostream* os) { *os << c.sampleRate << " Hz"; }
class EngineLatencyTest : public ::testing::TestWithParam<RateLatency> {};

// Bypassed, or with the wet signal mixed out, the output is the cleaned input on the same delay
// the host is told about.
TEST_P (EngineLatencyTest, ImpulseComesOutExactlyTheReportedLatencyLater)
{
    for (const bool bypassed : { true, false })
    {
        EngineRig rig (GetParam().sampleRate, 256);
        EXPECT_EQ (rig.engine.getTotalLatency(), GetParam().latency);

        rig.settings.bypass = bypassed;
        rig.settings.mix = bypassed ? 1.0 : 0.0;
        rig.settings.drive = 70.0;
        // Handed in and prepared again so that bypass or mix 0 holds from the first sample. Mix 1
        // under bypass shows that bypass ignores mix.
        rig.engine.setSettings (rig.settings);
        rig.engine.prepare ({ GetParam().sampleRate, 256, 2, 4 });
        rig.run (impulse (600));
        // The dry path only delays, so the impulse must arrive bit for bit at the reported
        // latency, with zero everywhere else.
        for (size_t i = 0; i < rig.left.size(); ++i)
            ASSERT_EQ (rig.left[i], i == static_cast<size_t> (GetParam().latency) ? 1.0f : 0.0f)
                << (bypassed ? "bypassed" : "mix 0") << ", sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (CommonRates, EngineLatencyTest,
                          ::testing::Values (RateLatency { 44100, 81 }, RateLatency { 48000, 78 }, RateLatency { 88200, 78 },
                                             RateLatency { 96000, 78 }, RateLatency { 176400, 79 }, RateLatency { 192000, 79 }));

// With bypass set before prepare, mix, output and drive change nothing: from the latency on, each
// output equals the input that many samples earlier, bit for bit.
TEST (EngineFrame, BypassSettledGivesTheDelayedInputWhateverMixAndOutput)
{
    EngineRig rig;
    rig.settings.bypass = true;
    rig.settings.mix = 0.3;
    rig.settings.outputDb = -9.0;
    rig.settings.drive = 80.0;
    rig.engine.setSettings (rig.settings);
    rig.engine.prepare ({ 48000.0, 512, 2, 4 });

    const auto input = noise (4000, 7);
    rig.run (input);
    const int latency = rig.engine.getTotalLatency();
    for (size_t i = static_cast<size_t> (latency); i < input.size(); ++i)
        ASSERT_EQ (rig.left[i], input[i - static_cast<size_t> (latency)]) << i;
}

// -6 dB is 10^(-6/20), about 0.501, so an input of 0.4 must come out at about 0.2005, latency
// samples later.
TEST (EngineFrame, MixZeroGivesTheAlignedDryTimesTheOutputGain)
{
    EngineRig rig;
    rig.settings.mix = 0.0;
    rig.settings.outputDb = -6.0;
    rig.settings.drive = 70.0;
    rig.engine.setSettings (rig.settings);
    rig.engine.prepare ({ 48000.0, 512, 2, 4 });

    const auto input = noise (3000, 11);
    rig.run (input);
    const double gain = std::pow (10.0, -6.0 / 20.0);
    const int latency = rig.engine.getTotalLatency();
    for (size_t i = static_cast<size_t> (latency); i < input.size(); ++i)
        ASSERT_NEAR (rig.left[i], input[i - static_cast<size_t> (latency)] * gain, 1e-6) << i;
}

TEST (EngineFrame, StructuralChangeWarmsUpThenCrossfadesAndFlipsTheSlot)
{
    EngineRig rig;
    rig.run (noise (512, 1));
    ASSERT_EQ (rig.engine.getTransitionState(), TransitionState::Idle);
    EXPECT_EQ (rig.engine.warmUpLength(), 7200u);
    EXPECT_EQ (rig.engine.crossfadeLength(), 480u);

    rig.settings.mode = static_cast<int32_t> (EngineMode::C);
    // At 48 kHz a structural change warms the new slot up for 7200 samples and then crossfades
    // over 480. After 7199 samples the engine is still warming up, and the 7200th starts the
    // crossfade.
    rig.run (noise (7199, 2));
    EXPECT_EQ (rig.engine.getTransitionState(), TransitionState::WarmUp);
    rig.run (noise (1, 3));
    EXPECT_EQ (rig.engine.getTransitionState(), TransitionState::Crossfade);

    // A change during the crossfade waits for it to finish.
    rig.settings.mode = static_cast<int32_t> (EngineMode::B);
    // After 479 crossfade samples slot 0 is still active while the mode B request waits. The 480th
    // ends the fade, flips to slot 1 and makes mode C the active settings.
    rig.run (noise (479, 4));
    EXPECT_EQ (rig.engine.getTransitionState(), TransitionState::Crossfade);
    EXPECT_EQ (rig.engine.getActiveSlot(), 0u);
    rig.run (noise (1, 5));
    EXPECT_EQ (rig.engine.getTransitionState(), TransitionState::Idle);
    EXPECT_EQ (rig.engine.getActiveSlot(), 1u);
    EXPECT_EQ (rig.engine.getActiveSettings().mode, static_cast<int32_t> (EngineMode::C));

    // The held-back request starts its warm-up with the very next block.
    rig.run (noise (1, 6));
    EXPECT_EQ (rig.engine.getTransitionState(), TransitionState::WarmUp) << "the held-back change starts now";
}

TEST (EngineFrame, DriveRetunesInPlaceAndTinyOrIgnoredChangesStartNothing)
{
    EngineRig rig;
    rig.run (noise (64, 1));

    struct Case { const char* what; void (*change) (EngineSettings&); TransitionState expected; };
    const Case cases[] = {
        { "drive by 1e-10", [] (EngineSettings& s) { s.drive += 1e-10; }, TransitionState::Idle },
        { "cSens in mode A", [] (EngineSettings& s) { s.cSens = 2; }, TransitionState::Idle },
        { "mix, output, follow, bypass", [] (EngineSettings& s) { s.mix = 0.2; s.outputDb = 3.0; s.follow = 0.5; s.bypass = true; }, TransitionState::Idle },
        { "drive by 1", [] (EngineSettings& s) { s.drive += 1.0; }, TransitionState::Retune },
    };
    // The changes build on each other, and each is followed by a one-sample block. A drive step of
    // 1e-10 is too small to act on, cSens means nothing in mode A, and mix, output, follow and
    // bypass ramp or fade instead. A drive step of 1 retunes.
    for (const auto& c : cases)
    {
        c.change (rig.settings);
        rig.run (noise (1, 2));
        EXPECT_EQ (rig.engine.getTransitionState(), c.expected) << c.what;
    }
    // A retune lasts 480 samples counting the block that started it (1 + 479), and it ends on the
    // same slot.
    rig.run (noise (479, 3));
    EXPECT_EQ (rig.engine.getTransitionState(), TransitionState::Idle);
    EXPECT_EQ (rig.engine.getActiveSlot(), 0u) << "a retune keeps the slot";
}

// A sensitivity change moves mode B's input gain by 12 or 24 dB while its bias states, charged at
// the old level, carry on: retuned in place that steps three times harder than either setting, so
// it warms up a fresh slot and crossfades like a mode change.
TEST (EngineFrame, ModeBSensitivityCrossfadesButAnATypeChangeOutsideModeADoesNothing)
{
    // The engine is in mode B from the first sample. An aType change then starts nothing, while a
    // cSens change starts a warm-up like a mode change.
    EngineRig rig;
    rig.settings.mode = static_cast<int32_t> (EngineMode::B);
    rig.engine.setSettings (rig.settings);
    rig.engine.prepare ({ 48000.0, 512, 2, 4 });
    rig.run (noise (64, 1));

    rig.settings.aType = 1;
    rig.run (noise (8, 2));
    EXPECT_EQ (rig.engine.getTransitionState(), TransitionState::Idle);
    rig.settings.cSens = 0;
    rig.run (noise (8, 3));
    EXPECT_EQ (rig.engine.getTransitionState(), TransitionState::WarmUp);

    // In modes A and C the sensitivity means nothing and changes nothing.
    EngineRig other;
    other.run (noise (64, 4));
    other.settings.cSens = 2;
    other.run (noise (8, 5));
    EXPECT_EQ (other.engine.getTransitionState(), TransitionState::Idle);
}

struct Shape { double sampleRate; int32_t maxBlockSize; };
inline void PrintTo (const Shape& c, std::ostream* os) { *os << c.sampleRate << " Hz, blocks of " << c.maxBlockSize; }
class EngineRobustnessTest : public ::testing::TestWithParam<Shape> {};

// NaN, infinity, huge and denormal samples, with mode and drive changing between host blocks of
// every size: the output stays finite and nothing allocates.
TEST_P (EngineRobustnessTest, BadInputGivesFiniteOutputForAnyBlockShapeWithoutAllocating)
{
    // Every 97th sample cycles by i % 4 through NaN, +infinity, -1e9 and 1e9. Every 1000th sample
    // from 5 is 1e-40, a denormal float.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto input = noise (16384, 9);
    for (size_t i = 0; i < input.size(); i += 97)
        input[i] = (i % 4 == 0) ? nan : (i % 4 == 1 ? inf : (i % 4 == 2 ? -1e9f : 1e9f));
    for (size_t i = 5; i < input.size(); i += 1000)
        input[i] = 1e-40f;

    EngineRig rig (GetParam().sampleRate, GetParam().maxBlockSize);
    std::vector<float> left (input), right (input);

    // Counting starts here, so processing and the reset below must both run without the heap.
    karvelon::test::ScopedAllocationCount counter;
    size_t offset = 0;
    // The blocks add up to exactly 16384 samples (the last is 6672), and several are beyond the
    // prepared maximum. Each block brings new settings: mode 1, 1, 2, 1, 2, 0; aType 1, 1, 0, 0,
    // 0, 0; drive 1, 7, 12, 0, 92, 72.
    for (uint32_t size : { 1u, 7u, 512u, 1000u, 8192u, 16384u - 9712u })
    {
        float* block[2] = { left.data() + offset, right.data() + offset };
        rig.settings.mode = static_cast<int32_t> (size % 3);
        rig.settings.aType = static_cast<int32_t> (size % 2);
        rig.settings.drive = size % 100;
        rig.settings.follow = 1.0;
        rig.engine.setSettings (rig.settings);
        rig.engine.process (block, 2, size);
        offset += size;
    }
    rig.engine.reset();
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.releases(), 0u);

    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlockSizes, EngineRobustnessTest,
                          ::testing::Values (Shape { 22050, 1 }, Shape { 44100, 8192 }, Shape { 48000, 512 },
                                             Shape { 96000, 64 }, Shape { 192000, 2048 }, Shape { 384000, 333 }));

TEST (EngineFrame, ExtraChannelsPassThroughUntouched)
{
    SaturationEngine engine;
    // Prepared for one channel but handed two, so the second must come back exactly as it went in.
    engine.prepare ({ 48000.0, 64, 1, 4 });
    std::vector<float> left (64, 0.25f), right (64, 0.25f);
    float* channels[2] = { left.data(), right.data() };
    engine.process (channels, 2, 64);
    for (float s : right)
        ASSERT_EQ (s, 0.25f);
}

} // namespace karvelon
