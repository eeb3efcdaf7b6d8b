#pragma once

#include "engine/core/filters/ThiranAllpass.h"
#include "engine/core/oversampling/HalfBandStage.h"

#include <algorithm>
#include <cstdint>

namespace karvelon
{

// Mono 4x oversampler: two half-band stages (base rate to 2x, 2x to 4x) and a Thiran allpass
// that rounds the filters' latency up to a whole number of base-rate samples, since hosts only
// take integer latency. With the standard design the latency is 61 samples at every rate.
//
// init allocates; processUp, processDown and reset never do.
struct Oversampler4x
{
    HalfBandStage stage1; // base rate to 2x
    HalfBandStage stage2; // 2x to 4x
    ThiranAllpass thiran;
    float latency = 0.0f;         // base-rate samples, a whole number
    float fractionalDelay = 0.0f; // the Thiran's share of it

    // Designs both stages for blocks of up to maxBlockSize base-rate samples and sets the latency.
    // The kernels are the fastest this processor runs.
    void init (int32_t maxBlockSize);

    // Chooses other kernels, e.g. to compare them; false (and no change) when this processor
    // cannot run them.
    bool setSimdPath (SimdPath path) noexcept;
    SimdPath getSimdPath() const noexcept { return simdPath; }

    int32_t getMaxBlockSize() const noexcept { return stage1.maxBlockSize; }

    // n base-rate inputs (limited to the prepared block size) -> 4n samples, returned; the caller
    // may work on them in place until processDown.
    float* processUp (const float* input, int32_t n) noexcept;

    // The 4n samples of the last processUp -> n base-rate outputs.
    void processDown (float* output, int32_t n) noexcept;

    // processDown for `count` oversamplers prepared alike (one per channel), their allpasses
    // stepped together; each output is the one its own processDown gives.
    template <int count>
    static void processDownTogether (Oversampler4x* const* oversamplers, float* const* outputs, int32_t n) noexcept
    {
        for (int k = 1; k < count; ++k)
            if (! alike (*oversamplers[0], *oversamplers[k]))
            {
                for (int j = 0; j < count; ++j)
                    oversamplers[j]->processDown (outputs[j], n);
                return;
            }

        ThiranAllpass* allpasses[count];
        for (int k = 0; k < count; ++k)
        {
            oversamplers[k]->decimate (outputs[k], n);
            allpasses[k] = &oversamplers[k]->thiran;
        }
        if (oversamplers[0]->fractionalDelay > 0.0f)
            ThiranAllpass::processTogether<count> (allpasses, outputs, std::clamp (n, int32_t { 0 }, oversamplers[0]->getMaxBlockSize()));
    }

    // The oversampled samples of the last processUp.
    float* upsampledData() noexcept { return stage2.buffer.data(); }

    void reset() noexcept;

private:
    static bool alike (const Oversampler4x& a, const Oversampler4x& b) noexcept
    {
        return a.fractionalDelay == b.fractionalDelay && a.thiran.alpha == b.thiran.alpha
               && a.getMaxBlockSize() == b.getMaxBlockSize();
    }

    // Both stages down, without the allpass.
    void decimate (float* output, int32_t n) noexcept;

    SimdPath simdPath = SimdPath::scalar;
};

} // namespace karvelon
