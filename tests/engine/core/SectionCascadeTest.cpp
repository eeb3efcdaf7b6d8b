/*
 * Tests BiquadSection, the first-order high-pass designer and SectionCascade. A section's output
 * is checked against the direct-form difference equation. The high-pass design is checked for
 * exact pass-through at non-positive or NaN cutoffs, for its frequency response, and for clearing
 * state only when asked. For the cascade, load divides each six-value row by its a0, keeps at most
 * five sections and clears state only on request. statesFinite looks only at the first count
 * sections.
 */
#include "engine/core/filters/FirstOrderHighPass.h"
#include "engine/core/filters/SectionCascade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

namespace karvelon
{
namespace
{

constexpr double pi = 3.14159265358979323846;

// Seeded, so every run and every comparison within a test sees the same samples in [-1, 1).
std::vector<double> noise (size_t length, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    std::vector<double> v (length);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// Gives H at z = e^{jw}, with z1 as z^-1. The leading 1 in the denominator takes a0 as already
// normalised. For example, w = 0 gives the DC gain (b0 + b1 + b2) / (1 + a1 + a2).
std::complex<double> responseAt (const BiquadSection& s, double w)
{
    const auto z1 = std::polar (1.0, -w);
    return (s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / (1.0 + s.a1 * z1 + s.a2 * z1 * z1);
}

// The transposed form must compute the same difference equation as the direct form.
TEST (BiquadSection, MatchesDirectFormDifferenceEquation)
{
    // Fields run b0, b1, b2, a1, a2, then the two states, which start at zero.
    BiquadSection section { 0.2, 0.35, 0.15, -0.6, 0.25, 0.0, 0.0 };
    const auto x = noise (300, 1);
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (double in : x)
    {
        // The denominator terms are subtracted, so a1 = -0.6 contributes +0.6 * y1.
        const double expected = 0.2 * in + 0.35 * x1 + 0.15 * x2 + 0.6 * y1 - 0.25 * y2;
        ASSERT_NEAR (section.process (in), expected, 1e-12);
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = expected;
    }
}

class FirstOrderHighPassOff : public testing::TestWithParam<double>
{
};

TEST_P (FirstOrderHighPassOff, CutoffAtOrBelowZeroPassesTheSignalExactly)
{
    // The coefficients and states are nonzero, so exact pass-through proves the design overwrote
    // every one of them.
    BiquadSection section { 0.3, 0.1, 0.2, 0.4, 0.1, 0.7, 0.9 };
    setFirstOrderHighPass (section, GetParam(), 48000.0, true);

    for (double x : noise (100, 2))
        ASSERT_EQ (section.process (x), x);
}

// Negative zero and NaN must take the same off branch as zero.
INSTANTIATE_TEST_SUITE_P (Cutoffs, FirstOrderHighPassOff, testing::Values (0.0, -0.0, -20.0, std::numeric_limits<double>::quiet_NaN()));

struct HighPassCase
{
    double cutoffHz;
    double sampleRate;
};

void PrintTo (const HighPassCase& c, std::ostream* os) { *os << c.cutoffHz << " Hz at " << c.sampleRate << " Hz"; }

class FirstOrderHighPassResponse : public testing::TestWithParam<HighPassCase>
{
};

TEST_P (FirstOrderHighPassResponse, BlocksDcAndIsThreeDbDownAtTheCutoff)
{
    const auto [cutoff, rate] = GetParam();
    BiquadSection section;
    setFirstOrderHighPass (section, cutoff, rate, true);

    // At w = 0 (DC) the gain must be zero, and at w = pi (Nyquist) it must be one.
    EXPECT_NEAR (std::abs (responseAt (section, 0.0)), 0.0, 1e-12);
    EXPECT_NEAR (std::abs (responseAt (section, pi)), 1.0, 1e-12);
    const double atCutoffDb = 20.0 * std::log10 (std::abs (responseAt (section, 2.0 * pi * cutoff / rate)));
    // A gain of 1/sqrt(2) is 20 * log10(0.7071...) = -3.0103 dB.
    EXPECT_NEAR (atCutoffDb, -3.0103, 1e-3);
}

// The cases range from a cutoff very low relative to the rate (1.008 Hz at 48 kHz) to 1 kHz at
// 44.1 kHz.
INSTANTIATE_TEST_SUITE_P (Designs, FirstOrderHighPassResponse,
                          testing::Values (HighPassCase { 16.0, 192000.0 }, HighPassCase { 1.008, 48000.0 }, HighPassCase { 1000.0, 44100.0 }));

TEST (FirstOrderHighPass, StatesAreClearedOnlyOnRequest)
{
    BiquadSection section;
    section.s1 = 0.5;
    // With reset false the coefficients change but s1 keeps 0.5.
    setFirstOrderHighPass (section, 20.0, 48000.0, false);
    EXPECT_EQ (section.s1, 0.5);
    setFirstOrderHighPass (section, 20.0, 48000.0, true);
    EXPECT_EQ (section.s1, 0.0);
}

// Rows (b0, b1, b2, a0, a1, a2) of three different sections, each with a0 = 2.
constexpr double threeRows[] = {
    0.4, 0.2, 0.1, 2.0, -0.5, 0.1,
    1.0, -1.2, 0.5, 2.0, -0.9, 0.3,
    0.6, 0.0, -0.6, 2.0, 0.2, 0.4,
};

TEST (SectionCascade, CountZeroReturnsTheInput)
{
    SectionCascade cascade;
    // Loading zero rows leaves count at 0, so process must not run even the section written next.
    cascade.load (threeRows, 0, true);
    cascade.sections[0] = BiquadSection { 5.0, 1.0, 1.0, 0.0, 0.0, 1.0, 1.0 };
    for (double x : noise (50, 3))
        ASSERT_EQ (cascade.process (x), x);
}

TEST (SectionCascade, RunsTheLoadedSectionsInOrderAndIgnoresTheRest)
{
    SectionCascade cascade;
    // Every row has a0 = 2, so each stored value is halved. The second row's b1 -1.2 becomes -0.6,
    // and its a2 0.3 becomes 0.15.
    cascade.load (threeRows, 2, true);
    cascade.sections[2] = BiquadSection { 100.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 }; // not in use
    EXPECT_EQ (cascade.count, 2u);
    EXPECT_EQ (cascade.sections[1].b1, -0.6);
    EXPECT_EQ (cascade.sections[1].a2, 0.15);

    // These are the first two rows halved, written out by hand as independent reference sections.
    BiquadSection first { 0.2, 0.1, 0.05, -0.25, 0.05, 0.0, 0.0 };
    BiquadSection second { 0.5, -0.6, 0.25, -0.45, 0.15, 0.0, 0.0 };
    for (double x : noise (200, 4))
        ASSERT_NEAR (cascade.process (x), second.process (first.process (x)), 1e-15);
}

TEST (SectionCascade, CountIsLimitedToFiveSections)
{
    std::vector<double> rows;
    // Seven identity rows are passed, but only five fit.
    for (int s = 0; s < 7; ++s)
        rows.insert (rows.end(), { 1.0, 0.0, 0.0, 1.0, 0.0, 0.0 });
    SectionCascade cascade;
    cascade.load (rows.data(), 7, true);
    EXPECT_EQ (cascade.count, 5u);
}

TEST (SectionCascade, ReloadKeepsStatesUnlessReset)
{
    SectionCascade cascade;
    cascade.load (threeRows, 3, true);
    for (double x : noise (20, 5))
        cascade.process (x);
    const double kept = cascade.sections[2].s1;
    // Twenty samples of noise must leave the third section with state, or the reload check below
    // would prove nothing.
    ASSERT_NE (kept, 0.0);

    cascade.load (threeRows, 3, false);
    EXPECT_EQ (cascade.sections[2].s1, kept);
    cascade.load (threeRows, 3, true);
    // This loops over every section in the array, not just the three loaded.
    for (const auto& section : cascade.sections)
        EXPECT_TRUE (section.s1 == 0.0 && section.s2 == 0.0);
}

TEST (SectionCascade, StatesFiniteFailsAfterNaNAndPassesSubnormals)
{
    SectionCascade cascade;
    cascade.load (threeRows, 2, true);
    // The smallest subnormal is still finite and must pass.
    cascade.sections[1].s2 = std::numeric_limits<double>::denorm_min();
    cascade.sections[4].s1 = std::numeric_limits<double>::infinity(); // beyond count: not examined
    EXPECT_TRUE (statesFinite (cascade));

    // A NaN input reaches the states of the loaded sections.
    cascade.process (std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE (statesFinite (cascade));

    // Reloading with reset must clear the NaN states.
    cascade.load (threeRows, 2, true);
    EXPECT_TRUE (statesFinite (cascade));

    // Infinity in a section within count must be caught.
    cascade.sections[1].s1 = -std::numeric_limits<double>::infinity();
    EXPECT_FALSE (statesFinite (cascade));
}

} // namespace
} // namespace karvelon
