#include "engine/core/curves/PchipInterpolate.h"

#include <cmath>

namespace karvelon
{
namespace
{
int signOf (double v) noexcept
{
    return (v > 0.0) - (v < 0.0);
}

// End slope from the three-point formula, kept from pointing against the end secant and limited
// to three times that secant where the data turns, so the end interval cannot overshoot.
double endSlope (double h0, double h1, double m0, double m1) noexcept
{
    const double d = ((2.0 * h0 + h1) * m0 - h0 * m1) / (h0 + h1);
    if (signOf (d) != signOf (m0))
        return 0.0;
    if (signOf (m0) != signOf (m1) && std::abs (d) > 3.0 * std::abs (m0))
        return 3.0 * m0;
    return d;
}

double nodeSlope (const double* xs, const double* ys, int n, int stride, int j) noexcept
{
    const auto y = [ys, stride] (int k) { return ys[k * stride]; };

    if (n == 2)
        return (y (1) - y (0)) / (xs[1] - xs[0]);

    if (j == 0)
    {
        const double h0 = xs[1] - xs[0];
        const double h1 = xs[2] - xs[1];
        return endSlope (h0, h1, (y (1) - y (0)) / h0, (y (2) - y (1)) / h1);
    }

    if (j == n - 1)
    {
        const double h0 = xs[n - 1] - xs[n - 2];
        const double h1 = xs[n - 2] - xs[n - 3];
        return endSlope (h0, h1, (y (n - 1) - y (n - 2)) / h0, (y (n - 2) - y (n - 3)) / h1);
    }

    const double hl = xs[j] - xs[j - 1];
    const double hr = xs[j + 1] - xs[j];
    const double ml = (y (j) - y (j - 1)) / hl;
    const double mr = (y (j + 1) - y (j)) / hr;
    if (ml == 0.0 || mr == 0.0 || signOf (ml) != signOf (mr))
        return 0.0; // a local extremum or flat step: a flat node keeps the curve inside its data

    // Weighted harmonic mean of the secants (Fritsch and Butland).
    const double w1 = 2.0 * hl + hr;
    const double w2 = 2.0 * hr + hl;
    return (w1 + w2) / (w1 / mr + w2 / ml);
}

// Last k with xs[k] <= x, within 0 ... n - 2; a NaN ends on some valid interval.
int findInterval (const double* xs, int n, double x) noexcept
{
    if (x >= xs[n - 1])
        return n - 2;
    if (x <= xs[0])
        return 0;

    int lo = 0;
    int hi = n - 1;
    while (hi - lo > 1)
    {
        const int mid = lo + (hi - lo) / 2;
        if (xs[mid] <= x)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}
} // namespace

double pchipInterpolate (const double* xs, const double* ys, int n, double x, int stride) noexcept
{
    if (n < 1)
        return 0.0;
    if (n == 1)
        return ys[0];

    const int k = findInterval (xs, n, x);
    const double h = xs[k + 1] - xs[k];
    const double s = (x - xs[k]) / h; // not clamped: outside the axis the end cubic continues

    const double y0 = ys[k * stride];
    const double y1 = ys[(k + 1) * stride];
    const double d0 = nodeSlope (xs, ys, n, stride, k);
    const double d1 = nodeSlope (xs, ys, n, stride, k + 1);

    const double s2 = s * s;
    const double s3 = s2 * s;
    return y0 * (2.0 * s3 - 3.0 * s2 + 1.0) + y1 * (3.0 * s2 - 2.0 * s3)
         + d0 * h * (s3 - 2.0 * s2 + s) + d1 * h * (s3 - s2);
}

} // namespace karvelon
