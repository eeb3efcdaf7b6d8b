#include "engine/frame/ChannelFrontEnd.h"

#include "engine/core/simd/Lanes.h"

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

namespace
{
// The front ends of laneCount<L> channels over the same n samples, their followers side by side
// in lanes: every lane takes the operations of one channel in the same order, so the values are
// those each channel gives on its own. The channels share the prepared rate, so the first one's
// coefficients serve all.
template <typename L>
void conditionLanes (ChannelFrontEnd* const* ends, const float* const* inputs, int32_t numSamples, const double* follow,
                     int32_t totalLatency) noexcept
{
    constexpr int lanes = laneCount<L>;
    int32_t n = numSamples;
    for (int k = 0; k < lanes; ++k)
        n = std::min (n, ends[k]->sanitizedIn.getNumSamples());
    if (n <= 0)
        return;

    float* sanitized[lanes];
    float* driven[lanes];
    float* dryOut[lanes];
    float* gainOut[lanes];
    double start[lanes];
    for (int k = 0; k < lanes; ++k)
    {
        sanitized[k] = ends[k]->sanitizedIn.getWritePointer (0);
        driven[k] = ends[k]->drivenIn.getWritePointer (0);
        dryOut[k] = ends[k]->delayedDry.getWritePointer (0);
        gainOut[k] = ends[k]->delayedGain.getWritePointer (0);
        start[k] = ends[k]->envelope;
    }
    const L attack = ends[0]->attackCoef;
    const L release = ends[0]->releaseCoef;
    const L limit = ChannelFrontEnd::inputLimit;
    const L floor = ChannelFrontEnd::envelopeFloor;
    L envelope = lanesOf<L> (start);
    L gain = 1.0;

    for (int32_t i = 0; i < n; ++i)
    {
        double in[lanes];
        for (int k = 0; k < lanes; ++k)
        {
            const double x = static_cast<double> (inputs[k][i]);
            in[k] = std::isfinite (x) ? x : 0.0;
        }
        // Held to the limit as std::clamp holds it.
        const L x = maxOf (-limit, minOf (limit, lanesOf<L> (in)));

        const L level = absOf (x);
        const L coef = whereGreater (level, envelope, attack, release);
        envelope = maxOf (floor, coef * envelope + (1.0 - coef) * level);

        const double f = follow[i] > 0.0 ? std::min (follow[i], 1.0) : 0.0; // NaN counts as 0
        if (f == 0.0)
            gain = 1.0;
        else
        {
            const L quotient = followTargetLevel / envelope;
            const L raised = f == 1.0 ? quotient : perLane (quotient, [f] (double q) { return std::pow (q, f); });
            gain = maxOf (L (minFollowGain), minOf (L (maxFollowGain), raised));
        }

        const L product = x * gain;
        for (int k = 0; k < lanes; ++k)
        {
            const double xk = laneOf (x, k);
            sanitized[k][i] = static_cast<float> (xk);
            driven[k][i] = static_cast<float> (laneOf (product, k));
            gainOut[k][i] = static_cast<float> (laneOf (gain, k)); // delayed in place below
        }
    }
    // The delays take floats, as the loop leaves them, a block at a time.
    for (int k = 0; k < lanes; ++k)
    {
        ends[k]->envelope = laneOf (envelope, k);
        ends[k]->followGain = laneOf (gain, k);
        ends[k]->dryDelay.process (sanitized[k], dryOut[k], n, totalLatency);
        ends[k]->gainDelay.process (gainOut[k], gainOut[k], n, totalLatency);
    }
}

// Two channels one after the other: the reference the lanes are held to.
void conditionOneByOne (ChannelFrontEnd* const* ends, const float* const* inputs, int32_t n, const double* follow,
                        int32_t totalLatency) noexcept
{
    conditionLanes<double> (ends, inputs, n, follow, totalLatency);
    conditionLanes<double> (ends + 1, inputs + 1, n, follow, totalLatency);
}

struct FrontEndKernels
{
    int32_t lanes;
    void (*pair) (ChannelFrontEnd* const* ends, const float* const* inputs, int32_t n, const double* follow,
                  int32_t totalLatency) noexcept;
};

constexpr FrontEndKernels oneByOne { 1, conditionOneByOne };
constexpr FrontEndKernels sideBySide { 2, conditionLanes<Lanes2> };
constexpr PathTable<FrontEndKernels> kernelsByPath { { &oneByOne, &sideBySide, nullptr } };
} // namespace

void ChannelFrontEnd::condition (const float* input, int32_t numSamples, const double* follow, int32_t totalLatency) noexcept
{
    ChannelFrontEnd* const self[1] = { this };
    conditionLanes<double> (self, &input, numSamples, follow, totalLatency);
}

void conditionChannelPair (ChannelFrontEnd& left, ChannelFrontEnd& right, const float* leftIn, const float* rightIn,
                           int32_t numSamples, const double* follow, int32_t totalLatency) noexcept
{
    conditionChannelPairOn (bestSimdPath(), left, right, leftIn, rightIn, numSamples, follow, totalLatency);
}

void conditionChannelPairOn (SimdPath path, ChannelFrontEnd& left, ChannelFrontEnd& right, const float* leftIn,
                             const float* rightIn, int32_t numSamples, const double* follow, int32_t totalLatency) noexcept
{
    ChannelFrontEnd* const ends[2] = { &left, &right };
    const float* const inputs[2] = { leftIn, rightIn };
    // Front ends prepared at different rates (never so in the engine) each keep their own coefficients.
    if (left.attackCoef != right.attackCoef || left.releaseCoef != right.releaseCoef)
        conditionOneByOne (ends, inputs, numSamples, follow, totalLatency);
    else
        kernelsByPath[path].pair (ends, inputs, numSamples, follow, totalLatency);
}

int32_t frontEndChannelsTogetherOn (SimdPath path) noexcept
{
    return kernelsByPath[path].lanes;
}

} // namespace karvelon
