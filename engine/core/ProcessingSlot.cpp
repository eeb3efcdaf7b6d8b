/*
 * Sets up and runs a slot's per-channel state. configureSlot takes the mode from the config and,
 * when asked, calls resetSlot. resetSlot zeroes each channel's four delay lines and its
 * oversampler. processSlot passes each channel's sanitized and driven inputs through two delay
 * lines into dryOut and wetOut.
 */
#include "engine/core/ProcessingSlot.h"

namespace karvelon
{

void buildSlotConfig (const SlotContext&, SlotConfig& config, const EngineSettings& settings) noexcept
{
    config.settings = settings;
}

void configureSlot (const SlotContext& context, ProcessingSlot& slot, const SlotConfig& config, bool resetState) noexcept
{
    slot.mode = config.settings.mode;
    if (resetState)
        resetSlot (context, slot);
}

void resetSlot (const SlotContext& context, ProcessingSlot& slot) noexcept
{
    // The slot holds two channels, so any channel count above two is cut to two.
    for (uint32_t ch = 0; ch < context.channelCount && ch < 2; ++ch)
    {
        auto& channel = slot.channels[ch];
        channel.inputDelay.fill (0.0);
        channel.branchDelay.fill (0.0);
        channel.dryAlignDelay.fill (0.0);
        channel.tailDelay.fill (0.0);
        // An oversampler exists only in channels prepared for 4x, so the others have nothing more
        // to clear.
        if (channel.oversampler != nullptr)
            channel.oversampler->reset();
    }
}

void processSlot (const SlotContext& context, ProcessingSlot& slot, const SlotConfig&, const SlotConfig*,
                  const std::array<ChannelFrontEnd, 2>& frontEnds, uint32_t numChannels, int32_t n, uint32_t,
                  uint32_t) noexcept
{
    for (uint32_t ch = 0; ch < numChannels && ch < 2; ++ch)
    {
        auto& channel = slot.channels[ch];
        const float* dry = frontEnds[ch].sanitizedIn.getReadPointer (0);
        const float* driven = frontEnds[ch].drivenIn.getReadPointer (0);
        float* dryOut = channel.dryOut.getWritePointer (0);
        float* wetOut = channel.wetOut.getWritePointer (0);

        // Until the saturation modes are in, the wet path is the driven input on the same delay.
        for (int32_t i = 0; i < n; ++i)
        {
            // Dry and wet are read at the same totalLatency, so each output pair comes from the
            // same input sample.
            dryOut[i] = static_cast<float> (channel.dryAlignDelay.pushAndRead (dry[i], context.totalLatency));
            wetOut[i] = static_cast<float> (channel.inputDelay.pushAndRead (driven[i], context.totalLatency));
        }
    }
}

} // namespace karvelon
