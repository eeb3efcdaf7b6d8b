#include "tests/engine/support/EngineRunner.h"

#include "engine/frame/ChannelFrontEnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace karvelon::test
{
namespace
{
struct Voice
{
    const char* name;
    EngineMode mode;
    int32_t aType;
    double drive;
};

void PrintTo (const Voice& v, std::ostream* os) { *os << v.name; }

EngineSettings settingsFor (const Voice& voice, double follow)
{
    EngineSettings s;
    s.mode = static_cast<int32_t> (voice.mode);
    s.aType = voice.aType;
    s.drive = voice.drive;
    s.follow = follow;
    return s;
}

double largestDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    double largest = 0.0;
    for (size_t i = from; i < to; ++i)
        largest = std::max (largest, std::abs (static_cast<double> (a[i]) - b[i]));
    return largest;
}

// Where the follower's envelope sits when `follow` is applied to a steady input: the follow value
// of a sample is read back from the gain it produced.
double followFromGain (double gain, double envelope) { return std::log (gain) / std::log (std::pow (10.0, -0.6) / envelope); }
} // namespace

class FollowSmallSignalTest : public ::testing::TestWithParam<Voice> {};

// Below -36 dBFS the follow gain sits at its +24 dB limit and the saturator still sees a small
// signal, where every curve is straight: taking the delayed gain back out after the slot must
// give the same output as no follow at all, in level and sample for sample.
TEST_P (FollowSmallSignalTest, FollowAtFullMatchesFollowOffInLevelAndTime)
{
    const double amplitude = std::pow (10.0, -70.0 / 20.0);
    const auto input = sine (24000, 997.0, amplitude);

    EngineRunner off (settingsFor (GetParam(), 0.0)), full (settingsFor (GetParam(), 1.0));
    const auto withoutFollow = off.run (input);
    const auto withFollow = full.run (input);

    const size_t from = 2400, to = input.size();
    EXPECT_NEAR (decibels (rms (withFollow, from, to) / rms (withoutFollow, from, to)), 0.0, 0.01);
    EXPECT_LT (largestDifference (withFollow, withoutFollow, from, to), 1e-2 * amplitude);
}

INSTANTIATE_TEST_SUITE_P (EveryVoice, FollowSmallSignalTest,
                          ::testing::Values (Voice { "A odd", EngineMode::A, 0, 60.0 }, Voice { "A even", EngineMode::A, 1, 60.0 },
                                             Voice { "B", EngineMode::B, 0, 60.0 }, Voice { "C", EngineMode::C, 0, 60.0 }),
                          [] (const auto& voiceCase) { return std::string (voiceCase.param.name).replace (1, 1, ""); });

// The gain the front end derives at follow 1, sample by sample, as documented: a 5 ms attack and
// 50 ms release envelope with a floor of 0.001, and the gain that brings it to -12 dBFS within
// +-24 dB.
std::vector<double> followGains (const std::vector<float>& input, double sampleRate)
{
    const double attack = std::exp (-1.0 / (0.005 * sampleRate)), release = std::exp (-1.0 / (0.05 * sampleRate));
    double envelope = 0.001;
    std::vector<double> gains;
    for (float x : input)
    {
        const double level = std::abs (static_cast<double> (x));
        const double coef = level > envelope ? attack : release;
        envelope = std::max (coef * envelope + (1.0 - coef) * level, 0.001);
        gains.push_back (std::clamp (std::pow (std::pow (10.0, -0.6) / envelope, 1.0), std::pow (10.0, -1.2), std::pow (10.0, 1.2)));
    }
    return gains;
}

// At follow 1 the slot hears the input times the follow gain, and each wet sample is divided by
// the gain of the input sample it came from, the total latency earlier. Feeding the product to an
// instance without follow gives the slot's wet output for the same slot input, so dividing that by
// the delayed gain must reproduce the output with follow, for any signal and any slot.
TEST (Follow, EachWetSampleIsDividedByTheGainItsInputWasDrivenWith)
{
    const size_t length = 36000;
    auto input = sine (length, 440.0, 1.0);
    for (size_t i = 0; i < length; ++i)
    {
        const double t = static_cast<double> (i) / static_cast<double> (length); // swell, hold, fade
        const double levelDb = t < 0.4 ? -50.0 + 45.0 * t / 0.4 : (t < 0.6 ? -5.0 : -5.0 - 45.0 * (t - 0.6) / 0.4);
        input[i] = static_cast<float> (input[i] * std::pow (10.0, levelDb / 20.0));
    }
    const auto gains = followGains (input, 48000.0);
    std::vector<float> driven (length);
    for (size_t i = 0; i < length; ++i)
        driven[i] = static_cast<float> (input[i] * gains[i]);

    for (const Voice& voice : { Voice { "A odd", EngineMode::A, 0, 80.0 }, Voice { "C", EngineMode::C, 0, 80.0 } })
    {
        EngineRunner withFollow (settingsFor (voice, 1.0)), sameSlotInput (settingsFor (voice, 0.0));
        const auto out = withFollow.run (input);
        const auto wet = sameSlotInput.run (driven);
        const auto latency = static_cast<size_t> (withFollow.engine.getTotalLatency());

        double worst = 0.0;
        for (size_t i = 0; i < length; ++i)
        {
            // Before the first input the history holds the follower's gain at rest.
            const double delayedGain = static_cast<float> (i >= latency ? gains[i - latency] : ChannelFrontEnd::restingGain (1.0));
            const double expected = static_cast<double> (wet[i]) / delayedGain;
            worst = std::max (worst, std::abs (out[i] - expected) / std::max (std::abs (expected), 1e-3));
        }
        EXPECT_LT (worst, 1e-6) << voice.name;
    }
}

// The follow value moves over 15 ms like mix and output, and a new target restarts a full ramp
// from wherever it is. Read sample by sample from the gain the front end derives from it.
TEST (Follow, RampsLinearlyOverFifteenMillisecondsAndRestartsFromWhereItIs)
{
    EngineSettings settings = modeASettings (0, 40.0);
    EngineRunner runner (settings, 48000.0, 512);
    const std::vector<float> steady (48000, 0.05f);
    runner.run (steady); // the envelope settles on the input level
    const std::vector<float> oneSample (1, 0.05f);

    auto nextFollow = [&] {
        runner.run (oneSample, 1);
        const auto& frontEnd = runner.engine.getFrontEnd (0);
        return followFromGain (frontEnd.followGain, frontEnd.envelope);
    };

    runner.settings.follow = 1.0;
    for (int k = 0; k < 360; ++k)
        ASSERT_NEAR (nextFollow(), (k + 1) / 720.0, 1e-9) << "rising, sample " << k;

    runner.settings.follow = 0.2;
    for (int k = 0; k < 720; ++k)
        ASSERT_NEAR (nextFollow(), 0.5 + (0.2 - 0.5) * (k + 1) / 720.0, 1e-9) << "restarted from 0.5, sample " << k;
    for (int k = 0; k < 100; ++k)
        ASSERT_NEAR (nextFollow(), 0.2, 1e-12) << "settled, sample " << k;

    runner.settings.follow = 0.0;
    for (int k = 0; k < 720; ++k)
        nextFollow();
    EXPECT_EQ (runner.engine.getFrontEnd (0).followGain, 1.0) << "follow 0 is exactly unity gain";
}

// Loud input from the very first sample after a reset, at several follow settings: the first
// output is no louder than the steady output that follows. With the gain history restarted at
// unity, the oversampler's pre-ringing of the first samples, driven up to 24 dB, was divided by
// unity instead of their gain and came out several times louder than anything after it.
TEST (Follow, ALoudStartAfterAResetIsNoLouderThanWhatFollows)
{
    for (const double follow : { 0.0, 0.5, 0.9, 1.0 })
    {
        EngineSettings settings = modeASettings (0, 28.5);
        settings.follow = follow;
        settings.outputDb = 9.0;
        EngineRunner runner (settings, 96000.0, 62);
        const auto out = runner.run (seededNoise (9600, 41, 1.29f), 62);
        const auto peak = [&] (size_t from, size_t to) {
            return static_cast<double> (*std::max_element (out.begin() + static_cast<long> (from), out.begin() + static_cast<long> (to),
                                                           [] (float a, float b) { return std::abs (a) < std::abs (b); }));
        };
        const double start = std::abs (peak (0, 960)), steady = std::abs (peak (4800, 9600));
        EXPECT_LT (start, 1.25 * steady) << "follow " << follow << ": first 10 ms peak " << start << ", steady " << steady;
    }
}

} // namespace karvelon::test
