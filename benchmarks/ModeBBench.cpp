// The whole engine in mode B, stereo at 48 kHz in 512-sample blocks, against a reference measured
// in the same run: JUCE's two-stage equiripple 4x oversampler at maximum quality around std::tanh
// on every oversampled sample. Both run on the same block in every iteration, so machine load
// affects both sides alike. Counters: `ratio` is mode B's time over the reference's (target at most
// 0.5), `realtime_factor` how many times faster than real time mode B runs; the silence case
// reports `silence_vs_signal`, silence's time over a noise signal's (target at most 1).

#include "engine/SaturationEngine.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int32_t blockSize = 512;
constexpr int32_t channelCount = 2;
constexpr double sampleRate = 48000.0;

std::vector<float> noiseBlock (unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> dist (-0.8f, 0.8f);
    std::vector<float> v (blockSize);
    for (auto& x : v)
        x = dist (random);
    return v;
}

// A stereo block that each run overwrites with its input, so every iteration starts alike.
struct StereoBlock
{
    std::vector<float> left = std::vector<float> (blockSize), right = std::vector<float> (blockSize);
    float* channels[2] = { left.data(), right.data() };

    void load (const std::vector<float>& l, const std::vector<float>& r) noexcept
    {
        std::copy (l.begin(), l.end(), left.begin());
        std::copy (r.begin(), r.end(), right.begin());
    }
};

struct ModeBEngine
{
    explicit ModeBEngine (double drive)
    {
        karvelon::EngineSettings settings;
        settings.mode = static_cast<int32_t> (karvelon::EngineMode::B);
        settings.drive = drive;
        engine.setSettings (settings);
        engine.prepare ({ sampleRate, blockSize, channelCount, 4 });
    }

    void run (StereoBlock& block) noexcept
    {
        engine.process (block.channels, channelCount, blockSize);
        benchmark::DoNotOptimize (block.left.data());
        benchmark::ClobberMemory();
    }

    karvelon::SaturationEngine engine;
};

struct TanhReference
{
    TanhReference()
    {
        oversampling.initProcessing (blockSize);
    }

    void run (StereoBlock& block) noexcept
    {
        juce::dsp::AudioBlock<float> audio (block.channels, channelCount, blockSize);
        auto up = oversampling.processSamplesUp (audio);
        for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
        {
            float* samples = up.getChannelPointer (ch);
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                samples[i] = std::tanh (samples[i]);
        }
        oversampling.processSamplesDown (audio);
        benchmark::ClobberMemory();
    }

    juce::dsp::Oversampling<float> oversampling { channelCount, 2,
                                                  juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true };
};

double nanosecondsPerSample (Clock::duration time, int64_t iterations)
{
    return std::chrono::duration<double, std::nano> (time).count() / (static_cast<double> (iterations) * blockSize);
}

// range(0): drive.
void BM_ModeBVersusOversampledTanh (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    ModeBEngine modeB (static_cast<double> (state.range (0)));
    TanhReference reference;
    const auto left = noiseBlock (1), right = noiseBlock (2);
    StereoBlock block;

    Clock::duration modeBTime {}, referenceTime {};
    for (auto _ : state)
    {
        block.load (left, right);
        const auto t0 = Clock::now();
        reference.run (block);
        const auto t1 = Clock::now();
        block.load (left, right);
        const auto t2 = Clock::now();
        modeB.run (block);
        const auto t3 = Clock::now();
        referenceTime += t1 - t0;
        modeBTime += t3 - t2;
    }

    const double modeBNs = nanosecondsPerSample (modeBTime, state.iterations());
    const double referenceNs = nanosecondsPerSample (referenceTime, state.iterations());
    state.counters["modeB_ns_per_sample"] = modeBNs;
    state.counters["reference_ns_per_sample"] = referenceNs;
    state.counters["ratio"] = modeBNs / referenceNs;
    state.counters["realtime_factor"] = 1.0e9 / (sampleRate * modeBNs);
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_ModeBVersusOversampledTanh)->ArgName ("drive")->Arg (20)->Arg (87)->Arg (100);

// Silence against a signal, each through its own engine in the same iteration.
void BM_ModeBSilenceVersusSignal (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    ModeBEngine silent (87.0), loud (87.0);
    const std::vector<float> zeros (blockSize, 0.0f);
    const auto left = noiseBlock (3), right = noiseBlock (4);
    StereoBlock block;
    // Silence after a second of signal: every filter and bias state decays from there on.
    for (int i = 0; i < static_cast<int> (sampleRate) / blockSize; ++i)
    {
        block.load (left, right);
        silent.run (block);
    }

    Clock::duration silenceTime {}, signalTime {};
    for (auto _ : state)
    {
        block.load (zeros, zeros);
        const auto t0 = Clock::now();
        silent.run (block);
        const auto t1 = Clock::now();
        block.load (left, right);
        const auto t2 = Clock::now();
        loud.run (block);
        const auto t3 = Clock::now();
        silenceTime += t1 - t0;
        signalTime += t3 - t2;
    }

    const double silenceNs = nanosecondsPerSample (silenceTime, state.iterations());
    const double signalNs = nanosecondsPerSample (signalTime, state.iterations());
    state.counters["silence_ns_per_sample"] = silenceNs;
    state.counters["signal_ns_per_sample"] = signalNs;
    state.counters["silence_vs_signal"] = silenceNs / signalNs;
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_ModeBSilenceVersusSignal);

} // namespace
