#pragma once

#include <cstdint>

namespace karvelon
{

// Finds the knot interval of an input in constant time: an index over [xMin, xMax] in 1024 equal
// slices gives a starting interval, and a short walk along the knots settles it. Built once per
// knot vector; the knots must outlive the finder.
struct SegmentFinder
{
    static constexpr int indexSize = 1024;

    uint16_t index[indexSize] {};
    const double* knots = nullptr;
    uint64_t lo = 0;      // first usable interval (interval i spans [knots[i], knots[i + 1]))
    uint64_t hi = 0;      // last usable interval
    double xMin = 0.0;    // knots[lo]
    double xMax = 0.0;    // knots[hi + 1]
    double scale = 0.0;   // index slices per unit of x

    void build (const double* knotVector, uint64_t firstInterval, uint64_t lastInterval) noexcept;

    // The interval holding x, within lo ... hi. Callers pass x within [xMin, xMax]; anything else
    // (a NaN included) still returns an interval in range.
    uint64_t find (double x) const noexcept
    {
        const double position = (x - xMin) * scale;
        int j = position > 0.0 ? static_cast<int> (position < indexSize - 1 ? position : indexSize - 1) : 0;

        uint64_t i = index[j];
        while (i < hi && x >= knots[i + 1])
            ++i;
        while (i > lo && knots[i] > x)
            --i;
        return i;
    }
};

} // namespace karvelon
