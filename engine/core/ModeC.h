#pragma once

#include "engine/EngineSettings.h"
#include "engine/core/SlotChannel.h"
#include "engine/core/SlotContext.h"
#include "engine/core/TransferCurve.h"
#include "engine/frame/ChannelFrontEnd.h"

#include <cstdint>

namespace karvelon
{

// Mode C: a waveshaping curve at four times the rate plus a fitted transient kernel.
struct ModeCConfig
{
    TransferCurve curve;
    double curveGainDb = 0.0;
    double curveGain = 1.0;
};

void buildModeCConfig (ModeCConfig& config, const EngineSettings& settings) noexcept;
void configureModeC (const SlotContext& context, SlotChannel& channel, const ModeCConfig& config, bool resetState) noexcept;
void processModeC (const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                   const ModeCConfig& config, const ModeCConfig* previous, int32_t n, uint32_t position,
                   uint32_t length) noexcept;

} // namespace karvelon
