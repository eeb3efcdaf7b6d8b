/*
 * Checks mode B's tables: the per-rate pre-filter and post-filter biquad cascades, the per-rate
 * correction FIR taps, and the piecewise cubic bias curve with its lookups. The filter tests run
 * once per rate index. They evaluate cascade and FIR responses on logarithmic sweeps and compare
 * each rate's corrected pre-filter with the 48 kHz set. The bias-curve tests read the knot and
 * cubic tables directly. They check that the curve's own evaluate, the audio path's biasCurveAt
 * and the model's scalar and two-lane lookups of unlimited input agree to the bit. They also check
 * that the curve and its slope are continuous, that the curve rises everywhere and that it
 * saturates higher on the positive side.
 */
#include "engine/core/modes/BiasModel.h"
#include "engine/core/tables/ModeBTables.h"
#include "tests/engine/support/DigitalRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace karvelon
{
namespace
{
using test::pi;
// Index of 48000 in modeBSampleRates, whose order (44100 first) the first test checks.
constexpr int base = 1; // the 48 kHz set

using Row = std::array<double, 6>;

std::complex<double> response (const double* row, double hz, double sampleRate) { return test::response (row, 1, hz, sampleRate); }

// Hands the first row's address and the section count to test::response, so the cascade's rows
// must lie one after another as a block of six-double rows.
std::complex<double> cascadeResponse (const double (*rows)[6], int count, double hz, double sampleRate)
{
    return test::response (rows[0], count, hz, sampleRate);
}

// Direct sum of taps[k] · e^{-j·2π·hz·k/fs}. Only the first `length` taps take part, so the zero
// padding after them adds nothing.
std::complex<double> firResponse (const double* taps, uint64_t length, double hz, double sampleRate)
{
    std::complex<double> h = 0.0;
    for (uint64_t k = 0; k < length; ++k)
        h += taps[k] * std::polar (1.0, -2.0 * pi * hz * static_cast<double> (k) / sampleRate);
    return h;
}

// Yields negative infinity where the response is exactly zero, as at DC for the post-filter.
double dB (std::complex<double> h) { return 20.0 * std::log10 (std::abs (h)); }

// Both poles of 1 + a1 z^-1 + a2 z^-2 strictly inside the unit circle (the stability triangle).
bool stable (const double* row)
{
    // Dividing by a0 makes the check hold for rows whose a0 is not 1.
    const double a1 = row[4] / row[3], a2 = row[5] / row[3];
    return std::abs (a2) < 1.0 && std::abs (a1) < 1.0 + a2;
}

// Frequencies from lo to hi, 1 % apart, hi included.
std::vector<double> sweep (double lo, double hi)
{
    std::vector<double> f;
    // 1 % steps; as with any geometric sweep, lo must be above zero or the loop never ends.
    for (double x = lo; x < hi; x *= 1.01)
        f.push_back (x);
    f.push_back (hi);
    return f;
}

// Top of the audio band at a rate: 20 kHz, or 0.45 fs where that is lower.
double bandTop (double fs) { return std::min (20000.0, 0.45 * fs); }

// Correction lengths vary by rate, and only the 48 kHz set's seven taps are pinned to literals
// here, matching its length of 7.
TEST (ModeBTables, ReferenceRowsAndTapsAreStoredExactly)
{
    const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    const uint64_t lengths[] = { 15, 7, 21, 22, 34, 36 };
    for (int k = 0; k < tables::modeBRateCount; ++k)
    {
        EXPECT_EQ (tables::modeBSampleRates[k], rates[k]);
        EXPECT_EQ (tables::modeBCorrectionLengths[k], lengths[k]);
    }

    struct Case
    {
        const char* name;
        const double* stored;
        Row expected;
    };
    const Case cases[] = {
        { "pre-filter row 1", tables::modeBPreFilter[base][0],
          { 0.9746800567006099, -0.5267334524567173, -0.13023274239038887, 1, -0.5414854447570338, -0.11382040446695647 } },
        { "pre-filter row 5", tables::modeBPreFilter[base][4],
          { 0.9278174317542531, -1.8555793866396901, 0.927761954885437, 1, -1.8555749515799327, 0.8555838216994477 } },
        { "post-filter row 1", tables::modeBPostFilter[base][0],
          { 0.999853147917564, -1.999706295835128, 0.999853147917564, 1, -1.9997062840286746, 0.9997063076415809 } },
        { "post-filter row 2", tables::modeBPostFilter[base][1],
          { 0.99995268294833, -0.99995268294833, 0, 1, -0.9999053658966598, 0 } },
    };
    for (const Case& c : cases)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (c.stored[i], c.expected[i]) << c.name << " coefficient " << i;

    const double taps[] = { 1.0000939720548634,     -0.00015034559838180743, -1.0173525819175705e-06, 0.00010031097639255022,
                            -0.00015660327914071367, 0.00012297001300473986, -6.146097791026956e-05 };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (tables::modeBCorrectionTaps[base][i], taps[i]) << "tap " << i;
}

// The parameter is a rate index from 0 to modeBRateCount - 1, used for every per-rate table.
class ModeBRateTablesTest : public ::testing::TestWithParam<int> {};

TEST_P (ModeBRateTablesTest, PreFilterIsAHighPassWithALiftAroundAHundredHertz)
{
    const int k = GetParam();
    const double fs = tables::modeBSampleRates[k];
    const auto* rows = tables::modeBPreFilter[k];
    for (int s = 0; s < tables::modeBPreSections; ++s)
    {
        EXPECT_EQ (rows[s][3], 1.0) << "section " << s;
        EXPECT_TRUE (stable (rows[s])) << "section " << s;
    }
    const auto gain = [&] (double hz) { return dB (cascadeResponse (rows, tables::modeBPreSections, hz, fs)); };

    EXPECT_NEAR (gain (10.0), -13.0, 0.25);
    EXPECT_NEAR (gain (30.0), -1.5, 0.1);
    // From 5 to 10 Hz is one octave, so a 12 dB per octave fall would give about 12 dB; more than
    // 9 dB is required.
    EXPECT_LT (gain (5.0), gain (10.0) - 9.0); // still falling at 12 dB per octave below the corner

    // Peak search over 50 to 250 Hz in 1 % steps; the lift must reach about 1.4 dB and peak
    // between 85 and 120 Hz.
    double peak = -100.0, peakHz = 0.0;
    for (double hz : sweep (50.0, 250.0))
        if (gain (hz) > peak)
            peak = gain (hz), peakHz = hz;
    EXPECT_NEAR (peak, 1.4, 0.05);
    EXPECT_GT (peakHz, 85.0);
    EXPECT_LT (peakHz, 120.0);

    for (double hz : sweep (300.0, bandTop (fs)))
        ASSERT_LE (std::abs (gain (hz)), 0.4) << hz << " Hz";
}

TEST_P (ModeBRateTablesTest, PostFilterIsTwoVeryLowHighPasses)
{
    const int k = GetParam();
    const double fs = tables::modeBSampleRates[k];
    const auto* rows = tables::modeBPostFilter[k];
    for (int s = 0; s < tables::modeBPostSections; ++s)
    {
        EXPECT_EQ (rows[s][3], 1.0) << "section " << s;
        EXPECT_TRUE (stable (rows[s])) << "section " << s;
        // A response of zero at 0 Hz means each section on its own blocks DC, not only the cascade
        // as a whole.
        EXPECT_NEAR (std::abs (response (rows[s], 0.0, fs)), 0.0, 1e-12) << "section " << s << " passes DC";
    }
    const auto gain = [&] (double hz) { return dB (cascadeResponse (rows, tables::modeBPostSections, hz, fs)); };
    // The two sections together cost only about 0.12 dB at 10 Hz yet more than 3 dB at 1 Hz, and
    // stay within 0.002 dB from 100 Hz to the band top.
    EXPECT_NEAR (gain (10.0), -0.12, 0.005);
    EXPECT_LT (gain (1.0), -3.0);
    for (double hz : sweep (100.0, bandTop (fs)))
        ASSERT_LE (std::abs (gain (hz)), 0.002) << hz << " Hz";
}

TEST_P (ModeBRateTablesTest, CorrectionIsANearIdentityWithoutBulkDelay)
{
    const int k = GetParam();
    const double fs = tables::modeBSampleRates[k];
    const double* taps = tables::modeBCorrectionTaps[k];
    const uint64_t length = tables::modeBCorrectionLengths[k];

    // Each tap row is modeBMaxCorrectionTaps wide; the taps past this rate's length must be zero
    // padding.
    for (uint64_t i = length; i < static_cast<uint64_t> (tables::modeBMaxCorrectionTaps); ++i)
        EXPECT_EQ (taps[i], 0.0) << "tap " << i;
    EXPECT_NEAR (taps[0], 1.0, 0.01);
    for (uint64_t i = 1; i < length; ++i)
        EXPECT_LT (std::abs (taps[i]), 0.01) << "tap " << i;

    // The sweep runs right up to Nyquist here, not only to the band top, with at most 0.2 dB of
    // ripple.
    for (double hz : sweep (10.0, 0.5 * fs))
        ASSERT_LE (std::abs (dB (firResponse (taps, length, hz, fs))), 0.2) << hz << " Hz";

    // Group delay at low frequencies, in samples: none to speak of.
    const double w1 = 2.0 * pi * 100.0 / fs, w2 = 2.0 * pi * 101.0 / fs;
    const double phase1 = std::arg (firResponse (taps, length, 100.0, fs));
    const double phase2 = std::arg (firResponse (taps, length, 101.0, fs));
    // Group delay from a finite difference, -(Δphase / Δω) over 100 to 101 Hz, in samples. The
    // phase there is near zero, so the difference does not cross the ±π wrap.
    EXPECT_LT (std::abs (-(phase2 - phase1) / (w2 - w1)), 0.01);
}

// With its correction, each rate's pre-filter sounds like the 48 kHz one across the audio band.
TEST_P (ModeBRateTablesTest, CorrectedPreFilterFollowsTheFortyEightKilohertzChain)
{
    const int k = GetParam();
    const double fs = tables::modeBSampleRates[k];
    for (double hz : sweep (20.0, bandTop (fs)))
    {
        // The reference is the 48 kHz pre-filter cascade times its own correction FIR, each
        // evaluated at 48 kHz.
        const auto reference = cascadeResponse (tables::modeBPreFilter[base], tables::modeBPreSections, hz, 48000.0)
                               * firResponse (tables::modeBCorrectionTaps[base], tables::modeBCorrectionLengths[base], hz, 48000.0);
        const auto chain = cascadeResponse (tables::modeBPreFilter[k], tables::modeBPreSections, hz, fs)
                           * firResponse (tables::modeBCorrectionTaps[k], tables::modeBCorrectionLengths[k], hz, fs);
        ASSERT_NEAR (dB (chain), dB (reference), 0.03) << hz << " Hz";
    }
}

// Test names come from the rate, for example 44100Hz.
INSTANTIATE_TEST_SUITE_P (AllRates, ModeBRateTablesTest, ::testing::Range (0, tables::modeBRateCount),
                          [] (const ::testing::TestParamInfo<int>& param)
                          { return std::to_string (static_cast<int> (tables::modeBSampleRates[param.param])) + "Hz"; });

// The cubic of interval i, highest power first, in d = x - knots[i].
struct Cubic
{
    // Coefficients are read four per interval from biasCurveCubics; value uses Horner's form.
    double c3, c2, c1, c0;
    double value (double d) const { return ((c3 * d + c2) * d + c1) * d + c0; }
    // The derivative 3·c3·d² + 2·c2·d + c1, in Horner's form.
    double slope (double d) const { return (3.0 * c3 * d + 2.0 * c2) * d + c1; }
};

Cubic cubic (int i)
{
    const double* c = tables::biasCurveCubics + 4 * i;
    return { c[0], c[1], c[2], c[3] };
}

// One interval between each pair of neighbouring knots.
constexpr int intervals = tables::biasCurveKnotCount - 1;
const double* const knots = tables::biasCurveKnots;

// The knots run from -1.8 to 1.8, mirrored about a middle knot at 0. The narrowest interval sits
// just right of zero and the widest at the outer end.
TEST (BiasCurve, KnotsAreDenseNearZero)
{
    EXPECT_EQ (knots[0], -1.8);
    EXPECT_EQ (knots[intervals], 1.8);
    EXPECT_EQ (knots[intervals / 2], 0.0);
    double smallest = 10.0, largest = 0.0;
    for (int i = 0; i < intervals; ++i)
    {
        const double step = knots[i + 1] - knots[i];
        ASSERT_GT (step, 0.0) << "interval " << i;
        EXPECT_EQ (knots[i], -knots[intervals - i]) << "knot " << i;
        smallest = std::min (smallest, step);
        largest = std::max (largest, step);
    }
    EXPECT_NEAR (smallest, 0.0012640, 5e-8);
    EXPECT_NEAR (largest, 0.0913589, 5e-8);
    EXPECT_EQ (smallest, knots[intervals / 2 + 1] - knots[intervals / 2]);
    EXPECT_EQ (largest, knots[intervals] - knots[intervals - 1]);
}

TEST (BiasCurve, PassesThroughTheReferenceValues)
{
    const std::pair<double, double> points[] = { { -1.8, -0.2825 }, { -1.0, -0.2782 }, { -0.5, -0.2684 }, { -0.1, -0.1835 },
                                                 { -0.01, -0.0217 }, { 0.01, 0.0221 },  { 0.1, 0.2113 },   { 0.5, 0.2884 },
                                                 { 1.0, 0.2942 },    { 1.8, 0.2964 } };
    for (const auto& [x, y] : points)
        EXPECT_NEAR (biasCurve().evaluate (x), y, 1e-6) << "x = " << x;
    EXPECT_EQ (biasCurve().evaluate (0.0), 0.0);
    EXPECT_EQ (biasCurve().finder.xMin, -1.8);
    EXPECT_EQ (biasCurve().finder.xMax, 1.8);
}

// The audio path's lookup lands on the same interval as the curve's own finder, to the bit:
// across the whole range, at every knot and a rounding step either side of it.
TEST (BiasCurve, AudioPathLookupMatchesTheCurve)
{
    // The range of 3.6 is cut into equal slices. Every interval must be wider than a slice, so a
    // slice can hold at most one knot.
    const double sliceWidth = 3.6 / detail::BiasCurveFineIndex::size;
    for (int i = 0; i < intervals; ++i)
        ASSERT_GT (knots[i + 1] - knots[i], sliceWidth) << "interval " << i;

    std::vector<double> xs;
    // Every knot with its neighbouring doubles either side, kept only where they lie within the
    // range.
    for (int i = 0; i <= intervals; ++i)
        for (double x : { knots[i], std::nextafter (knots[i], -2.0), std::nextafter (knots[i], 2.0) })
            if (x >= -1.8 && x <= 1.8)
                xs.push_back (x);
    for (int j = 0; j <= detail::BiasCurveFineIndex::size; ++j)
    {
        // Slice edges are at j·width - 1.8, where the fine index moves to the next slice.
        const double edge = j * sliceWidth - 1.8;
        for (double x : { edge, std::nextafter (edge, -2.0), std::nextafter (edge, 2.0) })
            if (x >= -1.8 && x <= 1.8)
                xs.push_back (x);
    }
    std::mt19937_64 random (5);
    std::uniform_real_distribution<double> anywhere (-1.8, 1.8), nearZero (-0.05, 0.05);
    // Every other random point falls within ±0.05, where the knots are densest.
    for (int k = 0; k < 100000; ++k)
        xs.push_back (k % 2 == 0 ? anywhere (random) : nearZero (random));

    for (double x : xs)
        ASSERT_EQ (biasCurveAt (x), biasCurve().evaluate (x)) << "x = " << x;
}

// The model's lookup of an input not yet limited to the curve finds its slice from the input
// itself: the same value, to the bit, as looking up the limited input, within the range, at its
// ends, far beyond them and for the inputs that are not numbers.
TEST (BiasCurve, LookupOfAnUnlimitedInputIsThatOfTheLimitedOne)
{
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> us = { 0.0, -0.0, 1.8, -1.8, std::nextafter (1.8, 2.0), std::nextafter (-1.8, -2.0),
                               std::nextafter (1.8, 0.0), std::nextafter (-1.8, 0.0), 2.5, -2.5, 1e300, -1e300,
                               inf, -inf, std::numeric_limits<double>::quiet_NaN() };
    const double sliceWidth = 3.6 / detail::BiasCurveFineIndex::size;
    for (int j = 0; j <= detail::BiasCurveFineIndex::size; ++j)
    {
        const double edge = j * sliceWidth - 1.8;
        for (const double u : { edge, std::nextafter (edge, -3.0), std::nextafter (edge, 3.0) })
            us.push_back (u);
    }
    std::mt19937_64 random (6);
    std::uniform_real_distribution<double> wide (-4.0, 4.0);
    for (int k = 0; k < 20000; ++k)
        us.push_back (wide (random));

    for (const double u : us)
    {
        // The expected value is the lookup of the input clamped to the curve's range; for example,
        // 2.5 must give the value at 1.8.
        const double limited = std::clamp (u, -1.8, 1.8);
        const double expected = biasCurveAt (std::isnan (u) ? u : limited);
        const double actual = BiasModel::curveAtLimited (u);
        // Side by side with another value, in either lane, it is the same.
        const double pairs[2][2] = { { u, 0.25 }, { -0.7, u } };
        // u sits in lane 0 beside 0.25 and in lane 1 beside -0.7; only u's lane is read back, so
        // the neighbouring value must not change the result.
        const double inLanes[2] = { laneOf (BiasModelLanes<Lanes2>::curveAtLimited (lanesFrom (pairs[0])), 0),
                                    laneOf (BiasModelLanes<Lanes2>::curveAtLimited (lanesFrom (pairs[1])), 1) };
        if (std::isnan (u))
        {
            // For NaN input only NaN output is required, from the scalar lookup and from both
            // lanes.
            ASSERT_TRUE (std::isnan (actual));
            ASSERT_TRUE (std::isnan (inLanes[0]) && std::isnan (inLanes[1]));
        }
        else
        {
            ASSERT_EQ (actual, expected) << "u = " << u;
            ASSERT_EQ (inLanes[0], expected) << "u = " << u << " in lane 0";
            ASSERT_EQ (inLanes[1], expected) << "u = " << u << " in lane 1";
        }
    }
}

TEST (BiasCurve, IsContinuousWithAContinuousSlope)
{
    for (int i = 0; i + 1 < intervals; ++i)
    {
        const double h = knots[i + 1] - knots[i];
        const Cubic left = cubic (i), right = cubic (i + 1);
        // Interval i evaluated at its own width must land on the next cubic's c0 and c1, which are
        // that cubic's value and slope at its start.
        ASSERT_NEAR (left.value (h), right.c0, 1e-15) << "knot " << i + 1;
        ASSERT_NEAR (left.slope (h), right.c1, 1e-11 * std::max (1.0, std::abs (right.c1))) << "knot " << i + 1;
    }
    // Slope at 0 from either side.
    EXPECT_NEAR (cubic (intervals / 2).c1, 2.1904, 1e-12);
    // The middle interval starts at the knot 0, so its c1 is the slope at 0 from the right. The
    // interval before it, evaluated at its width, gives the slope from the left.
    const double h = knots[intervals / 2] - knots[intervals / 2 - 1];
    EXPECT_NEAR (cubic (intervals / 2 - 1).slope (h), 2.1904, 1e-10);
}

TEST (BiasCurve, RisesEverywhereAndSaturatesHigherOnThePositiveSide)
{
    double steepestOutside = 0.0;
    for (int i = 0; i < intervals; ++i)
    {
        const Cubic c = cubic (i);
        const double h = knots[i + 1] - knots[i];
        // The slope is a quadratic: its least value over the interval is at an end or its vertex.
        double least = std::min (c.slope (0.0), c.slope (h));
        if (c.c3 != 0.0)
        {
            const double vertex = -c.c2 / (3.0 * c.c3);
            if (vertex > 0.0 && vertex < h)
                least = std::min (least, c.slope (vertex));
        }
        ASSERT_GT (least, 0.0) << "interval " << i;
        // Only intervals lying wholly at 0.3 or more from zero count; their steepest slope must
        // stay under 5 % of the slope at 0.
        if (knots[i] >= 0.3 || knots[i + 1] <= -0.3)
            steepestOutside = std::max ({ steepestOutside, c.slope (0.0), c.slope (h) });
    }
    EXPECT_LT (steepestOutside, 0.05 * 2.1904);

    // At each x the positive side must exceed the negated negative side, as in the reference
    // values 0.2964 against 0.2825 at 1.8.
    for (double x = 0.001; x <= 1.8; x += 0.001)
        ASSERT_GT (biasCurve().evaluate (x), -biasCurve().evaluate (-x)) << "x = " << x;
}

} // namespace
} // namespace karvelon
