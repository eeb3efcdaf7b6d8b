#include "engine/core/filters/ThiranAllpass.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <iterator>
#include <random>
#include <vector>

namespace karvelon
{
namespace
{
class ThiranAllpassTest : public ::testing::TestWithParam<float>
{
};

// The oversampler's allpass stands in for JUCE's Thiran delay line: over every delay the
// oversampler can ask for, run in uneven blocks with a reset part of the way through, each output
// must be exactly the delay line's.
TEST_P (ThiranAllpassTest, GivesExactlyWhatJucesThiranDelayLineGives)
{
    const float delay = GetParam();
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran> reference { 8 };
    reference.prepare ({ 48000.0, 4096, 1 });
    reference.setDelay (delay);
    ThiranAllpass allpass;
    allpass.setDelay (delay);

    std::mt19937 random (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> input (6000);
    for (auto& x : input)
        x = noise (random);
    input[100] = 3.0e5f; // a large step as well as noise

    std::vector<float> expected (input), actual (input);
    const size_t blockSizes[] = { 1, 7, 64, 513, 1000, 3, 4096 };
    bool wasReset = false;
    for (size_t start = 0, b = 0; start < input.size(); ++b)
    {
        const size_t n = std::min (blockSizes[b % std::size (blockSizes)], input.size() - start);
        if (start >= input.size() / 2 && ! wasReset)
        {
            reference.reset();
            allpass.reset();
            wasReset = true;
        }
        float* channels[] = { expected.data() + start };
        juce::dsp::AudioBlock<float> block (channels, 1, n);
        reference.process (juce::dsp::ProcessContextReplacing<float> (block));
        allpass.process (actual.data() + start, static_cast<int> (n));
        start += n;
    }
    ASSERT_TRUE (wasReset);

    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (actual[i], expected[i]) << "delay " << delay << ", sample " << i;
}

INSTANTIATE_TEST_SUITE_P (OversamplerDelays, ThiranAllpassTest, ::testing::Values (0.618f, 0.75f, 0.999f, 1.0f, 1.25f, 1.5f, 1.617f));
} // namespace
} // namespace karvelon
