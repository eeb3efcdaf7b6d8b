#include "engine/core/TransferCurve.h"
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

// Both on the same inputs in the same iterations; the counter "curveOverTanh" is the ratio of
// their times (the curve is meant to cost at most half of tanh).
void transferCurveAgainstTanh (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const TransferCurve curve = curveAt (50.0);
    std::vector<double> out (blockSize);
    Clock::duration curveTime {};
    Clock::duration tanhTime {};
    for (auto _ : state)
    {
        const auto start = Clock::now();
        runCurve (curve, inputs(), out);
        const auto middle = Clock::now();
        runTanh (inputs(), out);
        const auto end = Clock::now();
        curveTime += middle - start;
        tanhTime += end - middle;
    }
    const double samples = static_cast<double> (state.iterations()) * blockSize;
    state.counters["curveNsPerSample"] = std::chrono::duration<double, std::nano> (curveTime).count() / samples;
    state.counters["tanhNsPerSample"] = std::chrono::duration<double, std::nano> (tanhTime).count() / samples;
    state.counters["curveOverTanh"] = static_cast<double> (curveTime.count()) / static_cast<double> (tanhTime.count());
}

// The block path (four samples at a time where the processor has AVX2) against the same samples
// one at a time, on float input as the oversampler hands it over; "blockOverOneByOne" is the ratio.
void transferCurveBlockAgainstOneByOne (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const TransferCurve curve = curveAt (50.0);
    std::vector<float> in (inputs().begin(), inputs().end());
    std::vector<double> out (blockSize);
    Clock::duration blockTime {};
    Clock::duration oneByOneTime {};
    for (auto _ : state)
    {
        const auto start = Clock::now();
        curve.evaluateBlock (in.data(), out.data(), blockSize);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
        const auto middle = Clock::now();
        curve.evaluateBlockOneByOne (in.data(), out.data(), blockSize);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
        const auto end = Clock::now();
        blockTime += middle - start;
        oneByOneTime += end - middle;
    }
    const double samples = static_cast<double> (state.iterations()) * blockSize;
    state.counters["blockNsPerSample"] = std::chrono::duration<double, std::nano> (blockTime).count() / samples;
    state.counters["oneByOneNsPerSample"] = std::chrono::duration<double, std::nano> (oneByOneTime).count() / samples;
    state.counters["blockOverOneByOne"] = static_cast<double> (blockTime.count()) / static_cast<double> (oneByOneTime.count());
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
