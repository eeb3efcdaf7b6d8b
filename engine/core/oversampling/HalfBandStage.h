#pragma once

#include "engine/core/oversampling/HalfBandKernels.h"

#include <cstdint>
#include <vector>

namespace karvelon
{

// One 2x step of the oversampler: a linear-phase half-band FIR that interpolates on the way up
// and another that decimates on the way down.
//
// Every history is kept linear, with the filter's reach of older samples just before the space
// for a block of new ones, so that each output window is one contiguous run; after a block the
// newest samples are moved to the front. All vectors are sized by init and never resized.
struct HalfBandStage
{
    std::vector<float> coeffsUp;   // interpolation taps as designed (odd count)
    std::vector<float> coeffsDown; // decimation taps as designed (odd count)
    std::vector<float> stateUp;    // older inputs, then this block's inputs
    std::vector<float> stateDown;  // the same for the even samples of the decimator's input
    std::vector<float> stateDown2; // the same for its odd samples
    std::vector<float> buffer;     // 2 samples per input sample: up's output and down's input

    // Folded nonzero taps; the interpolator's are doubled to restore the level that zero
    // stuffing halves.
    std::vector<float> pairTapsUp;
    std::vector<float> pairTapsDown;
    float centreUp = 0.0f;
    float centreDown = 0.0f;
    int32_t halfOrderUp = 0;
    int32_t halfOrderDown = 0;
    int32_t maxBlockSize = 0;
    const HalfBandKernels* kernels = nullptr;

    // Designs both filters with JUCE's equiripple half-band method and sizes every vector for
    // blocks of up to maxBlockSize inputs. Allocates; not for the audio thread.
    void init (float widthUp, float stopbandDbUp, float widthDown, float stopbandDbDown, int32_t maxBlockSize, SimdPath path);

    void setSimdPath (SimdPath path) noexcept { kernels = &halfBandKernels (path); }

    // n inputs (at most maxBlockSize) -> 2n samples in `buffer`.
    void up (const float* input, int32_t n) noexcept;

    // 2n samples from `buffer` -> n outputs (n at most maxBlockSize).
    void down (float* output, int32_t n) noexcept;

    void reset() noexcept;

    int32_t numTapsUp() const noexcept { return static_cast<int32_t> (coeffsUp.size()); }
    int32_t numTapsDown() const noexcept { return static_cast<int32_t> (coeffsDown.size()); }

    // Delay of the up and down filters together, in samples at this stage's input rate.
    float latencyInInputSamples() const noexcept;

private:
    static int32_t oddDelay (int32_t halfOrder) noexcept { return (halfOrder + 1) / 2; }
};

} // namespace karvelon
