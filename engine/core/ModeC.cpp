#include "engine/core/ModeC.h"

#include "engine/core/FirstOrderHighPass.h"
#include "engine/core/SampleRateMatch.h"
#include "engine/core/TransientKernel.h"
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

// The front delay runs over this many samples at once.
constexpr int32_t chunk = FractionalDelayFir::maxBlock;

// Front delay, pre-filter, envelopes and kernel, per base-rate sample: the pre-filtered signal
// goes to workA for the curve, the kernel's output (aligned with the oversampler) to workB.
// During a retune the kernel runs with both curve gains and is blended; the envelope always
// follows the new gain.
//
// The filters are recursions, each sample waiting on the one before; the kernel is the costly
// part and depends on nothing but its three inputs. So each chunk runs in three passes -
// recursions, kernels, DC blocker - and the kernels of a chunk overlap in the processor instead
// of queueing behind the filters. The arithmetic is the same as one pass per sample.
template <bool retuning>
void runKernelBranch (const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                      const ModeCConfig& config, const ModeCConfig* previous, int32_t n, uint32_t position,
                      uint32_t length) noexcept
{
    const auto& kernel = TransientKernel::get();
    const float* dry = frontEnd.sanitizedIn.getReadPointer (0);
    const float* driven = frontEnd.drivenIn.getReadPointer (0);
    float* dryOut = channel.dryOut.getWritePointer (0);
    float* workA = channel.workA.getWritePointer (0);
    float* workB = channel.workB.getWritePointer (0);

    const double gain = config.curveGain;
    const double coef = channel.modeCEnvelopeCoef;
    double envelope = channel.modeCEnvelope;
    double delayed[chunk], filtered[chunk], envelopes[chunk], slowEnvelopes[chunk], kernels[chunk];

    for (int32_t start = 0; start < n; start += chunk)
    {
        const int32_t count = n - start < chunk ? n - start : chunk;
        channel.delayFir.processBlock (driven + start, count, delayed);

        for (int32_t c = 0; c < count; ++c)
        {
            const int32_t i = start + c;
            dryOut[i] = static_cast<float> (channel.dryAlignDelay.pushAndRead (dry[i], context.latency.totalLatency));

            const double m = channel.modeCPreFilter.process (delayed[c]);
            workA[i] = static_cast<float> (m);

            const double g = std::abs (m * gain);
            envelope = (1.0 - coef) * g + coef * envelope;
            filtered[c] = m;
            envelopes[c] = envelope;
            slowEnvelopes[c] = channel.modeCEnvelopeFilter.process (g);
        }

        for (int32_t c = 0; c < count; ++c)
        {
            double k = kernel.evaluate (filtered[c], envelopes[c], slowEnvelopes[c], gain);
            if constexpr (retuning)
            {
                const double before = kernel.evaluate (filtered[c], envelopes[c], slowEnvelopes[c], previous->curveGain);
                k = before + (k - before) * retuneWeight (position, length, start + c);
            }
            kernels[c] = k;
        }

        for (int32_t c = 0; c < count; ++c)
            workB[start + c] = static_cast<float> (channel.branchDelay.pushAndRead (channel.modeCKernelDcBlocker.process (kernels[c]),
                                                                                     context.latency.oversamplerLatency));
    }
    channel.modeCEnvelope = envelope;
}

// The curve and its DC blocker over the oversampled block. The blocker is a first-order section
// (b2 = a2 = 0), whose second state stays 0: leaving out the add of that 0 gives the same values
// and takes one step off the recursion that every oversampled sample waits on.
template <bool retuning>
void runCurveBranch (BiquadSection& dcBlocker, const ModeCConfig& config, const ModeCConfig* previous, float* samples,
                     int32_t count, int32_t factor, uint32_t position, uint32_t length) noexcept
{
    const auto shape = [&] (int32_t k) noexcept
    {
        const double v = samples[k];
        const double y = config.curve.evaluate (v);
        if constexpr (retuning)
        {
            const double before = previous->curve.evaluate (v);
            return before + (y - before) * retuneWeight (position, length, k / factor);
        }
        return y;
    };

    if (dcBlocker.b2 != 0.0 || dcBlocker.a2 != 0.0 || dcBlocker.s2 != 0.0)
    {
        for (int32_t k = 0; k < count; ++k)
            samples[k] = static_cast<float> (dcBlocker.process (shape (k)));
        return;
    }

    const double b0 = dcBlocker.b0, b1 = dcBlocker.b1, a1 = dcBlocker.a1;
    double s1 = dcBlocker.s1, x = 0.0, y = 0.0;
    for (int32_t k = 0; k < count; ++k)
    {
        x = shape (k);
        y = b0 * x + s1;
        s1 = b1 * x - a1 * y;
        samples[k] = static_cast<float> (y);
    }
    dcBlocker.s1 = s1;
    if (count > 0)
        dcBlocker.s2 = dcBlocker.b2 * x - dcBlocker.a2 * y; // 0, or NaN once the signal broke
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
        runKernelBranch<false> (context, channel, frontEnd, config, previous, n, position, length);
    else
        runKernelBranch<true> (context, channel, frontEnd, config, previous, n, position, length);

    // The curve runs at four times the rate, or at the base rate without an oversampler.
    const bool hasOversampler = channel.oversampler != nullptr;
    float* workA = channel.workA.getWritePointer (0);
    const int32_t factor = hasOversampler ? context.oversamplingFactor : 1;
    float* shaped = hasOversampler ? channel.oversampler->processUp (workA, n) : workA;
    const int32_t count = n * factor;
    if (previous == nullptr)
        runCurveBranch<false> (channel.modeCCurveDcBlocker, config, previous, shaped, count, factor, position, length);
    else
        runCurveBranch<true> (channel.modeCCurveDcBlocker, config, previous, shaped, count, factor, position, length);
    if (hasOversampler)
        channel.oversampler->processDown (workA, n);

    const float* workB = channel.workB.getReadPointer (0);
    float* wetOut = channel.wetOut.getWritePointer (0);
    for (int32_t i = 0; i < n; ++i)
        wetOut[i] = workA[i] + workB[i];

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

    for (int32_t i = 0; i < n; ++i)
        wetOut[i] = static_cast<float> (
            channel.tailDelay.pushAndRead (channel.tailAllpass.process (wetOut[i]), context.latency.alignDelayInt));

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
