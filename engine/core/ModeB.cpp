#include "engine/core/ModeB.h"

namespace karvelon
{

void buildModeBConfig (ModeBConfig& config, const EngineSettings& settings) noexcept
{
    config.sensitivity = settings.cSens;
    config.drive = settings.drive;
}

void configureModeB (const SlotContext&, SlotChannel& channel, const ModeBConfig&, bool resetState) noexcept
{
    if (resetState)
        channel.biasModel.reset();
}

// The bias model is not in yet: the wet path is silent while the dry path stays aligned, so that
// switching to this mode already goes through the same click-free transition.
void processModeB (const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                   const ModeBConfig&, const ModeBConfig*, int32_t n, uint32_t, uint32_t) noexcept
{
    const float* dry = frontEnd.sanitizedIn.getReadPointer (0);
    float* dryOut = channel.dryOut.getWritePointer (0);
    for (int32_t i = 0; i < n; ++i)
        dryOut[i] = static_cast<float> (channel.dryAlignDelay.pushAndRead (dry[i], context.totalLatency));
    channel.wetOut.clear();
}

} // namespace karvelon
