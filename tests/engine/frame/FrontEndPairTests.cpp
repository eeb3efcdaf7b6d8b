#include "engine/frame/ChannelFrontEnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace karvelon
{
namespace
{
constexpr int32_t block = 480;
constexpr int32_t latency = 97;

// What a pair of front ends wrote for one block, both channels.
struct Written
{
    std::vector<float> sanitized[2], driven[2], dry[2], gain[2];
    double envelope[2], followGain[2];

    bool operator== (const Written& other) const
    {
        for (int ch = 0; ch < 2; ++ch)
            if (sanitized[ch] != other.sanitized[ch] || driven[ch] != other.driven[ch] || dry[ch] != other.dry[ch]
                || gain[ch] != other.gain[ch] || envelope[ch] != other.envelope[ch] || followGain[ch] != other.followGain[ch])
                return false;
        return true;
    }
};

struct PairRig
{
    ChannelFrontEnd ends[2];
    SimdPath path;

    explicit PairRig (SimdPath p) : path (p)
    {
        for (auto& end : ends)
        {
            end.prepare (44100.0, block);
            end.reset (false, 0.0);
        }
    }

    Written run (const std::vector<float>& left, const std::vector<float>& right, const std::vector<double>& follow)
    {
        conditionChannelPairOn (path, ends[0], ends[1], left.data(), right.data(), block, follow.data(), latency);
        Written w;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto copy = [] (const juce::AudioBuffer<float>& b) { return std::vector<float> (b.getReadPointer (0), b.getReadPointer (0) + block); };
            w.sanitized[ch] = copy (ends[ch].sanitizedIn);
            w.driven[ch] = copy (ends[ch].drivenIn);
            w.dry[ch] = copy (ends[ch].delayedDry);
            w.gain[ch] = copy (ends[ch].delayedGain);
            w.envelope[ch] = ends[ch].envelope;
            w.followGain[ch] = ends[ch].followGain;
        }
        return w;
    }
};

// A channel's input for block b: bursts and quiet stretches (the follower's attack and release),
// with a non-finite or huge sample now and then, different on each side.
std::vector<float> inputFor (int b, unsigned seed)
{
    std::mt19937 random (seed + static_cast<unsigned> (b));
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x (block);
    const float level = (b % 3 == 0) ? 0.9f : (b % 3 == 1 ? 0.02f : 0.0f);
    for (auto& s : x)
        s = dist (random) * level;
    if (b % 4 == 1)
    {
        x[7] = std::numeric_limits<float>::quiet_NaN();
        x[8] = -std::numeric_limits<float>::infinity();
        x[9] = 3e7f;
    }
    return x;
}

// Follow held at 0, at full, and ramping in between, where each lane takes a power of its own.
std::vector<double> followFor (int b)
{
    std::vector<double> f (block);
    for (int32_t i = 0; i < block; ++i)
        f[static_cast<size_t> (i)] = b % 4 == 0 ? 0.0 : b % 4 == 1 ? 1.0 : (b % 4 == 2 ? (i + 1.0) / block : 1.0 - 0.5 * i / block);
    return f;
}
} // namespace

TEST (FrontEndPair, EveryPathButTheScalarOneRunsBothChannelsTogether)
{
    EXPECT_EQ (frontEndChannelsTogetherOn (SimdPath::scalar), 1);
    EXPECT_EQ (frontEndChannelsTogetherOn (SimdPath::sse2), 2);
    EXPECT_EQ (frontEndChannelsTogetherOn (bestSimdPath()), 2);
}

// Side by side, the followers give what each gives on its own, to the bit, whatever the follow,
// the level or the input's faults.
TEST (FrontEndPair, LanesGiveTheBitsOfEachChannelOnItsOwn)
{
    PairRig scalar (SimdPath::scalar), lanes (SimdPath::sse2);
    for (int b = 0; b < 24; ++b)
    {
        const auto left = inputFor (b, 1), right = inputFor (b + 1, 500);
        const auto follow = followFor (b);
        ASSERT_TRUE (scalar.run (left, right, follow) == lanes.run (left, right, follow)) << "block " << b;
    }
    EXPECT_NE (lanes.ends[0].envelope, lanes.ends[1].envelope) << "the channels were fed differently";
}

// The pair on its scalar path is two single front ends.
TEST (FrontEndPair, TheScalarPathIsEachChannelAlone)
{
    PairRig pair (SimdPath::scalar);
    ChannelFrontEnd alone[2];
    for (auto& end : alone)
    {
        end.prepare (44100.0, block);
        end.reset (false, 0.0);
    }
    for (int b = 0; b < 8; ++b)
    {
        const auto left = inputFor (b, 3), right = inputFor (b, 9);
        const auto follow = followFor (b);
        pair.run (left, right, follow);
        alone[0].condition (left.data(), block, follow.data(), latency);
        alone[1].condition (right.data(), block, follow.data(), latency);
        for (int ch = 0; ch < 2; ++ch)
        {
            ASSERT_EQ (pair.ends[ch].envelope, alone[ch].envelope);
            ASSERT_EQ (pair.ends[ch].followGain, alone[ch].followGain);
            ASSERT_EQ (pair.ends[ch].dryDelay.values, alone[ch].dryDelay.values);
            ASSERT_EQ (pair.ends[ch].gainDelay.values, alone[ch].gainDelay.values);
        }
    }
}

} // namespace karvelon
