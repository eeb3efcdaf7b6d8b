// Oversampler4x against JUCE's two-stage equiripple FIR oversampler at maximum quality, up and
// down on 512-sample blocks. The ratio benchmarks time both on the same block in every
// iteration, so machine load affects both sides alike; `ratio` is ours / JUCE's time.

#include "engine/core/oversampling/Oversampler4x.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <random>
#include <vector>

namespace
{

using karvelon::Oversampler4x;
using karvelon::SimdPath;

constexpr int32_t blockSize = 512;

// Seed 1 every time, so each benchmark in this file processes the same block.
std::vector<float> noiseBlock()
{
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (blockSize);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// Any path other than avx2 or sse2 is labelled scalar.
const char* pathLabel (SimdPath path)
{
    return path == SimdPath::avx2 ? "avx2+fma" : path == SimdPath::sse2 ? "sse2" : "scalar";
}

struct JuceReference
{
    // One channel, two stages of 2x (4x in all), maximum quality, and JUCE's latency compensation
    // only when integerLatency is true.
    explicit JuceReference (bool integerLatency)
        : oversampling (1, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, integerLatency)
    {
        oversampling.initProcessing (blockSize);
    }

    // The upsampled block is not used, so DoNotOptimize on its pointer keeps the up stage from
    // being dropped; the down stage writes into output.
    void run (const float* input, float* output) noexcept
    {
        const float* in[] = { input };
        float* out[] = { output };
        juce::dsp::AudioBlock<const float> inputBlock (in, 1, blockSize);
        juce::dsp::AudioBlock<float> outputBlock (out, 1, blockSize);
        auto up = oversampling.processSamplesUp (inputBlock);
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        oversampling.processSamplesDown (outputBlock);
        benchmark::ClobberMemory();
    }

    juce::dsp::Oversampling<float> oversampling;
};

struct Ours
{
    // init runs before the path is set; supported keeps what setSimdPath returned, and callers
    // must skip when it is false.
    explicit Ours (SimdPath path)
    {
        oversampler.init (blockSize);
        supported = oversampler.setSimdPath (path);
    }

    void run (const float* input, float* output) noexcept
    {
        // Keeping the returned pointer observed stands in for using the upsampled data, as with
        // the JUCE reference.
        benchmark::DoNotOptimize (oversampler.processUp (input, blockSize));
        oversampler.processDown (output, blockSize);
        benchmark::ClobberMemory();
    }

    Oversampler4x oversampler;
    bool supported = false;
};

void setPerSampleRate (benchmark::State& state)
{
    // Counts input-rate samples of one channel, not the four times as many oversampled ones.
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * blockSize);
}

// range(0): 0 = JUCE's default (no latency compensation), 1 = with its integer-latency Thiran.
void BM_JuceOversampling4x (benchmark::State& state)
{
    // Denormals are flushed for the whole benchmark, so decaying filter tails do not slow either
    // side.
    juce::ScopedNoDenormals noDenormals;
    JuceReference reference (state.range (0) != 0);
    const auto input = noiseBlock();
    std::vector<float> output (blockSize);
    for (auto _ : state)
        reference.run (input.data(), output.data());
    setPerSampleRate (state);
}
BENCHMARK (BM_JuceOversampling4x)->ArgName ("integerLatency")->Arg (0)->Arg (1);

// range(0): the SimdPath.
void BM_Oversampler4x (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const auto path = static_cast<SimdPath> (state.range (0));
    Ours ours (path);
    if (! ours.supported)
    {
        state.SkipWithError ("kernels not supported by this processor");
        return;
    }
    state.SetLabel (pathLabel (path));
    const auto input = noiseBlock();
    std::vector<float> output (blockSize);
    for (auto _ : state)
        ours.run (input.data(), output.data());
    setPerSampleRate (state);
}
// Paths 0 to 2; the ones this processor lacks end in a skip, not a crash.
BENCHMARK (BM_Oversampler4x)->ArgName ("path")->Arg (0)->Arg (1)->Arg (2);

// range(0): the SimdPath; range(1): whether JUCE compensates its latency as ours always does.
void BM_Oversampler4xVersusJuce (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    juce::ScopedNoDenormals noDenormals;
    const auto path = static_cast<SimdPath> (state.range (0));
    Ours ours (path);
    if (! ours.supported)
    {
        state.SkipWithError ("kernels not supported by this processor");
        return;
    }
    // Built only after the support check, so skipped cases never construct JUCE's oversampler.
    JuceReference reference (state.range (1) != 0);
    state.SetLabel (pathLabel (path));

    const auto input = noiseBlock();
    std::vector<float> output (blockSize);
    Clock::duration oursTime {}, juceTime {};
    for (auto _ : state)
    {
        // Both write the same output buffer from the same input; JUCE runs first, then ours, with
        // one clock reading shared at the boundary.
        const auto t0 = Clock::now();
        reference.run (input.data(), output.data());
        const auto t1 = Clock::now();
        ours.run (input.data(), output.data());
        const auto t2 = Clock::now();
        juceTime += t1 - t0;
        oursTime += t2 - t1;
    }

    // Per single-channel input sample: 1000 iterations make 512,000.
    const double samples = static_cast<double> (state.iterations()) * blockSize;
    const double oursNs = std::chrono::duration<double, std::nano> (oursTime).count() / samples;
    const double juceNs = std::chrono::duration<double, std::nano> (juceTime).count() / samples;
    state.counters["ours_ns_per_sample"] = oursNs;
    state.counters["juce_ns_per_sample"] = juceNs;
    // Below 1 ours is faster: 2 ns against 4 ns gives 0.5.
    state.counters["ratio"] = oursNs / juceNs;
}
// Every path with and without JUCE's latency compensation, six cases.
BENCHMARK (BM_Oversampler4xVersusJuce)->ArgNames ({ "path", "juceIntegerLatency" })->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 } });

} // namespace
