#pragma once

#include "engine/core/filters/DriveBlendedFilter.h"
#include "engine/core/simd/Lanes.h"

namespace karvelon
{

// The DriveBlendedFilters of laneCount<L> channels stepped together, each channel in a lane, held
// in registers over a stretch: the channels of a slot share their coefficients, and only their
// states differ. Each lane takes the products and sums of DriveBlendedFilter::process in the same
// order, so every channel gets exactly the values it gets alone. storeTo hands the states back at
// the end of the stretch.
template <typename L, int sectionCount>
struct BlendedFilterLanes
{
    static constexpr int lanes = laneCount<L>;

    BiquadSection lower[sectionCount], upper[sectionCount]; // the shared coefficients
    L lowerS1[sectionCount], lowerS2[sectionCount], upperS1[sectionCount], upperS2[sectionCount];
    double blend;

    // Whether these filters have sectionCount sections and run on the same coefficients.
    static bool fits (const DriveBlendedFilter* const* filters) noexcept
    {
        for (int k = 0; k < lanes; ++k)
            if (filters[k]->count != static_cast<uint64_t> (sectionCount) || ! sameCoefficients (*filters[0], *filters[k]))
                return false;
        return true;
    }

    explicit BlendedFilterLanes (const DriveBlendedFilter* const* filters) noexcept : blend (filters[0]->blend)
    {
        for (int s = 0; s < sectionCount; ++s)
        {
            lower[s] = filters[0]->lower[static_cast<size_t> (s)];
            upper[s] = filters[0]->upper[static_cast<size_t> (s)];
            double values[4][lanes];
            for (int k = 0; k < lanes; ++k)
            {
                values[0][k] = filters[k]->lower[static_cast<size_t> (s)].s1;
                values[1][k] = filters[k]->lower[static_cast<size_t> (s)].s2;
                values[2][k] = filters[k]->upper[static_cast<size_t> (s)].s1;
                values[3][k] = filters[k]->upper[static_cast<size_t> (s)].s2;
            }
            lowerS1[s] = lanesOf<L> (values[0]);
            lowerS2[s] = lanesOf<L> (values[1]);
            upperS1[s] = lanesOf<L> (values[2]);
            upperS2[s] = lanesOf<L> (values[3]);
        }
    }

    L process (L x) noexcept
    {
        L yLo = x, yHi = x;
        for (int s = 0; s < sectionCount; ++s)
        {
            yLo = stepSection (lower[s], lowerS1[s], lowerS2[s], yLo);
            yHi = stepSection (upper[s], upperS1[s], upperS2[s], yHi);
        }
        return yLo + blend * (yHi - yLo);
    }

    void storeTo (DriveBlendedFilter* const* filters) const noexcept
    {
        for (int s = 0; s < sectionCount; ++s)
            for (int k = 0; k < lanes; ++k)
            {
                BiquadSection& lo = filters[k]->lower[static_cast<size_t> (s)];
                BiquadSection& hi = filters[k]->upper[static_cast<size_t> (s)];
                lo.s1 = laneOf (lowerS1[s], k);
                lo.s2 = laneOf (lowerS2[s], k);
                hi.s1 = laneOf (upperS1[s], k);
                hi.s2 = laneOf (upperS2[s], k);
            }
    }

private:
    static bool sameCoefficients (const DriveBlendedFilter& a, const DriveBlendedFilter& b) noexcept
    {
        const auto same = [] (const BiquadSection& p, const BiquadSection& q)
        { return p.b0 == q.b0 && p.b1 == q.b1 && p.b2 == q.b2 && p.a1 == q.a1 && p.a2 == q.a2; };
        if (a.blend != b.blend)
            return false;
        for (int s = 0; s < sectionCount; ++s)
            if (! same (a.lower[static_cast<size_t> (s)], b.lower[static_cast<size_t> (s)])
                || ! same (a.upper[static_cast<size_t> (s)], b.upper[static_cast<size_t> (s)]))
                return false;
        return true;
    }
};

} // namespace karvelon
