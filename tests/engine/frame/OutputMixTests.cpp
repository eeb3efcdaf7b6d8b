#include "engine/frame/OutputMix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace karvelon
{
namespace
{
// The output stage one sample at a time, each sample tested as it comes: what mixOutput must
// give bit for bit, however it gets there.
bool mixOneAtATime (const OutputMixInputs& in, const CrossfadePosition* crossfade, float* out, int32_t n)
{
    bool broken = false;
    for (int32_t i = 0; i < n; ++i)
    {
        double wet = in.activeWet[i];
        double dry = in.activeDry[i];
        if (crossfade != nullptr)
        {
            const double t = std::min (static_cast<double> (crossfade->position + 1 + static_cast<uint32_t> (i)) / crossfade->length, 1.0);
            wet += (static_cast<double> (in.otherWet[i]) - wet) * t;
            dry += (static_cast<double> (in.otherDry[i]) - dry) * t;
        }
        wet /= std::max (static_cast<double> (in.delayedGain[i]), 1e-12);
        double y = wet * in.mix[i] + dry * (1.0 - in.mix[i]);
        y *= in.gain[i];
        y += (static_cast<double> (in.delayedDry[i]) - y) * in.fade[i];
        if (! std::isfinite (y))
        {
            y = 0.0;
            broken = true;
        }
        // Finite, but beyond a float's range: written as 0, without counting as broken.
        out[i] = std::isfinite (static_cast<float> (y)) ? static_cast<float> (y) : 0.0f;
    }
    return broken;
}

struct Signals
{
    std::vector<float> activeWet, activeDry, otherWet, otherDry, delayedDry, delayedGain;
    std::vector<double> mix, gain, fade;

    OutputMixInputs inputs() const
    {
        return { activeWet.data(), activeDry.data(), otherWet.data(), otherDry.data(), delayedDry.data(),
                 delayedGain.data(), mix.data(), gain.data(), fade.data() };
    }
};

// Loud noise on every signal, ramps moving on mix, gain and fade; the follow gain at unity or moving.
Signals makeSignals (int32_t n, bool unityFollowGain, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-1.5f, 1.5f);
    std::uniform_real_distribution<float> followGain (0.06f, 16.0f);
    Signals s;
    for (auto* v : { &s.activeWet, &s.activeDry, &s.otherWet, &s.otherDry, &s.delayedDry })
        for (int32_t i = 0; i < n; ++i)
            v->push_back (noise (rng));
    for (int32_t i = 0; i < n; ++i)
    {
        s.delayedGain.push_back (unityFollowGain ? 1.0f : followGain (rng));
        s.mix.push_back (0.3 + 0.5 * i / n);
        s.gain.push_back (1.9 - 1.2 * i / n);
        s.fade.push_back (i < n / 2 ? 0.0 : 0.004 * (i - n / 2));
    }
    return s;
}

struct MixCase
{
    const char* name;
    bool unityFollowGain;
    bool crossfading;
    bool (*spoil) (Signals&); // puts in what must come out as 0 or as an infinity; returns whether the block breaks
};

void PrintTo (const MixCase& c, std::ostream* os) { *os << c.name; }

class OutputMixCases : public testing::TestWithParam<MixCase>
{
};

// Block lengths around the processor's vector widths and a host's usual sizes; every sample the
// same bit for bit as the one-at-a-time stage, and the same answer on whether the block broke.
TEST_P (OutputMixCases, GivesWhatTheStageOneSampleAtATimeGives)
{
    const MixCase c = GetParam();
    for (const int32_t n : { 1, 2, 3, 7, 64, 513 })
    {
        Signals signals = makeSignals (n, c.unityFollowGain, static_cast<uint32_t> (n));
        const bool breaks = c.spoil != nullptr && c.spoil (signals);
        const CrossfadePosition crossfade { 100, 480 };
        const CrossfadePosition* position = c.crossfading ? &crossfade : nullptr;

        std::vector<float> expected (static_cast<size_t> (n)), actual (static_cast<size_t> (n));
        const bool expectedBroken = mixOneAtATime (signals.inputs(), position, expected.data(), n);
        const bool actualBroken = mixOutput (signals.inputs(), position, actual.data(), n);

        ASSERT_EQ (expectedBroken, breaks) << "the case itself, n " << n;
        EXPECT_EQ (actualBroken, expectedBroken) << "n " << n;
        EXPECT_TRUE (std::all_of (actual.begin(), actual.end(), [] (float x) { return std::isfinite (x); }))
            << "a sample written infinite or not a number, n " << n;
        for (int32_t i = 0; i < n; ++i)
            ASSERT_EQ (0, std::memcmp (&actual[static_cast<size_t> (i)], &expected[static_cast<size_t> (i)], sizeof (float)))
                << "n " << n << ", sample " << i << ": " << actual[static_cast<size_t> (i)] << " against "
                << expected[static_cast<size_t> (i)];
    }
}

bool wetNotANumber (Signals& s)
{
    s.activeWet.back() = std::numeric_limits<float>::quiet_NaN();
    return true;
}

bool infiniteOutputGain (Signals& s)
{
    s.gain.front() = std::numeric_limits<double>::infinity();
    return true;
}

// Finite in double, too large for a float: it comes out as 0 and does not count as broken.
bool beyondFloatRange (Signals& s)
{
    s.gain.front() = 1e300;
    s.fade.front() = 0.0;
    return false;
}

// One follow gain off unity in a block of unity gains must still be divided by.
bool oneFollowGainOffUnity (Signals& s)
{
    s.delayedGain.back() = 2.0f;
    return false;
}

INSTANTIATE_TEST_SUITE_P (
    Blocks, OutputMixCases,
    testing::Values (MixCase { "follow gain at unity", true, false, nullptr },
                     MixCase { "follow gain moving", false, false, nullptr },
                     MixCase { "crossfading, follow gain at unity", true, true, nullptr },
                     MixCase { "crossfading, follow gain moving", false, true, nullptr },
                     MixCase { "one follow gain off unity", true, false, oneFollowGainOffUnity },
                     MixCase { "a wet sample not a number", true, false, wetNotANumber },
                     MixCase { "crossfading, a wet sample not a number", false, true, wetNotANumber },
                     MixCase { "an infinite output gain", false, false, infiniteOutputGain },
                     MixCase { "a sample beyond a float's range", true, false, beyondFloatRange }),
    [] (const testing::TestParamInfo<MixCase>& param)
    {
        std::string name = param.param.name;
        std::replace_if (name.begin(), name.end(), [] (char ch) { return ! std::isalnum (static_cast<unsigned char> (ch)); }, '_');
        return name;
    });

} // namespace
} // namespace karvelon
