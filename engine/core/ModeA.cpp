#include "engine/core/ModeA.h"

#include "engine/core/FirstOrderHighPass.h"
#include "engine/core/PchipInterpolate.h"
#include "engine/core/tables/CurveTables.h"
#include "engine/core/tables/ModeAFilterTables.h"

#include <cmath>

namespace karvelon
{
namespace
{
constexpr double evenDcBlockerHz = 16.0;

const DriveFilterTables oddFilterTables { tables::modeAFilterDriveAxis, tables::modeAOdd48k[0], tables::modeAOddAnalog[0],
                                          tables::modeAOddPerRate[0][0], 1, 1, tables::modeAPerRateSampleRates,
                                          tables::modeAFilterRateCount };
const DriveFilterTables evenFilterTables { tables::modeAFilterDriveAxis, tables::modeAEven48k[0], tables::modeAEvenAnalog[0],
                                           tables::modeAEvenPerRate[0][0], 1, 1, tables::modeAPerRateSampleRates,
                                           tables::modeAFilterRateCount };

// The curve stage at one (oversampled) sample: the absolute value goes in for even.
inline double shape (const TransferCurve& curve, bool even, double v) noexcept
{
    return curve.evaluate (even ? std::abs (v) : v);
}

bool statesFinite (const SlotChannel& channel) noexcept
{
    return karvelon::statesFinite (channel.modeAFilter) && karvelon::statesFinite (channel.evenDcBlocker);
}
} // namespace

void buildModeAConfig (ModeAConfig& config, const EngineSettings& settings) noexcept
{
    config.aType = settings.aType;
    config.drive = settings.drive;
    config.curve.build (settings.aType == 1 ? tables::modeAEvenCurveSource : tables::modeAOddCurveSource, settings.drive);
    config.evenBlendGain = pchipInterpolate (tables::modeAFilterDriveAxis, tables::modeAEvenBlendGains,
                                             tables::modeAFilterAxisSize, settings.drive, 1);
}

void configureModeA (const SlotContext& context, SlotChannel& channel, const ModeAConfig& config, bool resetState) noexcept
{
    channel.modeAFilter.configure (config.aType == 0 ? oddFilterTables : evenFilterTables, config.drive, context.sampleRate,
                                   resetState);
    setFirstOrderHighPass (channel.evenDcBlocker, evenDcBlockerHz, context.sampleRate * context.oversamplingFactor,
                           resetState);
}

void clearModeA (SlotChannel& channel) noexcept
{
    channel.modeAFilter.resetState();
    channel.evenDcBlocker.resetState();
    channel.clearDelays();
}

void processModeA (const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                   const ModeAConfig& config, const ModeAConfig* previous, int32_t n, uint32_t position,
                   uint32_t length) noexcept
{
    const bool even = config.aType == 1;
    const bool hasOversampler = channel.oversampler != nullptr;
    const float* dry = frontEnd.sanitizedIn.getReadPointer (0);
    const float* driven = frontEnd.drivenIn.getReadPointer (0);
    float* dryOut = channel.dryOut.getWritePointer (0);
    float* workA = channel.workA.getWritePointer (0);
    float* workB = channel.workB.getWritePointer (0);
    float* wetOut = channel.wetOut.getWritePointer (0);

    for (int32_t i = 0; i < n; ++i)
    {
        dryOut[i] = static_cast<float> (channel.dryAlignDelay.pushAndRead (dry[i], context.latency.totalLatency));
        const double a = channel.inputDelay.pushAndRead (driven[i], context.latency.baseLatency);
        const double b = (even && hasOversampler) ? channel.branchDelay.pushAndRead (a, context.latency.oversamplerLatency) : a;
        workA[i] = static_cast<float> (a);
        workB[i] = static_cast<float> (b);
    }

    // The curve runs at four times the rate, or at the base rate without an oversampler.
    const int32_t factor = hasOversampler ? context.oversamplingFactor : 1;
    float* shaped = hasOversampler ? channel.oversampler->processUp (workA, n) : workA;
    const int32_t count = n * factor;
    if (previous == nullptr)
    {
        for (int32_t k = 0; k < count; ++k)
        {
            const double v = shape (config.curve, even, shaped[k]);
            shaped[k] = static_cast<float> (even ? channel.evenDcBlocker.process (v) : v);
        }
    }
    else
    {
        for (int32_t k = 0; k < count; ++k)
        {
            const double t = retuneWeight (position, length, k / factor);
            const double before = shape (previous->curve, even, shaped[k]);
            const double v = before + (shape (config.curve, even, shaped[k]) - before) * t;
            shaped[k] = static_cast<float> (even ? channel.evenDcBlocker.process (v) : v);
        }
    }
    if (hasOversampler)
        channel.oversampler->processDown (workA, n);

    // The clean branch's gain glides with the retune like the curve does: stepping it at once
    // would step the output by up to 5 dB.
    if (even && previous != nullptr)
        for (int32_t i = 0; i < n; ++i)
        {
            const double t = retuneWeight (position, length, i);
            const double gain = previous->evenBlendGain + (config.evenBlendGain - previous->evenBlendGain) * t;
            wetOut[i] = static_cast<float> (channel.modeAFilter.process (workB[i]) * gain + workA[i]);
        }
    else if (even)
        for (int32_t i = 0; i < n; ++i)
            wetOut[i] = static_cast<float> (channel.modeAFilter.process (workB[i]) * config.evenBlendGain + workA[i]);
    else
        for (int32_t i = 0; i < n; ++i)
            wetOut[i] = static_cast<float> (channel.modeAFilter.process (workA[i]));

    // A filter that blew up restarts from silence: this block is muted and nothing of it lingers.
    if (! statesFinite (channel))
    {
        clearModeA (channel);
        channel.wetOut.clear();
    }
}

} // namespace karvelon
