#include "engine/core/modes/ModeA.h"

#include "engine/core/curves/PchipInterpolate.h"
#include "engine/core/filters/BlendedFilterLanes.h"
#include "engine/core/filters/FirstOrderHighPass.h"
#include "engine/core/filters/FirstOrderStep.h"
#include "engine/core/filters/PairedDriveBlendedFilter.h"
#include "engine/core/tables/CurveTables.h"
#include "engine/core/tables/ModeAFilterTables.h"

#include <algorithm>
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

// The output of laneCount<L> channels: the odd variant's filtered curve, or the even variant's curve
// plus its filtered clean branch, whose gain glides with the retune like the curve does (stepping
// it at once would step the output by up to 5 dB).
template <typename L, typename Filter>
void runOutputFilter (Filter& filter, const ModeAConfig& config, const ModeAConfig* previous, bool even,
                      const float* const* workA, const float* const* workB, float* const* wetOut, int32_t n,
                      uint32_t position, uint32_t length) noexcept
{
    const auto load = [] (const float* const* x, int32_t i)
    {
        double values[laneCount<L>];
        for (int k = 0; k < laneCount<L>; ++k)
            values[k] = x[k][i];
        return lanesOf<L> (values);
    };
    const auto store = [wetOut] (L y, int32_t i)
    {
        for (int k = 0; k < laneCount<L>; ++k)
            wetOut[k][i] = static_cast<float> (laneOf (y, k));
    };

    if (even && previous != nullptr)
        for (int32_t i = 0; i < n; ++i)
        {
            const double t = retuneWeight (position, length, i);
            const double gain = previous->evenBlendGain + (config.evenBlendGain - previous->evenBlendGain) * t;
            store (filter.process (load (workB, i)) * gain + load (workA, i), i);
        }
    else if (even)
        for (int32_t i = 0; i < n; ++i)
            store (filter.process (load (workB, i)) * config.evenBlendGain + load (workA, i), i);
    else
        for (int32_t i = 0; i < n; ++i)
            store (filter.process (load (workA, i)), i);
}

// One channel up to the oversampler's allpass: the dry and wet alignment delays, then the curve
// at four times the rate, or at the base rate without an oversampler, in stretches whose values
// stay on the stack. The curve's lookups wait on nothing but their own sample, so they go through
// the block evaluator, and the even variant's DC blocker runs after them.
void shapeChannel (bool groupBlockerSteps, const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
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

    channel.dryAlignDelay.process (dry, dryOut, n, context.latency.totalLatency);
    channel.inputDelay.process (driven, workA, n, context.latency.baseLatency);
    if (even && hasOversampler)
        channel.branchDelay.process (workA, workB, n, context.latency.oversamplerLatency);
    else
        std::copy (workA, workA + std::max (n, int32_t { 0 }), workB);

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
            // The blocker is first-order: held in registers over the stretch, a base-rate sample
            // at a time where the path takes that rounding, else sample by sample.
            FirstOrderStep blocker (channel.evenDcBlocker);
            if (groupBlockerSteps)
                blocker.processBlock (curved, x, m, factor);
            else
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
}

// A filter that blew up restarts from silence: this block is muted and nothing of it lingers.
void recoverIfBroken (SlotChannel& channel) noexcept
{
    if (! statesFinite (channel))
    {
        clearModeA (channel);
        channel.wetOut.clear();
    }
}

// What each path does: the scalar path, the reference, runs the channels of a slot one after the
// other and steps the even variant's DC blocker sample by sample. The others run the channels side
// by side (to the same bits) and step the blocker a base-rate sample at a time, which moves the
// values by rounding only: at four times the rate, sample by sample, each oversampled sample
// waits on the one before.
struct ModeAKernels
{
    int32_t lanes;
    bool groupBlockerSteps;
};
constexpr ModeAKernels oneByOne { 1, false };
constexpr ModeAKernels sideBySide { 2, true };
constexpr PathTable<ModeAKernels> kernelsByPath { { &oneByOne, &sideBySide, nullptr } };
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
    processModeAOn (bestSimdPath(), context, channel, frontEnd, config, previous, n, position, length);
}

void processModeAOn (SimdPath path, const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                     const ModeAConfig& config, const ModeAConfig* previous, int32_t n, uint32_t position,
                     uint32_t length) noexcept
{
    shapeChannel (kernelsByPath[path].groupBlockerSteps, context, channel, frontEnd, config, previous, n, position, length);
    float* workA = channel.workA.getWritePointer (0);
    if (channel.oversampler != nullptr)
        channel.oversampler->processDown (workA, n);

    // Mode A's filter is one section a cascade, held in registers over the block where it can be.
    const float* work[2] = { workA, channel.workB.getReadPointer (0) };
    float* wetOut = channel.wetOut.getWritePointer (0);
    const bool even = config.aType == 1;
#if defined(__SSE2__)
    if (PairedDriveBlendedFilterOf<1>::fits (channel.modeAFilter))
    {
        PairedDriveBlendedFilterOf<1> filter (channel.modeAFilter);
        runOutputFilter<double> (filter, config, previous, even, work, work + 1, &wetOut, n, position, length);
        filter.storeInto (channel.modeAFilter);
    }
    else
#endif
    {
        DriveBlendedFilterInPlace filter { channel.modeAFilter };
        runOutputFilter<double> (filter, config, previous, even, work, work + 1, &wetOut, n, position, length);
    }
    recoverIfBroken (channel);
}

int32_t modeAChannelsTogetherOn (SimdPath path) noexcept
{
    return kernelsByPath[path].lanes;
}

void processModeAStereo (const SlotContext& context, SlotChannel& left, SlotChannel& right, const ChannelFrontEnd& leftIn,
                         const ChannelFrontEnd& rightIn, const ModeAConfig& config, const ModeAConfig* previous, int32_t n,
                         uint32_t position, uint32_t length) noexcept
{
    processModeAStereoOn (bestSimdPath(), context, left, right, leftIn, rightIn, config, previous, n, position, length);
}

void processModeAStereoOn (SimdPath path, const SlotContext& context, SlotChannel& left, SlotChannel& right,
                           const ChannelFrontEnd& leftIn, const ChannelFrontEnd& rightIn, const ModeAConfig& config,
                           const ModeAConfig* previous, int32_t n, uint32_t position, uint32_t length) noexcept
{
    // The channels of a slot are configured together, so they always share their coefficients;
    // should they not, each runs on its own rather than on the other's.
    const DriveBlendedFilter* filters[2] = { &left.modeAFilter, &right.modeAFilter };
    const bool bothOversampled = left.oversampler != nullptr && right.oversampler != nullptr;
    const bool neitherOversampled = left.oversampler == nullptr && right.oversampler == nullptr;
    const ModeAKernels& kernels = kernelsByPath[path];
    if (kernels.lanes == 1 || ! BlendedFilterLanes<Lanes2, 1>::fits (filters) || ! (bothOversampled || neitherOversampled))
    {
        processModeAOn (path, context, left, leftIn, config, previous, n, position, length);
        processModeAOn (path, context, right, rightIn, config, previous, n, position, length);
        return;
    }

    shapeChannel (kernels.groupBlockerSteps, context, left, leftIn, config, previous, n, position, length);
    shapeChannel (kernels.groupBlockerSteps, context, right, rightIn, config, previous, n, position, length);
    float* workA[2] = { left.workA.getWritePointer (0), right.workA.getWritePointer (0) };
    if (bothOversampled)
    {
        Oversampler4x* oversamplers[2] = { left.oversampler.get(), right.oversampler.get() };
        Oversampler4x::processDownTogether<2> (oversamplers, workA, n);
    }

    const float* work[4] = { workA[0], workA[1], left.workB.getReadPointer (0), right.workB.getReadPointer (0) };
    float* wetOut[2] = { left.wetOut.getWritePointer (0), right.wetOut.getWritePointer (0) };
    BlendedFilterLanes<Lanes2, 1> filter (filters);
    runOutputFilter<Lanes2> (filter, config, previous, config.aType == 1, work, work + 2, wetOut, n, position, length);
    DriveBlendedFilter* homes[2] = { &left.modeAFilter, &right.modeAFilter };
    filter.storeTo (homes);

    recoverIfBroken (left);
    recoverIfBroken (right);
}

} // namespace karvelon
