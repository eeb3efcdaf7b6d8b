#pragma once

#include "engine/core/simd/SimdPath.h"

#include <array>
#include <cstdint>

namespace karvelon
{

// A 33-tap FIR that delays by 16 + fraction samples: a Kaiser-windowed sinc (beta 22) normalised
// to unit gain at DC.
struct FractionalDelayFir
{
    static constexpr uint64_t numTaps = 33;
    static constexpr uint64_t centreTap = 16;

    std::array<double, numTaps> taps {};
    std::array<double, numTaps> history {};
    uint64_t writePos = 0;

    // Computes the taps for a delay of 16 + fraction samples; the history is left alone.
    void design (double fraction) noexcept;

    double process (double x) noexcept
    {
        history[writePos] = x;

        // taps[k] meets the input k samples old: history[writePos - k], wrapping below 0.
        double y = 0.0;
        uint64_t k = 0;
        for (; k <= writePos; ++k)
            y += taps[k] * history[writePos - k];
        for (; k < numTaps; ++k)
            y += taps[k] * history[writePos + numTaps - k];

        writePos = writePos + 1 == numTaps ? 0 : writePos + 1;
        return y;
    }

    // The same as calling process for each of count inputs (at most maxBlock), with identical
    // sums: running the taps over a whole run lets the outputs be computed side by side instead
    // of each waiting on the one before, four a vector where the processor has AVX2.
    static constexpr int32_t maxBlock = 64;
    void processBlock (const float* in, int32_t count, double* out) noexcept;

    // processBlock on the code built for `path` (one the processor cannot run falls back to the
    // best it can): every path gives the same values, and the tests hold them to it.
    void processBlockOn (SimdPath path, const float* in, int32_t count, double* out) noexcept;

    // Whether this build has block code of its own for `path`.
    static bool isPathBuilt (SimdPath path) noexcept;

    void reset() noexcept
    {
        history.fill (0.0);
        writePos = 0;
    }
};

} // namespace karvelon
