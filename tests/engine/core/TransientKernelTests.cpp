#include "engine/core/modes/TransientKernel.h"

#include "engine/core/curves/CubicBSpline.h"
#include "engine/core/tables/ModeCTables.h"
#include "tests/engine/support/SameBits.h"
#include "tests/engine/support/SimdPathName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

namespace karvelon
{
namespace
{
constexpr int driveSplines = TransientKernel::driveSplineCount;
constexpr int envelopeSplines = TransientKernel::envelopeSplineCount;
constexpr int powers = TransientKernel::transientPowerCount;
constexpr double pi = 3.141592653589793;
constexpr double inf() { return std::numeric_limits<double>::infinity(); }

// The kernel's three axes for one set of inputs.
struct Axes
{
    double q, r, u;
};

Axes axesOf (double x, double e, double z, double gain)
{
    const double d = gain * x;
    const double limit = tables::modeCKernelDriveKnots[24];
    return { std::clamp (d / std::sqrt (d * d + 1.0), -limit, limit), std::clamp (e / (e + 0.3), 0.0, 1.0),
             std::tanh ((z - e) / std::max (e, 0.012)) };
}

// The ungated kernel straight from the B-spline tables by de Boor's algorithm, one spline at a
// time, with the given envelope tables (powers of u above `highestPower` left out).
double splineSum (const Axes& a, const double* envelopeTable, int highestPower = powers - 1)
{
    double sum = 0.0;
    for (int j = 0; j < driveSplines; ++j)
    {
        const double drive = evaluateCubicBSpline (tables::modeCKernelDriveKnots, 3, 20,
                                                   tables::modeCKernelDriveSplines + j, driveSplines, a.q);
        double weight = 0.0;
        for (int p = 0; p <= highestPower; ++p)
            weight += std::pow (a.u, p)
                      * evaluateCubicBSpline (tables::modeCKernelEnvelopeKnots, 3, 8,
                                              envelopeTable + driveSplines * p + j, envelopeSplines, a.r);
        sum += drive * weight;
    }
    return sum;
}

double smoothStep (double e)
{
    const double c = std::clamp ((e - 0.012) / 0.013000000000000001, 0.0, 1.0);
    return (3.0 - 2.0 * c) * c * c;
}

// Random inputs over the range the mode produces: the envelope of the level times the curve gain,
// a slow envelope up to twice as high, gains from -15 to +15 dB.
struct Inputs
{
    double x, e, z, gain;
};

std::vector<Inputs> randomInputs (unsigned seed, size_t count, double eMin = 0.0, double eMax = 3.0)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::vector<Inputs> inputs (count);
    for (auto& in : inputs)
    {
        in.gain = std::pow (10.0, (-15.0 + 30.0 * unit (random)) / 20.0);
        in.x = (2.0 * unit (random) - 1.0) * 2.0;
        in.e = eMin + (eMax - eMin) * unit (random);
        in.z = 2.0 * in.e * unit (random);
    }
    return inputs;
}

TEST (TransientKernel, MatchesTheSplinesEvaluatedOneByOneFromTheTables)
{
    const auto& kernel = TransientKernel::get();
    for (const auto& in : randomInputs (1, 20000, 0.025, 3.0))
    {
        const double expected = splineSum (axesOf (in.x, in.e, in.z, in.gain), tables::modeCKernelEnvelopeSplines);
        ASSERT_NEAR (kernel.evaluate (in.x, in.e, in.z, in.gain), expected, 1e-12)
            << "x " << in.x << " e " << in.e << " z " << in.z << " gain " << in.gain;
    }
}

// Envelopes exactly on the level axis' knots and drive values on the drive axis' knots land on
// interval edges, where a wrong interval or a wrong conversion would show.
TEST (TransientKernel, MatchesTheTablesOnTheKnots)
{
    const auto& kernel = TransientKernel::get();
    for (int k = 3; k <= 21; ++k)
    {
        const double q = tables::modeCKernelDriveKnots[k];
        const double x = q / std::sqrt (1.0 - q * q); // d with d / sqrt(d^2 + 1) = q, gain 1
        for (int m = 4; m <= 9; ++m)
        {
            const double r = tables::modeCKernelEnvelopeKnots[m];
            if (r >= 1.0)
                continue;
            const double e = 0.3 * r / (1.0 - r);
            if (e < 0.025)
                continue;
            for (double z : { 0.0, e, 3.0 * e })
            {
                const double expected = splineSum (axesOf (x, e, z, 1.0), tables::modeCKernelEnvelopeSplines);
                EXPECT_NEAR (kernel.evaluate (x, e, z, 1.0), expected, 1e-12) << "drive knot " << k << " level knot " << m;
            }
        }
    }
}

class TransientKernelGateTest : public ::testing::TestWithParam<double>
{
};

// Off below 0.012, a smooth step up to 0.025, fully on above; whatever the other inputs.
TEST_P (TransientKernelGateTest, FadesInWithTheSmoothStep)
{
    const double e = GetParam();
    const auto& kernel = TransientKernel::get();
    for (const auto& in : randomInputs (2, 200))
    {
        const double k = kernel.evaluate (in.x, e, in.z * e, in.gain);
        if (e <= 0.012)
        {
            ASSERT_EQ (k, 0.0) << "x " << in.x;
            continue;
        }
        const double expected = smoothStep (e) * splineSum (axesOf (in.x, e, in.z * e, in.gain), tables::modeCKernelEnvelopeSplines);
        ASSERT_NEAR (k, expected, 1e-14) << "x " << in.x;
    }
}

INSTANTIATE_TEST_SUITE_P (Envelopes, TransientKernelGateTest,
                          ::testing::Values (0.0, 1e-300, 0.006, 0.0119999, 0.012, 0.0121, 0.015, 0.0185, 0.022, 0.0249999,
                                             0.025, 0.03, 0.4));

TEST (TransientKernel, TheGateWidthIsTheDifferenceInDoubleArithmetic)
{
    EXPECT_EQ (TransientKernel::gateWidth, 0.013000000000000001);
    EXPECT_GT (TransientKernel::gateWidth, 0.013);
}

// With the slow envelope equal to the fast one, as under a steady tone, only the splines of the
// zeroth power of the transient index count: a kernel whose other splines are scrambled gives
// the same values.
TEST (TransientKernel, ASteadyLevelUsesOnlyTheZerothPowerSplines)
{
    std::array<double, tables::modeCKernelEnvelopeCoefficientCount * envelopeSplines> scrambled {};
    std::mt19937 random (3);
    std::uniform_real_distribution<double> garbage (-50.0, 50.0);
    for (int i = 0; i < tables::modeCKernelEnvelopeCoefficientCount; ++i)
        for (int s = 0; s < envelopeSplines; ++s)
            scrambled[static_cast<size_t> (envelopeSplines * i + s)] =
                s < driveSplines ? tables::modeCKernelEnvelopeSplines[envelopeSplines * i + s] : garbage (random);

    TransientKernel modified;
    modified.build (tables::modeCKernelDriveKnots, tables::modeCKernelDriveSplines, tables::modeCKernelEnvelopeKnots,
                    scrambled.data());
    const auto& kernel = TransientKernel::get();
    for (const auto& in : randomInputs (4, 2000))
    {
        const double steady = kernel.evaluate (in.x, in.e, in.e, in.gain);
        EXPECT_EQ (modified.evaluate (in.x, in.e, in.e, in.gain), steady);
        if (in.e > 0.025)
        {
            EXPECT_NEAR (steady, splineSum (axesOf (in.x, in.e, in.e, in.gain), tables::modeCKernelEnvelopeSplines, 0), 1e-12);
        }
    }
}

// Bounded for anything the mode can feed it, including inputs far beyond the usual range.
TEST (TransientKernel, IsBoundedAndFiniteForAnyFiniteInput)
{
    const auto& kernel = TransientKernel::get();
    std::mt19937 random (5);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    double largest = 0.0;
    for (int i = 0; i < 100000; ++i)
    {
        const double x = (2.0 * unit (random) - 1.0) * std::pow (10.0, 8.0 * unit (random) - 4.0);
        const double e = std::pow (10.0, 8.0 * unit (random) - 3.0);
        const double z = unit (random) < 0.1 ? 0.0 : std::pow (10.0, 8.0 * unit (random) - 3.0);
        const double gain = std::pow (10.0, (-15.0 + 30.0 * unit (random)) / 20.0);
        const double k = kernel.evaluate (x, e, z, gain);
        ASSERT_TRUE (std::isfinite (k)) << "x " << x << " e " << e << " z " << z;
        largest = std::max (largest, std::abs (k));
    }
    EXPECT_LT (largest, 0.2);
    EXPECT_GT (largest, 0.05) << "the kernel should be audible at full level";
}

TEST (TransientKernel, NonFiniteInputsComeOutNonFiniteWithoutReadingOutsideTheTables)
{
    const auto& kernel = TransientKernel::get();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE (std::isnan (kernel.evaluate (nan, 0.5, 0.5, 1.0)));
    EXPECT_TRUE (std::isnan (kernel.evaluate (inf, 0.5, 0.5, 1.0)));
    EXPECT_TRUE (std::isnan (kernel.evaluate (0.3, nan, 0.5, 1.0)));
    EXPECT_TRUE (std::isnan (kernel.evaluate (0.3, 0.5, nan, 1.0)));
    EXPECT_FALSE (std::isfinite (kernel.evaluate (0.3, inf, 0.5, 1.0)));
}

// The kernel's share of harmonics over one cycle of a steady tone of amplitude a (after the
// pre-filter) at curve gain 1: the envelope is the tone's mean absolute value and the transient
// index is set through the slow envelope.
struct Colour
{
    double even, odd;
};

Colour colourOf (double amplitude, double u)
{
    const double e = 2.0 * amplitude / pi;
    const double z = e * (1.0 + std::atanh (u));
    const auto& kernel = TransientKernel::get();
    constexpr int points = 512;
    double h2 = 0.0, h3 = 0.0, h2i = 0.0, h3i = 0.0;
    for (int i = 0; i < points; ++i)
    {
        const double phase = 2.0 * pi * i / points;
        const double k = kernel.evaluate (amplitude * std::sin (phase), e, z, 1.0);
        h2 += k * std::cos (2.0 * phase);
        h2i += k * std::sin (2.0 * phase);
        h3 += k * std::cos (3.0 * phase);
        h3i += k * std::sin (3.0 * phase);
    }
    return { 2.0 * std::hypot (h2, h2i) / points, 2.0 * std::hypot (h3, h3i) / points };
}

// The colour grows with the level until the soft clipping in front of the kernel flattens the
// waveform; below full scale it grows faster than the level, so loud passages are more coloured,
// not just louder. Driven far into the clipper it keeps most of what it had.
TEST (TransientKernel, ColourRisesWithLevel)
{
    Colour previous { 0.0, 0.0 };
    double previousShare = 0.0;
    for (double amplitude : { 0.05, 0.1, 0.2, 0.4, 0.8, 1.6 })
    {
        const Colour c = colourOf (amplitude, 0.0);
        EXPECT_GT (c.even, previous.even) << "amplitude " << amplitude;
        EXPECT_GT (c.odd, previous.odd) << "amplitude " << amplitude;
        if (amplitude <= 0.8)
        {
            EXPECT_GT (c.even / amplitude, previousShare) << "amplitude " << amplitude;
            previousShare = c.even / amplitude;
        }
        previous = c;
    }
    EXPECT_GT (colourOf (3.2, 0.0).even, 0.5 * previous.even);
    EXPECT_GT (colourOf (1.0, 0.0).even, 0.01) << "a full-scale tone's even colour is within 40 dB of it";
}

TEST (TransientKernel, ColourRisesOnAttacksAndReleases)
{
    for (double amplitude : { 0.2, 0.8 })
    {
        const Colour steady = colourOf (amplitude, 0.0);
        for (double u : { -0.9, -0.5, 0.5, 0.9 })
        {
            const Colour transient = colourOf (amplitude, u);
            EXPECT_GT (transient.even, steady.even * 1.1) << "amplitude " << amplitude << " u " << u;
            EXPECT_GT (transient.odd, steady.odd * 1.1) << "amplitude " << amplitude << " u " << u;
        }
        EXPECT_GT (colourOf (amplitude, -0.9).even, colourOf (amplitude, 0.9).even) << "attacks lift the most";
    }
}

class TransientKernelPath : public testing::TestWithParam<SimdPath>
{
protected:
    void SetUp() override
    {
        if (! isSimdPathSupported (GetParam()))
            GTEST_SKIP() << "this processor cannot run the " << nameOf (GetParam()) << " path";
    }
};

// Every path's axes (four lanes with AVX2) are exactly the plain ones. Every path's kernel values
// are the same whatever the block lengths; the plain and SSE2 paths give the plain values exactly,
// and the AVX2 path, whose cell polynomials fuse their Horner steps, within rounding of them. And
// evaluate gives what the best path's blocks give. Across the gate, for inputs far out of range
// and for non-finite ones, with block lengths that leave a remainder. Since the plain and SSE2
// paths are the plain code itself, every path is also held to the splines evaluated one by one
// from the tables, which share none of its code.
TEST_P (TransientKernelPath, GivesThePlainAxesExactlyAndThePlainKernelWithinRounding)
{
    const SimdPath path = GetParam();
    auto inputs = randomInputs (21, 600, 0.0, 0.04); // around the gate
    for (const auto& in : randomInputs (22, 600))
        inputs.push_back (in);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const Inputs special : { Inputs { nan, 0.5, 0.5, 1.0 }, Inputs { 0.3, nan, 0.5, 1.0 }, Inputs { 0.3, 0.5, nan, 1.0 },
                                  Inputs { inf, 0.5, 0.5, 1.0 }, Inputs { -inf, 0.5, 0.5, 1.0 }, Inputs { 0.3, inf, 0.5, 1.0 },
                                  Inputs { 0.3, 0.5, inf, 1.0 }, Inputs { 0.3, 0.5, -inf, 1.0 }, Inputs { 1e30, 1e30, 0.0, 5.6 },
                                  Inputs { -1e30, 0.02, 1e30, 5.6 }, Inputs { 0.3, 0.012, 0.0, 1.0 }, Inputs { 0.3, 0.025, 0.0, 1.0 },
                                  Inputs { 0.0, 0.0, 0.0, 1.0 }, Inputs { -0.0, 0.5, 0.5, 1.0 }, Inputs { 0.2, 0.5, 0.5 + 1e-300, 1.0 } })
        inputs.push_back (special);
    std::shuffle (inputs.begin(), inputs.end(), std::mt19937 (23));

    const auto& kernel = TransientKernel::get();
    const size_t total = inputs.size();
    std::vector<double> x (total), e (total), z (total);
    for (size_t i = 0; i < total; ++i)
    {
        x[i] = inputs[i].x;
        e[i] = inputs[i].e;
        z[i] = inputs[i].z;
    }

    // Fused and plain Horner steps part by about a unit in the last place of the kernel's values
    // (at most about 0.1, where a unit is 1.4e-17).
    const double tolerance = path == SimdPath::avx2 ? 1e-15 : 0.0;
    double largestDifference = 0.0;
    size_t checkedAgainstSplines = 0;
    for (double gain : { 0.1778, 1.0, 5.6234 })
    {
        // Where the inputs are in the range the mode gives, the gated spline sum.
        std::vector<double> fromSplines (total, std::numeric_limits<double>::quiet_NaN());
        for (size_t i = 0; i < total; ++i)
            if (std::abs (x[i]) <= 2.0 && e[i] >= 0.0 && e[i] <= 3.0 && z[i] >= 0.0 && z[i] <= 6.0)
                fromSplines[i] = smoothStep (e[i]) * splineSum (axesOf (x[i], e[i], z[i], gain), tables::modeCKernelEnvelopeSplines);

        std::vector<TransientKernel::Axes> allAxes (total);
        kernel.axesBlockOn (SimdPath::scalar, x.data(), e.data(), z.data(), gain, allAxes.data(), static_cast<int32_t> (total));
        std::vector<double> wholeBlock (total);
        kernel.combineBlockOn (path, allAxes.data(), wholeBlock.data(), static_cast<int32_t> (total));

        for (int n : { 1, 3, 5, 64, 67, static_cast<int> (total) })
        {
            std::vector<TransientKernel::Axes> pathAxes (static_cast<size_t> (n)), plainAxes (static_cast<size_t> (n));
            kernel.axesBlockOn (path, x.data(), e.data(), z.data(), gain, pathAxes.data(), n);
            kernel.axesBlockOn (SimdPath::scalar, x.data(), e.data(), z.data(), gain, plainAxes.data(), n);
            std::vector<double> onPath (static_cast<size_t> (n)), plain (static_cast<size_t> (n));
            kernel.combineBlockOn (path, plainAxes.data(), onPath.data(), n);
            kernel.combineBlockOn (SimdPath::scalar, plainAxes.data(), plain.data(), n);
            for (size_t i = 0; i < static_cast<size_t> (n); ++i)
            {
                const auto& a = pathAxes[i];
                const auto& b = plainAxes[i];
                ASSERT_TRUE (sameBits (a.gatePosition, b.gatePosition) && sameBits (a.q, b.q) && sameBits (a.r, b.r)
                             && sameBits (a.u, b.u))
                    << "axes of sample " << i << " of " << n << ": x " << x[i] << " e " << e[i] << " z " << z[i] << " gain " << gain;
                ASSERT_TRUE (sameBits (onPath[i], wholeBlock[i])) << "kernel of sample " << i << " in blocks of " << n;
                if (! std::isnan (fromSplines[i]))
                {
                    ++checkedAgainstSplines;
                    ASSERT_NEAR (onPath[i], fromSplines[i], 1e-12)
                        << "kernel of sample " << i << " against the splines: x " << x[i] << " e " << e[i] << " z " << z[i] << " gain " << gain;
                }
                if (std::isfinite (plain[i]))
                {
                    largestDifference = std::max (largestDifference, std::abs (onPath[i] - plain[i]));
                    ASSERT_LE (std::abs (onPath[i] - plain[i]), tolerance) << "kernel of sample " << i << ": " << onPath[i] << " against " << plain[i];
                }
                else
                {
                    ASSERT_FALSE (std::isfinite (onPath[i])) << "sample " << i;
                }
                if (path == bestSimdPath())
                {
                    ASSERT_TRUE (sameBits (onPath[i], kernel.evaluate (x[i], e[i], z[i], gain))) << "sample " << i;
                }
            }
        }
    }
    EXPECT_GT (checkedAgainstSplines, total) << "most inputs are in the range the splines are checked over";
    if (path == SimdPath::avx2)
    {
        EXPECT_GT (largestDifference, 0.0) << "the fused steps round otherwise somewhere, so the plain code ran as AVX2";
    }
    std::printf ("largest difference from the plain kernel: %.3g (the kernel reaches about 0.1)\n", largestDifference);
}

INSTANTIATE_TEST_SUITE_P (Paths, TransientKernelPath, testing::Values (SimdPath::scalar, SimdPath::sse2, SimdPath::avx2),
                          [] (const testing::TestParamInfo<SimdPath>& pathInfo) { return nameOf (pathInfo.param); });

// The exponential behind the transient index, and the tanh made from it, against the library's.
TEST (TransientKernel, ExponentialAndTanhStayWithinAFewUnitsInTheLastPlace)
{
    auto ulpsApart = [] (double a, double b) { return std::abs (a - b) / (std::nextafter (std::abs (b), inf()) - std::abs (b)); };
    double worstExp = 0.0, worstTanh = 0.0, worstTanhNearZero = 0.0;
    std::mt19937 random (31);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    for (int i = 0; i < 200000; ++i)
    {
        const double y = i < 100000 ? -708.0 * unit (random) : -40.0 * unit (random);
        worstExp = std::max (worstExp, ulpsApart (TransientKernel::expOfNonPositive (y), std::exp (y)));
        const double a = (2.0 * unit (random) - 1.0) * (i % 2 == 0 ? 25.0 : 0.5);
        const double t = TransientKernel::tanhOf (a);
        if (std::abs (a) >= 0.5)
            worstTanh = std::max (worstTanh, ulpsApart (t, std::tanh (a)));
        else
            worstTanhNearZero = std::max (worstTanhNearZero, std::abs (t - std::tanh (a)));
    }
    EXPECT_LE (worstExp, 2.0) << worstExp;
    EXPECT_LE (worstTanh, 4.0) << worstTanh;
    EXPECT_LT (worstTanhNearZero, 3e-16) << worstTanhNearZero;

    EXPECT_EQ (TransientKernel::expOfNonPositive (0.0), 1.0);
    EXPECT_EQ (TransientKernel::expOfNonPositive (-inf()), TransientKernel::expOfNonPositive (-708.0));
    EXPECT_NEAR (TransientKernel::expOfNonPositive (-708.0), std::exp (-708.0), 1e-320);
    EXPECT_TRUE (std::isnan (TransientKernel::expOfNonPositive (std::nan (""))));
    EXPECT_EQ (TransientKernel::tanhOf (0.0), 0.0);
    EXPECT_EQ (TransientKernel::tanhOf (inf()), 1.0);
    EXPECT_EQ (TransientKernel::tanhOf (-inf()), -1.0);
    EXPECT_TRUE (std::isnan (TransientKernel::tanhOf (std::nan (""))));
}

} // namespace
} // namespace karvelon
