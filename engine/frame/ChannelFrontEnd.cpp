#include "engine/frame/ChannelFrontEnd.h"

#include <algorithm>
#include <cmath>

namespace karvelon
{

namespace
{
const double followTargetLevel = std::pow (10.0, -0.6); // -12 dBFS
const double minFollowGain = std::pow (10.0, -1.2);     // -24 dB
const double maxFollowGain = std::pow (10.0, 1.2);      // +24 dB

// (target / envelope)^f. At full follow, where it settles and stays, the power is the quotient
// itself (pow (q, 1) is q exactly), and a division costs a fraction of a power per sample.
double followGainBeforeLimits (double envelope, double f) noexcept
{
    const double quotient = followTargetLevel / envelope;
    return f == 1.0 ? quotient : std::pow (quotient, f);
}

void sizeForBlock (juce::AudioBuffer<float>& buffer, int32_t numSamples)
{
    buffer.setSize (1, numSamples, false, false, true);
}
} // namespace

void ChannelFrontEnd::prepare (double sampleRate, int32_t maxBlockSize)
{
    const int32_t blockSize = std::max (maxBlockSize, int32_t { 1 });
    for (auto* buffer : { &sanitizedIn, &drivenIn, &delayedDry, &delayedGain })
        sizeForBlock (*buffer, blockSize);

    attackCoef = std::exp (-1.0 / (0.005 * sampleRate));
    releaseCoef = std::exp (-1.0 / (0.05 * sampleRate));
    envelope = envelopeFloor;
    followGain = 1.0;
}

double ChannelFrontEnd::restingGain (double follow) noexcept
{
    const double f = follow > 0.0 ? std::min (follow, 1.0) : 0.0; // NaN counts as 0
    return f == 0.0 ? 1.0 : std::clamp (followGainBeforeLimits (envelopeFloor, f), minFollowGain, maxFollowGain);
}

void ChannelFrontEnd::reset (bool bypassed, double follow) noexcept
{
    envelope = envelopeFloor;
    followGain = restingGain (follow);
    gainDelay.fill (followGain);
    dryDelay.fill (0.0);
    bypassMix = bypassed ? 1.0 : 0.0;
}

void ChannelFrontEnd::returnToRest() noexcept
{
    envelope = envelopeFloor;
    followGain = 1.0;
    gainDelay.fill (1.0);
}

void ChannelFrontEnd::condition (const float* input, int32_t numSamples, const double* follow, int32_t totalLatency) noexcept
{
    const int32_t n = std::min (numSamples, sanitizedIn.getNumSamples());
    if (n <= 0)
        return;

    float* sanitized = sanitizedIn.getWritePointer (0);
    float* driven = drivenIn.getWritePointer (0);
    float* dryOut = delayedDry.getWritePointer (0);
    float* gainOut = delayedGain.getWritePointer (0);

    for (int32_t i = 0; i < n; ++i)
    {
        double x = static_cast<double> (input[i]);
        if (! std::isfinite (x))
            x = 0.0;
        x = std::clamp (x, -inputLimit, inputLimit);
        sanitized[i] = static_cast<float> (x);

        const double level = std::abs (x);
        const double coef = level > envelope ? attackCoef : releaseCoef;
        envelope = std::max (coef * envelope + (1.0 - coef) * level, envelopeFloor);

        const double f = follow[i] > 0.0 ? std::min (follow[i], 1.0) : 0.0; // NaN counts as 0
        const double gain = f == 0.0 ? 1.0 : std::clamp (followGainBeforeLimits (envelope, f), minFollowGain, maxFollowGain);
        followGain = gain;

        driven[i] = static_cast<float> (x * gain);
        dryOut[i] = static_cast<float> (dryDelay.pushAndRead (x, totalLatency));
        gainOut[i] = static_cast<float> (gainDelay.pushAndRead (gain, totalLatency));
    }
}

} // namespace karvelon
