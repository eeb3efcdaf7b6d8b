#pragma once

#include "engine/core/filters/DriveBlendedFilter.h"

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace karvelon
{

// A filter that PairedDriveBlendedFilterOf does not take, run in place with the same calls, so
// that code written for the paired filter runs any DriveBlendedFilter.
struct DriveBlendedFilterInPlace
{
    DriveBlendedFilter& filter;
    double process (double x) noexcept { return filter.process (x); }
    void storeInto (DriveBlendedFilter&) const noexcept {}
};

#if defined(__SSE2__)
// A DriveBlendedFilter of sectionCount sections held in registers over a stretch of samples, its
// lower and upper cascades side by side in the two lanes of a vector, so that one instruction steps
// both. Each lane takes the products and sums of BiquadSection::process in the same order, so the
// values are exactly those of DriveBlendedFilter::process. storeInto hands the states back at the
// end of the stretch.
template <int sectionCount>
struct PairedDriveBlendedFilterOf
{
    static constexpr int sections = sectionCount;
    __m128d b0[sections], b1[sections], b2[sections], a1[sections], a2[sections], s1[sections], s2[sections];
    double blend;

    static bool fits (const DriveBlendedFilter& filter) noexcept { return filter.count == sections; }

    explicit PairedDriveBlendedFilterOf (const DriveBlendedFilter& filter) noexcept : blend (filter.blend)
    {
        for (int s = 0; s < sections; ++s)
        {
            const BiquadSection& lo = filter.lower[static_cast<size_t> (s)];
            const BiquadSection& hi = filter.upper[static_cast<size_t> (s)];
            b0[s] = _mm_set_pd (hi.b0, lo.b0);
            b1[s] = _mm_set_pd (hi.b1, lo.b1);
            b2[s] = _mm_set_pd (hi.b2, lo.b2);
            a1[s] = _mm_set_pd (hi.a1, lo.a1);
            a2[s] = _mm_set_pd (hi.a2, lo.a2);
            s1[s] = _mm_set_pd (hi.s1, lo.s1);
            s2[s] = _mm_set_pd (hi.s2, lo.s2);
        }
    }

    double process (double x) noexcept
    {
        __m128d in = _mm_set1_pd (x);
        for (int s = 0; s < sections; ++s)
        {
            const __m128d y = _mm_add_pd (_mm_mul_pd (b0[s], in), s1[s]);
            s1[s] = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1[s], in), _mm_mul_pd (a1[s], y)), s2[s]);
            s2[s] = _mm_sub_pd (_mm_mul_pd (b2[s], in), _mm_mul_pd (a2[s], y));
            in = y;
        }
        const double lo = _mm_cvtsd_f64 (in);
        const double hi = _mm_cvtsd_f64 (_mm_unpackhi_pd (in, in));
        return lo + blend * (hi - lo);
    }

    void storeInto (DriveBlendedFilter& filter) const noexcept
    {
        for (int s = 0; s < sections; ++s)
        {
            _mm_storel_pd (&filter.lower[static_cast<size_t> (s)].s1, s1[s]);
            _mm_storeh_pd (&filter.upper[static_cast<size_t> (s)].s1, s1[s]);
            _mm_storel_pd (&filter.lower[static_cast<size_t> (s)].s2, s2[s]);
            _mm_storeh_pd (&filter.upper[static_cast<size_t> (s)].s2, s2[s]);
        }
    }
};

// Mode C's pre-filter has two sections at every rate.
using PairedDriveBlendedFilter = PairedDriveBlendedFilterOf<2>;
#endif

} // namespace karvelon
