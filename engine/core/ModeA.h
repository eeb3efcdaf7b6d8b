#pragma once

#include "engine/EngineSettings.h"
#include "engine/core/DriveBlendedFilter.h"
#include "engine/core/SlotChannel.h"
#include "engine/core/SlotContext.h"
#include "engine/core/TransferCurve.h"
#include "engine/frame/ChannelFrontEnd.h"

#include <cstdint>

namespace karvelon
{

// Mode A: a static waveshaper at four times the rate. Odd shapes the signal through a
// point-symmetric curve; even shapes its absolute value (even harmonics), blocks the DC that
// creates, and adds a phase-filtered clean copy.
struct ModeAConfig
{
    TransferCurve curve;
    int32_t aType = 0;
    double drive = 0.0;
    double evenBlendGain = 1.0;
};

void buildModeAConfig (ModeAConfig& config, const EngineSettings& settings) noexcept;

// The tables mode A's filter is designed from: odd (aType 0) or even (any other).
const DriveFilterTables& modeAFilterTables (int32_t aType) noexcept;
void configureModeA (const SlotContext& context, SlotChannel& channel, const ModeAConfig& config, bool resetState) noexcept;

// Clears everything mode A keeps in a channel (the other modes' parts are left alone).
void clearModeA (SlotChannel& channel) noexcept;

// n samples from the front end into the channel's wetOut and dryOut. previous is given during a
// retune, with the frame's position and length.
void processModeA (const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                   const ModeAConfig& config, const ModeAConfig* previous, int32_t n, uint32_t position,
                   uint32_t length) noexcept;

} // namespace karvelon
