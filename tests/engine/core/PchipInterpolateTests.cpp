/*
 * Tests pchipInterpolate(xs, ys, count, x, stride), which returns the piecewise cubic Hermite
 * value at x. The cases check reference values inside and outside the axis, exact node values,
 * staying within each interval's end values, cubic extrapolation of the end pieces, strided reads
 * of ys, and the results for counts 0, 1 and 2 and for a NaN query. The four shared cases come
 * from pchipCases and are built once on first use.
 */
#include "engine/core/curves/PchipInterpolate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace karvelon
{
namespace
{
struct PchipCase
{
    const char* name;
    std::vector<double> xs;
    std::vector<double> ys;
    std::vector<double> queries;
    // One value per entry of queries, in the same order.
    std::vector<double> expected; // from an independent implementation of the same scheme
};

const std::vector<PchipCase>& pchipCases()
{
    static const std::vector<PchipCase> cases {
        { "extremum, flat step and both extrapolations",
          { 0.0, 1.0, 2.5, 3.0, 5.0 }, { 0.0, 2.0, 1.0, 1.0, 4.0 },
          { -1.0, 0.5, 1.7, 2.75, 4.0, 6.0 },
          { -2.2666666666666675, 1.3833333333333333, 1.5499259259259259, 1.0, 1.825, 7.0750000000000011 } },
        { "rising data on uneven steps (weighted harmonic mean inside)",
          { 0.0, 0.5, 2.0, 2.5, 4.0 }, { 0.0, 1.0, 3.0, 3.2, 6.0 },
          { -0.5, 0.25, 1.2, 2.2, 3.1, 4.5 },
          { -0.98850574712643668, 0.53196839080459779, 2.1313270528134622, 3.0825136907860493,
            3.8868530973451332, 7.628449688626679 } },
        { "end slope limited to three secants",
          { 0.0, 1.0, 2.0 }, { 0.0, 1.0, -5.0 },
          { -0.5, 0.5, 1.5, 2.5 },
          { -2.375, 0.875, -0.8125, -9.6875 } },
        { "negative axis, falling data",
          { -15.0, -13.5, -12.0, -10.5 }, { 0.3, 0.1, 0.05, 0.049 },
          { -16.0, -14.0, -12.7, -11.0, -10.0 },
          { 0.48333333333333328, 0.14333333333333334, 0.063472127814088578, 0.049114015976761072,
            0.049116920842411038 } },
    };
    return cases;
}

double interpolate (const PchipCase& c, double x)
{
    // Stride 1: ys is read as contiguous values.
    return pchipInterpolate (c.xs.data(), c.ys.data(), static_cast<int> (c.xs.size()), x, 1);
}

TEST (PchipInterpolate, MatchesReferenceInsideAndBeyondTheAxis)
{
    for (const auto& c : pchipCases())
        for (std::size_t q = 0; q < c.queries.size(); ++q)
            EXPECT_NEAR (interpolate (c, c.queries[q]), c.expected[q], 1e-13) << c.name << " at " << c.queries[q];
}

TEST (PchipInterpolate, ReproducesEveryNodeExactly)
{
    for (const auto& c : pchipCases())
        for (std::size_t k = 0; k < c.xs.size(); ++k)
            EXPECT_EQ (interpolate (c, c.xs[k]), c.ys[k]) << c.name << " node " << k;
}

TEST (PchipInterpolate, StaysWithinNeighbouringValues)
{
    // Equal neighbours must give a flat stretch, and no interval may leave the range of its ends.
    for (const auto& c : pchipCases())
    {
        // Each interval is sampled at 101 evenly spaced points including both ends; the 1e-15
        // margin allows only for rounding.
        for (std::size_t k = 0; k + 1 < c.xs.size(); ++k)
        {
            const double low = std::min (c.ys[k], c.ys[k + 1]);
            const double high = std::max (c.ys[k], c.ys[k + 1]);
            for (int s = 0; s <= 100; ++s)
            {
                const double x = c.xs[k] + (c.xs[k + 1] - c.xs[k]) * s / 100.0;
                const double y = interpolate (c, x);
                EXPECT_GE (y, low - 1e-15) << c.name << " at " << x;
                EXPECT_LE (y, high + 1e-15) << c.name << " at " << x;
            }
        }
    }
}

TEST (PchipInterpolate, ExtrapolatesTheEndCubic)
{
    // A cubic has constant third differences: those beyond the axis must equal those inside the
    // end interval, on both sides.
    const PchipCase& c = pchipCases()[0];
    const auto thirdDifference = [&c] (double x, double h)
    {
        // For a cubic a·x³ + … this difference equals 6·a·h³ wherever it is taken, so equal values
        // inside and beyond the end interval show that the same cubic continues past the end.
        return interpolate (c, x + 3 * h) - 3 * interpolate (c, x + 2 * h) + 3 * interpolate (c, x + h) - interpolate (c, x);
    };
    const double h = 0.1;
    EXPECT_NEAR (thirdDifference (5.5, h), thirdDifference (3.2, h), 1e-12);
    EXPECT_NEAR (thirdDifference (-2.0, h), thirdDifference (0.1, h), 1e-12);
    // A nonzero value rules out an end piece of degree two or less, for which both sides would
    // trivially give zero.
    EXPECT_GT (std::abs (thirdDifference (5.5, h)), 1e-6); // the end piece is really cubic here
}

TEST (PchipInterpolate, ReadsEveryStrideThElement)
{
    // Column 1 of a 3-column row-major table.
    const double xs[] = { 0.0, 5.0, 10.0, 15.0 };
    // Starting from table + 1 with stride 3 reads 1, 2, 2, 5, the same as column. Any read of a 9
    // would make the two results differ.
    const double table[] = { 9, 1.0, 9, 9, 2.0, 9, 9, 2.0, 9, 9, 5.0, 9 };
    const double column[] = { 1.0, 2.0, 2.0, 5.0 };
    for (double x : { -3.0, 0.0, 2.5, 5.0, 7.5, 12.0, 15.0, 18.0 })
        EXPECT_EQ (pchipInterpolate (xs, table + 1, 4, x, 3), pchipInterpolate (xs, column, 4, x, 1)) << x;
}

TEST (PchipInterpolate, ShortAndBadInputsHaveDefinedResults)
{
    const double xs[] = { 1.0, 3.0 };
    const double ys[] = { 2.0, 6.0 };
    // With count 1 the result is the single y whatever x is; with count 0 it is 0.
    EXPECT_EQ (pchipInterpolate (xs, ys, 1, 10.0, 1), 2.0);
    EXPECT_EQ (pchipInterpolate (xs, ys, 0, 10.0, 1), 0.0);
    EXPECT_DOUBLE_EQ (pchipInterpolate (xs, ys, 2, 2.5, 1), 5.0); // two points: a straight line
    EXPECT_DOUBLE_EQ (pchipInterpolate (xs, ys, 2, 4.0, 1), 8.0);
    // A NaN query gives NaN rather than some node's value.
    EXPECT_TRUE (std::isnan (pchipInterpolate (pchipCases()[0].xs.data(), pchipCases()[0].ys.data(), 5, std::nan (""), 1)));
}

} // namespace
} // namespace karvelon
