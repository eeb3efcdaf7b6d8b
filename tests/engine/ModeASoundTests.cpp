/*
 * Tests mode A's sound through EngineRunner. Covered are the gain at drive 0 for the odd (aType 0)
 * and even (aType 1) variants, even and odd harmonics at high drive, exact silence, and crest
 * factor falling as drive rises. The last test runs the slot by hand with no runner. Per block it
 * calls ChannelFrontEnd::condition and then processModeA, poisons a filter state with NaN, and
 * checks that the block is muted and the next block is clean.
 */
#include "tests/engine/support/EngineRunner.h"

#include "engine/core/modes/ModeA.h"

#include <gtest/gtest.h>

namespace karvelon::test
{
TEST (ModeASound, OddAtDriveZeroIsHalfADecibelUpOnSmallSignals)
{
    EngineRunner runner (modeASettings (0, 0.0));
    const auto input = sine (48000, 1000.0, 0.01);
    const auto output = runner.run (input);
    // The RMS is taken over the second half only, so start-up and latency do not affect the
    // small-signal gain.
    const double gainDb = decibels (rms (output, 24000, 48000) / rms (input, 24000, 48000));
    EXPECT_NEAR (gainDb, 0.5, 0.05) << "measured " << gainDb << " dB";
}

TEST (ModeASound, EvenAtDriveZeroIsThePhaseFilteredInputTimesItsBlendGain)
{
    EngineRunner runner (modeASettings (1, 0.0));
    const auto input = sine (48000, 1000.0, 0.2);
    const auto output = runner.run (input);
    const double gainDb = decibels (rms (output, 24000, 48000) / rms (input, 24000, 48000));
    // The expected gain is the blend gain written as a linear factor and converted to dB. It must
    // match within 0.02 dB.
    EXPECT_NEAR (gainDb, decibels (1.0592537409870595), 0.02) << "measured " << gainDb << " dB";

    // Aligned with the input: at 1 kHz the phase filter leads by only about a degree, so the output
    // is the input on the reported delay, scaled, to within that.
    const int latency = runner.engine.getTotalLatency();
    double worst = 0.0;
    // The output is compared with the input shifted by the engine's reported total latency, which
    // also checks that this latency is accurate.
    for (size_t i = 24000; i < 48000; ++i)
        worst = std::max (worst, std::abs (output[i] - 1.0592537409870595 * input[i - static_cast<size_t> (latency)]));
    EXPECT_LT (worst, 0.005) << "largest difference " << worst;
}

TEST (ModeASound, EvenAtHighDriveAddsTheSecondHarmonicWithoutDc)
{
    EngineRunner runner (modeASettings (1, 90.0));
    const auto input = sine (96000, 200.0, 0.5);
    const auto output = runner.run (input);
    // Amplitudes at 200 Hz and its second harmonic, measured over the second second. The harmonic
    // must reach 3% of the fundamental, and the mean must stay under 1e-3.
    const double fundamental = toneAmplitude (output, 48000, 96000, 200.0);
    const double second = toneAmplitude (output, 48000, 96000, 400.0);
    const double dc = mean (output, 48000, 96000);
    EXPECT_GT (second, 0.03 * fundamental) << "second " << second << " fundamental " << fundamental;
    EXPECT_LT (std::abs (dc), 1e-3) << "dc " << dc;

    // The odd variant at the same drive is the control. Its 400 Hz component must stay below 0.1%
    // of the fundamental.
    EngineRunner odd (modeASettings (0, 90.0));
    const auto oddOutput = odd.run (input);
    EXPECT_LT (toneAmplitude (oddOutput, 48000, 96000, 400.0), 1e-3 * toneAmplitude (oddOutput, 48000, 96000, 200.0))
        << "odd shaping makes no even harmonics";
}

TEST (ModeASound, SilenceInGivesExactZerosOut)
{
    for (int32_t aType : { 0, 1 })
        for (double drive : { 0.0, 50.0, 100.0 })
        {
            EngineRunner runner (modeASettings (aType, drive));
            const auto output = runner.run (std::vector<float> (4096, 0.0f));
            for (float s : output)
                ASSERT_EQ (s, 0.0f) << "aType " << aType << " drive " << drive;
        }
}

TEST (ModeASound, HigherDriveSaturatesMore)
{
    // Crest factor of a loud sine falls as drive rises.
    const auto input = sine (48000, 100.0, 0.8);
    // Starts high so the first drive always passes. Each later crest may exceed the one before by
    // at most 1e-3.
    double previousCrest = 1e9;
    for (double drive : { 0.0, 40.0, 80.0, 100.0 })
    {
        EngineRunner runner (modeASettings (0, drive));
        const auto output = runner.run (input);
        double peak = 0.0;
        for (size_t i = 24000; i < 48000; ++i)
            peak = std::max (peak, std::abs (static_cast<double> (output[i])));
        const double crest = peak / rms (output, 24000, 48000);
        EXPECT_LT (crest, previousCrest + 1e-3) << "drive " << drive;
        previousCrest = crest;
    }
    // A clean sine's crest factor is sqrt(2), about 1.414. At drive 100 the crest must fall below
    // about 1.343.
    EXPECT_LT (previousCrest, std::sqrt (2.0) * 0.95);
}

TEST (ModeASlot, ABlownUpFilterSilencesOneBlockAndTheNextStartsClean)
{
    SlotContext context;
    // These match the 48 kHz row of the latency table: 61 oversampler samples and 78 in total.
    context.latency.oversamplerLatency = 61;
    context.latency.totalLatency = 78;
    SlotChannel channel;
    // All four buffers are one channel by 64 samples, the block length passed to every call.
    for (auto* buffer : { &channel.workA, &channel.workB, &channel.wetOut, &channel.dryOut })
        buffer->setSize (1, 64);
    channel.oversampler = std::make_unique<Oversampler4x>();
    channel.oversampler->init (64);

    ChannelFrontEnd frontEnd;
    frontEnd.prepare (48000.0, 64);
    frontEnd.reset (false, 0.0);
    std::vector<float> input (64, 0.25f);
    std::vector<double> follow (64, 0.0);

    ModeAConfig config;
    buildModeAConfig (config, modeASettings (0, 30.0));
    configureModeA (context, channel, config, true);
    // The delays are cleared once after configuring, so the first block starts from empty history.
    channel.clearDelays();

    // Each block is first conditioned by the front end with follow held at 0, and then
    // processModeA reads it. This order repeats for every block.
    frontEnd.condition (input.data(), 64, follow.data(), 78);
    // This normal block charges the filter states with non-zero values before one of them is
    // poisoned.
    processModeA (context, channel, frontEnd, config, nullptr, 64, 0, 1);

    // A NaN in one filter state stands for a filter that has blown up.
    channel.modeAFilter.lower[0].s1 = std::numeric_limits<double>::quiet_NaN();
    frontEnd.condition (input.data(), 64, follow.data(), 78);
    processModeA (context, channel, frontEnd, config, nullptr, 64, 0, 1);
    EXPECT_EQ (channel.wetOut.getMagnitude (0, 0, 64), 0.0f) << "the failing block is muted";
    // Besides muting the block, the failure resets every filter state to a finite value.
    EXPECT_TRUE (statesFinite (channel.modeAFilter));

    // Everything was cleared, so with silence in the next block comes out silent too.
    std::vector<float> silence (64, 0.0f);
    frontEnd.condition (silence.data(), 64, follow.data(), 78);
    processModeA (context, channel, frontEnd, config, nullptr, 64, 0, 1);
    EXPECT_EQ (channel.wetOut.getMagnitude (0, 0, 64), 0.0f);
}

} // namespace karvelon::test
