#pragma once

// What the engine benchmarks share: the voices, the programme signal and the timing of the engine
// against the tanh reference on the same blocks, so that every ratio comes from one run.
#include "benchmarks/support/TanhReference.h"

#include "engine/SaturationEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace karvelon::bench
{

constexpr double benchSampleRate = 48000.0;
constexpr int benchBlockSize = 512;
constexpr int sourceBlocks = 64; // the signal cycles through this many different blocks

enum Voice { aOdd, aEven, bNormal, c };

inline EngineSettings settingsFor (int voice, double drive)
{
    EngineSettings settings;
    settings.drive = drive;
    switch (voice)
    {
        case aOdd: settings.mode = static_cast<int32_t> (EngineMode::A); break;
        case aEven: settings.mode = static_cast<int32_t> (EngineMode::A); settings.aType = 1; break;
        case bNormal: settings.mode = static_cast<int32_t> (EngineMode::B); break;
        default: settings.mode = static_cast<int32_t> (EngineMode::C); break;
    }
    return settings;
}

// Interleaved stereo: tones whose level swells and falls, with noise, so every mode is busy.
inline std::vector<float> programme (bool silent)
{
    std::vector<float> samples (2 * static_cast<size_t> (benchBlockSize) * sourceBlocks, 0.0f);
    if (silent)
        return samples;
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
    for (size_t i = 0; i < samples.size() / 2; ++i)
    {
        const double t = static_cast<double> (i) / benchSampleRate;
        const double level = 0.15 + 0.6 * (0.5 + 0.5 * std::sin (2.0 * M_PI * 1.5 * t));
        samples[2 * i] = static_cast<float> (level * std::sin (2.0 * M_PI * 220.0 * t)) + noise (random);
        samples[2 * i + 1] = static_cast<float> (level * std::sin (2.0 * M_PI * 330.0 * t)) + noise (random);
    }
    return samples;
}

// Times engine.process and the reference on the same stereo blocks of the programme, one block
// per iteration; beforeBlock (engine) runs untimed ahead of each block. Reports nanoseconds per
// sample and channel for both and their ratio.
template <typename BeforeBlock>
void timeAgainstReference (benchmark::State& state, SaturationEngine& engine, bool silent, BeforeBlock&& beforeBlock)
{
    TanhReference reference (benchBlockSize);
    const auto interleaved = programme (silent);
    std::vector<float> left (benchBlockSize), right (benchBlockSize);
    juce::AudioBuffer<float> referenceBuffer (2, benchBlockSize);

    using Clock = std::chrono::steady_clock;
    Clock::duration engineTime {}, referenceTime {};
    juce::ScopedNoDenormals noDenormals;
    size_t blockIndex = 0;
    for (auto _ : state)
    {
        const float* frames = interleaved.data() + 2 * static_cast<size_t> (benchBlockSize) * blockIndex;
        blockIndex = (blockIndex + 1) % sourceBlocks;
        for (int i = 0; i < benchBlockSize; ++i)
        {
            left[static_cast<size_t> (i)] = frames[2 * i];
            right[static_cast<size_t> (i)] = frames[2 * i + 1];
        }
        referenceBuffer.copyFrom (0, 0, left.data(), benchBlockSize);
        referenceBuffer.copyFrom (1, 0, right.data(), benchBlockSize);
        beforeBlock (engine);

        float* channels[2] = { left.data(), right.data() };
        const auto t0 = Clock::now();
        engine.process (channels, 2, benchBlockSize);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize (left.data());

        juce::dsp::AudioBlock<float> block (referenceBuffer);
        const auto t2 = Clock::now();
        reference.process (block);
        const auto t3 = Clock::now();
        benchmark::DoNotOptimize (referenceBuffer.getReadPointer (0));

        engineTime += t1 - t0;
        referenceTime += t3 - t2;
    }

    const double samples = static_cast<double> (state.iterations()) * benchBlockSize * 2;
    const double engineNs = std::chrono::duration<double, std::nano> (engineTime).count() / samples;
    const double referenceNs = std::chrono::duration<double, std::nano> (referenceTime).count() / samples;
    state.counters["engine_ns_per_sample_channel"] = engineNs;
    state.counters["reference_ns_per_sample_channel"] = referenceNs;
    state.counters["ratio"] = engineNs / referenceNs;
    // Seconds of stereo audio processed per second of computing.
    state.counters["realtime_factor"] = 1e9 / (engineNs * 2.0 * benchSampleRate);
}

} // namespace karvelon::bench
