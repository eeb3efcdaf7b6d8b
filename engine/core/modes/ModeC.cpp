#include "engine/core/modes/ModeC.h"

#include "engine/core/filters/FirstOrderHighPass.h"
#include "engine/core/filters/FirstOrderStep.h"
#include "engine/core/filters/PairedDriveBlendedFilter.h"
#include "engine/core/filters/TwoSectionsInRegisters.h"
#include "engine/core/modes/TransientKernel.h"
#include "engine/core/simd/Avx2Target.h"
#include "engine/core/tables/CurveTables.h"
#include "engine/core/tables/ModeCTables.h"
#include "engine/core/tables/SampleRateMatch.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace karvelon
{
namespace
{
// Both DC blockers sit just above 1 Hz: the curve's and the kernel's offsets go, the bass stays.
constexpr double dcBlockerHz = 1.008;
constexpr double envelopeSeconds = 0.05;

const DriveFilterTables preFilterTables { tables::modeCPreFilterGainAxis, tables::modeCPreFilter48k[0][0],
                                          tables::modeCPreFilterAnalog[0][0], tables::modeCPreFilterPerRate[0][0][0],
                                          tables::modeCPreFilterSections, tables::modeCPreFilterSections,
                                          tables::modeCPreFilterSampleRates, tables::modeCPreFilterRateCount };

// The envelope filter's two rows for a listed rate, else those of 48 kHz.
const double* envelopeFilterRows (double sampleRate) noexcept
{
    constexpr const double* rates = tables::modeCEnvelopeFilterSampleRates;
    constexpr int count = tables::modeCEnvelopeFilterRateCount;
    int k = findSampleRate (sampleRate, rates, count);
    if (k < 0)
        k = findSampleRate (48000.0, rates, count);
    return tables::modeCEnvelopeFilter[k][0];
}

bool frontStatesFinite (const SlotChannel& channel) noexcept
{
    return statesFinite (channel.modeCPreFilter) && statesFinite (channel.modeCCurveDcBlocker);
}

bool kernelStatesFinite (const SlotChannel& channel) noexcept
{
    return statesFinite (channel.modeCEnvelopeFilter) && statesFinite (channel.modeCKernelDcBlocker)
           && std::isfinite (channel.modeCEnvelope);
}

void clearKernelBranch (SlotChannel& channel) noexcept
{
    channel.modeCEnvelopeFilter.resetState();
    channel.modeCKernelDcBlocker.resetState();
    channel.modeCEnvelope = 0.0;
    channel.branchDelay.fill (0.0);
}

// The channel runs in stretches of this many base-rate samples, the front delay's longest run.
constexpr int32_t chunk = FractionalDelayFir::maxBlock;

// What the kernel reads of a stretch: the pre-filtered signal and the two envelopes.
struct KernelInputs
{
    double filtered[chunk];
    double envelopes[chunk];
    double slowEnvelopes[chunk];
};

// An envelope filter that TwoSectionsInRegisters does not take, in place, with the same calls.
struct CascadeInPlace
{
    SectionCascade& cascade;
    double process (double x) noexcept { return cascade.process (x); }
    void storeInto (SectionCascade&) const noexcept {}
};

// A DC blocker that FirstOrderStep does not take (not first-order as it stands, or its signal
// broke), in place, with the same calls.
struct FullStep
{
    BiquadSection& section;
    void processBlock (const double* in, float* out, int32_t n, int32_t) noexcept
    {
        for (int32_t i = 0; i < n; ++i)
            out[i] = static_cast<float> (section.process (in[i]));
    }
    void storeInto (BiquadSection&, bool) const noexcept {}
};

// The loops of one instruction set.
struct ModeCKernels
{
    void (*steady) (const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                    const ModeCConfig& config, const ModeCConfig* previous, int32_t n, uint32_t position,
                    uint32_t length) noexcept;
    void (*retune) (const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                    const ModeCConfig& config, const ModeCConfig* previous, int32_t n, uint32_t position,
                    uint32_t length) noexcept;
    void (*sumThroughTail) (const SlotContext& context, SlotChannel& channel, int32_t n) noexcept;
};

// The AVX2 build has the branches' filters with FMA: each product and the sum that takes it are one
// instruction and one rounding where the plain code has two. (Their recursions are not what mode C
// waits on: written to wait on fewer operations per sample, they measured no faster.) The values
// move by rounding only, so this path is held to the plain one within a tolerance, not bit for bit.
#define KARVELON_PATH_BODY "engine/core/modes/ModeCBody.inc"
#define KARVELON_PATH_AVX2 KARVELON_AVX2_FMA_CONTRACT
#include "engine/core/simd/PathKernels.inc"

constexpr PathTable<ModeCKernels> kernelsByPath { { &plainKernels::kernels, nullptr,
                                                    KARVELON_AVX2_ENTRY (avx2Kernels::kernels) } };
} // namespace

const DriveFilterTables& modeCPreFilterTables() noexcept
{
    return preFilterTables;
}

void buildModeCConfig (ModeCConfig& config, const EngineSettings& settings) noexcept
{
    config.curveGainDb = 0.3 * settings.drive - 15.0;
    config.curve.build (tables::modeCCurveSource, config.curveGainDb);
    config.curveGain = std::pow (10.0, config.curveGainDb / 20.0);
}

void configureModeC (const SlotContext& context, SlotChannel& channel, const ModeCConfig& config, bool resetState) noexcept
{
    const double fs = context.sampleRate;
    channel.modeCPreFilter.configure (modeCPreFilterTables(), config.curveGainDb, fs, resetState);
    setFirstOrderHighPass (channel.modeCCurveDcBlocker, dcBlockerHz, fs * context.oversamplingFactor, resetState);
    channel.modeCEnvelopeFilter.load (envelopeFilterRows (fs), tables::modeCEnvelopeFilterSections, resetState);
    setFirstOrderHighPass (channel.modeCKernelDcBlocker, dcBlockerHz, fs, resetState);
    channel.modeCEnvelopeCoef = std::exp (-1.0 / (envelopeSeconds * fs));
    if (resetState)
        channel.modeCEnvelope = 0.0;

    // The front delay and the tail allpass together bring the branch sum onto the total latency.
    channel.delayFir.design (fixedPath1Fraction (fs));
    channel.tailAllpass.setDelay (context.latency.alignDelayFrac);
}

void clearModeC (SlotChannel& channel) noexcept
{
    channel.modeCPreFilter.resetState();
    channel.modeCCurveDcBlocker.resetState();
    channel.modeCEnvelopeFilter.resetState();
    channel.modeCKernelDcBlocker.resetState();
    channel.modeCEnvelope = 0.0;
    channel.clearDelays();
}

bool isModeCPathBuilt (SimdPath path) noexcept
{
    return kernelsByPath.isBuilt (path);
}

void processModeC (const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                   const ModeCConfig& config, const ModeCConfig* previous, int32_t n, uint32_t position,
                   uint32_t length) noexcept
{
    processModeCOn (bestSimdPath(), context, channel, frontEnd, config, previous, n, position, length);
}

void processModeCOn (SimdPath path, const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                     const ModeCConfig& config, const ModeCConfig* previous, int32_t n, uint32_t position,
                     uint32_t length) noexcept
{
    const ModeCKernels& kernels = kernelsByPath[path];
    if (previous == nullptr)
        kernels.steady (context, channel, frontEnd, config, previous, n, position, length);
    else
        kernels.retune (context, channel, frontEnd, config, previous, n, position, length);

    // A kernel branch that blew up on its own goes silent for this block and restarts from rest;
    // the curve branch keeps running undisturbed.
    const bool frontFinite = frontStatesFinite (channel);
    const bool kernelFinite = kernelStatesFinite (channel);
    if (frontFinite && ! kernelFinite)
    {
        clearKernelBranch (channel);
        channel.wetOut.clear();
        return;
    }

    kernels.sumThroughTail (context, channel, n);

    // Anything else restarts the whole channel from silence: this block is muted and nothing of it
    // lingers in a filter or a delay.
    const bool tailFinite = std::isfinite (channel.tailAllpass.x1) && std::isfinite (channel.tailAllpass.y1);
    if (! (frontFinite && kernelFinite && tailFinite))
    {
        clearModeC (channel);
        channel.wetOut.clear();
    }
}

} // namespace karvelon
