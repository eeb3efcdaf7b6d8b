/*
 * Takes a base-rate block up through two half-band stages to 4x and back down, with a Thiran
 * allpass adding the fractional delay that makes the total latency whole. Stage2 works on stage1's
 * doubled output and writes back into stage1's buffer, so each processDown must follow the
 * processUp of its block.
 */
#include "engine/core/oversampling/Oversampler4x.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace karvelon
{

void Oversampler4x::init (int32_t maxBlockSize)
{
    const int32_t block = std::max (maxBlockSize, int32_t { 1 });
    simdPath = bestSimdPath();

    // Transition widths and stopband levels: the first stage, nearest the audio band, is the
    // steeper one.
    stage1.init (0.05f, -90.0f, 0.06f, -75.0f, block, simdPath);
    stage2.init (0.10f, -80.0f, 0.12f, -65.0f, 2 * block, simdPath);

    // Stage2's latency is counted at 2x, so halving it gives base-rate samples.
    const float uncompensated = stage1.latencyInInputSamples() + stage2.latencyInInputSamples() / 2.0f;

    // The Thiran allpass is accurate from a delay of 0.618 samples up, so a smaller remainder
    // gets one more sample.
    fractionalDelay = 1.0f - (uncompensated - std::floor (uncompensated));
    // E.g. 60.3 leaves 0.7 and a latency of 61; 60.5 leaves 0.5, which is raised to 1.5, giving a
    // latency of 62.
    if (juce::approximatelyEqual (fractionalDelay, 1.0f))
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;
    latency = uncompensated + fractionalDelay;

    thiran.setDelay (fractionalDelay);
    reset();
}

bool Oversampler4x::setSimdPath (SimdPath path) noexcept
{
    if (! isSimdPathSupported (path))
        return false;

    simdPath = path;
    stage1.setSimdPath (path);
    stage2.setSimdPath (path);
    return true;
}

float* Oversampler4x::processUp (const float* input, int32_t n) noexcept
{
    n = std::clamp (n, int32_t { 0 }, getMaxBlockSize());
    stage1.up (input, n);
    stage2.up (stage1.buffer.data(), 2 * n);
    return stage2.buffer.data();
}

void Oversampler4x::processDown (float* output, int32_t n) noexcept
{
    decimate (output, n);
    // Zero means no fractional delay, so the allpass is skipped.
    if (fractionalDelay > 0.0f)
        thiran.process (output, std::clamp (n, int32_t { 0 }, getMaxBlockSize()));
}

void Oversampler4x::decimate (float* output, int32_t n) noexcept
{
    n = std::clamp (n, int32_t { 0 }, getMaxBlockSize());
    // Stage2 must go first: its output refills stage1's buffer for stage1.down.
    stage2.down (stage1.buffer.data(), 2 * n);
    stage1.down (output, n);
}

void Oversampler4x::reset() noexcept
{
    stage1.reset();
    stage2.reset();
    thiran.reset();
}

} // namespace karvelon
