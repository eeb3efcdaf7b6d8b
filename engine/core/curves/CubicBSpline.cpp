/*
 * Evaluates a clamped cubic B-spline on one knot interval by de Boor's recurrence, and runs the
 * same recurrence on polynomials to get that interval's cubic. findCubicBSplineInterval picks the
 * interval. evaluateCubicBSplineOn works on numbers. cubicBSplinePiece works on CubicPiece values
 * through combine, so the two agree to rounding.
 */
#include "engine/core/curves/CubicBSpline.h"

namespace karvelon
{
namespace
{
// Each interval a is shaped by the degree + 1 coefficients a - 3 ... a, which sets the size of the
// d arrays.
constexpr std::size_t degree = 3;

// Polynomial in u with the arithmetic de Boor's recurrence needs.
CubicPiece combine (const CubicPiece& left, const CubicPiece& right, double alpha0, double alphaSlope) noexcept
{
    // left + (alpha0 + alphaSlope * u) * (right - left); degrees never exceed 3 in the recurrence.
    const CubicPiece diff { right.c0 - left.c0, right.c1 - left.c1, right.c2 - left.c2, right.c3 - left.c3 };
    // The alphaSlope * diff.c3 term would be a u^4 term; it is dropped because after round r every
    // piece has degree r at most.
    return { left.c0 + alpha0 * diff.c0,
             left.c1 + alpha0 * diff.c1 + alphaSlope * diff.c0,
             left.c2 + alpha0 * diff.c2 + alphaSlope * diff.c1,
             left.c3 + alpha0 * diff.c3 + alphaSlope * diff.c2 };
}
} // namespace

std::size_t findCubicBSplineInterval (const double* knots, std::size_t lo, std::size_t hi, double x) noexcept
{
    // Inputs at or past the right end take hi, so the search below always has a knot above x.
    if (x >= knots[hi + 1])
        return hi;
    // The negated test also sends NaN here, to lo, so no NaN reaches the search.
    if (! (x >= knots[lo + 1]))
        return lo;

    // knots[first] <= x < knots[last] holds throughout.
    std::size_t first = lo + 1;
    std::size_t last = hi + 1;
    while (last - first > 1)
    {
        const std::size_t mid = first + (last - first) / 2;
        if (knots[mid] <= x)
            first = mid;
        else
            last = mid;
    }
    return first;
}

double evaluateCubicBSplineOn (const double* knots, const double* coeffs, std::size_t stride,
                               std::size_t a, double x) noexcept
{
    double d[degree + 1];
    for (std::size_t j = 0; j <= degree; ++j)
        d[j] = coeffs[(a - degree + j) * stride];

    for (std::size_t r = 1; r <= degree; ++r)
    {
        // j counts down so that d[j - 1] still holds the previous round's value when d[j] is
        // updated; r >= 1 keeps the unsigned j from wrapping.
        for (std::size_t j = degree; j >= r; --j)
        {
            const double lower = knots[j + a - degree];
            const double span = knots[j + 1 + a - r] - lower;
            // Repeated knots at the clamped ends give a zero span; alpha 0 then keeps d[j - 1].
            const double alpha = span != 0.0 ? (x - lower) / span : 0.0;
            d[j] = (1.0 - alpha) * d[j - 1] + alpha * d[j];
        }
    }
    return d[degree];
}

double evaluateCubicBSpline (const double* knots, std::size_t lo, std::size_t hi,
                             const double* coeffs, std::size_t stride, double x) noexcept
{
    return evaluateCubicBSplineOn (knots, coeffs, stride, findCubicBSplineInterval (knots, lo, hi, x), x);
}

CubicPiece cubicBSplinePiece (const double* knots, const double* coeffs, std::size_t stride,
                              std::size_t a) noexcept
{
    CubicPiece d[degree + 1];
    for (std::size_t j = 0; j <= degree; ++j)
        d[j].c0 = coeffs[(a - degree + j) * stride];

    // The pieces are expanded about the interval's left knot, so u is the distance from knots[a].
    const double origin = knots[a];
    for (std::size_t r = 1; r <= degree; ++r)
    {
        for (std::size_t j = degree; j >= r; --j)
        {
            // alpha = (x - lower) / span with x = origin + u.
            const double lower = knots[j + a - degree];
            const double span = knots[j + 1 + a - r] - lower;
            // A zero span copies d[j - 1], as alpha 0 does in evaluateCubicBSplineOn.
            if (span != 0.0)
                d[j] = combine (d[j - 1], d[j], (origin - lower) / span, 1.0 / span);
            else
                d[j] = d[j - 1];
        }
    }
    return d[degree];
}

} // namespace karvelon
