#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace karvelon
{

// Two channels' values side by side, for the per-sample recursions that nothing couples across
// channels: left in lane 0, right in lane 1. Each lane does what a double does, operation for
// operation and rounding for rounding, so a recursion written once over `double` or `Lanes2`
// gives the same bits either way; the two channels' dependent chains then overlap, and each
// instruction does the work of two.
//
// A recursion generic over its value type L uses only what both provide: + - * / (with a double
// on either side), minOf and maxOf (which choose as `a < b ? a : b` and `a > b ? a : b` do,
// NaN included), whereGreater (`a > b ? x : y`), absOf, and laneCount / laneOf / lanesOf for
// the steps that must go lane by lane (table look-ups, a library function).
#if defined(__SSE2__)
struct Lanes2
{
    __m128d v;

    Lanes2() noexcept : v (_mm_setzero_pd()) {}
    explicit Lanes2 (__m128d values) noexcept : v (values) {}
    Lanes2 (double both) noexcept : v (_mm_set1_pd (both)) {} // implicit, as a double meets a lane type

    friend Lanes2 operator+ (Lanes2 a, Lanes2 b) noexcept { return Lanes2 (_mm_add_pd (a.v, b.v)); }
    friend Lanes2 operator- (Lanes2 a, Lanes2 b) noexcept { return Lanes2 (_mm_sub_pd (a.v, b.v)); }
    friend Lanes2 operator* (Lanes2 a, Lanes2 b) noexcept { return Lanes2 (_mm_mul_pd (a.v, b.v)); }
    friend Lanes2 operator/ (Lanes2 a, Lanes2 b) noexcept { return Lanes2 (_mm_div_pd (a.v, b.v)); }
    Lanes2 operator-() const noexcept { return Lanes2 (_mm_xor_pd (v, _mm_set1_pd (-0.0))); }
};

// a < b ? a : b per lane (the second operand where either is NaN), as MINPD chooses.
inline Lanes2 minOf (Lanes2 a, Lanes2 b) noexcept { return Lanes2 (_mm_min_pd (a.v, b.v)); }
// a > b ? a : b per lane, as MAXPD chooses.
inline Lanes2 maxOf (Lanes2 a, Lanes2 b) noexcept { return Lanes2 (_mm_max_pd (a.v, b.v)); }

// a > b ? ifGreater : otherwise, per lane.
inline Lanes2 whereGreater (Lanes2 a, Lanes2 b, Lanes2 ifGreater, Lanes2 otherwise) noexcept
{
    const __m128d greater = _mm_cmpgt_pd (a.v, b.v);
    return Lanes2 (_mm_or_pd (_mm_and_pd (greater, ifGreater.v), _mm_andnot_pd (greater, otherwise.v)));
}
inline Lanes2 absOf (Lanes2 x) noexcept { return Lanes2 (_mm_andnot_pd (_mm_set1_pd (-0.0), x.v)); }

inline double laneOf (Lanes2 x, int lane) noexcept
{
    return lane == 0 ? _mm_cvtsd_f64 (x.v) : _mm_cvtsd_f64 (_mm_unpackhi_pd (x.v, x.v));
}
inline Lanes2 lanesFrom (const double* values) noexcept { return Lanes2 (_mm_set_pd (values[1], values[0])); }
#else
struct Lanes2
{
    double v[2];

    Lanes2() noexcept : v { 0.0, 0.0 } {}
    Lanes2 (double both) noexcept : v { both, both } {}

    friend Lanes2 operator+ (Lanes2 a, Lanes2 b) noexcept { return lanes (a.v[0] + b.v[0], a.v[1] + b.v[1]); }
    friend Lanes2 operator- (Lanes2 a, Lanes2 b) noexcept { return lanes (a.v[0] - b.v[0], a.v[1] - b.v[1]); }
    friend Lanes2 operator* (Lanes2 a, Lanes2 b) noexcept { return lanes (a.v[0] * b.v[0], a.v[1] * b.v[1]); }
    friend Lanes2 operator/ (Lanes2 a, Lanes2 b) noexcept { return lanes (a.v[0] / b.v[0], a.v[1] / b.v[1]); }
    Lanes2 operator-() const noexcept { return lanes (-v[0], -v[1]); }

    static Lanes2 lanes (double a, double b) noexcept
    {
        Lanes2 x;
        x.v[0] = a;
        x.v[1] = b;
        return x;
    }
};

inline Lanes2 minOf (Lanes2 a, Lanes2 b) noexcept
{
    return Lanes2::lanes (a.v[0] < b.v[0] ? a.v[0] : b.v[0], a.v[1] < b.v[1] ? a.v[1] : b.v[1]);
}
inline Lanes2 maxOf (Lanes2 a, Lanes2 b) noexcept
{
    return Lanes2::lanes (a.v[0] > b.v[0] ? a.v[0] : b.v[0], a.v[1] > b.v[1] ? a.v[1] : b.v[1]);
}
inline Lanes2 whereGreater (Lanes2 a, Lanes2 b, Lanes2 ifGreater, Lanes2 otherwise) noexcept
{
    return Lanes2::lanes (a.v[0] > b.v[0] ? ifGreater.v[0] : otherwise.v[0], a.v[1] > b.v[1] ? ifGreater.v[1] : otherwise.v[1]);
}
inline Lanes2 absOf (Lanes2 x) noexcept { return Lanes2::lanes (std::fabs (x.v[0]), std::fabs (x.v[1])); }
inline double laneOf (Lanes2 x, int lane) noexcept { return x.v[lane]; }
inline Lanes2 lanesFrom (const double* values) noexcept { return Lanes2::lanes (values[0], values[1]); }
#endif

// The scalar forms, so that generic code reads the same for one channel.
inline double minOf (double a, double b) noexcept { return a < b ? a : b; }
inline double maxOf (double a, double b) noexcept { return a > b ? a : b; }
inline double laneOf (double x, int) noexcept { return x; }
inline double whereGreater (double a, double b, double ifGreater, double otherwise) noexcept { return a > b ? ifGreater : otherwise; }
inline double absOf (double x) noexcept { return std::fabs (x); }

template <typename L>
constexpr int laneCount = 1;
template <>
inline constexpr int laneCount<Lanes2> = 2;

// The value of type L whose lane k is values[k].
template <typename L>
inline L lanesOf (const double* values) noexcept
{
    if constexpr (laneCount<L> == 1)
        return values[0];
    else
        return lanesFrom (values);
}

// x with f applied lane by lane: for the steps that have no lane form.
template <typename L, typename F>
inline L perLane (L x, F&& f) noexcept
{
    double values[laneCount<L>];
    for (int k = 0; k < laneCount<L>; ++k)
        values[k] = f (laneOf (x, k));
    return lanesOf<L> (values);
}

} // namespace karvelon
