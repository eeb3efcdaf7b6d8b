#pragma once

#include "engine/EngineSettings.h"
#include "engine/core/Oversampler4x.h"
#include "engine/frame/ChannelFrontEnd.h"
#include "engine/frame/DelayLine512.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <memory>

namespace karvelon
{

// What a slot reads of the engine: its prepared dimensions and latencies.
struct SlotContext
{
    double sampleRate = 48000.0;
    int32_t oversamplingFactor = 4;
    uint32_t channelCount = 1;
    int32_t baseLatency = 17;
    int32_t oversamplerLatency = 0;
    int32_t totalLatency = 17;
    int32_t alignDelayInt = 0;
    double alignDelayFrac = 0.0;
};

// The configuration a slot runs with, computed from one settings record and never changed after.
struct SlotConfig
{
    EngineSettings settings;
};

// Per-channel state of a slot.
struct SlotChannel
{
    std::unique_ptr<Oversampler4x> oversampler; // null unless prepared for 4x
    juce::AudioBuffer<float> workA, workB, wetOut, dryOut;
    DelayLine512 inputDelay, branchDelay, dryAlignDelay, tailDelay;
};

// One complete, independently configured instance of the signal core. The engine owns two, so
// that a new mode can warm up in one while the other is heard.
struct ProcessingSlot
{
    std::array<SlotChannel, 2> channels;
    int32_t mode = 0;
};

void buildSlotConfig (const SlotContext& context, SlotConfig& config, const EngineSettings& settings) noexcept;
void configureSlot (const SlotContext& context, ProcessingSlot& slot, const SlotConfig& config, bool resetState) noexcept;
void resetSlot (const SlotContext& context, ProcessingSlot& slot) noexcept;

// Processes n samples of every channel below numChannels from the front ends' buffers into each
// channel's wetOut and dryOut, both aligned to the total latency. previous is given only while
// the slot retunes from it to config, with the blend position and length of that retune.
void processSlot (const SlotContext& context, ProcessingSlot& slot, const SlotConfig& config, const SlotConfig* previous,
                  const std::array<ChannelFrontEnd, 2>& frontEnds, uint32_t numChannels, int32_t n, uint32_t position,
                  uint32_t length) noexcept;

} // namespace karvelon
