/*
 * Builds a fractional delay as a windowed-sinc FIR and runs it over blocks of float input. design
 * fills the taps with a sinc shifted by centreTap plus the fraction, shapes it with a Kaiser
 * window and scales the taps to sum to one. processBlock joins the ring's last inputs to the new
 * run, convolves, then stores the run in the ring, so calls continue one another.
 */
#include "engine/core/FractionalDelayFir.h"

#include "engine/core/Avx2Clones.h"

#include <algorithm>
#include <cmath>

namespace karvelon
{

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double kaiserBeta = 22.0;

// Modified Bessel function of the first kind, order 0, from the first 40 terms of its series.
double besselI0 (double x) noexcept
{
    const double q = x * x / 4.0;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 40; ++k)
    {
        // Each term is the last times q / k^2, giving (x/2)^(2k) / (k!)^2 without factorials.
        term *= q / (static_cast<double> (k) * k);
        sum += term;
    }
    return sum;
}
} // namespace

void FractionalDelayFir::design (double fraction) noexcept
{
    const double i0Beta = besselI0 (kaiserBeta);
    const double half = static_cast<double> (centreTap);
    double sum = 0.0;

    for (uint64_t i = 0; i < numTaps; ++i)
    {
        const double position = static_cast<double> (i);
        const double u = position - half - fraction;
        // The sinc's limit at u = 0 is 1; this avoids 0 / 0 at the centre tap when the fraction is
        // 0.
        const double sinc = std::abs (u) < 1e-15 ? 1.0 : std::sin (pi * u) / (pi * u);
        const double r = position / half - 1.0;
        // max keeps the square root's argument non-negative where r * r rounds above 1.
        const double window = besselI0 (kaiserBeta * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0Beta;
        taps[i] = sinc * window;
        sum += taps[i];
    }

    for (auto& tap : taps)
        tap /= sum;
}

// The outputs of a run are independent lanes.
KARVELON_AVX2_CLONES void FractionalDelayFir::processBlock (const float* in, int32_t count, double* out) noexcept
{
    constexpr auto numTapsInt = static_cast<int32_t> (numTaps);
    constexpr int32_t past = numTapsInt - 1;
    // Clamping keeps the run inside line; a negative count writes nothing.
    count = count < 0 ? 0 : (count > maxBlock ? maxBlock : count);
    double line[past + maxBlock];

    // The 32 inputs before this run, oldest first, from the ring, then the run itself.
    for (int32_t j = 0; j < past; ++j)
    {
        const auto age = static_cast<uint64_t> (past - j); // 32 ... 1 samples ago
        // Adding numTaps before subtracting age keeps the unsigned index from wrapping below zero.
        line[j] = history[(writePos + numTaps - age) % numTaps];
    }
    for (int32_t i = 0; i < count; ++i)
        line[past + i] = in[i];

    for (int32_t i = 0; i < count; ++i)
        out[i] = 0.0;
    for (int32_t k = 0; k < numTapsInt; ++k)
    {
        const double tap = taps[static_cast<size_t> (k)];
        // x[i] is the input k samples before output i, so out[i] sums taps[k] * in[i - k].
        const double* x = line + past - k;
        for (int32_t i = 0; i < count; ++i)
            out[i] += tap * x[i];
    }

    for (int32_t i = 0; i < count; ++i)
    {
        history[writePos] = in[i];
        writePos = writePos + 1 == numTaps ? 0 : writePos + 1;
    }
}

} // namespace karvelon
