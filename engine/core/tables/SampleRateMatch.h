#pragma once

#include <cmath>

namespace karvelon
{

// A host's rate counts as a listed rate when it lies within half a hertz of it, inclusive: a rate
// reported as 44100.5 still gets the 44.1 kHz tables. One rule for every per-rate table and for
// the latency plan, so that they can never disagree about which rate they are at.
inline constexpr double sampleRateTolerance = 0.5;

inline bool matchesSampleRate (double sampleRate, double listed) noexcept
{
    return std::abs (sampleRate - listed) <= sampleRateTolerance; // false for NaN
}

// Index of the first of `count` listed rates that the rate matches, or -1.
inline int findSampleRate (double sampleRate, const double* listed, int count) noexcept
{
    for (int k = 0; k < count; ++k)
        if (matchesSampleRate (sampleRate, listed[k]))
            return k;
    return -1;
}

} // namespace karvelon
