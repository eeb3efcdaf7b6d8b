#include "engine/core/ModeB.h"

#include "engine/core/PchipInterpolate.h"
#include "engine/core/tables/ModeBTables.h"

#include <array>
#include <cmath>

namespace karvelon
{
namespace
{
// The output gains are interpolated as logarithms, so the gain moves evenly in decibels between
// the table's drives; the logarithms are taken once, when the module is loaded.
const std::array<double, tables::modeBOutputGainCount> logOutputGains = []
{
    std::array<double, tables::modeBOutputGainCount> logs {};
    for (int i = 0; i < tables::modeBOutputGainCount; ++i)
        logs[static_cast<size_t> (i)] = std::log (tables::modeBOutputGains[i]);
    return logs;
}();

// Sensitivity trim in dB: Soft drives the curve 12 dB less and High 12 dB more, and the output
// gain gives it back.
double sensitivityDb (int32_t sensitivity) noexcept
{
    return sensitivity == 0 ? -12.0 : (sensitivity == 2 ? 12.0 : 0.0);
}
} // namespace

void buildModeBConfig (ModeBConfig& config, const EngineSettings& settings) noexcept
{
    const double s = sensitivityDb (settings.cSens);
    config.sensitivity = settings.cSens;
    config.drive = settings.drive;
    config.inputGain = std::pow (10.0, (0.29395715 * settings.drive - 25.57439542 + s) / 20.0);
    config.outputGain = std::exp (pchipInterpolate (tables::modeBOutputGainDrives, logOutputGains.data(),
                                                    tables::modeBOutputGainCount, settings.drive, 1))
                        / std::pow (10.0, s / 20.0);
}

void configureModeB (const SlotContext& context, SlotChannel& channel, const ModeBConfig&, bool resetState) noexcept
{
    channel.biasModel.configure (context.sampleRate, resetState);
}

void processModeB (const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                   const ModeBConfig& config, const ModeBConfig* previous, int32_t n, uint32_t position,
                   uint32_t length) noexcept
{
    const float* dry = frontEnd.sanitizedIn.getReadPointer (0);
    const float* driven = frontEnd.drivenIn.getReadPointer (0);
    float* dryOut = channel.dryOut.getWritePointer (0);
    float* wetOut = channel.wetOut.getWritePointer (0);
    BiasModel& model = channel.biasModel;
    const int32_t latency = context.latency.totalLatency;

    // The model's filters are causal without bulk delay, so the whole wet output takes the
    // latency that every other path carries.
    if (previous == nullptr)
    {
        const double gain = config.inputGain;
        const double outputGain = config.outputGain;
        for (int32_t i = 0; i < n; ++i)
        {
            dryOut[i] = static_cast<float> (channel.dryAlignDelay.pushAndRead (dry[i], latency));
            const double o = model.process (driven[i], gain) * outputGain;
            wetOut[i] = static_cast<float> (channel.branchDelay.pushAndRead (o, latency));
        }
    }
    else
    {
        for (int32_t i = 0; i < n; ++i)
        {
            dryOut[i] = static_cast<float> (channel.dryAlignDelay.pushAndRead (dry[i], latency));
            const double t = retuneWeight (position, length, i);
            const double outputGain = previous->outputGain + (config.outputGain - previous->outputGain) * t;
            const double o = model.processBlended (driven[i], previous->inputGain, config.inputGain, t) * outputGain;
            wetOut[i] = static_cast<float> (channel.branchDelay.pushAndRead (o, latency));
        }
    }

    // A model that blew up restarts from silence: this block is muted, and nothing of it lingers
    // in the model or the alignment delays.
    if (! statesFinite (model))
    {
        model.reset();
        channel.branchDelay.fill (0.0);
        channel.dryAlignDelay.fill (0.0);
        channel.wetOut.clear();
    }
}

} // namespace karvelon
