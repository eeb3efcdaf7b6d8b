/*
 * Mode B's settings and its build, configure and process calls; processModeB is given previous,
 * position and length during a retune.
 */
#pragma once

#include "engine/EngineSettings.h"
#include "engine/core/SlotChannel.h"
#include "engine/core/SlotContext.h"
#include "engine/frame/ChannelFrontEnd.h"

#include <cstdint>

namespace karvelon
{

// Mode B: an asymmetric curve whose operating point drifts with the signal.
struct ModeBConfig
{
    // 0 trims the curve's drive by -12 dB, 2 by +12 dB, any other value leaves it untrimmed.
    int32_t sensitivity = 1;
    double drive = 0.0;
    double inputGain = 1.0;
    // Linear factor that also gives back the sensitivity trim.
    double outputGain = 1.0;
};

void buildModeBConfig (ModeBConfig& config, const EngineSettings& settings) noexcept;
void configureModeB (const SlotContext& context, SlotChannel& channel, const ModeBConfig& config, bool resetState) noexcept;
void processModeB (const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                   const ModeBConfig& config, const ModeBConfig* previous, int32_t n, uint32_t position,
                   uint32_t length) noexcept;

} // namespace karvelon
