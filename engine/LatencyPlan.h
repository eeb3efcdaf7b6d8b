#pragma once

#include <cstdint>

namespace karvelon
{

// The engine's latency at one sample rate: the fixed processing paths plus the oversampler,
// rounded up to whole samples (hosts only take integer latency), and the remainder the signal core
// adds to its first fixed path so that every path totals the same delay. Planned once by prepare;
// the engine keeps it and hands it to the slots, so these figures exist in one place only.
struct LatencyPlan
{
    double path1 = 0.0;
    double path2 = 0.0;
    int32_t baseLatency = 17;
    int32_t oversamplerLatency = 0;
    int32_t totalLatency = 17;
    int32_t alignDelayInt = 0;
    double alignDelayFrac = 0.0;
};

// The fractional part of fixed path 1 (16 samples plus this), which mode C's front delay provides.
inline double fixedPath1Fraction (double sampleRate) noexcept { return 0.46 * sampleRate / 48000.0; }
inline double fixedPath2Fraction (double sampleRate) noexcept { return 0.42 * sampleRate / 48000.0; }

// oversamplerLatency is the oversampler's latency in base-rate samples (0 without one).
LatencyPlan planLatency (double sampleRate, double oversamplerLatency) noexcept;

} // namespace karvelon
