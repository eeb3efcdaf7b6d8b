#pragma once

#include "engine/EngineSettings.h"
#include "engine/core/simd/SimdPath.h"
#include "engine/core/slot/SlotChannel.h"
#include "engine/core/slot/SlotContext.h"
#include "engine/frame/ChannelFrontEnd.h"

#include <cstdint>

namespace karvelon
{

// Mode B: an asymmetric curve whose operating point drifts with the signal (BiasModel), at the
// base rate. The input gain follows drive and sensitivity; the output gain evens out the loudness
// that the drive adds, and carries back the sensitivity's trim.
struct ModeBConfig
{
    int32_t sensitivity = 1; // 0 Soft, 1 Normal, 2 High
    double drive = 0.0;
    double inputGain = 1.0;
    double outputGain = 1.0;
};

void buildModeBConfig (ModeBConfig& config, const EngineSettings& settings) noexcept;
void configureModeB (const SlotContext& context, SlotChannel& channel, const ModeBConfig& config, bool resetState) noexcept;

// n samples from the front end into the channel's wetOut and dryOut, both delayed by the total
// latency. previous is given during a retune, with the frame's position and length.
void processModeB (const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                   const ModeBConfig& config, const ModeBConfig* previous, int32_t n, uint32_t position,
                   uint32_t length) noexcept;

// The same on the code of a given processor path (the best one this processor runs where it
// cannot run `path`). The AVX2 path fuses products and sums, so its values differ from the plain
// path's by rounding.
void processModeBOn (SimdPath path, const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                     const ModeBConfig& config, const ModeBConfig* previous, int32_t n, uint32_t position,
                     uint32_t length) noexcept;

// Both channels of a slot: on a path with lanes they run side by side, to the bits each would
// give on its own on that path.
void processModeBStereo (const SlotContext& context, SlotChannel& left, SlotChannel& right, const ChannelFrontEnd& leftIn,
                         const ChannelFrontEnd& rightIn, const ModeBConfig& config, const ModeBConfig* previous, int32_t n,
                         uint32_t position, uint32_t length) noexcept;

void processModeBStereoOn (SimdPath path, const SlotContext& context, SlotChannel& left, SlotChannel& right,
                           const ChannelFrontEnd& leftIn, const ChannelFrontEnd& rightIn, const ModeBConfig& config,
                           const ModeBConfig* previous, int32_t n, uint32_t position, uint32_t length) noexcept;

// How many channels the code of `path` runs together: 1 on the scalar path, the reference.
int32_t modeBChannelsTogetherOn (SimdPath path) noexcept;

// Whether this build has mode B code of its own for `path`.
bool isModeBPathBuilt (SimdPath path) noexcept;

} // namespace karvelon
