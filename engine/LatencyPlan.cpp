#include "engine/LatencyPlan.h"

#include <algorithm>
#include <cmath>

namespace karvelon
{
namespace
{
struct RateExtras
{
    double sampleRate, path1, path2;
};

// Extra delay of the fixed paths at rates whose filter sets need it; unlisted rates (48 kHz among
// them) need none.
constexpr RateExtras rateExtras[] = {
    { 44100.0, 1.1, 3.2 },
    { 88200.0, 0.0, 0.0 },
    { 96000.0, 0.0, 0.0 },
    { 176400.0, 0.0, 0.0 },
    { 192000.0, 0.0, 0.0 },
};
} // namespace

LatencyPlan planLatency (double sampleRate, double oversamplerLatency) noexcept
{
    double extra1 = 0.0, extra2 = 0.0;
    for (const auto& entry : rateExtras)
    {
        if (std::abs (sampleRate - entry.sampleRate) <= 0.5)
        {
            extra1 = entry.path1;
            extra2 = entry.path2;
            break;
        }
    }

    LatencyPlan plan;
    plan.oversamplerLatency = static_cast<int32_t> (std::round (oversamplerLatency));
    plan.path1 = 16.0 + 0.46 * sampleRate / 48000.0 + extra1;
    plan.path2 = 16.0 + 0.42 * sampleRate / 48000.0 + extra2;
    plan.baseLatency = static_cast<int32_t> (std::ceil (std::max ({ 17.0, plan.path1, plan.path2 })));
    plan.totalLatency = plan.baseLatency + plan.oversamplerLatency;

    const double remainder = std::max (0.0, static_cast<double> (plan.totalLatency) - (plan.oversamplerLatency + plan.path1));
    plan.alignDelayInt = static_cast<int32_t> (std::floor (remainder));
    plan.alignDelayFrac = remainder - plan.alignDelayInt;
    return plan;
}

} // namespace karvelon
