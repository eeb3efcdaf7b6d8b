#include "engine/core/modes/ModeB.h"

#include "engine/core/curves/PchipInterpolate.h"
#include "engine/core/simd/Avx2Target.h"
#include "engine/core/tables/ModeBTables.h"

#include <array>
#include <cmath>

namespace karvelon
{
namespace
{
// The output gains are interpolated as logarithms, so the gain moves evenly in decibels between
// the table's drives; the logarithms are taken once, when the module is loaded.
const std::array<double, tables::modeBOutputGainCount> logOutputGains = []
{
    std::array<double, tables::modeBOutputGainCount> logs {};
    for (int i = 0; i < tables::modeBOutputGainCount; ++i)
        logs[static_cast<size_t> (i)] = std::log (tables::modeBOutputGains[i]);
    return logs;
}();

// Sensitivity trim in dB: Soft drives the curve 12 dB less and High 12 dB more, and the output
// gain gives it back.
double sensitivityDb (int32_t sensitivity) noexcept
{
    return sensitivity == 0 ? -12.0 : (sensitivity == 2 ? 12.0 : 0.0);
}
} // namespace

void buildModeBConfig (ModeBConfig& config, const EngineSettings& settings) noexcept
{
    const double s = sensitivityDb (settings.cSens);
    config.sensitivity = settings.cSens;
    config.drive = settings.drive;
    config.inputGain = std::pow (10.0, (0.29395715 * settings.drive - 25.57439542 + s) / 20.0);
    config.outputGain = std::exp (pchipInterpolate (tables::modeBOutputGainDrives, logOutputGains.data(),
                                                    tables::modeBOutputGainCount, settings.drive, 1))
                        / std::pow (10.0, s / 20.0);
}

void configureModeB (const SlotContext& context, SlotChannel& channel, const ModeBConfig&, bool resetState) noexcept
{
    channel.biasModel.configure (context.sampleRate, resetState);
}

namespace
{
// One call's worth of samples: the front end's inputs, the channel's outputs and the latency.
struct ModeBStretch
{
    const float* dry;
    const float* driven;
    float* dryOut;
    float* wetOut;
    int32_t latency;
    int32_t n;
};

// The loops of one instruction set: for one channel, and for two, together where `lanes` is 2.
using ModeBSteady = void (*) (SlotChannel* const* channels, const ModeBStretch* stretches, double gain,
                              double outputGain) noexcept;
using ModeBRetune = void (*) (SlotChannel* const* channels, const ModeBStretch* stretches, const ModeBConfig& config,
                              const ModeBConfig& previous, uint32_t position, uint32_t length) noexcept;
struct ModeBKernels
{
    int32_t lanes;
    ModeBSteady steady;
    ModeBRetune retune;
    ModeBSteady steadyPair;
    ModeBRetune retunePair;
};

// The AVX2 build fuses: the model is one chain of dependent products and sums per sample, so its
// time is their latency, and fused, each pair takes one step. The values move by rounding only (a
// few float steps at most of the output), so this path is held to the plain one within a
// tolerance, not bit for bit.
#define KARVELON_PATH_BODY "engine/core/modes/ModeBBody.inc"
#define KARVELON_PATH_AVX2 KARVELON_AVX2_FMA_CONTRACT
#include "engine/core/simd/PathKernels.inc"

// The scalar path runs the channels one by one and is the reference; the baseline runs them side
// by side, to the same bits.
constexpr PathTable<ModeBKernels> kernelsByPath { { &plainKernels::oneByOne, &plainKernels::sideBySide,
                                                    KARVELON_AVX2_ENTRY (avx2Kernels::sideBySide) } };

ModeBStretch stretchOf (const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd, int32_t n) noexcept
{
    // The model's filters are causal without bulk delay, so the whole wet output takes the
    // latency that every other path carries.
    return { frontEnd.sanitizedIn.getReadPointer (0), frontEnd.drivenIn.getReadPointer (0), channel.dryOut.getWritePointer (0),
             channel.wetOut.getWritePointer (0), context.latency.totalLatency, n };
}

// The steady loop, or the retuning one while there is a previous configuration, over the channels.
void runLoop (ModeBSteady steady, ModeBRetune retune, SlotChannel* const* channels, const ModeBStretch* stretches,
              const ModeBConfig& config, const ModeBConfig* previous, uint32_t position, uint32_t length) noexcept
{
    if (previous == nullptr)
        steady (channels, stretches, config.inputGain, config.outputGain);
    else
        retune (channels, stretches, config, *previous, position, length);
}

// A model that blew up restarts from silence: this block is muted, and nothing of it lingers in the
// model or the alignment delays. Each channel on its own.
void recoverIfBroken (SlotChannel& channel) noexcept
{
    BiasModel& model = channel.biasModel;
    if (! statesFinite (model))
    {
        model.reset();
        channel.branchDelay.fill (0.0);
        channel.dryAlignDelay.fill (0.0);
        channel.wetOut.clear();
    }
}
} // namespace

bool isModeBPathBuilt (SimdPath path) noexcept
{
    return kernelsByPath.isBuilt (path);
}

int32_t modeBChannelsTogetherOn (SimdPath path) noexcept
{
    return kernelsByPath[path].lanes;
}

void processModeB (const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                   const ModeBConfig& config, const ModeBConfig* previous, int32_t n, uint32_t position,
                   uint32_t length) noexcept
{
    processModeBOn (bestSimdPath(), context, channel, frontEnd, config, previous, n, position, length);
}

void processModeBOn (SimdPath path, const SlotContext& context, SlotChannel& channel, const ChannelFrontEnd& frontEnd,
                     const ModeBConfig& config, const ModeBConfig* previous, int32_t n, uint32_t position,
                     uint32_t length) noexcept
{
    SlotChannel* channels[1] = { &channel };
    const ModeBStretch stretches[1] = { stretchOf (context, channel, frontEnd, n) };
    const ModeBKernels& kernels = kernelsByPath[path];
    runLoop (kernels.steady, kernels.retune, channels, stretches, config, previous, position, length);
    recoverIfBroken (channel);
}

void processModeBStereo (const SlotContext& context, SlotChannel& left, SlotChannel& right, const ChannelFrontEnd& leftIn,
                         const ChannelFrontEnd& rightIn, const ModeBConfig& config, const ModeBConfig* previous, int32_t n,
                         uint32_t position, uint32_t length) noexcept
{
    processModeBStereoOn (bestSimdPath(), context, left, right, leftIn, rightIn, config, previous, n, position, length);
}

void processModeBStereoOn (SimdPath path, const SlotContext& context, SlotChannel& left, SlotChannel& right,
                           const ChannelFrontEnd& leftIn, const ChannelFrontEnd& rightIn, const ModeBConfig& config,
                           const ModeBConfig* previous, int32_t n, uint32_t position, uint32_t length) noexcept
{
    // The channels of a slot are configured together, so they always share their coefficients;
    // should they not, each runs on its own rather than on the other's.
    if (! BiasModel::runTogether (left.biasModel, right.biasModel))
    {
        processModeBOn (path, context, left, leftIn, config, previous, n, position, length);
        processModeBOn (path, context, right, rightIn, config, previous, n, position, length);
        return;
    }

    SlotChannel* channels[2] = { &left, &right };
    const ModeBStretch stretches[2] = { stretchOf (context, left, leftIn, n), stretchOf (context, right, rightIn, n) };
    const ModeBKernels& kernels = kernelsByPath[path];
    runLoop (kernels.steadyPair, kernels.retunePair, channels, stretches, config, previous, position, length);
    recoverIfBroken (left);
    recoverIfBroken (right);
}

} // namespace karvelon
