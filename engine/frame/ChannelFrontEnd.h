#pragma once

#include "engine/core/simd/SimdPath.h"
#include "engine/frame/DelayLine512.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace karvelon
{

// Per-channel input stage: cleans the input, follows its level, derives the follow gain that
// drives the saturator with a level-normalised signal, and keeps the dry signal and the gain
// delayed by the engine's latency so the output stage can undo the gain and fade to a dry signal
// that lines up with the wet one.
struct ChannelFrontEnd
{
    static constexpr double envelopeFloor = 0.001;
    static constexpr double inputLimit = 1.0e6;

    double attackCoef = 0.0;  // envelope coefficient while the input rises above it (5 ms)
    double releaseCoef = 0.0; // coefficient while the input is at or below it (50 ms)
    double envelope = envelopeFloor;
    double followGain = 1.0;  // follow gain of the latest sample
    DelayLine512 gainDelay;
    DelayLine512 dryDelay;
    juce::AudioBuffer<float> sanitizedIn; // this sub-block's input, cleaned
    juce::AudioBuffer<float> drivenIn;    // sanitizedIn times the follow gain
    juce::AudioBuffer<float> delayedDry;  // sanitizedIn delayed by the total latency
    juce::AudioBuffer<float> delayedGain; // the follow gain delayed by the total latency
    double bypassMix = 0.0;   // 0 = processed signal, 1 = dry signal

    // Sizes the four buffers to one channel of maxBlockSize samples (keeping larger storage),
    // sets the envelope coefficients and rests the follower. Delay lines and bypassMix are kept.
    void prepare (double sampleRate, int32_t maxBlockSize);

    // Clears the histories: silent dry signal, bypass fade at its target, and the gain history
    // at the gain the follower gives at rest for `follow`. Unity there would be up to 24 dB off
    // the gain the first samples get, and the oversampler's pre-ringing of a loud first sample,
    // divided by that unity, would come out up to 24 dB too loud.
    void reset (bool bypassed, double follow) noexcept;

    // The follow gain at the envelope's floor: unity at follow 0, up to +24 dB at full follow.
    static double restingGain (double follow) noexcept;

    // Puts the follower back to rest after a non-finite output; the dry history is kept.
    void returnToRest() noexcept;

    // Fills the four buffers for numSamples samples (at most the prepared block size). `follow`
    // holds one value per sample, already limited to [0, 1]; totalLatency is the delay of the
    // dry and gain histories.
    void condition (const float* input, int32_t numSamples, const double* follow, int32_t totalLatency) noexcept;
};

// condition for two channels over the same samples: on a path with lanes their followers run side
// by side, to the bits each gives on its own.
void conditionChannelPair (ChannelFrontEnd& left, ChannelFrontEnd& right, const float* leftIn, const float* rightIn,
                           int32_t numSamples, const double* follow, int32_t totalLatency) noexcept;
void conditionChannelPairOn (SimdPath path, ChannelFrontEnd& left, ChannelFrontEnd& right, const float* leftIn,
                             const float* rightIn, int32_t numSamples, const double* follow, int32_t totalLatency) noexcept;

// How many channels the front-end code of `path` runs together: 1 on the scalar path, the reference.
int32_t frontEndChannelsTogetherOn (SimdPath path) noexcept;

} // namespace karvelon
