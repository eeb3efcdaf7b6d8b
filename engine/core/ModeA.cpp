#include "engine/core/ModeA.h"

#include "engine/core/FirstOrderHighPass.h"
#include "engine/core/FirstOrderStep.h"
#include "engine/core/PairedDriveBlendedFilter.h"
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

bool statesFinite (const SlotChannel& channel) noexcept
{
    return karvelon::statesFinite (channel.modeAFilter) && karvelon::statesFinite (channel.evenDcBlocker);
}

// The output: the odd variant's filtered curve, or the even variant's curve plus its filtered
// clean branch, whose gain glides with the retune like the curve does (stepping it at once would
// step the output by up to 5 dB).
template <typename Filter>
void runOutputFilter (Filter filter, DriveBlendedFilter& home, const ModeAConfig& config, const ModeAConfig* previous,
                      bool even, const float* workA, const float* workB, float* wetOut, int32_t n, uint32_t position,
                      uint32_t length) noexcept
{
    if (even && previous != nullptr)
        for (int32_t i = 0; i < n; ++i)
        {
            const double t = retuneWeight (position, length, i);
            const double gain = previous->evenBlendGain + (config.evenBlendGain - previous->evenBlendGain) * t;
            wetOut[i] = static_cast<float> (filter.process (workB[i]) * gain + workA[i]);
        }
    else if (even)
        for (int32_t i = 0; i < n; ++i)
            wetOut[i] = static_cast<float> (filter.process (workB[i]) * config.evenBlendGain + workA[i]);
    else
        for (int32_t i = 0; i < n; ++i)
            wetOut[i] = static_cast<float> (filter.process (workA[i]));
    filter.storeInto (home);
}
} // namespace

const DriveFilterTables& modeAFilterTables (int32_t aType) noexcept
{
    return aType == 0 ? oddFilterTables : evenFilterTables;
}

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
    channel.modeAFilter.configure (modeAFilterTables (config.aType), config.drive, context.sampleRate,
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

    // The curve runs at four times the rate, or at the base rate without an oversampler, in
    // stretches whose values stay on the stack: its lookups wait on nothing but their own sample,
    // so they go through the block evaluator, and the even variant's DC blocker runs after them.
    const int32_t factor = hasOversampler ? context.oversamplingFactor : 1;
    float* shaped = hasOversampler ? channel.oversampler->processUp (workA, n) : workA;
    const int32_t count = n * factor;
    constexpr int32_t stretch = 256;
    for (int32_t start = 0; start < count; start += stretch)
    {
        const int32_t m = count - start < stretch ? count - start : stretch;
        float* x = shaped + start;
        if (even)
            for (int32_t k = 0; k < m; ++k)
                x[k] = std::abs (x[k]);

        double curved[stretch];
        config.curve.evaluateBlock (x, curved, m);
        if (previous != nullptr)
        {
            double before[stretch];
            previous->curve.evaluateBlock (x, before, m);
            for (int32_t k = 0; k < m; ++k)
                curved[k] = before[k] + (curved[k] - before[k]) * retuneWeight (position, length, (start + k) / factor);
        }

        if (even && FirstOrderStep::fits (channel.evenDcBlocker))
        {
            // The blocker is first-order: held in registers over the stretch, sample by sample.
            FirstOrderStep blocker (channel.evenDcBlocker);
            for (int32_t k = 0; k < m; ++k)
                x[k] = static_cast<float> (blocker.process (curved[k]));
            blocker.storeInto (channel.evenDcBlocker, m > 0);
        }
        else if (even)
            for (int32_t k = 0; k < m; ++k)
                x[k] = static_cast<float> (channel.evenDcBlocker.process (curved[k]));
        else
            for (int32_t k = 0; k < m; ++k)
                x[k] = static_cast<float> (curved[k]);
    }
    if (hasOversampler)
        channel.oversampler->processDown (workA, n);

    // Mode A's filter is one section a cascade, held in registers over the block where it can be.
#if defined(__SSE2__)
    if (PairedDriveBlendedFilterOf<1>::fits (channel.modeAFilter))
        runOutputFilter (PairedDriveBlendedFilterOf<1> (channel.modeAFilter), channel.modeAFilter, config, previous, even,
                         workA, workB, wetOut, n, position, length);
    else
#endif
        runOutputFilter (DriveBlendedFilterInPlace { channel.modeAFilter }, channel.modeAFilter, config, previous, even,
                         workA, workB, wetOut, n, position, length);

    // A filter that blew up restarts from silence: this block is muted and nothing of it lingers.
    if (! statesFinite (channel))
    {
        clearModeA (channel);
        channel.wetOut.clear();
    }
}

} // namespace karvelon
