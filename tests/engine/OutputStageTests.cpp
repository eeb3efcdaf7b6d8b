#include "tests/engine/support/EngineRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace karvelon::test
{
namespace
{
double gainOf (double db) { return std::pow (10.0, db / 20.0); }
} // namespace

// The output gain moves linearly (in linear gain) over 15 ms; a new target restarts a full ramp
// from the present gain, and the last step lands exactly on the target.
TEST (OutputStage, OutputGainRampsOverFifteenMillisecondsAndRestartsFromWhereItIs)
{
    const auto input = seededNoise (6000, 21);
    EngineRunner reference (modeASettings (0, 70.0));
    const auto unity = reference.run (input, 1000);

    EngineRunner ramping (modeASettings (0, 70.0));
    std::vector<float> out;
    const size_t edges[] = { 0, 2000, 2360, 6000 };
    const double gainsDb[] = { 0.0, -12.0, 6.0 };
    for (int part = 0; part < 3; ++part)
    {
        ramping.settings.outputDb = gainsDb[part];
        std::vector<float> chunk (input.begin() + static_cast<long> (edges[part]), input.begin() + static_cast<long> (edges[part + 1]));
        const auto rendered = ramping.run (chunk, 4000);
        out.insert (out.end(), rendered.begin(), rendered.end());
    }

    // Reads the gain wherever the reference is loud enough to divide by, and counts the readings.
    auto checkRamp = [&] (size_t from, size_t to, double startGain, double endGain, const char* what) {
        size_t checked = 0;
        for (size_t i = from; i < to; ++i)
        {
            if (std::abs (unity[i]) < 0.05f)
                continue;
            const double expected = startGain + (endGain - startGain) * static_cast<double> (i - from + 1) / 720.0;
            EXPECT_NEAR (out[i] / static_cast<double> (unity[i]), expected, 1e-5) << what << ", sample " << i;
            ++checked;
        }
        EXPECT_GT (checked, (to - from) * 3 / 4) << what << ": too few samples could be read";
    };
    const double halfWay = 1.0 + (gainOf (-12.0) - 1.0) * 360.0 / 720.0;
    checkRamp (2000, 2360, 1.0, gainOf (-12.0), "down to -12 dB");
    checkRamp (2360, 2360 + 720, halfWay, gainOf (6.0), "up to +6 dB from half-way");
    for (size_t i = 2360 + 720; i < 6000; ++i)
        ASSERT_NEAR (out[i], unity[i] * gainOf (6.0), 1e-5) << "settled at +6 dB, sample " << i;
}

struct FadeCase
{
    double sampleRate;
    int samples; // whole samples from one end of the fade to the other
};

void PrintTo (const FadeCase& c, std::ostream* os) { *os << c.sampleRate << " Hz"; }

class BypassFadeTest : public ::testing::TestWithParam<FadeCase> {};

// With mix 0 and the output at -20 dB the processed signal is a tenth of the aligned dry one, so
// a steady input shows the bypass fade value directly: it moves by 1/(0.005 x rate) per sample and
// stops at the end, 240 samples at 48 kHz.
TEST_P (BypassFadeTest, FadeTakesFiveMillisecondsEachWay)
{
    const double rate = GetParam().sampleRate;
    EngineSettings settings = modeASettings (0, 50.0);
    settings.mix = 0.0;
    settings.outputDb = -20.0;
    EngineRunner runner (settings, rate, 512);
    const std::vector<float> steady (4000, 0.5f);
    runner.run (steady);

    const double processed = 0.5 * gainOf (-20.0), bypassed = 0.5;
    auto fadeValues = [&] (bool bypass) {
        runner.settings.bypass = bypass;
        const auto out = runner.run (steady, 700);
        std::vector<double> fade;
        for (float y : out)
            fade.push_back ((y - processed) / (bypassed - processed));
        return fade;
    };

    const double step = 1.0 / (0.005 * rate);
    const auto on = fadeValues (true);
    const auto off = fadeValues (false);
    const auto n = static_cast<size_t> (GetParam().samples);
    for (size_t k = 0; k < on.size(); ++k)
    {
        ASSERT_NEAR (on[k], std::min (1.0, static_cast<double> (k + 1) * step), 2e-6) << "on, sample " << k;
        ASSERT_NEAR (off[k], std::max (0.0, 1.0 - static_cast<double> (k + 1) * step), 2e-6) << "off, sample " << k;
    }
    EXPECT_LT (on[n - 2], 1.0 - 1e-4);
    EXPECT_NEAR (on[n - 1], 1.0, 2e-6) << "fully bypassed at sample " << n;
    EXPECT_GT (off[n - 2], 1e-4);
    EXPECT_NEAR (off[n - 1], 0.0, 2e-6) << "fully processed again at sample " << n;
}

INSTANTIATE_TEST_SUITE_P (Rates, BypassFadeTest,
                          ::testing::Values (FadeCase { 48000.0, 240 }, FadeCase { 44100.0, 221 }, FadeCase { 22050.0, 111 },
                                             FadeCase { 96000.0, 480 }, FadeCase { 384000.0, 1920 }));

// An output sample that is not a number is replaced by 0 and puts the channel's follower back to
// rest (envelope, gain and gain history), while its dry history is kept.
TEST (OutputStage, ANonFiniteOutputSampleRestsTheFollowerAndKeepsTheDryHistory)
{
    EngineSettings settings = modeASettings (0, 50.0);
    settings.follow = 1.0;
    EngineRunner failing (settings), healthy (settings);
    const auto loud = seededNoise (4800, 31, 0.5f);
    failing.run (loud);
    healthy.run (loud);
    ASSERT_GT (failing.engine.getFrontEnd (0).envelope, 0.1) << "the follower has moved away from rest";

    // No setting can make the output overflow (see the output bound test), so a state broken by a
    // fault the engine cannot see stands in: a gain history that is not a number.
    auto& broken = const_cast<ChannelFrontEnd&> (failing.engine.getFrontEnd (0));
    broken.gainDelay.fill (std::numeric_limits<double>::quiet_NaN());
    const auto block = seededNoise (64, 32, 0.5f);
    const auto out = failing.run (block);
    healthy.run (block);

    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0f) << i;

    const auto& rested = failing.engine.getFrontEnd (0);
    const auto& running = healthy.engine.getFrontEnd (0);
    EXPECT_EQ (rested.envelope, 0.001);
    EXPECT_EQ (rested.followGain, 1.0);
    EXPECT_EQ (rested.gainDelay.writePos, 0u);
    EXPECT_TRUE (std::all_of (rested.gainDelay.values.begin(), rested.gainDelay.values.end(), [] (double g) { return g == 1.0; }));
    EXPECT_EQ (rested.dryDelay.writePos, running.dryDelay.writePos);
    EXPECT_EQ (rested.dryDelay.values, running.dryDelay.values) << "the dry history is not touched";
    EXPECT_GT (running.envelope, 0.1);
}

// Output gain and mix changed while the output is wholly dry (a preset loaded in bypass) take
// effect at once, so switching bypass off plays only the 5 ms fade into the new setting: the
// result equals an engine that held the new setting all along, and nothing louder than either end
// is heard. A ramp left to run would play the old +9 dB for up to 15 ms after the fade is over.
TEST (OutputStage, ChangesMadeWhileBypassedTakeEffectAtOnce)
{
    struct Case { const char* what; double outputDb, mix; bool switchOffTogether; };
    const Case cases[] = {
        { "output +9 to -21 dB, bypass off in the same block", -21.0, 1.0, true },
        { "mix 100 to 0 %, bypass off in the same block", 9.0, 0.0, true },
        { "both, bypass off 100 samples later", -21.0, 0.3, false },
    };
    const auto input = musicLike (9600);
    for (const auto& c : cases)
    {
        EngineSettings before = modeASettings (0, 80.0);
        before.outputDb = 9.0;
        before.bypass = true;
        EngineSettings after = before;
        after.outputDb = c.outputDb;
        after.mix = c.mix;

        EngineRunner changing (before), holding (after);
        const std::vector<float> lead (input.begin(), input.begin() + 4800);
        changing.run (lead, 64);
        holding.run (lead, 64);

        changing.settings = after;
        const std::vector<float> between (input.begin() + 4800, input.begin() + (c.switchOffTogether ? 4800 : 4900));
        changing.run (between, 64);
        holding.run (between, 64);

        changing.settings.bypass = holding.settings.bypass = false;
        const std::vector<float> rest (input.begin() + (c.switchOffTogether ? 4800 : 4900), input.end());
        const auto heard = changing.run (rest, 64);
        const auto expected = holding.run (rest, 64);
        double worst = 0.0;
        for (size_t i = 0; i < heard.size(); ++i)
            worst = std::max (worst, std::abs (static_cast<double> (heard[i]) - expected[i]));
        EXPECT_LT (worst, 1e-6) << c.what;
    }
}

// Follow acts before the signal core, and mode B's bias remembers the level it was driven at for
// tenths of a second. Leaving bypass together with a follow change must therefore sound like the
// same follow change made while playing, and no louder than that or either setting held; a follow
// gain that jumped while the output was dry would return mode B's hot tail divided by the new,
// smaller gain (1.4 to 2.7 times too loud in these cases).
TEST (OutputStage, LeavingBypassWithAFollowChangeSoundsLikeTheChangeMadeWhilePlaying)
{
    struct Case { const char* what; int32_t mode; double rate, followBefore, followAfter, outputBefore, outputAfter; float level; };
    const Case cases[] = {
        { "mode B, 22.05 kHz, follow 69 to 0 %, output -13 to +11.7 dB", static_cast<int32_t> (EngineMode::B), 22050.0, 0.69, 0.0, -13.0, 11.7, 0.02f },
        { "mode B, 48 kHz, follow 100 to 0 %", static_cast<int32_t> (EngineMode::B), 48000.0, 1.0, 0.0, 0.0, 0.0, 0.02f },
        { "mode B, 48 kHz, follow 0 to 100 %", static_cast<int32_t> (EngineMode::B), 48000.0, 0.0, 1.0, 0.0, 0.0, 0.3f },
        { "mode C, 44.1 kHz, follow 100 to 0 %", static_cast<int32_t> (EngineMode::C), 44100.0, 1.0, 0.0, 0.0, 0.0, 0.02f },
    };
    for (const auto& c : cases)
    {
        const auto length = static_cast<size_t> (c.rate); // one second
        auto input = sine (length, 80.0, c.level, c.rate);
        const auto upper = sine (length, 1230.0, 0.5 * c.level, c.rate);
        for (size_t i = 0; i < length; ++i)
            input[i] += upper[i];

        EngineSettings before;
        before.mode = c.mode;
        before.drive = 60.0;
        before.follow = c.followBefore;
        before.outputDb = c.outputBefore;
        before.bypass = true;
        EngineSettings after = before;
        after.follow = c.followAfter;
        after.outputDb = c.outputAfter;
        after.bypass = false;
        EngineSettings heldBefore = before;
        heldBefore.bypass = false;

        const size_t change = length / 2;
        const std::vector<float> lead (input.begin(), input.begin() + static_cast<long> (change));
        const std::vector<float> rest (input.begin() + static_cast<long> (change), input.end());

        EngineRunner changing (before, c.rate);
        changing.run (lead, 64);
        changing.settings = after;
        const auto heard = changing.run (rest, 64);

        // Either setting held, and the same change made while playing.
        double loudestHeld = 0.0;
        for (const auto& [from, to] : { std::pair { heldBefore, heldBefore }, std::pair { after, after }, std::pair { heldBefore, after } })
        {
            EngineRunner holding (from, c.rate);
            holding.run (lead, 64);
            holding.settings = to;
            const auto out = holding.run (rest, 64);
            for (float s : out)
                loudestHeld = std::max (loudestHeld, static_cast<double> (std::abs (s)));
        }
        double loudestHeard = 0.0;
        for (float s : heard)
            loudestHeard = std::max (loudestHeard, static_cast<double> (std::abs (s)));
        EXPECT_LE (loudestHeard, 1.1 * loudestHeld) << c.what;
    }
}
} // namespace karvelon::test
