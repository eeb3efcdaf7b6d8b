#pragma once

#include "engine/core/curves/SegmentFinder.h"

#include <cstddef>

namespace karvelon
{

// A fixed function given by knots and one cubic per knot interval, in d = x - knots[i]. The
// cubics of intervals lo ... hi are four doubles each, interval i at coefficients[4 * (i - lo)],
// in either order: fitted tables that come with their cubics keep the order they were stored in,
// and cubics converted from B-splines are constant term first.
struct PiecewiseCubic
{
    enum class Order
    {
        constantFirst,     // c0, c1, c2, c3
        highestPowerFirst, // c3, c2, c1, c0
    };

    SegmentFinder finder;
    const double* coefficients = nullptr;
    Order order = Order::constantFirst;

    // Indexes the knots; the knots and the coefficients must outlive the function.
    void build (const double* knots, uint64_t lo, uint64_t hi, const double* cubics, Order cubicOrder) noexcept
    {
        finder.build (knots, lo, hi);
        coefficients = cubics;
        order = cubicOrder;
    }

    // The function at x; callers clamp x to [finder.xMin, finder.xMax] first.
    double evaluate (double x) const noexcept
    {
        const uint64_t i = finder.find (x);
        const double d = x - finder.knots[i];
        const double* c = coefficients + 4 * (i - finder.lo);
        if (order == Order::constantFirst)
            return ((c[3] * d + c[2]) * d + c[1]) * d + c[0];
        return ((c[0] * d + c[1]) * d + c[2]) * d + c[3];
    }
};

// Converts a cubic B-spline (coefficient j at coeffs[j * stride]) into the cubics of intervals
// lo ... hi, constant term first: 4 * (hi - lo + 1) doubles written to out. Interval a uses
// coefficients a - 3 ... a, so lo must be at least 3 and hi below the coefficient count.
void convertCubicBSpline (const double* knots, const double* coeffs, std::size_t stride, std::size_t lo,
                          std::size_t hi, double* out) noexcept;

} // namespace karvelon
