#pragma once

#include "engine/core/curves/SegmentFinder.h"
#include "engine/core/simd/SimdPath.h"

#include <cstdint>

namespace karvelon
{

// The fitted kernel of mode C: a colour that follows the level and the transients of the signal.
// Of three signals - the soft-clipped driven sample q, the envelope level r and the transient
// index u - it is
//     gate * sum_j A_j(q) * sum_p u^p * B_{5p+j}(r)
// with five drive splines A_j and thirty envelope splines B. When the module is loaded the
// B-spline tables are turned into one cubic per knot interval, and the sum over j is multiplied
// out for every pair of a drive and an envelope interval: on such a cell the kernel is one
// polynomial, cubic in q and r and of degree five in u (96 coefficients), so a sample costs one
// interval search per axis and one such polynomial instead of 35 cubics and five polynomials in u.
struct TransientKernel
{
    static constexpr int driveSplineCount = 5;
    static constexpr int transientPowerCount = 6;
    static constexpr int envelopeSplineCount = driveSplineCount * transientPowerCount;
    static constexpr uint64_t driveFirstInterval = 3;
    static constexpr uint64_t driveLastInterval = 20;
    static constexpr uint64_t envelopeFirstInterval = 3;
    static constexpr uint64_t envelopeLastInterval = 8;
    static constexpr int driveIntervalCount = static_cast<int> (driveLastInterval - driveFirstInterval + 1);
    static constexpr int envelopeIntervalCount = static_cast<int> (envelopeLastInterval - envelopeFirstInterval + 1);

    // The kernel fades in with a smooth step as the envelope rises from gateStart to 0.025. The
    // width is the difference as double arithmetic gives it, one unit in the last place above 0.013.
    static constexpr double gateStart = 0.012;
    static constexpr double gateWidth = 0.025 - gateStart;
    // The envelope at which the level axis is half way: r = e / (e + envelopeHalfPoint).
    static constexpr double envelopeHalfPoint = 0.3;

    SegmentFinder driveFinder;
    SegmentFinder envelopeFinder;

    static constexpr int cubicTerms = 4;
    static constexpr int cellTerms = cubicTerms * cubicTerms; // the products of a power of q and one of r

    // Per cell and power p of u, the coefficient of dq^k dr^l at [4 l + k], dq and dr the distances
    // from the cell's lower knots.
    alignas (32) double cells[driveIntervalCount][envelopeIntervalCount][transientPowerCount][cellTerms] {};

    // The kernel of the fitted tables, built when the module is loaded.
    static const TransientKernel& get() noexcept;

    // Indexes the knots and converts the B-splines: drive coefficient i of spline j at
    // driveSplines[5 i + j], envelope coefficient i of spline q at envelopeSplines[30 i + q].
    // The knots must outlive the kernel.
    void build (const double* driveKnots, const double* driveSplines, const double* envelopeKnots,
                const double* envelopeSplines) noexcept;

    // The kernel's three axes and its gate position for one sample. They take the divisions, the
    // root and the exponential, none of which waits on another sample: worked out for a run of
    // samples first (axesBlock), they overlap, and only the cell polynomials are left per sample.
    struct Axes
    {
        double gatePosition; // 0 below the gate, 1 from its top; NaN for a non-finite input
        double q, r, u;
    };

    // The axes for the pre-filtered sample x, the envelope e, the slow filtered envelope z and the
    // curve gain; all four are 0 below the gate. NaN passes through the limits of the axes, so that
    // a broken input shows up in the output instead of being hidden.
    Axes axesOf (double x, double e, double z, double gain) const noexcept;

    // The kernel at those axes: exactly 0 below the gate.
    double combine (const Axes& axes) const noexcept;

    // combine for each of n axes: the same values, at a fraction of the cost per sample.
    void combineBlock (const Axes* axes, double* out, int32_t n) const noexcept;

    // combine (axesOf (x, e, z, gain)). Non-finite inputs give a non-finite result (never a read
    // outside the tables), which the mode's state check then catches.
    double evaluate (double x, double e, double z, double gain) const noexcept { return combine (axesOf (x, e, z, gain)); }

    // tanh from one exponential of the negative magnitude, which never overflows: within a few
    // units in the last place of std::tanh (absolute error below 3e-16 near 0) at a fraction of
    // its cost.
    static double tanhOf (double a) noexcept;

    // exp (y) for y <= 0 (NaN gives NaN), within a few units in the last place, in plain
    // multiplies and adds that four lanes take with the very same roundings. Below -708 it gives
    // exp (-708), which tanhOf cannot tell from 0.
    static double expOfNonPositive (double y) noexcept;

    // The constants of expOfNonPositive: k ln 2 in two parts, the first exact for any whole k
    // that occurs, and the Taylor series of exp on |r| <= ln 2 / 2, whose remainder after the
    // 13th power is below 1e-17.
    static constexpr double lowestExponent = -708.0;
    static constexpr double log2e = 1.4426950408889634;
    static constexpr double roundingShift = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to a whole number
    static constexpr uint64_t exponentBias = 1023 - 0x4338000000000000ull;
    static constexpr double ln2High = 6.93147180369123816490e-01;
    static constexpr double ln2Low = 1.90821492927058770002e-10;
    static constexpr int expTaylorDegree = 13;
    static constexpr double expTaylor[expTaylorDegree + 1] = {
        1.0, 1.0, 1.0 / 2, 1.0 / 6, 1.0 / 24, 1.0 / 120, 1.0 / 720, 1.0 / 5040, 1.0 / 40320, 1.0 / 362880,
        1.0 / 3628800, 1.0 / 39916800, 1.0 / 479001600, 1.0 / 6227020800.0
    };

    // axesOf for n samples (the same values), where pre-filtered sample, envelope and slow
    // envelope come in arrays of their own. Where the processor has AVX2 four samples go through
    // together.
    void axesBlock (const double* x, const double* e, const double* z, double gain, Axes* out, int32_t n) const noexcept;

    // The block functions on the code built for `path` (one the processor cannot run falls back
    // to the best it can). Every path gives the same axes. The AVX2 path fuses the cell
    // polynomials' Horner steps (one rounding each where the others have two), so its kernel
    // values differ from the others' by about a unit in the last place; on every path they are
    // the same whatever the block lengths. The tests hold them to both.
    void combineBlockOn (SimdPath path, const Axes* axes, double* out, int32_t n) const noexcept;
    void axesBlockOn (SimdPath path, const double* x, const double* e, const double* z, double gain, Axes* out,
                      int32_t n) const noexcept;

    // Whether this build has four-lane code of its own for `path`.
    static bool isPathBuilt (SimdPath path) noexcept;
};

} // namespace karvelon
