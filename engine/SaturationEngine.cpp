#include "engine/SaturationEngine.h"

#include "engine/frame/OutputMix.h"

#include <algorithm>
#include <cmath>

namespace karvelon
{
namespace
{
enum RampChannel { followChannel = 0, mixChannel = 1, gainChannel = 2, bypassChannel = 3 };

// Both limits take a value that is not a number to the setting's resting value.
double clamp01 (double value) noexcept { return std::isnan (value) ? 0.0 : std::clamp (value, 0.0, 1.0); }
double gainFromDb (double db) noexcept
{
    const double limited = std::isnan (db) ? 0.0 : std::clamp (db, EngineSettings::minOutputDb, EngineSettings::maxOutputDb);
    return std::pow (10.0, limited / 20.0);
}

// A duration in whole samples, at least one.
uint32_t samplesFor (double seconds, double sampleRate) noexcept
{
    return static_cast<uint32_t> (std::max (seconds * sampleRate, 1.0));
}

// Mode B's bias states follow the signal over tenths of a second, so a 10 ms retune leaves them
// charged for the old input gain and the output steps until they settle: 3.6 times the largest
// step of either setting alone for a jump across the whole range. Measured on music, sines and
// noise at every sensitivity, drive changes of up to 20 retune within 1.05 times (1.044 at worst);
// larger ones warm up a fresh slot and crossfade, as a sensitivity change does (1.01 at worst).
constexpr double modeBLargestDriveRetune = 20.0;

// Structural changes need the other slot to warm up; anything else that differs retunes in place.
bool isStructuralChange (const EngineSettings& from, const EngineSettings& to) noexcept
{
    const bool modeB = to.mode == static_cast<int32_t> (EngineMode::B);
    return from.mode != to.mode || (to.mode == static_cast<int32_t> (EngineMode::A) && from.aType != to.aType)
           || (modeB && from.cSens != to.cSens) || (modeB && std::abs (from.drive - to.drive) > modeBLargestDriveRetune);
}

bool needsNewConfig (const EngineSettings& from, const EngineSettings& to) noexcept
{
    return isStructuralChange (from, to) || std::abs (from.drive - to.drive) > 1e-9
           || (to.mode == static_cast<int32_t> (EngineMode::B) && from.cSens != to.cSens) || from.reserved != to.reserved;
}
} // namespace

uint32_t SaturationEngine::warmUpLength() const noexcept { return samplesFor (0.15, sampleRate); }
uint32_t SaturationEngine::crossfadeLength() const noexcept { return samplesFor (0.01, sampleRate); }
int32_t SaturationEngine::rampLength() const noexcept { return static_cast<int32_t> (samplesFor (0.015, sampleRate)); }

SlotContext SaturationEngine::slotContext() const noexcept
{
    SlotContext context;
    context.sampleRate = sampleRate;
    context.oversamplingFactor = oversamplingFactor;
    context.channelCount = channelCount;
    context.latency = latency;
    return context;
}

void SaturationEngine::prepare (const EngineSpec& spec)
{
    // A rate no host can run at is taken as the engine's default rather than turned into
    // filters that divide by zero.
    sampleRate = std::isfinite (spec.sampleRate) && spec.sampleRate > 0.0 ? spec.sampleRate : 48000.0;
    maxBlockSize = std::max (spec.maxBlockSize, int32_t { 1 });
    subBlockSize = std::min (maxBlockSize, subBlockLimit);
    numChannels = spec.numChannels;
    oversamplingFactor = spec.oversamplingFactor;

    // The comparison is unsigned, so a negative count also counts as "more than two".
    const auto requested = static_cast<uint32_t> (numChannels);
    channelCount = requested == 0 ? 1u : std::min (requested, 2u);

    rampBuffer.setSize (5, subBlockSize, false, false, true);

    for (auto& slot : slots)
    {
        for (uint32_t ch = 0; ch < channelCount; ++ch)
        {
            auto& channel = slot.channels[ch];
            for (auto* buffer : { &channel.workA, &channel.workB, &channel.wetOut, &channel.dryOut })
                buffer->setSize (1, subBlockSize, false, false, true);

            channel.oversampler.reset();
            if (oversamplingFactor == 4)
            {
                channel.oversampler = std::make_unique<Oversampler4x>();
                channel.oversampler->init (subBlockSize);
            }
        }
    }

    for (uint32_t ch = 0; ch < channelCount; ++ch)
        frontEnds[ch].prepare (sampleRate, subBlockSize);

    const auto& firstOversampler = slots[0].channels[0].oversampler;
    latency = planLatency (sampleRate, firstOversampler != nullptr ? firstOversampler->latency : 0.0);

    prepared = true;
    applySettingsNow (targetSettings);
    started = false;
}

void SaturationEngine::snapRamps (const EngineSettings& settings) noexcept
{
    followRamp.snapTo (clamp01 (settings.follow));
    snapOutputRamps (settings);
}

void SaturationEngine::snapOutputRamps (const EngineSettings& settings) noexcept
{
    mixRamp.snapTo (clamp01 (settings.mix));
    gainRamp.snapTo (gainFromDb (settings.outputDb));
}

void SaturationEngine::applySettingsNow (const EngineSettings& settings) noexcept
{
    targetSettings = settings;
    activeSettings = settings;
    activeConfig = 0;
    activeSlot = 0;

    const auto context = slotContext();
    buildSlotConfig (context, configs[0], settings);
    configureSlot (context, slots[0], configs[0], true);
    resetSlot (context, slots[1]);

    for (uint32_t ch = 0; ch < channelCount; ++ch)
        frontEnds[ch].reset (settings.bypass, clamp01 (settings.follow));

    snapRamps (settings);
    transitionState = TransitionState::Idle;
    transitionPos = transitionLen = 0;
    started = false;
}

void SaturationEngine::reset() noexcept
{
    if (! prepared)
        return;

    const auto context = slotContext();
    resetSlot (context, slots[0]);
    resetSlot (context, slots[1]);
    for (uint32_t ch = 0; ch < channelCount; ++ch)
        frontEnds[ch].reset (targetSettings.bypass, clamp01 (targetSettings.follow));

    snapRamps (targetSettings);
    transitionState = TransitionState::Idle;
    transitionPos = transitionLen = 0;
    started = false;
}

void SaturationEngine::process (float* const* channels, uint32_t numChannelsIn, uint32_t numSamples) noexcept
{
    // A host that processes before preparing gets its samples back untouched: nothing is sized yet.
    if (numSamples == 0 || ! prepared)
        return;

    if (! started)
    {
        applySettingsNow (targetSettings);
        started = true;
    }

    const uint32_t working = std::min (numChannelsIn, channelCount);
    float* subBlock[2] = { nullptr, nullptr };

    for (uint32_t offset = 0; offset < numSamples;)
    {
        detectChange();

        uint32_t n = std::min (numSamples - offset, static_cast<uint32_t> (subBlockSize));
        if (transitionState != TransitionState::Idle)
            n = std::min (n, transitionLen - transitionPos); // every phase ends on a sub-block boundary

        for (uint32_t ch = 0; ch < working; ++ch)
            subBlock[ch] = channels[ch] + offset;

        processSubBlock (subBlock, working, static_cast<int32_t> (n));
        offset += n;
    }
}

void SaturationEngine::detectChange() noexcept
{
    if (transitionState != TransitionState::Idle || ! needsNewConfig (activeSettings, targetSettings))
        return;

    const auto context = slotContext();
    const uint32_t otherConfig = 1 - activeConfig;
    buildSlotConfig (context, configs[otherConfig], targetSettings);

    if (isStructuralChange (activeSettings, targetSettings))
    {
        configureSlot (context, slots[1 - activeSlot], configs[otherConfig], true);
        transitionState = TransitionState::WarmUp;
        transitionLen = warmUpLength();
    }
    else
    {
        configureSlot (context, slots[activeSlot], configs[otherConfig], false);
        transitionState = TransitionState::Retune;
        transitionLen = crossfadeLength();
    }
    transitionPos = 0;
}

void SaturationEngine::processSubBlock (float* const* channels, uint32_t numChannelsIn, int32_t n) noexcept
{
    // Ramps: computed once per sample for all channels; a new target restarts from the current value.
    // Mix and output gain act only on what comes out, so while the output is wholly the dry signal
    // they are not heard and take their targets at once: a preset loaded in bypass and bypass
    // switched off with it would otherwise play the old output gain or mix for up to 15 ms, after
    // the 5 ms fade back in is over. Follow always ramps: it drives the signal core, whose memory
    // (mode B's bias, the filters) would carry a jump out through the fade back in.
    if (numChannelsIn > 0 && frontEnds[0].bypassMix >= 1.0)
        snapOutputRamps (targetSettings);
    const int32_t rampSamples = rampLength();
    followRamp.retarget (clamp01 (targetSettings.follow), rampSamples);
    mixRamp.retarget (clamp01 (targetSettings.mix), rampSamples);
    gainRamp.retarget (gainFromDb (targetSettings.outputDb), rampSamples);

    double* follow = rampBuffer.getWritePointer (followChannel);
    double* mix = rampBuffer.getWritePointer (mixChannel);
    double* gain = rampBuffer.getWritePointer (gainChannel);
    for (int32_t i = 0; i < n; ++i)
    {
        follow[i] = followRamp.advance();
        mix[i] = mixRamp.advance();
        gain[i] = gainRamp.advance();
    }

    const double bypassTarget = targetSettings.bypass ? 1.0 : 0.0;
    const double bypassStep = 1.0 / std::max (0.005 * sampleRate, 1.0);
    for (uint32_t ch = 0; ch < numChannelsIn; ++ch)
    {
        double value = frontEnds[ch].bypassMix;
        double* fade = rampBuffer.getWritePointer (static_cast<int> (bypassChannel + ch));
        for (int32_t i = 0; i < n; ++i)
        {
            if (bypassTarget > value)
                value = std::min (value + bypassStep, bypassTarget);
            else if (value > bypassTarget)
                value = std::max (value - bypassStep, bypassTarget);
            fade[i] = value;
        }
        frontEnds[ch].bypassMix = value;
    }
    if (numChannelsIn == 2)
        conditionChannelPair (frontEnds[0], frontEnds[1], channels[0], channels[1], n, follow, latency.totalLatency);
    else if (numChannelsIn == 1)
        frontEnds[0].condition (channels[0], n, follow, latency.totalLatency);

    // Slots: the active one is heard; during a structural change the other one runs alongside.
    const auto context = slotContext();
    const uint32_t otherConfig = 1 - activeConfig;
    const uint32_t otherSlot = 1 - activeSlot;
    const bool retuning = transitionState == TransitionState::Retune;
    const bool bothSlots = transitionState == TransitionState::WarmUp || transitionState == TransitionState::Crossfade;

    processSlot (context, slots[activeSlot], configs[retuning ? otherConfig : activeConfig],
                 retuning ? &configs[activeConfig] : nullptr, frontEnds, numChannelsIn, n, transitionPos,
                 std::max (transitionLen, 1u));
    if (bothSlots)
        processSlot (context, slots[otherSlot], configs[otherConfig], nullptr, frontEnds, numChannelsIn, n, 0, 1);

    const CrossfadePosition crossfade { transitionPos, transitionLen };
    const bool crossfading = transitionState == TransitionState::Crossfade;
    for (uint32_t ch = 0; ch < numChannelsIn; ++ch)
    {
        const auto& active = slots[activeSlot].channels[ch];
        const auto& other = slots[otherSlot].channels[ch];
        auto& frontEnd = frontEnds[ch];
        OutputMixInputs inputs;
        inputs.activeWet = active.wetOut.getReadPointer (0);
        inputs.activeDry = active.dryOut.getReadPointer (0);
        inputs.otherWet = other.wetOut.getReadPointer (0);
        inputs.otherDry = other.dryOut.getReadPointer (0);
        inputs.delayedDry = frontEnd.delayedDry.getReadPointer (0);
        inputs.delayedGain = frontEnd.delayedGain.getReadPointer (0);
        inputs.mix = mix;
        inputs.gain = gain;
        inputs.fade = rampBuffer.getReadPointer (static_cast<int> (bypassChannel + ch));

        // A sample that was not finite came out as 0; the follower starts again from rest.
        if (mixOutput (inputs, crossfading ? &crossfade : nullptr, channels[ch], n))
            frontEnd.returnToRest();
    }

    advanceTransition (n);
}

void SaturationEngine::advanceTransition (int32_t n) noexcept
{
    switch (transitionState)
    {
        case TransitionState::Idle:
            return;

        case TransitionState::WarmUp:
            transitionPos += static_cast<uint32_t> (n);
            if (transitionPos >= transitionLen)
            {
                transitionState = TransitionState::Crossfade;
                transitionPos = 0;
                transitionLen = crossfadeLength();
            }
            return;

        case TransitionState::Crossfade:
        case TransitionState::Retune:
            transitionPos += static_cast<uint32_t> (n);
            if (transitionPos >= transitionLen)
            {
                activeConfig = 1 - activeConfig;
                if (transitionState == TransitionState::Crossfade)
                    activeSlot = 1 - activeSlot;
                activeSettings = configs[activeConfig].settings;
                transitionState = TransitionState::Idle;
                transitionPos = transitionLen = 0;
            }
            return;
    }
}

} // namespace karvelon
