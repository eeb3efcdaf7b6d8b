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

// Mode C: two branches from one pre-filtered input. The curve branch shapes it through an
// asymmetric curve at four times the rate; the kernel branch adds a fitted colour that follows
// the level and the transients. The drive is a gain in dB that selects the curve, the pre-filter
// and the kernel's input scaling.
struct ModeCConfig
{
    TransferCurve curve;       // the C curve at curveGainDb
    double curveGainDb = 0.0;  // 0.3 drive - 15, -15 to +15 dB
    double curveGain = 1.0;    // 10^(curveGainDb / 20)
};

void buildModeCConfig (ModeCConfig& config, const EngineSettings& settings) noexcept;

// The tables mode C's pre-filter is designed from: two sections at every rate.
const DriveFilterTables& modeCPreFilterTables() noexcept;

// Sets up the pre-filter, the two DC blockers, the envelope filter and the envelope smoothing
// for the context's rate, and designs the fixed front delay and the tail allpass. Without
// resetState every state carries on (a retune).
void configureModeC (const SlotContext& context, SlotChannel& channel, const ModeCConfig& config, bool resetState) noexcept;

// Clears everything mode C keeps in a channel, delays included (the other modes' parts are left
// alone).
void clearModeC (SlotChannel& channel) noexcept;

// n samples from the front end into the channel's wetOut and dryOut, both aligned to the total
// latency. previous is given during a retune, with the frame's position and length.
void processModeC (const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                   const ModeCConfig& config, const ModeCConfig* previous, int32_t n, uint32_t position,
                   uint32_t length) noexcept;

// processModeC on the code built for `path` (one the processor cannot run falls back to the best
// it can). The AVX2 path fuses products and sums, so it matches the plain path within rounding.
void processModeCOn (SimdPath path, const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                     const ModeCConfig& config, const ModeCConfig* previous, int32_t n, uint32_t position,
                     uint32_t length) noexcept;

// Whether this build has mode C code of its own for `path`.
bool isModeCPathBuilt (SimdPath path) noexcept;

} // namespace karvelon
