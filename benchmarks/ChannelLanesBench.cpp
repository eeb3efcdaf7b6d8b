// The per-sample recursions that run both channels side by side, on each processor path: the
// scalar path runs the channels one after the other, the others in the lanes of one vector. All
// paths run in the same process on the same blocks, so that the machine's load falls on all alike.
#include "engine/core/modes/ModeA.h"
#include "engine/core/modes/ModeB.h"
#include "engine/frame/ChannelFrontEnd.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
using karvelon::SimdPath;

constexpr int32_t blockSize = 512;
constexpr int32_t latency = 78;

std::vector<float> tone (unsigned seed, double hz)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-0.02f, 0.02f);
    std::vector<float> x (blockSize);
    for (int32_t i = 0; i < blockSize; ++i)
        x[static_cast<size_t> (i)] = static_cast<float> (0.5 * std::sin (2.0 * M_PI * hz * i / 48000.0)) + noise (random);
    return x;
}

// range(0): the path; range(1): follow in percent (0, 50 or 100).
void BM_FrontEndPair (benchmark::State& state)
{
    const auto path = static_cast<SimdPath> (state.range (0));
    const std::vector<double> follow (blockSize, static_cast<double> (state.range (1)) / 100.0);
    karvelon::ChannelFrontEnd ends[2];
    for (auto& end : ends)
    {
        end.prepare (48000.0, blockSize);
        end.reset (false, follow[0]);
    }
    const auto left = tone (1, 220.0), right = tone (2, 330.0);
    for (auto _ : state)
    {
        karvelon::conditionChannelPairOn (path, ends[0], ends[1], left.data(), right.data(), blockSize, follow.data(), latency);
        benchmark::DoNotOptimize (ends[0].drivenIn.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize * 2);
}
BENCHMARK (BM_FrontEndPair)->ArgNames ({ "path", "follow" })->ArgsProduct ({ { 0, 1 }, { 0, 50, 100 } });

// Mode B's model for both channels of a slot; range(0): the path.
void BM_ModeBStereo (benchmark::State& state)
{
    const auto path = static_cast<SimdPath> (state.range (0));
    if (! karvelon::isSimdPathSupported (path))
    {
        state.SkipWithError ("this processor cannot run the path");
        return;
    }
    karvelon::EngineSettings settings;
    settings.mode = static_cast<int32_t> (karvelon::EngineMode::B);
    settings.drive = 60.0;
    karvelon::ModeBConfig config;
    karvelon::buildModeBConfig (config, settings);

    karvelon::SlotContext context;
    context.sampleRate = 48000.0;
    context.latency.totalLatency = latency;
    context.channelCount = 2;
    karvelon::SlotChannel channels[2];
    karvelon::ChannelFrontEnd ends[2];
    const std::vector<float> inputs[2] = { tone (1, 220.0), tone (2, 330.0) };
    for (int ch = 0; ch < 2; ++ch)
    {
        ends[ch].prepare (48000.0, blockSize);
        for (auto* buffer : { &channels[ch].wetOut, &channels[ch].dryOut })
            buffer->setSize (1, blockSize);
        karvelon::configureModeB (context, channels[ch], config, true);
        std::copy (inputs[ch].begin(), inputs[ch].end(), ends[ch].sanitizedIn.getWritePointer (0));
        std::copy (inputs[ch].begin(), inputs[ch].end(), ends[ch].drivenIn.getWritePointer (0));
    }
    for (auto _ : state)
    {
        karvelon::processModeBStereoOn (path, context, channels[0], channels[1], ends[0], ends[1], config, nullptr, blockSize, 0, 1);
        benchmark::DoNotOptimize (channels[0].wetOut.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize * 2);
}
BENCHMARK (BM_ModeBStereo)->ArgName ("path")->DenseRange (0, 2);

// The two channels of a slot in mode A at four times the rate, the same signal in each block.
struct OversampledSlot
{
    karvelon::SlotContext context;
    karvelon::SlotChannel channels[2];
    karvelon::ChannelFrontEnd ends[2];

    OversampledSlot()
    {
        context.latency.oversamplerLatency = 61;
        context.latency.baseLatency = 17;
        context.latency.totalLatency = latency;
        context.channelCount = 2;
        const std::vector<float> inputs[2] = { tone (1, 220.0), tone (2, 330.0) };
        for (int ch = 0; ch < 2; ++ch)
        {
            ends[ch].prepare (48000.0, blockSize);
            for (auto* buffer : { &channels[ch].workA, &channels[ch].workB, &channels[ch].wetOut, &channels[ch].dryOut })
                buffer->setSize (1, blockSize);
            channels[ch].oversampler = std::make_unique<karvelon::Oversampler4x>();
            channels[ch].oversampler->init (blockSize);
            std::copy (inputs[ch].begin(), inputs[ch].end(), ends[ch].sanitizedIn.getWritePointer (0));
            std::copy (inputs[ch].begin(), inputs[ch].end(), ends[ch].drivenIn.getWritePointer (0));
        }
    }
};

// Mode A for both channels of a slot; range(0): the path, range(1): the variant (0 odd, 1 even).
void BM_ModeAStereo (benchmark::State& state)
{
    const auto path = static_cast<SimdPath> (state.range (0));
    if (! karvelon::isSimdPathSupported (path))
    {
        state.SkipWithError ("this processor cannot run the path");
        return;
    }
    karvelon::EngineSettings settings;
    settings.mode = static_cast<int32_t> (karvelon::EngineMode::A);
    settings.aType = static_cast<int32_t> (state.range (1));
    settings.drive = 60.0;
    karvelon::ModeAConfig config;
    karvelon::buildModeAConfig (config, settings);
    OversampledSlot slot;
    for (auto& channel : slot.channels)
        karvelon::configureModeA (slot.context, channel, config, true);
    for (auto _ : state)
    {
        karvelon::processModeAStereoOn (path, slot.context, slot.channels[0], slot.channels[1], slot.ends[0], slot.ends[1],
                                        config, nullptr, blockSize, 0, 1);
        benchmark::DoNotOptimize (slot.channels[0].wetOut.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize * 2);
}
BENCHMARK (BM_ModeAStereo)->ArgNames ({ "path", "even" })->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 } });
} // namespace
