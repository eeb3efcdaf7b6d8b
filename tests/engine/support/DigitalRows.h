#pragma once

#include <array>
#include <complex>

namespace karvelon::test
{

// A filter row: analog (n2, n1, n0, d2, d1, d0) of H(s), or digital (b0, b1, b2, a0, a1, a2).
using FilterRow = std::array<double, 6>;

inline constexpr double pi = 3.141592653589793;

// The bilinear transform with K = 2 fs and no pre-warping, normalised to a0 = 1: the reference
// every table's digital rows are checked against.
inline FilterRow bilinear (const double* analog, double sampleRate)
{
    const double n2 = analog[0], n1 = analog[1], n0 = analog[2];
    const double d2 = analog[3], d1 = analog[4], d0 = analog[5];
    const double k = 2.0 * sampleRate;
    const double kk = k * k;
    const double den = d2 * kk + d1 * k + d0;
    return { (n2 * kk + n1 * k + n0) / den, (2.0 * n0 - 2.0 * n2 * kk) / den, (n2 * kk - n1 * k + n0) / den,
             1.0, (2.0 * d0 - 2.0 * d2 * kk) / den, (d2 * kk - d1 * k + d0) / den };
}

// H(e^jw) of `count` digital rows in series, stored one after another.
inline std::complex<double> response (const double* rows, int count, double hz, double sampleRate)
{
    const std::complex<double> zInv = std::polar (1.0, -2.0 * pi * hz / sampleRate);
    std::complex<double> h = 1.0;
    for (int s = 0; s < count; ++s)
    {
        const double* r = rows + 6 * s;
        h *= (r[0] + zInv * (r[1] + zInv * r[2])) / (r[3] + zInv * (r[4] + zInv * r[5]));
    }
    return h;
}

} // namespace karvelon::test
