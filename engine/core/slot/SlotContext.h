#pragma once

#include "engine/LatencyPlan.h"

#include <cstdint>

namespace karvelon
{

// What a processing slot reads of the engine: its prepared dimensions and its latency plan.
struct SlotContext
{
    double sampleRate = 48000.0;
    int32_t oversamplingFactor = 4;
    uint32_t channelCount = 1;
    LatencyPlan latency;
};

// Retune weight of base-rate sample i: the new configuration's share, reaching 1 at the end.
inline double retuneWeight (uint32_t position, uint32_t length, int32_t i) noexcept
{
    const double t = static_cast<double> (position + 1 + static_cast<uint32_t> (i)) / static_cast<double> (length < 1 ? 1 : length);
    return t < 1.0 ? t : 1.0;
}

} // namespace karvelon
