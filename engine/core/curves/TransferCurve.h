#pragma once

#include "engine/core/curves/CubicBSpline.h"
#include "engine/core/simd/SimdPath.h"

#include <cstdint>

namespace karvelon
{

// The constant tables a TransferCurve is built from: a drive-indexed table of B-spline control
// points on a fixed knot vector. Row k (for axis[k]) holds points 0 ... 81, point i at
// control[i + pointCount * k].
struct CurveSource
{
    static constexpr int axisSize = 21;
    static constexpr int knotCount = 87;
    static constexpr int pointCount = 82;

    const double* axis = nullptr;    // ascending drive (or gain) of each row
    const double* knots = nullptr;   // clamped, symmetric, ends at -X and X
    const double* control = nullptr;
};

// The waveshaper of modes A and C: a clamped cubic B-spline through the origin, read in constant
// time through per-interval cubics and an index over the input range. Inside [-X, X] it is the
// spline; beyond, it continues as straight lines with the end slopes, so nothing clips here.
struct TransferCurve
{
    static constexpr int coefficientCount = 83;
    static constexpr int firstInterval = 3;
    static constexpr int originKnot = 43; // the knot at 0
    static constexpr int lastInterval = 82;
    static constexpr int segmentCount = lastInterval - firstInterval + 1;
    // Slices of the index are narrower than the closest two knots (0.0073 apart at the origin),
    // so one step at most settles the interval.
    static constexpr int fineIndexSize = 2048;

    double coeffs[coefficientCount] {};
    CubicPiece segments[segmentCount] {};      // interval firstInterval + s, expanded about its left knot
    uint8_t fineIndex[fineIndexSize] {};       // interval to start from for each slice of [xMin, xMax)
    const double* knots = nullptr;
    double xMin = 0.0;
    double xMax = 0.0;
    double fineIndexScale = 0.0;
    double yMin = 0.0;
    double yMax = 0.0;
    double slopeMin = 0.0;
    double slopeMax = 0.0;

    // Rebuilds the curve for drive (or gain) x from scratch. Runs on the audio thread when the
    // configuration changes: it allocates nothing and costs a few microseconds.
    void build (const CurveSource& source, double x) noexcept;

    // The curve at x. A NaN input gives NaN without touching memory outside the curve.
    double evaluate (double x) const noexcept
    {
        if (! (x > xMin)) // also takes NaN, which then propagates through the line
            return (x - xMin) * slopeMin + yMin;
        if (x >= xMax)
            return (x - xMax) * slopeMax + yMax;

        const int i = interval (x);
        return segments[i - firstInterval].evaluate (x - knots[i]);
    }

    // The curve at each of n samples, the same values evaluate gives one at a time. Where the
    // processor has AVX2, four samples go through together.
    void evaluateBlock (const float* in, double* out, int32_t n) const noexcept;

    // evaluateBlock on the code built for `path` (one the processor cannot run falls back to the
    // best it can); the scalar path takes one sample at a time. Every path gives the same values,
    // and the tests hold them to it.
    void evaluateBlockOn (SimdPath path, const float* in, double* out, int32_t n) const noexcept;

    // Whether this build has block code of its own for `path`.
    static bool isPathBuilt (SimdPath path) noexcept;

    // The knot interval i with knots[i] <= x < knots[i + 1], for xMin < x < xMax. This runs four
    // times per sample, on inputs that jump about: a walk along the knots from a coarse slice
    // would cost a mispredicted branch whenever it took a step, so the fine index starts at most
    // one interval short, and the steps (forward past a knot inside the slice, back where rounding at
    // a slice's edge starts too high) are taken without branching. Both stay inside the usable
    // intervals because xMin = knots[firstInterval] < x < xMax = knots[lastInterval + 1].
    int interval (double x) const noexcept
    {
        int j = static_cast<int> ((x - xMin) * fineIndexScale);
        if (j > fineIndexSize - 1)
            j = fineIndexSize - 1;
        return intervalInSlice (x, j);
    }

    // The same, from the slice j that x falls in. Both checks look at the slice's own interval, so
    // their loads do not wait on each other; at most one of them can hold.
    int intervalInSlice (double x, int j) const noexcept
    {
        const int start = fineIndex[j];
        return start + static_cast<int> (x >= knots[start + 1]) - static_cast<int> (knots[start] > x);
    }

    // The spline itself by de Boor's algorithm (its end polynomials continue beyond [-X, X]):
    // the reference the fast path is built from and checked against.
    double splineValue (double x) const noexcept;

private:
    void indexIntervals() noexcept;
};

} // namespace karvelon
