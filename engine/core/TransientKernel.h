#pragma once

#include "engine/core/SegmentFinder.h"

#include <cmath>
#include <cstdint>

namespace karvelon
{

// The fitted kernel of mode C: a colour that follows the level and the transients of the signal.
// Of three signals - the soft-clipped driven sample q, the envelope level r and the transient
// index u - it is
//     gate * sum_j A_j(q) * sum_p u^p * B_{5p+j}(r)
// with five drive splines A_j and thirty envelope splines B. The B-spline tables are turned into
// one cubic per knot interval when the module is loaded, so a sample costs one interval search
// per axis and 35 cubics.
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

    // The five envelope splines of one power of u sit in a row of eight, the last three zero, so
    // that every row starts on a whole vector: the weights are stored and read back in the same
    // vectors, where rows of five would straddle two stores, and each such read would wait for
    // the stores to reach the cache before it could go on.
    static constexpr int envelopeRowWidth = 8;

    // Per interval, the cubics of all splines of an axis side by side, one power after the other
    // (constant term first, in the distance from the interval's left knot); envelope spline
    // 5 p + j at [p][j].
    double driveCubics[driveIntervalCount][4][driveSplineCount] {};
    alignas (32) double envelopeCubics[envelopeIntervalCount][4][transientPowerCount][envelopeRowWidth] {};

    // The kernel of the fitted tables, built when the module is loaded.
    static const TransientKernel& get() noexcept;

    // Indexes the knots and converts the B-splines: drive coefficient i of spline j at
    // driveSplines[5 i + j], envelope coefficient i of spline q at envelopeSplines[30 i + q].
    // The knots must outlive the kernel.
    void build (const double* driveKnots, const double* driveSplines, const double* envelopeKnots,
                const double* envelopeSplines) noexcept;

    // The kernel's three axes and its gate position for one sample. They take the divisions, the
    // root and the exponential, none of which waits on another sample: worked out for a run of
    // samples first, they overlap, and only the spline sums are left per sample.
    struct Axes
    {
        double gatePosition; // 0 below the gate, 1 from its top; NaN for a non-finite input
        double q, r, u;
    };

    // The axes for the pre-filtered sample x, the envelope e, the slow filtered envelope z and the
    // curve gain. Inline, so that a loop over many samples overlaps them.
    Axes axesOf (double x, double e, double z, double gain) const noexcept
    {
        const double c = limit ((e - gateStart) / gateWidth, 0.0, 1.0);
        if (c == 0.0)
            return { 0.0, 0.0, 0.0, 0.0 };

        const double d = gain * x;
        return { c, limit (d / std::sqrt (d * d + 1.0), driveFinder.xMin, driveFinder.xMax),
                 limit (e / (e + envelopeHalfPoint), 0.0, 1.0), tanhOf ((z - e) / (e > gateStart ? e : gateStart)) };
    }

    // The kernel at those axes: exactly 0 below the gate.
    double combine (const Axes& axes) const noexcept;

    // combine (axesOf (x, e, z, gain)). Non-finite inputs give a non-finite result (never a read
    // outside the tables), which the mode's state check then catches.
    double evaluate (double x, double e, double z, double gain) const noexcept { return combine (axesOf (x, e, z, gain)); }

    // NaN passes through, so that a broken input shows up in the output instead of being hidden.
    static double limit (double x, double lo, double hi) noexcept { return x < lo ? lo : (x > hi ? hi : x); }

    // tanh from one exponential of the negative magnitude, which never overflows: within a few
    // units in the last place of std::tanh (absolute error below 3e-16 near 0) at a fraction of
    // its cost.
    static double tanhOf (double a) noexcept
    {
        const double t = std::exp (-2.0 * std::abs (a));
        return std::copysign ((1.0 - t) / (1.0 + t), a);
    }
};

} // namespace karvelon
