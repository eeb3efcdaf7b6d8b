#include "engine/core/ModeC.h"

namespace karvelon
{

void buildModeCConfig (ModeCConfig& config, const EngineSettings& settings) noexcept
{
    config.curveGainDb = 0.3 * settings.drive - 15.0;
}

void configureModeC (const SlotContext&, SlotChannel&, const ModeCConfig&, bool) noexcept {}

// The curve and kernel are not in yet: the wet path is silent while the dry path stays aligned,
// so that switching to this mode already goes through the same click-free transition.
void processModeC (const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                   const ModeCConfig&, const ModeCConfig*, int32_t n, uint32_t, uint32_t) noexcept
{
    const float* dry = frontEnd.sanitizedIn.getReadPointer (0);
    float* dryOut = channel.dryOut.getWritePointer (0);
    for (int32_t i = 0; i < n; ++i)
        dryOut[i] = static_cast<float> (channel.dryAlignDelay.pushAndRead (dry[i], context.totalLatency));
    channel.wetOut.clear();
}

} // namespace karvelon
