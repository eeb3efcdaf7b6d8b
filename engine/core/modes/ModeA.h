#pragma once

#include "engine/EngineSettings.h"
#include "engine/core/curves/TransferCurve.h"
#include "engine/core/filters/DriveBlendedFilter.h"
#include "engine/core/simd/SimdPath.h"
#include "engine/core/slot/SlotChannel.h"
#include "engine/core/slot/SlotContext.h"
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

// processModeA on `path` (one the processor cannot run falls back to the best it can). Paths other
// than the scalar one step the even variant's DC blocker a base-rate sample at a time, which
// matches the scalar path within rounding.
void processModeAOn (SimdPath path, const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                     const ModeAConfig& config, const ModeAConfig* previous, int32_t n, uint32_t position,
                     uint32_t length) noexcept;

// processModeA for the two channels of a slot, their recursions (the oversampler's allpass and the
// output filter) side by side; each channel's output is the one processModeAOn gives it on the
// same path.
void processModeAStereo (const SlotContext& context, SlotChannel& left, SlotChannel& right, const ChannelFrontEnd& leftIn,
                         const ChannelFrontEnd& rightIn, const ModeAConfig& config, const ModeAConfig* previous, int32_t n,
                         uint32_t position, uint32_t length) noexcept;

// processModeAStereo on `path` (one the processor cannot run falls back to the best it can).
void processModeAStereoOn (SimdPath path, const SlotContext& context, SlotChannel& left, SlotChannel& right,
                           const ChannelFrontEnd& leftIn, const ChannelFrontEnd& rightIn, const ModeAConfig& config,
                           const ModeAConfig* previous, int32_t n, uint32_t position, uint32_t length) noexcept;

// How many channels `path` runs together in processModeAStereo: 1 on the scalar path, the
// reference, which runs them one after the other.
int32_t modeAChannelsTogetherOn (SimdPath path) noexcept;

} // namespace karvelon
