#pragma once

#include <cstddef>

namespace karvelon
{

// One polynomial piece of a spline, in powers of u, the distance from the left end of its interval.
struct CubicPiece
{
    double c0 = 0.0;
    double c1 = 0.0;
    double c2 = 0.0;
    double c3 = 0.0;

    double evaluate (double u) const noexcept { return ((c3 * u + c2) * u + c1) * u + c0; }
};

// Cubic B-splines on a clamped knot vector; coefficient j is read at coeffs[j * stride] and the
// usable knot intervals are lo ... hi (interval a spans [knots[a], knots[a + 1]) and is shaped by
// coefficients a - 3 ... a).

// The interval used for x: hi when x >= knots[hi + 1], otherwise the last a with knots[a] <= x,
// at least lo. A NaN lands on some interval in range, so callers never index out of bounds.
std::size_t findCubicBSplineInterval (const double* knots, std::size_t lo, std::size_t hi,
                                      double x) noexcept;

// de Boor's algorithm on interval a; outside that interval it continues the interval's polynomial.
double evaluateCubicBSplineOn (const double* knots, const double* coeffs, std::size_t stride,
                               std::size_t a, double x) noexcept;

// de Boor's algorithm on the interval findCubicBSplineInterval picks.
double evaluateCubicBSpline (const double* knots, std::size_t lo, std::size_t hi,
                             const double* coeffs, std::size_t stride, double x) noexcept;

// The polynomial that equals the spline on interval a, expanded about knots[a]. It is built by
// running de Boor's recurrence on polynomials, so it matches evaluateCubicBSplineOn to rounding.
CubicPiece cubicBSplinePiece (const double* knots, const double* coeffs, std::size_t stride,
                              std::size_t a) noexcept;

} // namespace karvelon
