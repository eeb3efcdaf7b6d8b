#pragma once

#include "engine/EngineSettings.h"
#include "engine/LatencyPlan.h"

#include <cstdint>

namespace karvelon
{

// All signal processing of one plug-in instance. A plain value owned by the processor: no locks,
// no atomics, no virtuals. Set-up allocates; set settings, reset and process never do.
//
// Calling order: construct, any number of settings hand-ins, prepare; then per block hand in the
// settings and process. Reset may come between blocks; prepare may be repeated while no block runs.
class SaturationEngine
{
public:
    SaturationEngine() = default;

    // The latest settings handed in; applied at the next block, smoothed or transitioned as needed.
    EngineSettings targetSettings;

    void setSettings (const EngineSettings& settings) noexcept { targetSettings = settings; }
    void prepare (const EngineSpec& spec);
    void reset() noexcept;
    void process (float* const* channels, uint32_t numChannelsIn, uint32_t numSamples) noexcept;

    int32_t getTotalLatency() const noexcept { return latency.totalLatency; }
    bool isPrepared() const noexcept { return prepared; }
    uint32_t getChannelCount() const noexcept { return channelCount; }
    int32_t getMaxBlockSize() const noexcept { return maxBlockSize; }
    double getSampleRate() const noexcept { return sampleRate; }
    const EngineSettings& getActiveSettings() const noexcept { return activeSettings; }

private:
    void applySettingsNow (const EngineSettings& settings) noexcept;

    double sampleRate = 48000.0;
    int32_t maxBlockSize = 1024;
    int32_t numChannels = 1;
    int32_t oversamplingFactor = 4;
    EngineSettings activeSettings;
    uint32_t channelCount = 1;
    LatencyPlan latency;
    bool prepared = false;
    bool started = false;
};

} // namespace karvelon
