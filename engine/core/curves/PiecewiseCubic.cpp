/*
 * Writes each interval's cubicBSplinePiece as four consecutive doubles, constant term first, so
 * interval a lands at out[4 * (a - lo)] as PiecewiseCubic reads it.
 */
#include "engine/core/curves/PiecewiseCubic.h"

#include "engine/core/curves/CubicBSpline.h"

namespace karvelon
{

void convertCubicBSpline (const double* knots, const double* coeffs, std::size_t stride, std::size_t lo,
                          std::size_t hi, double* out) noexcept
{
    for (std::size_t a = lo; a <= hi; ++a)
    {
        const CubicPiece piece = cubicBSplinePiece (knots, coeffs, stride, a);
        double* cubic = out + 4 * (a - lo);
        cubic[0] = piece.c0;
        cubic[1] = piece.c1;
        cubic[2] = piece.c2;
        cubic[3] = piece.c3;
    }
}

} // namespace karvelon
