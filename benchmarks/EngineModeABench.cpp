// The whole engine in mode A against the tanh reference, timed on the same blocks in every
// iteration so that the ratio comes from one run.
#include "benchmarks/support/TanhReference.h"

#include "engine/SaturationEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

namespace
{
// Stereo, so every timed block is 512 samples on each of two channels, and the per-sample figures
// below divide by both.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void BM_EngineModeAVersusTanhReference (benchmark::State& state)
{
    // range(0) picks the mode A variant (1 even, 0 odd) and range(1) feeds all-zero input instead
    // of noise.
    const bool even = state.range (0) == 1;
    const bool silent = state.range (1) == 1;

    karvelon::SaturationEngine engine;
    karvelon::EngineSettings settings;
    settings.mode = static_cast<int32_t> (karvelon::EngineMode::A);
    settings.aType = even ? 1 : 0;
    settings.drive = 60.0;
    engine.setSettings (settings);
    engine.prepare ({ sampleRate, blockSize, 2, 4 });
    karvelon::bench::TanhReference reference (blockSize);

    std::mt19937 random (1);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    // Both channels back to back from one fixed seed: the first blockSize values go to the left
    // channel, the rest to the right, identical in every run.
    std::vector<float> source (2 * blockSize);
    for (auto& s : source)
        s = silent ? 0.0f : dist (random);
    std::vector<float> left (blockSize), right (blockSize);
    juce::AudioBuffer<float> referenceBuffer (2, blockSize);

    using Clock = std::chrono::steady_clock;
    Clock::duration engineTime {}, referenceTime {};
    juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        // The engine and the reference both write over their input, so each iteration copies the
        // untouched source in again before each of them; without this every block after the first
        // would be fed the last one's output.
        std::copy (source.begin(), source.begin() + blockSize, left.begin());
        std::copy (source.begin() + blockSize, source.end(), right.begin());
        float* channels[2] = { left.data(), right.data() };
        // Only the process call lies between the two clock readings, so the copies are not counted
        // on either side.
        auto t0 = Clock::now();
        engine.process (channels, 2, blockSize);
        auto t1 = Clock::now();
        benchmark::DoNotOptimize (left.data());

        referenceBuffer.copyFrom (0, 0, source.data(), blockSize);
        referenceBuffer.copyFrom (1, 0, source.data() + blockSize, blockSize);
        juce::dsp::AudioBlock<float> block (referenceBuffer);
        auto t2 = Clock::now();
        reference.process (block);
        auto t3 = Clock::now();
        benchmark::DoNotOptimize (referenceBuffer.getReadPointer (0));

        engineTime += t1 - t0;
        referenceTime += t3 - t2;
    }

    // Sample-channels, not frames: for example 1000 iterations give 1000 × 512 × 2 = 1,024,000.
    const double samples = static_cast<double> (state.iterations()) * blockSize * 2;
    const double engineNs = std::chrono::duration<double, std::nano> (engineTime).count() / samples;
    const double referenceNs = std::chrono::duration<double, std::nano> (referenceTime).count() / samples;
    state.counters["engine_ns_per_sample_channel"] = engineNs;
    state.counters["reference_ns_per_sample_channel"] = referenceNs;
    // Below 1 the engine is faster than the reference: for example 3 ns against 6 ns gives 0.5.
    state.counters["ratio"] = engineNs / referenceNs;
    // Seconds of stereo audio processed per second of computing.
    state.counters["realtime_factor"] = 1e9 / (engineNs * 2.0 * sampleRate);
}
BENCHMARK (BM_EngineModeAVersusTanhReference)->ArgNames ({ "even", "silent" })->ArgsProduct ({ { 0, 1 }, { 0, 1 } });
} // namespace
