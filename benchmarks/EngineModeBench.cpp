// The whole engine, stereo at 48 kHz on 512-sample blocks, in each mode against the tanh
// reference; both are timed on the same blocks in every iteration so that the ratio comes from
// one run. The signal keeps every mode busy (tones whose level swells and falls, with noise);
// silence must cost no more than the signal.
#include "benchmarks/support/TanhReference.h"

#include "engine/SaturationEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int sourceBlocks = 64; // the signal cycles through this many different blocks

enum Voice { aOdd, aEven, bNormal, c };

karvelon::EngineSettings settingsFor (int voice, double drive)
{
    karvelon::EngineSettings settings;
    settings.drive = drive;
    switch (voice)
    {
        case aOdd: settings.mode = static_cast<int32_t> (karvelon::EngineMode::A); break;
        case aEven: settings.mode = static_cast<int32_t> (karvelon::EngineMode::A); settings.aType = 1; break;
        case bNormal: settings.mode = static_cast<int32_t> (karvelon::EngineMode::B); break;
        default: settings.mode = static_cast<int32_t> (karvelon::EngineMode::C); break;
    }
    return settings;
}

std::vector<float> source (bool silent)
{
    std::vector<float> samples (2 * static_cast<size_t> (blockSize) * sourceBlocks, 0.0f);
    if (silent)
        return samples;
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
    for (size_t i = 0; i < samples.size() / 2; ++i)
    {
        const double t = static_cast<double> (i) / sampleRate;
        const double level = 0.15 + 0.6 * (0.5 + 0.5 * std::sin (2.0 * M_PI * 1.5 * t));
        samples[2 * i] = static_cast<float> (level * std::sin (2.0 * M_PI * 220.0 * t)) + noise (random);
        samples[2 * i + 1] = static_cast<float> (level * std::sin (2.0 * M_PI * 330.0 * t)) + noise (random);
    }
    return samples;
}

// range(0): the voice; range(1): 1 for silence; range(2): the drive.
void BM_EngineVersusTanhReference (benchmark::State& state)
{
    const bool silent = state.range (1) == 1;
    karvelon::SaturationEngine engine;
    engine.setSettings (settingsFor (static_cast<int> (state.range (0)), static_cast<double> (state.range (2))));
    engine.prepare ({ sampleRate, blockSize, 2, 4 });
    karvelon::bench::TanhReference reference (blockSize);

    const auto interleaved = source (silent);
    std::vector<float> left (blockSize), right (blockSize);
    juce::AudioBuffer<float> referenceBuffer (2, blockSize);

    using Clock = std::chrono::steady_clock;
    Clock::duration engineTime {}, referenceTime {};
    juce::ScopedNoDenormals noDenormals;
    size_t blockIndex = 0;
    for (auto _ : state)
    {
        const float* frames = interleaved.data() + 2 * static_cast<size_t> (blockSize) * blockIndex;
        blockIndex = (blockIndex + 1) % sourceBlocks;
        for (int i = 0; i < blockSize; ++i)
        {
            left[static_cast<size_t> (i)] = frames[2 * i];
            right[static_cast<size_t> (i)] = frames[2 * i + 1];
        }
        referenceBuffer.copyFrom (0, 0, left.data(), blockSize);
        referenceBuffer.copyFrom (1, 0, right.data(), blockSize);

        float* channels[2] = { left.data(), right.data() };
        const auto t0 = Clock::now();
        engine.process (channels, 2, blockSize);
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

    const double samples = static_cast<double> (state.iterations()) * blockSize * 2;
    const double engineNs = std::chrono::duration<double, std::nano> (engineTime).count() / samples;
    const double referenceNs = std::chrono::duration<double, std::nano> (referenceTime).count() / samples;
    state.counters["engine_ns_per_sample_channel"] = engineNs;
    state.counters["reference_ns_per_sample_channel"] = referenceNs;
    state.counters["ratio"] = engineNs / referenceNs;
    // Seconds of stereo audio processed per second of computing.
    state.counters["realtime_factor"] = 1e9 / (engineNs * 2.0 * sampleRate);
}
BENCHMARK (BM_EngineVersusTanhReference)
    ->ArgNames ({ "voice", "silent", "drive" })
    ->ArgsProduct ({ { aOdd, aEven, bNormal, c }, { 0, 1 }, { 20, 80 } });
} // namespace
