/*
 * Checks a two-stage 4x oversampler. It is compared with a direct re-derivation of its filter
 * formulas (PlainHalfBand and PlainOversampler) and with JUCE's own oversampler, and it is also
 * checked for block-size independence, latency, level, alias rejection, reset and allocation. Each
 * block follows the same order: processUp returns a pointer to 4n oversampled samples, the test
 * rewrites them in place, and processDown then writes n base-rate samples. processDown takes no
 * oversampled input, so any nonlinear work has to be written through the returned pointer before
 * it is called.
 */
#include "engine/core/oversampling/Oversampler4x.h"

#include "tests/engine/support/SimdPathName.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace karvelon
{
namespace
{

constexpr double pi = 3.14159265358979323846;
constexpr double sampleRate = 48000.0;

// Seeded uniform noise in [-1, 1), so every run and every comparison sees the same input.
std::vector<float> noise (size_t length, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (length);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// Sampled at the fixed 48 kHz base rate; sample i is at time i / 48000 s.
std::vector<float> sine (size_t length, double frequency, double amplitude)
{
    std::vector<float> v (length);
    for (size_t i = 0; i < length; ++i)
        v[i] = static_cast<float> (amplitude * std::sin (2.0 * pi * frequency * static_cast<double> (i) / sampleRate));
    return v;
}

// Something nonlinear for the oversampled domain, so that the way down sees new content.
float shape (float x) { return x - 0.25f * x * std::abs (x); }

// Runs `input` through up, `oversampledWork` and down in blocks of `blockSize`.
template <typename Work>
std::vector<float> runOversampler (Oversampler4x& os, const std::vector<float>& input, int32_t blockSize, Work oversampledWork)
{
    std::vector<float> output (input.size());
    for (size_t start = 0; start < input.size(); start += static_cast<size_t> (blockSize))
    {
        // The last block may be shorter; for example, 4800 samples in blocks of 512 give nine full
        // blocks and a final one of 4800 - 4608 = 192.
        const auto n = static_cast<int32_t> (std::min (input.size() - start, static_cast<size_t> (blockSize)));
        float* up = os.processUp (input.data() + start, n);
        // Each of the 4n oversampled values is shaped in place, and processDown reads these
        // modified values back.
        for (int32_t k = 0; k < 4 * n; ++k)
            up[k] = oversampledWork (up[k]);
        os.processDown (output.data() + start, n);
    }
    return output;
}

std::vector<float> runOversampler (Oversampler4x& os, const std::vector<float>& input, int32_t blockSize)
{
    // Identity work, so the output differs from the input only by the filters and their delay.
    return runOversampler (os, input, blockSize, [] (float x) { return x; });
}

// Reads b at every index of a, so b must be at least as long as a.
float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float largest = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));
    return largest;
}

// Amplitude of the component at `frequency` in x[start, start + length), by a single DFT bin.
// length must hold a whole number of periods.
double amplitudeAt (const std::vector<float>& x, size_t start, size_t length, double frequency)
{
    std::complex<double> sum;
    for (size_t i = 0; i < length; ++i)
        sum += static_cast<double> (x[start + i]) * std::polar (1.0, -2.0 * pi * frequency * static_cast<double> (i) / sampleRate);
    // A sine of amplitude A over whole periods sums to A·length/2 in its bin, so the factor
    // 2/length returns A.
    return 2.0 * std::abs (sum) / static_cast<double> (length);
}

// The oversampler written straight from its formulas: every input kept, indexed by time, zero
// before the first; no folding, rings or vectors. The taps come from the same JUCE design.
class PlainHalfBand
{
public:
    PlainHalfBand (float width, float stopbandDb)
    {
        const auto design = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (width, stopbandDb);
        h.assign (design->getRawCoefficients(), design->getRawCoefficients() + design->getFilterOrder() + 1);
    }

    // buffer[2t] and buffer[2t+1] from v_t = 2 in_t.
    void up (const float* in, size_t n, float* out)
    {
        // A single coefficient h[j] weights both t - j/2 and t - (order - j)/2, which relies on
        // the taps being symmetric. Only even j and the centre tap are used, the other taps of a
        // half-band design being zero. With 119 taps, order is 118, the centre is h[59], and the
        // loop runs j = 0, 2, …, 58.
        const long order = static_cast<long> (h.size()) - 1;
        for (size_t i = 0; i < n; ++i)
        {
            // Zero-stuffing halves the level of the signal, so each input is doubled to keep unity
            // gain in the passband.
            inputs.push_back (2.0f * in[i]);
            const long t = static_cast<long> (inputs.size()) - 1;
            float even = 0.0f;
            for (long j = 0; j < order / 2; j += 2)
                even += h[(size_t) j] * (at (inputs, t - j / 2) + at (inputs, t - (order - j) / 2));
            out[2 * i] = even;
            // The zero-stuffed odd output meets a nonzero sample only through the centre tap. For
            // order 118 that sample is (59 - 1)/2 = 29 inputs back.
            out[2 * i + 1] = h[(size_t) (order / 2)] * at (inputs, t - (order / 2 - 1) / 2);
        }
    }

    // out_t from e_t = in[2t] and o_t = in[2t+1].
    void down (const float* in, size_t n, float* out)
    {
        const long order = static_cast<long> (h.size()) - 1;
        for (size_t i = 0; i < n; ++i)
        {
            evens.push_back (in[2 * i]);
            odds.push_back (in[2 * i + 1]);
            const long t = static_cast<long> (evens.size()) - 1;
            float sum = 0.0f;
            for (long j = 0; j < order / 2; j += 2)
                sum += h[(size_t) j] * (at (evens, t - j / 2) + at (evens, t - (order - j) / 2));
            // The centre tap lands on an odd input. For 79 taps, order is 78 and the centre is
            // h[39]; x[2t - 39] is odds[t - 20], and order/4 + 1 = 19 + 1 = 20.
            out[i] = sum + h[(size_t) (order / 2)] * at (odds, t - (order / 4 + 1));
        }
    }

    size_t numTaps() const { return h.size(); }

private:
    // Times before the first sample read as zero, which models a filter that starts from silence.
    static float at (const std::vector<float>& v, long t) { return t < 0 ? 0.0f : v[(size_t) t]; }

    // Every sample ever seen is kept and indexed by time, so memory grows with the signal; this
    // suits only test-length inputs.
    std::vector<float> h, inputs, evens, odds;
};

class PlainOversampler
{
public:
    // Runs the whole signal as one block through both stages up, the work, and both stages down,
    // then the fractional delay.
    std::vector<float> run (const std::vector<float>& input, float (*work) (float))
    {
        const size_t n = input.size();
        std::vector<float> x2 (2 * n), x4 (4 * n), y2 (2 * n), y (n);
        stage1Up.up (input.data(), n, x2.data());
        stage2Up.up (x2.data(), 2 * n, x4.data());
        for (auto& v : x4)
            v = work (v);
        stage2Down.down (x4.data(), 2 * n, y2.data());
        stage1Down.down (y2.data(), n, y.data());

        // Thiran allpass for the 1.5-sample remainder: y[n] = x[n-1] + a (x[n] - y[n-1]).
        const float a = (1.0f - 1.5f) / (1.0f + 1.5f);
        // Both the previous input and the previous output start at zero, matching the zero history
        // of the filters.
        float previousIn = 0.0f, previousOut = 0.0f;
        for (auto& v : y)
        {
            const float out = previousIn + a * (v - previousOut);
            previousIn = v;
            previousOut = out;
            v = out;
        }
        return y;
    }

    // Stage 1 runs between the base rate and 2x, and stage 2 between 2x and 4x; each direction has
    // its own width and stopband.
    PlainHalfBand stage1Up { 0.05f, -90.0f }, stage1Down { 0.06f, -75.0f };
    PlainHalfBand stage2Up { 0.10f, -80.0f }, stage2Down { 0.12f, -65.0f };
};

TEST (Oversampler4xDesign, StandardDesignHasSixtyOneSamplesOfLatency)
{
    Oversampler4x os;
    os.init (512);

    // Each filter delays by (taps - 1)/2 samples at its own rate. At the base rate that is 59/2 +
    // 39/2 + 25/4 + 17/4 = 29.5 + 19.5 + 6.25 + 4.25 = 59.5; the extra 1.5 samples of fractional
    // delay make the whole latency exactly 61.
    EXPECT_EQ (os.stage1.numTapsUp(), 119);
    EXPECT_EQ (os.stage1.numTapsDown(), 79);
    EXPECT_EQ (os.stage2.numTapsUp(), 51);
    EXPECT_EQ (os.stage2.numTapsDown(), 35);
    EXPECT_EQ (os.latency, 61.0f);
    EXPECT_EQ (os.fractionalDelay, 1.5f);
}

// The vector kernels are a build condition, not a guess: on x86-64 every path is built whatever
// the compiler, so the path tests below skip only on a processor that lacks the instructions.
TEST (Oversampler4xDesign, EveryKernelPathIsBuiltOnX86_64)
{
#if defined(__x86_64__)
    // Every SIMD path must report itself as built here, whether or not the processor running the
    // test can use it.
    for (const auto path : { SimdPath::scalar, SimdPath::sse2, SimdPath::avx2 })
        EXPECT_TRUE (isHalfBandPathBuilt (path)) << nameOf (path);
#else
    EXPECT_TRUE (isHalfBandPathBuilt (SimdPath::scalar));
#endif
}

class Oversampler4xPath : public testing::TestWithParam<SimdPath>
{
protected:
    void SetUp() override
    {
        // init must come before setSimdPath. A false return means the processor cannot run that
        // path, and the test is skipped rather than failed.
        os.init (maxBlock);
        if (! os.setSimdPath (GetParam()))
            GTEST_SKIP() << "this processor cannot run the " << nameOf (GetParam()) << " kernels";
    }

    // Upper bound on block sizes. The random sizes below are drawn from 1 to this value, so no
    // block exceeds what init prepared.
    static constexpr int32_t maxBlock = 300;
    Oversampler4x os;
};

// Blocks shorter than the filters' reach, around the vector widths and of random sizes exercise
// every kernel tail and the history hand-over between blocks.
TEST_P (Oversampler4xPath, MatchesPlainFormulas)
{
    const auto input = noise (6000, 11);
    std::vector<float> output (input.size());
    // The first 14 blocks take these sizes in order; after that, sizes are random until all 6000
    // samples are used, and the last block is clipped to what remains.
    std::vector<int32_t> sizes { maxBlock, 1, 2, 3, 4, 5, 7, 8, 9, 16, 31, 32, 33, 60 };
    std::mt19937 rng (5);
    std::uniform_int_distribution<int32_t> randomSize (1, maxBlock);

    for (size_t start = 0, block = 0; start < input.size(); ++block)
    {
        const int32_t wanted = block < sizes.size() ? sizes[block] : randomSize (rng);
        const auto n = static_cast<int32_t> (std::min (input.size() - start, static_cast<size_t> (wanted)));
        float* up = os.processUp (input.data() + start, n);
        for (int32_t k = 0; k < 4 * n; ++k)
            up[k] = shape (up[k]);
        os.processDown (output.data() + start, n);
        start += static_cast<size_t> (n);
    }

    PlainOversampler plain;
    const auto expected = plain.run (input, shape);
    const float difference = largestDifference (output, expected);
    // The tolerance allows for differences in the order of the float additions between the kernels
    // and the plain formulas.
    EXPECT_LT (difference, 2.0e-6f) << "largest difference from the plain formulas: " << difference;
}

INSTANTIATE_TEST_SUITE_P (Kernels, Oversampler4xPath, testing::Values (SimdPath::scalar, SimdPath::sse2, SimdPath::avx2),
                          [] (const testing::TestParamInfo<SimdPath>& pathInfo) { return nameOf (pathInfo.param); });

// The oversampler is the same system as JUCE's two-stage equiripple FIR oversampler at maximum
// quality with integer latency, up and down.
TEST (Oversampler4xSignal, MatchesJuceOversampling)
{
    constexpr int32_t blockSize = 256;
    // JUCE arguments: one channel, two stages of factor 2 (4x overall), equiripple half-band FIR,
    // maximum quality, integer latency.
    juce::dsp::Oversampling<float> reference (1, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    reference.initProcessing (blockSize);
    Oversampler4x os;
    os.init (blockSize);
    // If the latencies differed, the sample-by-sample comparisons below would be meaningless, so
    // the test stops here.
    ASSERT_EQ (reference.getLatencyInSamples(), os.latency);

    auto input = noise (8 * blockSize, 3);
    // expected starts as a copy of the input because JUCE works in place: processSamplesDown
    // writes its result back over the block that points into expected.
    std::vector<float> expected (input), actual (input.size());
    float upDifference = 0.0f;
    for (int32_t start = 0; start < static_cast<int32_t> (input.size()); start += blockSize)
    {
        float* channel = expected.data() + start;
        juce::dsp::AudioBlock<float> block (&channel, 1, blockSize);
        auto referenceUp = reference.processSamplesUp (block);
        float* up = os.processUp (input.data() + start, blockSize);
        // The oversampled signals are compared before shaping; both then get the same shaping, so
        // the down comparison measures only the decimation filters.
        for (int32_t k = 0; k < 4 * blockSize; ++k)
        {
            float& r = referenceUp.getChannelPointer (0)[k];
            upDifference = std::max (upDifference, std::abs (r - up[k]));
            r = shape (r);
            up[k] = shape (up[k]);
        }
        reference.processSamplesDown (block);
        os.processDown (actual.data() + start, blockSize);
    }

    EXPECT_LT (upDifference, 2.0e-6f);
    const float downDifference = largestDifference (actual, expected);
    EXPECT_LT (downDifference, 2.0e-6f);
}

struct BlockCase
{
    SimdPath path;
    int32_t blockSize;
};

void PrintTo (const BlockCase& c, std::ostream* os)
{
    // Lets googletest print a readable description of a failing case.
    PrintTo (c.path, os);
    *os << ", blocks of " << c.blockSize;
}

class Oversampler4xBlocks : public testing::TestWithParam<BlockCase>
{
};

// Whole and split blocks compute every sample with the same operations, so they agree exactly.
TEST_P (Oversampler4xBlocks, SplitBlocksGiveTheSameOutput)
{
    const auto [path, blockSize] = GetParam();
    const auto input = noise (2048, 17);

    Oversampler4x whole, split;
    // whole takes all 2048 samples in one call, while split sees only blocks of blockSize, so any
    // state carried wrongly between blocks shows up as a difference.
    whole.init (2048);
    split.init (blockSize);
    if (! whole.setSimdPath (path) || ! split.setSimdPath (path))
        GTEST_SKIP() << "kernels not supported by this processor";

    const auto expected = runOversampler (whole, input, 2048, shape);
    const auto actual = runOversampler (split, input, blockSize, shape);
    // Exact equality, not a tolerance, since the arithmetic per sample must not depend on where
    // block boundaries fall.
    EXPECT_EQ (largestDifference (actual, expected), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Sizes, Oversampler4xBlocks,
                          testing::Values (BlockCase { SimdPath::avx2, 1 }, BlockCase { SimdPath::avx2, 7 },
                                           BlockCase { SimdPath::avx2, 33 }, BlockCase { SimdPath::avx2, 512 },
                                           BlockCase { SimdPath::sse2, 1 }, BlockCase { SimdPath::sse2, 5 },
                                           BlockCase { SimdPath::sse2, 100 }, BlockCase { SimdPath::scalar, 3 }),
                          [] (const testing::TestParamInfo<BlockCase>& caseInfo)
                          {
                              // Case names are the path name, an underscore, and the block size.
                              return nameOf (caseInfo.param.path) + "_" + std::to_string (caseInfo.param.blockSize);
                          });

TEST (Oversampler4xSignal, ImpulseComesOutSixtyOneSamplesLater)
{
    Oversampler4x os;
    os.init (512);
    std::vector<float> impulse (512, 0.0f);
    impulse[0] = 1.0f;
    const auto response = runOversampler (os, impulse, 512);

    // Index of the largest sample by magnitude, so a negative peak would also be found.
    const auto peak = std::max_element (response.begin(), response.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); })
                      - response.begin();
    EXPECT_EQ (peak, 61);

    // Group delay at 100 Hz, Re(sum n h[n] e^-jwn / sum h[n] e^-jwn): low enough that the Thiran
    // allpass, exact only towards DC, gives its full 1.5 samples.
    const double w = 2.0 * pi * 100.0 / sampleRate;
    std::complex<double> weighted, plain;
    for (size_t n = 0; n < response.size(); ++n)
    {
        const auto e = std::polar (static_cast<double> (response[n]), -w * static_cast<double> (n));
        weighted += static_cast<double> (n) * e;
        plain += e;
    }
    // The real part of the ratio is the group delay in base-rate samples, here measured for the
    // whole chain including the allpass.
    const double groupDelay = (weighted / plain).real();
    RecordProperty ("groupDelayAt100Hz", std::to_string (groupDelay));
    EXPECT_NEAR (groupDelay, 61.0, 0.001) << "group delay at 100 Hz: " << groupDelay << " samples";
}

TEST (Oversampler4xSignal, SineKeepsItsLevel)
{
    Oversampler4x os;
    os.init (512);
    const auto input = sine (4800, 1000.0, 0.5);
    const auto output = runOversampler (os, input, 512);

    // 48 whole periods after the filters have settled.
    const double level = amplitudeAt (output, 480, 2304, 1000.0);
    const double errorDb = 20.0 * std::log10 (level / 0.5);
    RecordProperty ("levelErrorDbAt1kHz", std::to_string (errorDb));
    // The level must stay within 0.05 dB of the input's 0.5.
    EXPECT_LT (std::abs (errorDb), 0.05) << "level error at 1 kHz: " << errorDb << " dB";
}

// A 20 kHz sine cubed at 4x has a third harmonic at 60 kHz, which the way down must remove
// before it folds to 12 kHz.
TEST (Oversampler4xSignal, ContentAboveBaseNyquistIsRemovedBeforeFolding)
{
    constexpr double amplitude = 0.8;
    Oversampler4x os;
    os.init (512);
    const auto input = sine (9600, 20000.0, amplitude);
    // Cubing happens at the 4x rate of 192 kHz, where 60 kHz is below that rate's 96 kHz Nyquist
    // frequency. After decimation to 48 kHz it would fold to 60 - 48 = 12 kHz.
    const auto output = runOversampler (os, input, 512, [] (float x) { return x * x * x; });

    // sin³ = (3 sin θ - sin 3θ)/4, so the third harmonic has amplitude A³/4, which is 0.128 for A
    // = 0.8.
    const double harmonic = amplitude * amplitude * amplitude / 4.0; // level of the 60 kHz component
    // 4800 samples at 4 samples per 12 kHz period give 1200 whole periods.
    const double folded = amplitudeAt (output, 480, 4800, 12000.0);
    const double attenuationDb = 20.0 * std::log10 (harmonic / folded);
    RecordProperty ("foldedAttenuationDb", std::to_string (attenuationDb));
    EXPECT_GT (attenuationDb, 60.0) << "folded 60 kHz attenuated by " << attenuationDb << " dB";
}

TEST (Oversampler4xSignal, ZerosAfterResetGiveZeros)
{
    Oversampler4x os;
    os.init (256);
    runOversampler (os, noise (1000, 23), 256);
    // After a noisy run, reset must clear every stored history, including the fractional-delay
    // state, so that silence in gives exact zeros out.
    os.reset();

    const auto output = runOversampler (os, std::vector<float> (1000, 0.0f), 256);
    EXPECT_TRUE (std::all_of (output.begin(), output.end(), [] (float x) { return x == 0.0f; }));
}

TEST (Oversampler4xSignal, ProcessingDoesNotAllocate)
{
    Oversampler4x os;
    os.init (512);
    const auto input = noise (512, 29);
    std::vector<float> output (512);

    karvelon::test::ScopedAllocationCount counter;
    // Different block sizes, all within the size given to init, under a single allocation counter
    // that also covers reset.
    for (int32_t n : { 512, 17, 1 })
    {
        float* up = os.processUp (input.data(), n);
        up[0] = 0.5f;
        os.processDown (output.data(), n);
    }
    os.reset();
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.releases(), 0u);
}

} // namespace
} // namespace karvelon
