#pragma once

namespace karvelon
{

// Shape-preserving piecewise cubic Hermite interpolation of the n points (xs[k], ys[k * stride]),
// xs ascending. Between two table points the result never leaves their range, so a drive-indexed
// column of fitted values is read without overshoot; beyond the axis the end cubic continues.
// Node slopes are worked out on each call: nothing is cached, so any column can be read at any
// time. n = 1 gives ys[0], n = 2 a straight line, n < 1 gives 0.
double pchipInterpolate (const double* xs, const double* ys, int n, double x, int stride) noexcept;

} // namespace karvelon
