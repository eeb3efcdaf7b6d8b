#pragma once

#include "engine/core/slot/SlotChannel.h"
#include "engine/core/slot/SlotConfig.h"
#include "engine/core/slot/SlotContext.h"
#include "engine/frame/ChannelFrontEnd.h"

#include <array>
#include <cstdint>

namespace karvelon
{

// One complete, independently configured instance of the signal core. The engine owns two, so
// that a new mode can warm up in one while the other is heard.
struct ProcessingSlot
{
    std::array<SlotChannel, 2> channels;
    int32_t mode = 0; // the EngineMode the slot was last configured for
};

void buildSlotConfig (const SlotContext& context, SlotConfig& config, const EngineSettings& settings) noexcept;

// Sets up the parts of the configured mode. With resetState the slot starts from silence; without
// it (a retune) filters carry on under their new coefficients.
void configureSlot (const SlotContext& context, ProcessingSlot& slot, const SlotConfig& config, bool resetState) noexcept;

void resetSlot (const SlotContext& context, ProcessingSlot& slot) noexcept;

// Processes n samples of every channel below numChannels from the front ends' buffers into each
// channel's wetOut and dryOut, both aligned to the total latency. previous is given only while
// the slot retunes from it to config, with the blend position and length of that retune.
void processSlot (const SlotContext& context, ProcessingSlot& slot, const SlotConfig& config, const SlotConfig* previous,
                  const std::array<ChannelFrontEnd, 2>& frontEnds, uint32_t numChannels, int32_t n, uint32_t position,
                  uint32_t length) noexcept;

} // namespace karvelon
