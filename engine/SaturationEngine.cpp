#include "engine/SaturationEngine.h"

namespace karvelon
{

void SaturationEngine::prepare (const EngineSpec& spec)
{
    sampleRate = spec.sampleRate;
    maxBlockSize = spec.maxBlockSize < 1 ? 1 : spec.maxBlockSize;
    numChannels = spec.numChannels;
    oversamplingFactor = spec.oversamplingFactor;

    // The comparison is unsigned, so a negative count also counts as "more than two".
    const auto requested = static_cast<uint32_t> (numChannels);
    channelCount = requested == 0 ? 1u : (requested >= 3 ? 2u : requested);

    latency = planLatency (sampleRate, 0.0);

    prepared = true;
    applySettingsNow (targetSettings);
    started = false;
}

void SaturationEngine::applySettingsNow (const EngineSettings& settings) noexcept
{
    targetSettings = settings;
    activeSettings = settings;
    started = false;
}

void SaturationEngine::reset() noexcept
{
    if (! prepared)
        return;

    started = false;
}

void SaturationEngine::process (float* const* channels, uint32_t numChannelsIn, uint32_t numSamples) noexcept
{
    (void) channels;
    (void) numChannelsIn;

    if (numSamples == 0)
        return;

    if (! started)
    {
        applySettingsNow (targetSettings);
        started = true;
    }
}

} // namespace karvelon
