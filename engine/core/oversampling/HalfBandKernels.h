#pragma once

#include "engine/core/simd/SimdPath.h"

#include <cstdint>

namespace karvelon
{

// The nonzero taps of a linear-phase half-band FIR of order 2 * halfOrder (halfOrder odd), in
// folded form: pairTaps[m] multiplies the pair of inputs m and 2 * halfOrder - m samples old
// (m < numPairs = (halfOrder + 1) / 2), and `centre` the input halfOrder samples old. Every
// other tap of such a filter is zero.
struct FoldedHalfBand
{
    const float* pairTaps = nullptr;
    int32_t numPairs = 0;
    int32_t halfOrder = 0;
    float centre = 0.0f;
};

// Block kernels of one instruction set. Inputs are contiguous histories: `x`, `even` and `odd`
// point at the first new sample and the samples before them are the older inputs.
struct HalfBandKernels
{
    // Interpolation by 2 of n inputs: the zero-stuffed input filtered by the half-band, written
    // as 2n interleaved samples; needs halfOrder older inputs before x.
    //   out[2t]     = sum_m pairTaps[m] * (x[t - m] + x[t - halfOrder + m])
    //   out[2t + 1] = centre * x[t - (halfOrder - 1) / 2]
    void (*interpolate) (const float* x, int32_t n, const FoldedHalfBand& filter, float* out) noexcept;

    // Decimation by 2 producing n outputs from the even and odd phases of the input; needs
    // halfOrder older even inputs and (halfOrder + 1) / 2 older odd inputs.
    //   out[t] = sum_m pairTaps[m] * (even[t - m] + even[t - halfOrder + m])
    //            + centre * odd[t - (halfOrder + 1) / 2]
    void (*decimate) (const float* even, const float* odd, int32_t n, const FoldedHalfBand& filter, float* out) noexcept;

    // Splits n interleaved pairs into their even and odd samples.
    void (*deinterleave) (const float* in, int32_t n, float* even, float* odd) noexcept;
};

// Whether this build has kernels of `path` (every path on x86-64, with GCC or clang).
bool isHalfBandPathBuilt (SimdPath path) noexcept;

// The kernels of `path`; a path this processor cannot run falls back to the best one it can.
const HalfBandKernels& halfBandKernels (SimdPath path) noexcept;

} // namespace karvelon
