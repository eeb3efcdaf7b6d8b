/*
 * Fills the index: slice j starts at j / scale + xMin and stores the interval holding that point.
 */
#include "engine/core/curves/SegmentFinder.h"

namespace karvelon
{

void SegmentFinder::build (const double* knotVector, uint64_t firstInterval, uint64_t lastInterval) noexcept
{
    knots = knotVector;
    lo = firstInterval;
    hi = lastInterval;
    xMin = knots[lo];
    xMax = knots[hi + 1];
    scale = indexSize / (xMax - xMin);

    uint64_t i = lo;
    for (int j = 0; j < indexSize; ++j)
    {
        const double xj = j / scale + xMin;
        // i only moves forward as xj rises, so one pass over the knots fills all slices.
        while (i < hi && xj >= knots[i + 1])
            ++i;
        index[j] = static_cast<uint16_t> (i);
    }
}

} // namespace karvelon
