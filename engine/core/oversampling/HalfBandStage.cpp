#include "engine/core/oversampling/HalfBandStage.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstring>

namespace karvelon
{

namespace
{
std::vector<float> designHalfBand (float transitionWidth, float stopbandDb)
{
    const auto coefficients = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopbandDb);
    const float* taps = coefficients->getRawCoefficients();
    return std::vector<float> (taps, taps + coefficients->getFilterOrder() + 1);
}

// Half the filter order. The design's orders are 4k + 2, so this is odd and the taps at even
// distance from the centre, except the centre itself, are zero.
int32_t halfOrderOf (const std::vector<float>& taps) noexcept
{
    return static_cast<int32_t> (taps.size() - 1) / 2;
}

std::vector<float> foldedPairTaps (const std::vector<float>& taps, float gain)
{
    const int32_t halfOrder = halfOrderOf (taps);
    std::vector<float> pairs;
    for (int32_t j = 0; j < halfOrder; j += 2)
        pairs.push_back (gain * taps[static_cast<size_t> (j)]);
    return pairs;
}

// Moves the last `keep` of the first `used` samples to the front: the history for the next block.
void keepNewest (std::vector<float>& history, int32_t used, int32_t keep) noexcept
{
    std::memmove (history.data(), history.data() + (used - keep), static_cast<size_t> (keep) * sizeof (float));
}
} // namespace

void HalfBandStage::init (float widthUp, float stopbandDbUp, float widthDown, float stopbandDbDown, int32_t maxBlock, SimdPath path)
{
    coeffsUp = designHalfBand (widthUp, stopbandDbUp);
    coeffsDown = designHalfBand (widthDown, stopbandDbDown);
    halfOrderUp = halfOrderOf (coeffsUp);
    halfOrderDown = halfOrderOf (coeffsDown);

    // Zero stuffing halves the level; doubling the taps is exact in floating point.
    pairTapsUp = foldedPairTaps (coeffsUp, 2.0f);
    centreUp = 2.0f * coeffsUp[static_cast<size_t> (halfOrderUp)];
    pairTapsDown = foldedPairTaps (coeffsDown, 1.0f);
    centreDown = coeffsDown[static_cast<size_t> (halfOrderDown)];

    maxBlockSize = std::max (maxBlock, int32_t { 1 });
    const auto block = static_cast<size_t> (maxBlockSize);
    stateUp.assign (static_cast<size_t> (halfOrderUp) + block, 0.0f);
    stateDown.assign (static_cast<size_t> (halfOrderDown) + block, 0.0f);
    stateDown2.assign (static_cast<size_t> (oddDelay (halfOrderDown)) + block, 0.0f);
    buffer.assign (2 * block, 0.0f);

    setSimdPath (path);
}

void HalfBandStage::up (const float* input, int32_t n) noexcept
{
    n = std::clamp (n, int32_t { 0 }, maxBlockSize);
    float* newest = stateUp.data() + halfOrderUp;
    std::memcpy (newest, input, static_cast<size_t> (n) * sizeof (float));

    const FoldedHalfBand filter { pairTapsUp.data(), static_cast<int32_t> (pairTapsUp.size()), halfOrderUp, centreUp };
    kernels->interpolate (newest, n, filter, buffer.data());

    keepNewest (stateUp, halfOrderUp + n, halfOrderUp);
}

void HalfBandStage::down (float* output, int32_t n) noexcept
{
    n = std::clamp (n, int32_t { 0 }, maxBlockSize);
    const int32_t oddHistory = oddDelay (halfOrderDown);
    float* even = stateDown.data() + halfOrderDown;
    float* odd = stateDown2.data() + oddHistory;
    kernels->deinterleave (buffer.data(), n, even, odd);

    const FoldedHalfBand filter { pairTapsDown.data(), static_cast<int32_t> (pairTapsDown.size()), halfOrderDown, centreDown };
    kernels->decimate (even, odd, n, filter, output);

    keepNewest (stateDown, halfOrderDown + n, halfOrderDown);
    keepNewest (stateDown2, oddHistory + n, oddHistory);
}

void HalfBandStage::reset() noexcept
{
    for (auto* v : { &stateUp, &stateDown, &stateDown2, &buffer })
        std::fill (v->begin(), v->end(), 0.0f);
}

float HalfBandStage::latencyInInputSamples() const noexcept
{
    // Each linear-phase filter delays by half its order at the doubled rate.
    return static_cast<float> (numTapsUp() + numTapsDown() - 2) * 0.5f / 2.0f;
}

} // namespace karvelon
