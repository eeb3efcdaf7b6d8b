#include "engine/core/filters/FirstOrderHighPass.h"
#include "engine/core/filters/FirstOrderStep.h"

#include "tests/engine/support/SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace karvelon
{
namespace
{
std::vector<double> noise (size_t length, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    std::vector<double> v (length);
    for (auto& x : v)
        x = dist (rng) + 0.3; // an offset for the DC blocker to remove
    return v;
}

// The DC blocker as mode C designs it, with a state already running.
BiquadSection runningDcBlocker (double sampleRate)
{
    BiquadSection section;
    setFirstOrderHighPass (section, 1.008, sampleRate, true);
    for (double x : noise (100, 3))
        section.process (x);
    return section;
}

// Runs `in` through the section in pieces of the given lengths, each piece with a step taken from
// the section and handed back, as mode C does for every block.
std::vector<float> runInPieces (BiquadSection& section, const std::vector<double>& in, int32_t factor,
                                const std::vector<int32_t>& pieces)
{
    std::vector<float> out (in.size());
    size_t start = 0;
    for (size_t p = 0; start < in.size(); ++p)
    {
        const auto n = static_cast<int32_t> (std::min (in.size() - start, static_cast<size_t> (pieces[p % pieces.size()])));
        FirstOrderStep step (section);
        step.processBlock (in.data() + start, out.data() + start, n, factor);
        step.storeInto (section, n > 0);
        start += static_cast<size_t> (n);
    }
    return out;
}

TEST (FirstOrderStep, TakesOnlyFirstOrderSectionsWithAClearSecondState)
{
    BiquadSection section = runningDcBlocker (48000.0);
    EXPECT_TRUE (FirstOrderStep::fits (section));
    for (double BiquadSection::*field : { &BiquadSection::b2, &BiquadSection::a2, &BiquadSection::s2 })
    {
        BiquadSection other = section;
        other.*field = 1e-300;
        EXPECT_FALSE (FirstOrderStep::fits (other));
    }
}

// Sample by sample (any rate but four times) it is the section's own recursion without the add
// of the second state, which is 0: the same values.
TEST (FirstOrderStep, SampleBySampleGivesWhatTheSectionGives)
{
    for (const int32_t factor : { 1, 2 })
    {
        BiquadSection reference = runningDcBlocker (48000.0 * factor);
        BiquadSection section = reference;
        const auto in = noise (1000, 5);
        const auto out = runInPieces (section, in, factor, { 64, 1, 17, 200 });
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ (out[i], static_cast<float> (reference.process (in[i]))) << "factor " << factor << ", sample " << i;
        EXPECT_TRUE (sameBits (section.s1, reference.s1)) << "factor " << factor;
        EXPECT_EQ (section.s2, 0.0);
    }
}

// At four times the rate it steps a base-rate sample at a time: the same filter, within rounding.
TEST (FirstOrderStep, FourTimesTheRateStaysWithinRoundingOfTheSection)
{
    BiquadSection reference = runningDcBlocker (192000.0);
    BiquadSection section = reference;
    const auto in = noise (8192, 7);
    const auto out = runInPieces (section, in, 4, { 256 });
    for (size_t i = 0; i < in.size(); ++i)
    {
        const double expected = reference.process (in[i]);
        ASSERT_NEAR (out[i], expected, 1e-6 * (1.0 + std::abs (expected))) << "sample " << i;
    }
    EXPECT_NEAR (section.s1, reference.s1, 1e-12);
}

// Each group of four starts from the state between base-rate samples, so the host's block sizes
// (whole base-rate samples) change nothing.
TEST (FirstOrderStep, FourTimesTheRateDoesNotDependOnTheBlocks)
{
    BiquadSection whole = runningDcBlocker (192000.0);
    BiquadSection split = whole;
    const auto in = noise (4096, 11);
    const auto expected = runInPieces (whole, in, 4, { 4096 });
    const auto actual = runInPieces (split, in, 4, { 4, 8, 252, 60, 512 });
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_TRUE (sameBits (actual[i], expected[i])) << "sample " << i;
    EXPECT_TRUE (sameBits (split.s1, whole.s1));
}

struct BreakCase
{
    int32_t factor;
    size_t at;    // the sample that is not finite
    double value; // NaN or an infinity
};

void PrintTo (const BreakCase& c, std::ostream* os) { *os << "factor " << c.factor << ", " << c.value << " at " << c.at; }

class FirstOrderStepBreak : public testing::TestWithParam<BreakCase>
{
};

// A signal that broke leaves its mark in the second state: the section's finiteness check sees it,
// and the step no longer takes the section, so the full section runs until the state is cleared.
TEST_P (FirstOrderStepBreak, MarksTheSecondState)
{
    const auto [factor, at, value] = GetParam();
    BiquadSection section = runningDcBlocker (48000.0 * factor);
    auto in = noise (256, 13);
    in[at] = value;
    runInPieces (section, in, factor, { 128 });
    EXPECT_TRUE (std::isnan (section.s2));
    EXPECT_FALSE (statesFinite (section));
    EXPECT_FALSE (FirstOrderStep::fits (section));

    section.resetState();
    EXPECT_TRUE (FirstOrderStep::fits (section));
}

INSTANTIATE_TEST_SUITE_P (Breaks, FirstOrderStepBreak,
                          testing::Values (BreakCase { 1, 10, std::numeric_limits<double>::quiet_NaN() },
                                           BreakCase { 1, 255, std::numeric_limits<double>::infinity() },
                                           BreakCase { 4, 10, std::numeric_limits<double>::quiet_NaN() },
                                           BreakCase { 4, 255, -std::numeric_limits<double>::infinity() },
                                           BreakCase { 4, 252, std::numeric_limits<double>::quiet_NaN() }));

} // namespace
} // namespace karvelon
