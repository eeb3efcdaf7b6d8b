/*
 * Converts a block's largest absolute sample to dBFS, clamped so that it never drops below
 * meterFloorDb.
 */
#include "processor/PeakMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace karvelon
{

float peakLevelDb (const float* samples, int numSamples) noexcept
{
    float low = 0.0f, high = 0.0f;
    if (numSamples > 0)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (samples, numSamples);
        low = range.getStart();
        high = range.getEnd();
    }

    // Both signs of both extremes are taken. A block from -0.5 to 0.25 peaks at 0.5, about -6.02
    // dB. An empty block keeps zero and gets the floor.
    const float peak = std::max ({ low, -low, high, -high });
    if (! std::isfinite (peak))
        return meterFloorDb;
    if (peak > 0.0f)
        return std::max (meterFloorDb, 20.0f * std::log10 (peak));
    return meterFloorDb;
}

} // namespace karvelon
