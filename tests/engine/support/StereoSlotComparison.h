#pragma once

#include "engine/core/simd/SimdPath.h"
#include "engine/core/slot/SlotChannel.h"
#include "engine/core/slot/SlotContext.h"
#include "engine/frame/ChannelFrontEnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace karvelon::test
{

constexpr int32_t stereoBlock = 512;

// Loud swelling noise with an offset in every other stretch of 16 blocks; each channel its own
// seed.
inline std::vector<float> drivenNoise (unsigned seed, int block, float offset)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> dist (-0.9f, 0.9f);
    std::vector<float> samples (stereoBlock);
    const float swell = 0.2f + 0.8f * static_cast<float> (std::abs (std::sin (block * 0.09)));
    const float shift = (block / 16) % 2 == 1 ? offset : 0.0f;
    for (auto& s : samples)
        s = dist (random) * swell + shift;
    return samples;
}

// The two channels of a slot in one mode, fed directly and processed together on `path` by
// `process` (a mode's processModeXStereoOn). The caller configures the channels.
template <typename Config, auto process>
struct StereoRig
{
    SlotContext context;
    SlotChannel channels[2];
    ChannelFrontEnd frontEnds[2];
    std::vector<float> wet[2], dry[2];
    SimdPath path;

    explicit StereoRig (SimdPath p) : path (p)
    {
        context.channelCount = 2;
        for (int ch = 0; ch < 2; ++ch)
        {
            frontEnds[ch].prepare (48000.0, stereoBlock);
            for (auto* buffer : { &channels[ch].workA, &channels[ch].workB, &channels[ch].wetOut, &channels[ch].dryOut })
                buffer->setSize (1, stereoBlock);
        }
    }

    void run (const std::vector<float>& left, const std::vector<float>& right, const Config& config,
              const Config* previous = nullptr, uint32_t position = 0, uint32_t length = 1)
    {
        const auto n = static_cast<int32_t> (left.size());
        const std::vector<float>* inputs[2] = { &left, &right };
        for (int ch = 0; ch < 2; ++ch)
        {
            std::copy (inputs[ch]->begin(), inputs[ch]->end(), frontEnds[ch].sanitizedIn.getWritePointer (0));
            std::copy (inputs[ch]->begin(), inputs[ch]->end(), frontEnds[ch].drivenIn.getWritePointer (0));
        }
        process (path, context, channels[0], channels[1], frontEnds[0], frontEnds[1], config, previous, n, position, length);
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

// Two seconds in which the channels get different signals (offsets of `offset` in stretches), with
// a retune from `earlier` in the middle, and the right channel broken by `breakChannel` at block
// 120: it mutes that block and starts again from silence, while the left one runs on. The dry
// outputs must be equal; the wet ones are compared.
template <typename Rig, typename Config, typename Break>
Comparison compareWithScalar (Rig& scalar, Rig& lanes, const Config& config, const Config& earlier, float offset,
                              Break breakChannel)
{
    Comparison result;
    for (int block = 0; block < 188; ++block)
    {
        const auto left = drivenNoise (static_cast<unsigned> (100 + block), block, offset);
        const auto right = drivenNoise (static_cast<unsigned> (900 + block), block + 40, offset);
        const bool retuning = block >= 90 && block < 94;
        const auto position = static_cast<uint32_t> ((block - 90) * stereoBlock);
        if (block == 120)
            for (auto* rig : { &scalar, &lanes })
                breakChannel (rig->channels[1]);
        for (auto* rig : { &scalar, &lanes })
            rig->run (left, right, config, retuning ? &earlier : nullptr, position, 4 * stereoBlock);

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

} // namespace karvelon::test
