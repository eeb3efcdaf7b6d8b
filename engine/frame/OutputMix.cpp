#include "engine/frame/OutputMix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace karvelon
{
namespace
{
// One output sample. With unityFollowGain the division by the follow gain, which is then exactly 1,
// is left out: the value is the same.
template <bool crossfading, bool unityFollowGain>
inline double outputSample (const OutputMixInputs& in, int32_t i, CrossfadePosition crossfade) noexcept
{
    double wet = in.activeWet[i];
    double dry = in.activeDry[i];
    if constexpr (crossfading)
    {
        const double t = std::min (static_cast<double> (crossfade.position + 1 + static_cast<uint32_t> (i)) / crossfade.length, 1.0);
        wet += (static_cast<double> (in.otherWet[i]) - wet) * t;
        dry += (static_cast<double> (in.otherDry[i]) - dry) * t;
    }

    if constexpr (! unityFollowGain)
        wet /= std::max (static_cast<double> (in.delayedGain[i]), 1e-12); // undo the follow gain
    double y = wet * in.mix[i] + dry * (1.0 - in.mix[i]);
    y *= in.gain[i];
    y += (static_cast<double> (in.delayedDry[i]) - y) * in.fade[i];
    return y;
}

// Every sample as it comes, with no test in the loop, so that the compiler works on several
// samples at once.
template <bool crossfading, bool unityFollowGain>
void mixUnchecked (const OutputMixInputs& in, CrossfadePosition crossfade, float* out, int32_t n) noexcept
{
    for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<float> (outputSample<crossfading, unityFollowGain> (in, i, crossfade));
}

template <bool crossfading>
void mixUnchecked (const OutputMixInputs& in, CrossfadePosition crossfade, bool unityFollowGain, float* out, int32_t n) noexcept
{
    if (unityFollowGain)
        mixUnchecked<crossfading, true> (in, crossfade, out, n);
    else
        mixUnchecked<crossfading, false> (in, crossfade, out, n);
}

uint32_t bitsOf (float x) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

// Whether every value is exactly 1 (follow off, or resting at unity), read as bits so that the
// loop has no branch.
bool allOne (const float* x, int32_t n) noexcept
{
    uint32_t differs = 0;
    for (int32_t i = 0; i < n; ++i)
        differs |= bitsOf (x[i]) ^ bitsOf (1.0f);
    return differs == 0;
}

// Whether any value is infinite or not a number: its exponent bits all set.
bool anyNotFinite (const float* x, int32_t n) noexcept
{
    constexpr uint32_t exponent = 0x7f800000u;
    uint32_t found = 0;
    for (int32_t i = 0; i < n; ++i)
        found |= (bitsOf (x[i]) & exponent) == exponent ? 1u : 0u;
    return found != 0;
}
} // namespace

bool mixOutput (const OutputMixInputs& in, const CrossfadePosition* crossfade, float* out, int32_t n) noexcept
{
    const bool unityFollowGain = allOne (in.delayedGain, n);
    if (crossfade != nullptr)
        mixUnchecked<true> (in, *crossfade, unityFollowGain, out, n);
    else
        mixUnchecked<false> (in, {}, unityFollowGain, out, n);

    // A sample is only ever infinite or not a number in the output if it was so before its
    // conversion to float, or too large for a float. Only then is the block worked out again with
    // the test per sample, which zeroes both and counts only the first as broken.
    if (! anyNotFinite (out, n))
        return false;

    bool broken = false;
    for (int32_t i = 0; i < n; ++i)
    {
        const double y = crossfade != nullptr ? outputSample<true, false> (in, i, *crossfade)
                                              : outputSample<false, false> (in, i, {});
        const bool finite = std::isfinite (y);
        broken = broken || ! finite;
        const auto sample = static_cast<float> (y);
        out[i] = finite && std::isfinite (sample) ? sample : 0.0f;
    }
    return broken;
}

} // namespace karvelon
