/*
 * Builds a slot's configuration from one settings record, configures and resets the slot's two
 * channels, and runs each block through the slot's mode. modeOf maps any stored mode other than B
 * or C to A, so every switch here has a matching case. Modes A and B with two or more channels go
 * through stereo routines that take both channels at once. Every other case runs each of at most
 * two channels on its own. When previous is given, it is passed down so the mode can blend from
 * the old configuration to the new one.
 */
#include "engine/core/slot/ProcessingSlot.h"

#include <algorithm>

namespace karvelon
{
namespace
{
// The processor only hands in the three modes; anything else runs as mode A.
EngineMode modeOf (int32_t mode) noexcept
{
    return mode == static_cast<int32_t> (EngineMode::C) || mode == static_cast<int32_t> (EngineMode::B)
               ? static_cast<EngineMode> (mode)
               : EngineMode::A;
}
} // namespace

void buildSlotConfig (const SlotContext&, SlotConfig& config, const EngineSettings& settings) noexcept
{
    // Copied so configureSlot can read the mode from config alone.
    config.settings = settings;
    buildModeAConfig (config.modeA, settings);
    buildModeCConfig (config.modeC, settings);
    buildModeBConfig (config.modeB, settings);
}

void configureSlot (const SlotContext& context, ProcessingSlot& slot, const SlotConfig& config, bool resetState) noexcept
{
    slot.mode = config.settings.mode;
    // A slot holds only two channels, so a context with more channels still touches at most two.
    for (uint32_t ch = 0; ch < std::min (context.channelCount, 2u); ++ch)
    {
        auto& channel = slot.channels[ch];
        switch (modeOf (slot.mode))
        {
            case EngineMode::A: configureModeA (context, channel, config.modeA, resetState); break;
            case EngineMode::C: configureModeC (context, channel, config.modeC, resetState); break;
            case EngineMode::B: configureModeB (context, channel, config.modeB, resetState); break;
        }
        // Only a full reset clears the alignment delays; a retune keeps them, so the output stays
        // continuous.
        if (resetState)
            channel.clearDelays();
    }
}

void resetSlot (const SlotContext& context, ProcessingSlot& slot) noexcept
{
    for (uint32_t ch = 0; ch < std::min (context.channelCount, 2u); ++ch)
    {
        auto& channel = slot.channels[ch];
        channel.modeAFilter.resetState();
        channel.evenDcBlocker.resetState();
        channel.modeCPreFilter.resetState();
        channel.modeCCurveDcBlocker.resetState();
        channel.modeCEnvelopeFilter.resetState();
        channel.modeCKernelDcBlocker.resetState();
        channel.modeCEnvelope = 0.0;
        channel.biasModel.reset();
        channel.clearDelays();
    }
}

void processSlot (const SlotContext& context, ProcessingSlot& slot, const SlotConfig& config, const SlotConfig* previous,
                  const std::array<ChannelFrontEnd, 2>& frontEnds, uint32_t numChannels, int32_t n, uint32_t position,
                  uint32_t length) noexcept
{
    // The mode B block of previous, shared by the stereo call and the per-channel call.
    const ModeBConfig* previousB = previous != nullptr ? &previous->modeB : nullptr;
    // Mode C has no stereo routine, and a single channel in mode A or B falls through to the
    // per-channel loop below.
    if (modeOf (slot.mode) == EngineMode::B && numChannels >= 2)
    {
        processModeBStereo (context, slot.channels[0], slot.channels[1], frontEnds[0], frontEnds[1], config.modeB,
                            previousB, n, position, length);
        return;
    }
    if (modeOf (slot.mode) == EngineMode::A && numChannels >= 2)
    {
        processModeAStereo (context, slot.channels[0], slot.channels[1], frontEnds[0], frontEnds[1], config.modeA,
                            previous != nullptr ? &previous->modeA : nullptr, n, position, length);
        return;
    }

    for (uint32_t ch = 0; ch < std::min (numChannels, 2u); ++ch)
    {
        auto& channel = slot.channels[ch];
        const auto& frontEnd = frontEnds[ch];
        switch (modeOf (slot.mode))
        {
            case EngineMode::A:
                processModeA (context, channel, frontEnd, config.modeA, previous != nullptr ? &previous->modeA : nullptr, n,
                              position, length);
                break;
            case EngineMode::C:
                processModeC (context, channel, frontEnd, config.modeC, previous != nullptr ? &previous->modeC : nullptr, n,
                              position, length);
                break;
            case EngineMode::B:
                processModeB (context, channel, frontEnd, config.modeB, previousB, n, position, length);
                break;
        }
    }
}

} // namespace karvelon
