/*
 * Works out the engine's latency at one sample rate: each fixed path's delay, the largest rounded
 * up to whole samples (at least 17) plus the oversampler, and the integer and fractional delay
 * that tops path 1 up to that total.
 */
#include "engine/LatencyPlan.h"

#include "engine/core/tables/LatencyTables.h"
#include "engine/core/tables/SampleRateMatch.h"

#include <algorithm>
#include <cmath>

namespace karvelon
{

LatencyPlan planLatency (double sampleRate, double oversamplerLatency) noexcept
{
    // Some rates' filter sets delay the fixed paths a little more; unlisted rates (48 kHz among
    // them) add nothing.
    const int extras = findSampleRate (sampleRate, tables::latencyExtraSampleRates, tables::latencyExtraRateCount);
    const double extra1 = extras >= 0 ? tables::latencyExtraPath1[extras] : 0.0;
    const double extra2 = extras >= 0 ? tables::latencyExtraPath2[extras] : 0.0;

    LatencyPlan plan;
    plan.oversamplerLatency = static_cast<int32_t> (std::round (oversamplerLatency));
    plan.path1 = 16.0 + fixedPath1Fraction (sampleRate) + extra1;
    plan.path2 = 16.0 + fixedPath2Fraction (sampleRate) + extra2;
    plan.baseLatency = static_cast<int32_t> (std::ceil (std::max ({ 17.0, plan.path1, plan.path2 })));
    plan.totalLatency = plan.baseLatency + plan.oversamplerLatency;

    // At 48 kHz with no oversampler: path1 16.46, path2 16.42, base and total 17, so the remainder
    // is 0.54, giving alignDelayInt 0 and alignDelayFrac 0.54.
    const double remainder = std::max (0.0, static_cast<double> (plan.totalLatency) - (plan.oversamplerLatency + plan.path1));
    plan.alignDelayInt = static_cast<int32_t> (std::floor (remainder));
    plan.alignDelayFrac = remainder - plan.alignDelayInt;
    return plan;
}

} // namespace karvelon
