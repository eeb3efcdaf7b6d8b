/*
 * Designs the taps of FractionalDelayFir and sends block processing to a kernel looked up by SIMD
 * path. processBlock takes the best entry of kernelsByPath, processBlockOn takes a named one, and
 * isPathBuilt reports which entries exist.
 */
#include "engine/core/filters/FractionalDelayFir.h"

#include "engine/core/simd/Avx2Target.h"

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
    // Sums (x^2/4)^k / (k!)^2, each term being the last one times q / k^2. At x = 22 the ratio q /
    // k^2 drops below 1 past k = 11, so the terms shrink fast long before k = 40.
    const double q = x * x / 4.0;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 40; ++k)
    {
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
        // u is the tap's distance from the delay point 16 + fraction, where the sinc peaks.
        const double u = position - half - fraction;
        // The 0/0 at u = 0 takes the sinc's limit of 1.
        const double sinc = std::abs (u) < 1e-15 ? 1.0 : std::sin (pi * u) / (pi * u);
        // r runs from -1 at the first tap to 1 at the last, so the window is 1 at the centre and 1
        // / I0(beta) at both ends. The max keeps rounding from producing a square root of a
        // negative.
        const double r = position / half - 1.0;
        const double window = besselI0 (kaiserBeta * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0Beta;
        taps[i] = sinc * window;
        sum += taps[i];
    }

    // Dividing by the sum makes the taps add up to 1, which is unit gain at DC whatever the
    // fraction.
    for (auto& tap : taps)
        tap /= sum;
}

namespace
{
struct BlockKernels
{
    void (*processBlock) (FractionalDelayFir& fir, const float* in, int32_t count, double* out) noexcept;
};

// AVX2 without FMA: every product and sum rounds as in the plain build, so both give the same
// values.
#define KARVELON_PATH_BODY "engine/core/filters/FractionalDelayFirBody.inc"
#define KARVELON_PATH_AVX2 KARVELON_AVX2_PLAIN
#include "engine/core/simd/PathKernels.inc"

// The middle entry is null, so no kernels are built for that path in this table.
constexpr PathTable<BlockKernels> kernelsByPath { { &plainKernels::kernels, nullptr,
                                                    KARVELON_AVX2_ENTRY (avx2Kernels::kernels) } };
} // namespace

void FractionalDelayFir::processBlock (const float* in, int32_t count, double* out) noexcept
{
    kernelsByPath.best().processBlock (*this, in, count, out);
}

void FractionalDelayFir::processBlockOn (SimdPath path, const float* in, int32_t count, double* out) noexcept
{
    kernelsByPath[path].processBlock (*this, in, count, out);
}

bool FractionalDelayFir::isPathBuilt (SimdPath path) noexcept
{
    return kernelsByPath.isBuilt (path);
}

} // namespace karvelon
