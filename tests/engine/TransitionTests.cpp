/*
 * Checks how SaturationEngine moves between settings by comparing a runner that changes settings
 * mid-signal with runners that hold one setting throughout. The old mode is held through warm-up
 * and a linear crossfade follows. Output does not depend on host block size, and switches step no
 * harder than either setting alone. The mix ramp restarts from where it is, and reset applies
 * settings at once.
 */
#include "tests/engine/support/EngineRunner.h"

#include <gtest/gtest.h>

namespace karvelon::test
{
namespace
{
// These are the warm-up and crossfade lengths the frame tests read from the engine at 48 kHz.
constexpr size_t warmUp = 7200, crossfade = 480;
} // namespace

// The crossfade is linear from the old slot to the new one: 1/480 of the new at the first sample,
// all of it at the last. The new slot starts from cleared state at the change, so it equals an
// engine started at that moment with the new settings.
TEST (Transitions, StructuralChangeHoldsTheOldModeThenCrossfadesLinearly)
{
    // 13824 samples: the change, warm-up, crossfade and 2048 samples after.
    const size_t change = 4096, length = change + warmUp + crossfade + 2048;
    const auto input = sine (length, 220.0, 0.6);

    EngineRunner switching (modeASettings (0, 60.0));
    std::vector<float> output;
    {
        std::vector<float> head (input.begin(), input.begin() + change);
        output = switching.run (head);
        switching.settings.aType = 1;
        std::vector<float> tail (input.begin() + change, input.end());
        const auto rest = switching.run (tail);
        output.insert (output.end(), rest.begin(), rest.end());
    }

    EngineRunner oldOnly (modeASettings (0, 60.0));
    const auto oldOutput = oldOnly.run (input);
    EngineRunner newOnly (modeASettings (1, 60.0));
    std::vector<float> tail (input.begin() + change, input.end());
    const auto newTail = newOnly.run (tail);

    // Bit-exact: while the new slot warms up, only the old slot is heard, untouched by it.
    for (size_t i = 0; i < change + warmUp; ++i)
        ASSERT_EQ (output[i], oldOutput[i]) << "only the old mode is heard until the warm-up ends, sample " << i;

    size_t checked = 0;
    bool firstChecked = false, lastChecked = false;
    for (size_t k = 0; k < crossfade; ++k)
    {
        const size_t i = change + warmUp + k;
        // newOnly started at the change, so its sample i - change lines up with sample i here.
        const double before = oldOutput[i], after = newTail[i - change];
        // Where the two outputs nearly agree, dividing by their difference would blow up rounding
        // error, so such samples give no weight.
        if (std::abs (after - before) < 0.01)
            continue; // too close to read a weight from
        const double weight = (output[i] - before) / (after - before);
        // Sample k of the fade weighs the new slot at (k + 1)/480: 1/480, about 0.0021, at k = 0
        // and exactly 1 at k = 479.
        EXPECT_NEAR (weight, static_cast<double> (k + 1) / crossfade, 2e-4) << "crossfade sample " << k;
        ++checked;
        firstChecked = firstChecked || k == 0;
        lastChecked = lastChecked || k == crossfade - 1;
    }
    EXPECT_GT (checked, crossfade / 2);
    EXPECT_TRUE (firstChecked && lastChecked) << "the weights 1/480 and 1 were both read";

    for (size_t i = change + warmUp + crossfade; i < length; ++i)
        ASSERT_NEAR (output[i], newTail[i - change], 1e-6) << "after the crossfade only the new mode, sample " << i;
}

TEST (Transitions, HostBlocksAreCutIntoSubBlocksThatEndOnPhaseBoundaries)
{
    // The same signal and changes in any host block size give the same output.
    const auto input = seededNoise (20000, 3);
    auto render = [&] (size_t blockSize) {
        EngineRunner runner (modeASettings (0, 20.0), 48000.0, 512);
        std::vector<float> out;
        for (size_t start = 0; start < input.size(); start += 2000)
        {
            // There are ten 2000-sample chunks, each bringing new settings. Drive rises by 7 per
            // chunk, aType is 1 on chunks 3 and 7 and 0 otherwise, and mix is 1 on chunks 0, 3, 6
            // and 9 and 0.6 otherwise.
            runner.settings.drive = 20.0 + static_cast<double> (start / 2000) * 7.0;
            runner.settings.aType = (start / 2000) % 4 == 3 ? 1 : 0;
            runner.settings.mix = (start / 2000) % 3 == 0 ? 1.0 : 0.6;
            std::vector<float> chunk (input.begin() + static_cast<long> (start),
                                      input.begin() + static_cast<long> (std::min (start + 2000, input.size())));
            const auto part = runner.run (chunk, blockSize);
            out.insert (out.end(), part.begin(), part.end());
        }
        return out;
    };

    const auto reference = render (2000);
    // Every block size is compared bit for bit with 2000-sample blocks, so the engine's own
    // sub-block cuts and setting changes must fall at the same samples whatever the host block.
    for (size_t blockSize : { 1, 7, 100, 512, 1000 })
    {
        const auto other = render (blockSize);
        for (size_t i = 0; i < reference.size(); ++i)
            ASSERT_EQ (other[i], reference[i]) << "block size " << blockSize << " sample " << i;
    }
}

// A click is a step larger than either setting makes on its own.
TEST (Transitions, NoTransitionStepsLargerThanTheSettingsMakeOnTheirOwn)
{
    struct Case { const char* what; EngineSettings from, to; };
    EngineSettings bypassed = modeASettings (0, 60.0);
    bypassed.bypass = true;
    EngineSettings mixedDown = modeASettings (0, 60.0);
    mixedDown.mix = 0.0;
    mixedDown.outputDb = -12.0;
    const Case cases[] = {
        { "odd to even", modeASettings (0, 60.0), modeASettings (1, 60.0) },
        { "even to odd", modeASettings (1, 90.0), modeASettings (0, 10.0) },
        { "drive 0 to 100", modeASettings (0, 0.0), modeASettings (0, 100.0) },
        { "drive 100 to 20 even", modeASettings (1, 100.0), modeASettings (1, 20.0) },
        { "bypass on", modeASettings (0, 60.0), bypassed },
        { "mix and output", modeASettings (0, 60.0), mixedDown },
    };

    const size_t change = 6000, length = 24000;
    const auto input = sine (length, 150.0, 0.7);
    for (const auto& c : cases)
    {
        EngineRunner fromOnly (c.from), toOnly (c.to), switching (c.from);
        const auto a = fromOnly.run (input);
        const auto b = toOnly.run (input);
        std::vector<float> head (input.begin(), input.begin() + change), tail (input.begin() + change, input.end());
        auto out = switching.run (head);
        switching.settings = c.to;
        const auto rest = switching.run (tail);
        out.insert (out.end(), rest.begin(), rest.end());

        // The allowed step is the larger one that either fixed setting shows from sample 4000 on.
        // The switching output is measured from the change, with 5 % slack.
        const double allowed = std::max (largestStep (a, 4000, length), largestStep (b, 4000, length));
        const double seen = largestStep (out, change, length);
        EXPECT_LE (seen, allowed * 1.05) << c.what << ": step " << seen << " against " << allowed;
    }
}

TEST (Transitions, MixRampsLinearlyOverFifteenMillisecondsAndRestartsFromWhereItIs)
{
    const auto input = seededNoise (6000, 5);
    EngineRunner wetOnly (modeASettings (0, 80.0)), dryOnly (modeASettings (0, 80.0));
    dryOnly.settings.mix = 0.0;
    dryOnly.engine.setSettings (dryOnly.settings);
    // Prepared again so that the dry reference is at mix 0 from the first sample rather than
    // ramping there.
    dryOnly.engine.prepare ({ 48000.0, 512, 2, 4 });
    const auto wet = wetOnly.run (input, 1000);
    const auto dry = dryOnly.run (input, 1000);

    // Mix 1, then 0 from sample 2000, then back to 1 from 2360, half-way down.
    EngineRunner ramping (modeASettings (0, 80.0));
    std::vector<float> out;
    const size_t edges[] = { 0, 2000, 2360, 6000 };
    const double mixes[] = { 1.0, 0.0, 1.0 };
    for (int part = 0; part < 3; ++part)
    {
        ramping.settings.mix = mixes[part];
        std::vector<float> chunk (input.begin() + static_cast<long> (edges[part]), input.begin() + static_cast<long> (edges[part + 1]));
        const auto rendered = ramping.run (chunk, 4000);
        out.insert (out.end(), rendered.begin(), rendered.end());
    }

    // The output is dry + m (wet - dry), so the mix m at each sample is read back by dividing by
    // wet - dry.
    auto mixAt = [&] (size_t i) { return (out[i] - dry[i]) / (static_cast<double> (wet[i]) - dry[i]); };
    auto readable = [&] (size_t i) { return std::abs (static_cast<double> (wet[i]) - dry[i]) > 0.05; };

    // Reads the mix from every sample where wet and dry differ enough to tell them apart, and
    // counts them: a range where almost nothing was readable proves nothing.
    auto checkRamp = [&] (size_t from, size_t to, double startMix, double endMix, const char* what) {
        size_t checked = 0;
        for (size_t i = from; i < to; ++i)
        {
            if (! readable (i))
                continue;
            // Each ramp runs 720 samples (15 ms at 48 kHz) from the present mix. Going down from
            // 1, it reaches 1 - 360/720 = 0.5 at sample 2359. The restart then climbs from 0.5 to
            // 1 over a full 720 samples, giving 0.5 + 0.5/720 at sample 2360.
            const double expected = startMix + (endMix - startMix) * static_cast<double> (i - from + 1) / 720.0;
            EXPECT_NEAR (mixAt (i), expected, 1e-4) << what << ", sample " << i;
            ++checked;
        }
        EXPECT_GT (checked, (to - from) * 3 / 4) << what << ": too few samples could be read";
    };
    checkRamp (2000, 2360, 1.0, 0.0, "down from 1");
    checkRamp (2360, 2360 + 720, 0.5, 1.0, "back up from half-way");
    // From sample 3080 the ramp is over, and the output is the wet signal.
    for (size_t i = 2360 + 720; i < 6000; ++i)
        ASSERT_NEAR (out[i], wet[i], 1e-6) << "settled at mix 1, sample " << i;
}

TEST (Transitions, FirstBlockAfterResetAppliesItsSettingsAtOnce)
{
    const auto input = seededNoise (3000, 8);
    EngineRunner runner (modeASettings (0, 10.0));
    runner.run (input);
    // After reset the new settings must apply from the first sample, with no warm-up, crossfade or
    // ramp. The output equals a fresh engine's bit for bit, and the state ends Idle.
    runner.engine.reset();
    runner.settings = modeASettings (1, 70.0);
    runner.settings.mix = 0.4;
    const auto afterReset = runner.run (input);

    EngineRunner fresh (runner.settings);
    const auto reference = fresh.run (input);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (afterReset[i], reference[i]) << i;
    EXPECT_EQ (runner.engine.getTransitionState(), TransitionState::Idle);
}

} // namespace karvelon::test
