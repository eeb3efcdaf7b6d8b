/*
 * Tests SegmentFinder and PiecewiseCubic over three knot vectors. A KnotSet marks its usable
 * intervals lo to hi, where interval i runs from knots[i] to knots[i + 1]. SegmentFinder is built
 * on that range and must give the same interval as a plain walk for knots, their neighbours and
 * random points, and stay within lo to hi for any input. B-spline coefficients read at a stride
 * are converted to per-interval cubics, and PiecewiseCubic must evaluate them like
 * evaluateCubicBSpline in either coefficient order.
 */
#include "engine/core/curves/CubicBSpline.h"
#include "engine/core/curves/PiecewiseCubic.h"
#include "engine/core/curves/SegmentFinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace karvelon
{
namespace
{
// lo and hi are the first and last usable interval indices, so the covered range is knots[lo] to
// knots[hi + 1].
struct KnotSet
{
    const char* name;
    std::vector<double> knots;
    uint64_t lo;
    uint64_t hi;
};

// Clamped knots at v / sqrt(1 + v^2), as the kernel's drive axis uses.
std::vector<double> squashedKnots()
{
    std::vector<double> knots;
    // This is v / sqrt(1 + v^2) at v = 8. With four copies at each end and 17 inner knots there
    // are 25 knots, and interval 20 ends at knots[21] = end.
    const double end = 8.0 / std::sqrt (65.0);
    knots.insert (knots.end(), 4, -end);
    for (double v : { -3.0, -1.5, -0.8, -0.45, -0.25, -0.12, -0.06, -0.025, 0.0, 0.025, 0.06, 0.12, 0.25, 0.45, 0.8, 1.5, 3.0 })
        knots.push_back (v / std::sqrt (1.0 + v * v));
    knots.insert (knots.end(), 4, end);
    return knots;
}

// 193 ascending knots on [-1.8, 1.8], far denser near 0 than at the ends.
std::vector<double> denseCentreKnots()
{
    std::vector<double> knots;
    // k = 0, 96 and 192 give -1.8, 0 and 1.8. Sinh spacing makes the steps shortest near k = 96.
    for (int k = 0; k <= 192; ++k)
        knots.push_back (1.8 * std::sinh (3.5 * (k - 96) / 96.0) / std::sinh (3.5));
    return knots;
}

const std::vector<KnotSet>& knotSets()
{
    static const std::vector<KnotSet> sets {
        { "envelope axis", { 0, 0, 0, 0, 0.1, 0.25, 0.45, 0.65, 0.82, 1, 1, 1, 1 }, 3, 8 },
        { "drive axis", squashedKnots(), 3, 20 },
        { "dense centre", denseCentreKnots(), 0, 191 },
    };
    return sets;
}

// The plain answer: the last usable interval whose left knot is at or below x.
uint64_t linearSearch (const KnotSet& set, double x)
{
    uint64_t i = set.lo;
    // With >=, an x on a knot belongs to the interval on its right. x equal to the last knot stays
    // in hi, because the loop stops there.
    while (i < set.hi && x >= set.knots[i + 1])
        ++i;
    return i;
}

std::vector<double> probes (const KnotSet& set, std::mt19937_64& random)
{
    std::vector<double> xs;
    for (uint64_t i = set.lo; i <= set.hi + 1; ++i)
    {
        const double t = set.knots[i];
        // Each knot and the doubles just either side of it. The outermost neighbours fall outside
        // the range and are clamped by the caller.
        xs.insert (xs.end(), { t, std::nextafter (t, -10.0), std::nextafter (t, 10.0) });
    }
    std::uniform_real_distribution<double> inside (set.knots[set.lo], set.knots[set.hi + 1]);
    for (int n = 0; n < 5000; ++n)
        xs.push_back (inside (random));
    return xs;
}

TEST (SegmentFinder, FindsTheIntervalHoldingX)
{
    std::mt19937_64 random (7);
    for (const auto& set : knotSets())
    {
        SegmentFinder finder;
        finder.build (set.knots.data(), set.lo, set.hi);
        EXPECT_EQ (finder.xMin, set.knots[set.lo]);
        EXPECT_EQ (finder.xMax, set.knots[set.hi + 1]);

        for (double x : probes (set, random))
        {
            // find is compared with linearSearch only inside [xMin, xMax]. Input outside is left
            // to the next test.
            const double clamped = std::min (std::max (x, finder.xMin), finder.xMax);
            EXPECT_EQ (finder.find (clamped), linearSearch (set, clamped)) << set.name << " x " << clamped;
        }
    }
}

TEST (SegmentFinder, AnyInputGivesAnIntervalInRange)
{
    for (const auto& set : knotSets())
    {
        SegmentFinder finder;
        finder.build (set.knots.data(), set.lo, set.hi);
        // Only the range of the result is checked here, not which interval is chosen.
        for (double x : { std::nan (""), HUGE_VAL, -HUGE_VAL, -1e300, 1e300 })
        {
            const uint64_t i = finder.find (x);
            EXPECT_GE (i, set.lo) << set.name << " " << x;
            EXPECT_LE (i, set.hi) << set.name << " " << x;
        }
    }
}

TEST (PiecewiseCubic, ConvertedBSplinesMatchDeBoorInEitherOrder)
{
    // Coefficients interleaved at a stride, as several splines share one table.
    std::mt19937_64 random (11);
    std::uniform_real_distribution<double> coefficient (-1.0, 1.0);
    for (const auto& set : knotSets())
    {
        // A cubic B-spline covers only intervals with three knots to their left; sets indexed
        // from the first knot hold plain cubics and have no B-spline form.
        if (set.lo < 3)
            continue;
        // A cubic B-spline has four fewer coefficients than knots.
        const std::size_t count = set.knots.size() - 4;
        const std::size_t stride = 5;
        std::vector<double> table (count * stride);
        for (double& c : table)
            c = coefficient (random);
        // The offset of 2 and a stride of 5 place the spline's coefficients among others that must
        // never be read.
        const double* spline = table.data() + 2;

        // Four coefficients are stored per interval.
        const std::size_t intervals = set.hi - set.lo + 1;
        std::vector<double> constantFirst (4 * intervals);
        convertCubicBSpline (set.knots.data(), spline, stride, set.lo, set.hi, constantFirst.data());
        std::vector<double> highestFirst (constantFirst.size());
        for (std::size_t k = 0; k < constantFirst.size(); ++k)
            highestFirst[k] = constantFirst[k - k % 4 + 3 - k % 4];

        PiecewiseCubic a;
        a.build (set.knots.data(), set.lo, set.hi, constantFirst.data(), PiecewiseCubic::Order::constantFirst);
        PiecewiseCubic b;
        b.build (set.knots.data(), set.lo, set.hi, highestFirst.data(), PiecewiseCubic::Order::highestPowerFirst);

        for (double x : probes (set, random))
        {
            const double reference = evaluateCubicBSpline (set.knots.data(), set.lo, set.hi, spline, stride, x);
            EXPECT_NEAR (a.evaluate (x), reference, 1e-12) << set.name << " x " << x;
            // Both orders hold the same cubic, so the results must be bit-equal, not merely close.
            EXPECT_EQ (b.evaluate (x), a.evaluate (x)) << set.name << " x " << x;
        }
    }
}

} // namespace
} // namespace karvelon
