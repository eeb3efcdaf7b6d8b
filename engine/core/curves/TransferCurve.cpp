#include "engine/core/curves/TransferCurve.h"

#include "engine/core/curves/PchipInterpolate.h"

namespace karvelon
{
namespace
{
constexpr int centre = 41; // the coefficient whose basis function peaks at x = 0
}

double TransferCurve::splineValue (double x) const noexcept
{
    return evaluateCubicBSpline (knots, firstInterval, lastInterval, coeffs, 1, x);
}

void TransferCurve::build (const CurveSource& source, double x) noexcept
{
    const bool knotsChanged = knots != source.knots;
    knots = source.knots;

    // The stored points skip the centre coefficient, which is fixed below.
    for (int i = 0; i < CurveSource::pointCount; ++i)
    {
        const double value = pchipInterpolate (source.axis, source.control + i, CurveSource::axisSize, x,
                                               CurveSource::pointCount);
        coeffs[i < centre ? i : i + 1] = value;
    }

    // Through the origin: only the basis functions of coefficients 40, 41 and 42 are non-zero at
    // x = 0, so the centre coefficient follows from its neighbours. The basis values are the
    // spline of a unit coefficient on the interval that holds 0.
    const auto zeroInterval = findCubicBSplineInterval (knots, firstInterval, lastInterval, 0.0);
    const auto basisAtZero = [this, zeroInterval] (int j)
    {
        double unit[coefficientCount] {};
        unit[j] = 1.0;
        return evaluateCubicBSplineOn (knots, unit, 1, zeroInterval, 0.0);
    };
    coeffs[centre] = -(basisAtZero (centre + 1) * coeffs[centre + 1] + basisAtZero (centre - 1) * coeffs[centre - 1])
                   / basisAtZero (centre);

    // What is left at 0 is rounding; the basis sums to one, so shifting every coefficient by it
    // puts S(0) at 0.
    const double residue = splineValue (0.0);
    for (double& c : coeffs)
        c -= residue;

    xMin = knots[firstInterval];
    xMax = knots[lastInterval + 1];
    yMin = splineValue (xMin);
    yMax = splineValue (xMax);
    const double u = (xMax - xMin) * 1e-6;
    slopeMin = (splineValue (xMin + u) - yMin) / u;
    slopeMax = (yMax - splineValue (xMax - u)) / u;

    for (int a = firstInterval; a <= lastInterval; ++a)
        segments[a - firstInterval] = cubicBSplinePiece (knots, coeffs, 1, static_cast<std::size_t> (a));

    // The interval that starts at the origin is expanded about 0, so its constant term is S(0):
    // zero up to rounding. Making it exactly zero lets silence come out as exact silence.
    segments[originKnot - firstInterval].c0 = 0.0;

    if (knotsChanged)
        indexIntervals();
}

void TransferCurve::indexIntervals() noexcept
{
    // Slice j starts at x_j = j / fineIndexScale + xMin and records the interval that holds x_j.
    fineIndexScale = fineIndexSize / (xMax - xMin);
    int i = firstInterval;
    for (int j = 0; j < fineIndexSize; ++j)
    {
        const double xj = j / fineIndexScale + xMin;
        while (i < lastInterval && xj >= knots[i + 1])
            ++i;
        fineIndex[j] = static_cast<uint8_t> (i);
    }
}

} // namespace karvelon
