#pragma once

#include "engine/EngineSettings.h"
#include "engine/LatencyPlan.h"
#include "engine/LinearRamp.h"
#include "engine/TransitionState.h"
#include "engine/core/slot/ProcessingSlot.h"
#include "engine/frame/ChannelFrontEnd.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace karvelon
{

// All signal processing of one plug-in instance. A plain value owned by the processor: no locks,
// no atomics, no virtuals. Prepare allocates; set settings, reset and process never do.
//
// Calling order: construct, any number of settings hand-ins, prepare; then per block hand in the
// settings and process. Reset may come between blocks; prepare may be repeated while no block runs.
class SaturationEngine
{
public:
    SaturationEngine() = default;

    // Host blocks run in sub-blocks of at most this many samples, so that every buffer the engine
    // holds per channel stays small whatever block size the host prepares for.
    static constexpr int32_t subBlockLimit = 256;

    // The latest settings handed in; applied at the next block, smoothed or transitioned as needed.
    EngineSettings targetSettings;

    void setSettings (const EngineSettings& settings) noexcept { targetSettings = settings; }
    void prepare (const EngineSpec& spec);
    void reset() noexcept;
    void process (float* const* channels, uint32_t numChannelsIn, uint32_t numSamples) noexcept;

    int32_t getTotalLatency() const noexcept { return latency.totalLatency; }
    bool isPrepared() const noexcept { return prepared; }
    uint32_t getChannelCount() const noexcept { return channelCount; }
    int32_t getMaxBlockSize() const noexcept { return maxBlockSize; }
    int32_t getSubBlockSize() const noexcept { return subBlockSize; }
    double getSampleRate() const noexcept { return sampleRate; }
    const EngineSettings& getActiveSettings() const noexcept { return activeSettings; }
    TransitionState getTransitionState() const noexcept { return transitionState; }
    uint32_t getActiveSlot() const noexcept { return activeSlot; }
    const ChannelFrontEnd& getFrontEnd (uint32_t channel) const noexcept { return frontEnds[channel & 1u]; }

    // Transition lengths at the prepared rate.
    uint32_t warmUpLength() const noexcept;
    uint32_t crossfadeLength() const noexcept;
    int32_t rampLength() const noexcept;

private:
    void applySettingsNow (const EngineSettings& settings) noexcept;
    void snapRamps (const EngineSettings& settings) noexcept;
    void snapOutputRamps (const EngineSettings& settings) noexcept;
    void detectChange() noexcept;
    void processSubBlock (float* const* channels, uint32_t numChannels, int32_t n) noexcept;
    void advanceTransition (int32_t n) noexcept;
    SlotContext slotContext() const noexcept;

    double sampleRate = 48000.0;
    int32_t maxBlockSize = 1024;
    int32_t subBlockSize = 1024; // what the buffers hold: the host's largest block, up to subBlockLimit
    int32_t numChannels = 1;
    int32_t oversamplingFactor = 4;
    std::array<SlotConfig, 2> configs;
    std::array<ProcessingSlot, 2> slots;
    std::array<ChannelFrontEnd, 2> frontEnds;
    EngineSettings activeSettings;
    uint32_t channelCount = 1;
    LatencyPlan latency; // the one record of the prepared latencies; the slots read it
    uint32_t activeConfig = 0;
    uint32_t activeSlot = 0;
    uint32_t transitionPos = 0;
    uint32_t transitionLen = 0;
    TransitionState transitionState = TransitionState::Idle;
    bool prepared = false;
    bool started = false;
    LinearRamp followRamp, mixRamp, gainRamp;
    juce::AudioBuffer<double> rampBuffer; // follow, mix, output gain, bypass fade of channels 0 and 1
};

} // namespace karvelon
