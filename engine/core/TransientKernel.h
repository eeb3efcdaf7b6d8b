#pragma once

#include "engine/core/SegmentFinder.h"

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

    // Per interval, the cubics of all splines of an axis side by side, one power after the other
    // (constant term first, in the distance from the interval's left knot).
    double driveCubics[driveIntervalCount][4][driveSplineCount] {};
    double envelopeCubics[envelopeIntervalCount][4][envelopeSplineCount] {};

    // The kernel of the fitted tables, built when the module is loaded.
    static const TransientKernel& get() noexcept;

    // Indexes the knots and converts the B-splines: drive coefficient i of spline j at
    // driveSplines[5 i + j], envelope coefficient i of spline q at envelopeSplines[30 i + q].
    // The knots must outlive the kernel.
    void build (const double* driveKnots, const double* driveSplines, const double* envelopeKnots,
                const double* envelopeSplines) noexcept;

    // The kernel for the pre-filtered sample x, the envelope e, the slow filtered envelope z and
    // the curve gain. Exactly 0 below the gate. Non-finite inputs give a non-finite result (never
    // a read outside the tables), which the mode's state check then catches.
    double evaluate (double x, double e, double z, double gain) const noexcept;
};

} // namespace karvelon
