#include "engine/core/ModeC.h"

#include "engine/core/FirstOrderHighPass.h"
#include "engine/core/FirstOrderStep.h"
#include "engine/core/PairedDriveBlendedFilter.h"
#include "engine/core/SampleRateMatch.h"
#include "engine/core/TransientKernel.h"
#include "engine/core/TwoSectionsInRegisters.h"
#include "engine/core/tables/CurveTables.h"
#include "engine/core/tables/ModeCTables.h"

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

// Front delay, pre-filter and envelopes over samples start ... start + count - 1: the pre-filtered
// signal goes to workA for the curve and with the envelopes to the kernel's inputs. These are the
// recursions of the kernel branch, each sample waiting on the one before; the kernel itself runs
// after them, over the whole stretch.
template <typename PreFilter, typename EnvelopeFilter>
void runFrontWith (const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                   const ModeCConfig& config, int32_t start, int32_t count, KernelInputs& inputs, PreFilter preFilter,
                   EnvelopeFilter envelopeFilter) noexcept
{
    const float* dry = frontEnd.sanitizedIn.getReadPointer (0);
    float* dryOut = channel.dryOut.getWritePointer (0);
    float* workA = channel.workA.getWritePointer (0);

    const double gain = config.curveGain;
    const double coef = channel.modeCEnvelopeCoef;
    double envelope = channel.modeCEnvelope;
    double delayed[chunk];
    channel.delayFir.processBlock (frontEnd.drivenIn.getReadPointer (0) + start, count, delayed);

    for (int32_t c = 0; c < count; ++c)
    {
        const int32_t i = start + c;
        dryOut[i] = static_cast<float> (channel.dryAlignDelay.pushAndRead (dry[i], context.latency.totalLatency));

        const double m = preFilter.process (delayed[c]);
        workA[i] = static_cast<float> (m);

        const double g = std::abs (m * gain);
        envelope = (1.0 - coef) * g + coef * envelope;
        inputs.filtered[c] = m;
        inputs.envelopes[c] = envelope;
        inputs.slowEnvelopes[c] = envelopeFilter.process (g);
    }
    channel.modeCEnvelope = envelope;
    preFilter.storeInto (channel.modeCPreFilter);
    envelopeFilter.storeInto (channel.modeCEnvelopeFilter);
}

template <typename PreFilter>
void runFrontWith (const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                   const ModeCConfig& config, int32_t start, int32_t count, KernelInputs& inputs, PreFilter preFilter) noexcept
{
    if (TwoSectionsInRegisters::fits (channel.modeCEnvelopeFilter))
        runFrontWith (context, channel, frontEnd, config, start, count, inputs, preFilter,
                      TwoSectionsInRegisters (channel.modeCEnvelopeFilter));
    else
        runFrontWith (context, channel, frontEnd, config, start, count, inputs, preFilter,
                      CascadeInPlace { channel.modeCEnvelopeFilter });
}

void runFront (const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd, const ModeCConfig& config,
               int32_t start, int32_t count, KernelInputs& inputs) noexcept
{
#if defined(__SSE2__)
    if (PairedDriveBlendedFilter::fits (channel.modeCPreFilter))
    {
        runFrontWith (context, channel, frontEnd, config, start, count, inputs,
                      PairedDriveBlendedFilter (channel.modeCPreFilter));
        return;
    }
#endif
    runFrontWith (context, channel, frontEnd, config, start, count, inputs,
                  DriveBlendedFilterInPlace { channel.modeCPreFilter });
}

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

// The kernel, its DC blocker and delay into workB, then the curve with its DC blocker over the
// stretch's oversampled samples in place; during a retune both run with the old and the new
// setting and are blended. The kernel's axes come first for the whole stretch: they wait on
// nothing but their own sample, so their divisions and exponentials overlap. The kernel's sums
// and the curve run in loops of their own: either is long enough per sample to fill what the
// processor can look ahead, and sharing one loop only slowed both.
template <bool retuning, typename CurveBlocker>
void runKernelAndCurve (const SlotContext& context, SlotChannel& channel, const ModeCConfig& config,
                        const ModeCConfig* previous, CurveBlocker& curveBlocker, const KernelInputs& inputs, float* shaped,
                        int32_t factor, int32_t start, int32_t count, uint32_t position, uint32_t length) noexcept
{
    const auto& kernel = TransientKernel::get();
    TransientKernel::Axes axes[chunk], axesBefore[chunk];
    kernel.axesBlock (inputs.filtered, inputs.envelopes, inputs.slowEnvelopes, config.curveGain, axes, count);
    if constexpr (retuning)
        kernel.axesBlock (inputs.filtered, inputs.envelopes, inputs.slowEnvelopes, previous->curveGain, axesBefore, count);

    double kernelOut[chunk];
    kernel.combineBlock (axes, kernelOut, count);
    if constexpr (retuning)
    {
        double before[chunk];
        kernel.combineBlock (axesBefore, before, count);
        for (int32_t c = 0; c < count; ++c)
            kernelOut[c] = before[c] + (kernelOut[c] - before[c]) * retuneWeight (position, length, start + c);
    }

    float* workB = channel.workB.getWritePointer (0);
    auto& kernelBlocker = channel.modeCKernelDcBlocker;
    const int32_t kernelDelay = context.latency.oversamplerLatency;
    if (FirstOrderStep::fits (kernelBlocker))
    {
        FirstOrderStep step (kernelBlocker);
        for (int32_t c = 0; c < count; ++c)
            workB[start + c] = static_cast<float> (channel.branchDelay.pushAndRead (step.process (kernelOut[c]), kernelDelay));
        step.storeInto (kernelBlocker, count > 0);
    }
    else
    {
        for (int32_t c = 0; c < count; ++c)
            workB[start + c] = static_cast<float> (channel.branchDelay.pushAndRead (kernelBlocker.process (kernelOut[c]), kernelDelay));
    }

    // The curve's lookups wait on nothing but their own sample; its DC blocker runs after them.
    // The oversampler, where there is one, runs at four times the rate.
    double curved[4 * chunk];
    const int32_t samples = factor * count;
    config.curve.evaluateBlock (shaped, curved, samples);
    if constexpr (retuning)
    {
        double before[4 * chunk];
        previous->curve.evaluateBlock (shaped, before, samples);
        for (int32_t k = 0; k < samples; ++k)
            curved[k] = before[k] + (curved[k] - before[k]) * retuneWeight (position, length, start + k / factor);
    }
    curveBlocker.processBlock (curved, shaped, samples, factor);
}

// Both branches into workA (the curve's, back at the base rate) and workB (the kernel's), stretch
// by stretch, so that every stretch's inputs stay on the stack. The curve runs at four times the
// rate, or at the base rate without an oversampler.
template <bool retuning, typename CurveBlocker>
void runBranches (const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                  const ModeCConfig& config, const ModeCConfig* previous, CurveBlocker curveBlocker, int32_t n,
                  uint32_t position, uint32_t length) noexcept
{
    const bool hasOversampler = channel.oversampler != nullptr;
    const int32_t factor = hasOversampler ? context.oversamplingFactor : 1;
    float* workA = channel.workA.getWritePointer (0);
    KernelInputs inputs;

    for (int32_t start = 0; start < n; start += chunk)
    {
        const int32_t count = n - start < chunk ? n - start : chunk;
        runFront (context, channel, frontEnd, config, start, count, inputs);
        float* shaped = hasOversampler ? channel.oversampler->processUp (workA + start, count) : workA + start;
        runKernelAndCurve<retuning> (context, channel, config, previous, curveBlocker, inputs, shaped, factor, start, count,
                                     position, length);
        if (hasOversampler)
            channel.oversampler->processDown (workA + start, count);
    }
    curveBlocker.storeInto (channel.modeCCurveDcBlocker, n > 0 && factor > 0);
}

template <bool retuning>
void runBranches (const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                  const ModeCConfig& config, const ModeCConfig* previous, int32_t n, uint32_t position, uint32_t length) noexcept
{
    auto& blocker = channel.modeCCurveDcBlocker;
    if (FirstOrderStep::fits (blocker))
        runBranches<retuning> (context, channel, frontEnd, config, previous, FirstOrderStep (blocker), n, position, length);
    else
        runBranches<retuning> (context, channel, frontEnd, config, previous, FullStep { blocker }, n, position, length);
}
} // namespace

void buildModeCConfig (ModeCConfig& config, const EngineSettings& settings) noexcept
{
    config.curveGainDb = 0.3 * settings.drive - 15.0;
    config.curve.build (tables::modeCCurveSource, config.curveGainDb);
    config.curveGain = std::pow (10.0, config.curveGainDb / 20.0);
}

void configureModeC (const SlotContext& context, SlotChannel& channel, const ModeCConfig& config, bool resetState) noexcept
{
    const double fs = context.sampleRate;
    channel.modeCPreFilter.configure (preFilterTables, config.curveGainDb, fs, resetState);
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

void processModeC (const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                   const ModeCConfig& config, const ModeCConfig* previous, int32_t n, uint32_t position,
                   uint32_t length) noexcept
{
    if (previous == nullptr)
        runBranches<false> (context, channel, frontEnd, config, previous, n, position, length);
    else
        runBranches<true> (context, channel, frontEnd, config, previous, n, position, length);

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

    // The branch sum (a float addition) through the alignment tail.
    const float* workA = channel.workA.getReadPointer (0);
    const float* workB = channel.workB.getReadPointer (0);
    float* wetOut = channel.wetOut.getWritePointer (0);
    FirstOrderAllpass tail = channel.tailAllpass;
    for (int32_t i = 0; i < n; ++i)
    {
        const float sum = workA[i] + workB[i];
        wetOut[i] = static_cast<float> (channel.tailDelay.pushAndRead (tail.process (sum), context.latency.alignDelayInt));
    }
    channel.tailAllpass = tail;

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
