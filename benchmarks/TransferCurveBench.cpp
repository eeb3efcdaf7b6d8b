#include "engine/core/curves/TransferCurve.h"
#include "engine/core/tables/CurveTables.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
using karvelon::TransferCurve;

constexpr int blockSize = 4096; // one oversampled block of 1024 samples

// Programme-level inputs spread over the curve, a few beyond its ends.
const std::vector<double>& inputs()
{
    static const std::vector<double> values = []
    {
        std::mt19937_64 random (42);
        std::normal_distribution<double> level (0.0, 0.6);
        std::vector<double> v (blockSize);
        for (double& x : v)
            x = level (random);
        return v;
    }();
    return values;
}

TransferCurve curveAt (double drive)
{
    TransferCurve curve;
    curve.build (karvelon::tables::modeAOddCurveSource, drive);
    return curve;
}

void runCurve (const TransferCurve& curve, const std::vector<double>& in, std::vector<double>& out)
{
    for (int i = 0; i < blockSize; ++i)
        out[static_cast<std::size_t> (i)] = curve.evaluate (in[static_cast<std::size_t> (i)]);
    benchmark::DoNotOptimize (out.data());
    benchmark::ClobberMemory();
}

void runTanh (const std::vector<double>& in, std::vector<double>& out)
{
    for (int i = 0; i < blockSize; ++i)
        out[static_cast<std::size_t> (i)] = std::tanh (in[static_cast<std::size_t> (i)]);
    benchmark::DoNotOptimize (out.data());
    benchmark::ClobberMemory();
}

void transferCurveEvaluate (benchmark::State& state)
{
    const TransferCurve curve = curveAt (50.0);
    std::vector<double> out (blockSize);
    for (auto _ : state)
        runCurve (curve, inputs(), out);
    state.SetItemsProcessed (state.iterations() * blockSize);
}

void stdTanh (benchmark::State& state)
{
    std::vector<double> out (blockSize);
    for (auto _ : state)
        runTanh (inputs(), out);
    state.SetItemsProcessed (state.iterations() * blockSize);
}

// Times `first` and `second` on the same blocks in the same iterations and reports each per sample
// and the ratio of first to second, under the given counter names.
template <typename First, typename Second>
void timePair (benchmark::State& state, First&& first, Second&& second, const char* firstName, const char* secondName,
               const char* ratioName)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration firstTime {};
    Clock::duration secondTime {};
    for (auto _ : state)
    {
        const auto start = Clock::now();
        first();
        const auto middle = Clock::now();
        second();
        const auto end = Clock::now();
        firstTime += middle - start;
        secondTime += end - middle;
    }
    const double samples = static_cast<double> (state.iterations()) * blockSize;
    state.counters[firstName] = std::chrono::duration<double, std::nano> (firstTime).count() / samples;
    state.counters[secondName] = std::chrono::duration<double, std::nano> (secondTime).count() / samples;
    state.counters[ratioName] = static_cast<double> (firstTime.count()) / static_cast<double> (secondTime.count());
}

// Both on the same inputs in the same iterations; the counter "curveOverTanh" is the ratio of
// their times (the curve is meant to cost at most half of tanh).
void transferCurveAgainstTanh (benchmark::State& state)
{
    const TransferCurve curve = curveAt (50.0);
    std::vector<double> out (blockSize);
    timePair (
        state, [&] { runCurve (curve, inputs(), out); }, [&] { runTanh (inputs(), out); }, "curveNsPerSample",
        "tanhNsPerSample", "curveOverTanh");
}

// The block path (four samples at a time where the processor has AVX2) against the same samples
// one at a time, on float input as the oversampler hands it over; "blockOverOneByOne" is the ratio.
void transferCurveBlockAgainstOneByOne (benchmark::State& state)
{
    const TransferCurve curve = curveAt (50.0);
    std::vector<float> in (inputs().begin(), inputs().end());
    std::vector<double> out (blockSize);
    const auto keep = [&]
    {
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    };
    timePair (
        state, [&] { curve.evaluateBlock (in.data(), out.data(), blockSize); keep(); },
        [&] { curve.evaluateBlockOn (karvelon::SimdPath::scalar, in.data(), out.data(), blockSize); keep(); }, "blockNsPerSample",
        "oneByOneNsPerSample", "blockOverOneByOne");
}

// A configuration change: interpolating the table, fixing the origin and converting the pieces.
void transferCurveBuild (benchmark::State& state)
{
    TransferCurve curve;
    double drive = 0.0;
    for (auto _ : state)
    {
        curve.build (karvelon::tables::modeAOddCurveSource, drive);
        benchmark::DoNotOptimize (curve.segments);
        drive = drive < 99.0 ? drive + 0.7 : 0.0;
    }
}

BENCHMARK (transferCurveEvaluate);
BENCHMARK (stdTanh);
BENCHMARK (transferCurveAgainstTanh);
BENCHMARK (transferCurveBlockAgainstOneByOne);
BENCHMARK (transferCurveBuild);

} // namespace
