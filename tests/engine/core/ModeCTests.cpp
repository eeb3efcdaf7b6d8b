/*
 * Exercises mode C of the saturation engine at two levels. Through SaturationEngine and
 * EngineRunner it checks exact silence, the wet path's bulk delay against the reported latency,
 * even harmonics without DC, independence from the host block size and between channels,
 * click-free drive changes and allocation-free processing. Through ModeCSlotRig, a single slot
 * channel built by hand, it checks dry alignment, rebuilds the kernel branch sample by sample and
 * compares it, injects non-finite states to see which states get cleared, and compares the AVX2
 * build with the scalar one. Retunes are driven by passing the previous SlotConfig together with a
 * position and a length.
 */
#include "tests/engine/support/Avx2Rounding.h"
#include "tests/engine/support/EngineRunner.h"
#include "tests/support/AllocationCounter.h"

#include "engine/LatencyPlan.h"
#include "engine/core/filters/FirstOrderHighPass.h"
#include "engine/core/modes/ModeC.h"
#include "engine/core/modes/TransientKernel.h"
#include "engine/core/slot/ProcessingSlot.h"
#include "engine/core/tables/ModeCTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <complex>
#include <limits>
#include <memory>
#include <string>

namespace karvelon::test
{
namespace
{
// Settings for mode C at `drive`; every other field keeps the EngineSettings default.
EngineSettings modeC (double drive)
{
    EngineSettings s;
    s.mode = static_cast<int32_t> (EngineMode::C);
    s.drive = drive;
    return s;
}

// A tone at `amplitude` whose level swells and falls back every `period` samples, so that the
// kernel sees attacks and releases as well as steady stretches.
std::vector<float> bursts (size_t length, double amplitude, size_t period = 4000)
{
    // A 220 Hz unit sine plus seeded noise at 0.2, both scaled by the current level.
    auto tone = sine (length, 220.0, 1.0);
    const auto noise = seededNoise (length, 21, 0.2f);
    for (size_t i = 0; i < length; ++i)
    {
        // With period 4000, samples 0 to 1999 of each period play at amplitude and samples 2000 to
        // 3999 at a tenth of it, a 20 dB step in each direction.
        const double phase = static_cast<double> (i % period) / static_cast<double> (period);
        const double level = phase < 0.5 ? amplitude : 0.1 * amplitude;
        tone[i] = static_cast<float> (level * (tone[i] + noise[i]));
    }
    return tone;
}

// A single-bin DFT over [from, to); the phase uses the absolute index i, so the sums of two
// signals over the same window can be divided to give a transfer function.
std::complex<double> toneAt (const std::vector<float>& x, size_t from, size_t to, double hz, double fs)
{
    std::complex<double> sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double> (x[i]) * std::polar (1.0, -2.0 * M_PI * hz * static_cast<double> (i) / fs);
    return sum;
}

// H(e^jw) of digital rows in series.
std::complex<double> response (const double* rows, int count, double hz, double fs)
{
    // Rows are [b0 b1 b2 a0 a1 a2]; the numerator and denominator are evaluated in Horner form in
    // z^-1, and a0 is used as stored.
    const std::complex<double> zInv = std::polar (1.0, -2.0 * M_PI * hz / fs);
    std::complex<double> h = 1.0;
    for (int s = 0; s < count; ++s)
    {
        const double* r = rows + 6 * s;
        h *= (r[0] + zInv * (r[1] + zInv * r[2])) / (r[3] + zInv * (r[4] + zInv * r[5]));
    }
    return h;
}

// The pre-filter rows at the lowest gain (drive 0) for a tabulated rate.
const double* preFilterRowsAtLowestGain (double fs)
{
    // Looks for an exact rate match; any rate not in the per-rate list, 48000 included, falls back
    // to the 48 kHz table. The pointer is gain row 0, section 0, with the other sections following
    // contiguously.
    for (int k = 0; k < tables::modeCPreFilterRateCount; ++k)
        if (tables::modeCPreFilterSampleRates[k] == fs)
            return tables::modeCPreFilterPerRate[k][0][0];
    return tables::modeCPreFilter48k[0][0];
}

// ---------------------------------------------------------------------------------------------
// Through the engine

TEST (ModeC, SilenceInGivesExactZerosOut)
{
    // ASSERT_EQ against 0.0f rather than a tolerance: with silence in, no stage may leave any
    // non-zero residue in the output.
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (double drive : { 0.0, 50.0, 100.0 })
        {
            EngineRunner runner (modeC (drive), fs);
            const auto output = runner.run (std::vector<float> (8192, 0.0f));
            for (size_t i = 0; i < output.size(); ++i)
                ASSERT_EQ (output[i], 0.0f) << fs << " Hz, drive " << drive << ", sample " << i;
        }
}

// expectedDelay is the wet path's bulk delay in host samples, and shortOfTotalLatency is how far
// that delay falls below getTotalLatency; for example, 44.1 kHz at 4x reports 79.9 + 1.1 = 81
// samples.
struct DelayCase
{
    double sampleRate;
    int32_t oversamplingFactor;
    double expectedDelay;
    double shortOfTotalLatency;
};

void PrintTo (const DelayCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, oversampling " << c.oversamplingFactor;
}

class ModeCDelayTest : public ::testing::TestWithParam<DelayCase>
{
};

// Measured on a quiet low tone at the lowest drive, where the kernel is gated off and the curve
// is nearly straight: the phase of the output's fundamental, less what the pre-filter and the
// curve's DC blocker turn it by at that frequency, is the bulk delay of the path.
TEST_P (ModeCDelayTest, WetPathLagsByTheTotalLatencyExceptAFixedShortfallAt44k)
{
    const auto c = GetParam();
    const double fs = c.sampleRate;
    SaturationEngine engine;
    engine.setSettings (modeC (0.0));
    engine.prepare ({ fs, 512, 1, c.oversamplingFactor });
    // Ties the two case fields to the engine's own report before the delay is measured.
    EXPECT_NEAR (engine.getTotalLatency() - c.shortOfTotalLatency, c.expectedDelay, 1e-9);

    // 480 samples per cycle, 100 Hz at 48 kHz, so the window of 40 cycles after a one-second
    // settle holds whole cycles; a 78-sample delay turns the tone by 78/480 of a cycle, well
    // inside plus or minus pi, so arg does not wrap.
    const double hz = fs / 480.0;
    const size_t settle = static_cast<size_t> (fs), length = settle + 480 * 40;
    const auto input = sine (length, hz, 0.01, fs);
    auto output = input;
    for (size_t start = 0; start < length; start += 512)
    {
        float* channels[1] = { output.data() + start };
        engine.process (channels, 1, static_cast<uint32_t> (std::min<size_t> (512, length - start)));
    }

    const auto path = toneAt (output, settle, length, hz, fs) / toneAt (input, settle, length, hz, fs);
    BiquadSection dcBlocker;
    // The DC blocker is rebuilt and its response taken at the oversampled rate, while the
    // pre-filter response uses two sections at the host rate.
    setFirstOrderHighPass (dcBlocker, 1.008, fs * c.oversamplingFactor, true);
    const double dcRow[6] = { dcBlocker.b0, dcBlocker.b1, dcBlocker.b2, 1.0, dcBlocker.a1, dcBlocker.a2 };
    const auto filters = response (preFilterRowsAtLowestGain (fs), 2, hz, fs) * response (dcRow, 1, hz, fs * c.oversamplingFactor);
    const double omega = 2.0 * M_PI * hz / fs;
    // omega is in radians per host sample, so the residual phase divided by it is the delay in
    // host samples; at 48 kHz omega = 2 pi / 480.
    const double delay = -std::arg (path / filters) / omega;
    EXPECT_NEAR (delay, c.expectedDelay, 0.01) << "measured " << delay << " samples";
}

// Without oversampling the delay drops to 17 samples at 48 kHz and 18.9 at 44.1 kHz, keeping the
// same 1.1-sample shortfall; the instances are named in the form 44100Hz_x4.
INSTANTIATE_TEST_SUITE_P (RatesAndOversampling, ModeCDelayTest,
                          ::testing::Values (DelayCase { 44100.0, 4, 79.9, 1.1 }, DelayCase { 48000.0, 4, 78.0, 0.0 },
                                             DelayCase { 88200.0, 4, 78.0, 0.0 }, DelayCase { 96000.0, 4, 78.0, 0.0 },
                                             DelayCase { 176400.0, 4, 79.0, 0.0 }, DelayCase { 192000.0, 4, 79.0, 0.0 },
                                             DelayCase { 44100.0, 1, 18.9, 1.1 }, DelayCase { 48000.0, 1, 17.0, 0.0 }),
                          [] (const ::testing::TestParamInfo<DelayCase>& param)
                          {
                              return std::to_string (static_cast<int> (param.param.sampleRate)) + "Hz_x"
                                     + std::to_string (param.param.oversamplingFactor);
                          });

// The curve is asymmetric and the kernel adds a rounded full-wave shape, so a sine comes out with
// even harmonics; the DC they make is taken out after each branch.
TEST (ModeC, ASymmetricToneGainsEvenHarmonicsAndNoDc)
{
    // Only samples 96000 to 144000 are measured; the thresholds are relative to the fundamental:
    // the second harmonic must exceed 1 %, the fourth 0.01 %, and DC must stay below 0.1 %.
    for (double drive : { 20.0, 50.0, 90.0 })
    {
        EngineRunner runner (modeC (drive));
        const auto output = runner.run (sine (144000, 1000.0, 0.5));
        const double first = toneAmplitude (output, 96000, 144000, 1000.0);
        const double second = toneAmplitude (output, 96000, 144000, 2000.0);
        const double fourth = toneAmplitude (output, 96000, 144000, 4000.0);
        const double dc = mean (output, 96000, 144000);
        EXPECT_GT (second, 0.01 * first) << "drive " << drive << ": second " << second << " first " << first;
        EXPECT_GT (fourth, 1e-4 * first) << "drive " << drive << ": fourth " << fourth << " first " << first;
        EXPECT_LT (std::abs (dc), 1e-3 * first) << "drive " << drive << ": dc " << dc;
    }
}

class ModeCBlockSizeTest : public ::testing::TestWithParam<size_t>
{
};

// Host blocks of any size, larger than the prepared size included, give the same output.
TEST_P (ModeCBlockSizeTest, OutputDoesNotDependOnTheHostBlockSize)
{
    // Blocks of 1, 7, 100, 511 and 1000 samples split the 1500-sample burst period at different
    // points, and the result must be bit-identical to 512-sample blocks.
    const auto input = bursts (6000, 0.7, 1500);
    EngineRunner reference (modeC (80.0)), other (modeC (80.0));
    const auto expected = reference.run (input, 512);
    const auto got = other.run (input, GetParam());
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (got[i], expected[i]) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P (HostBlockSizes, ModeCBlockSizeTest, ::testing::Values (1, 7, 100, 511, 1000));

// A click is a step larger than either drive makes on its own.
TEST (ModeC, DriveChangesRetuneWithoutClicks)
{
    struct Case
    {
        double from, to;
    };
    // Each direction is covered, as are changes across the full range and partial changes.
    const Case cases[] = { { 0.0, 100.0 }, { 100.0, 0.0 }, { 30.0, 70.0 }, { 90.0, 40.0 } };
    const size_t change = 6000, length = 16000;
    const auto input = sine (length, 150.0, 0.7);
    for (const auto& c : cases)
    {
        // Fresh runners for each case; switching keeps its state across its two run calls, so
        // changing its settings between them is a drive change mid-stream at sample 6000.
        EngineRunner fromOnly (modeC (c.from)), toOnly (modeC (c.to)), switching (modeC (c.from));
        const auto a = fromOnly.run (input);
        const auto b = toOnly.run (input);
        std::vector<float> head (input.begin(), input.begin() + change), tail (input.begin() + change, input.end());
        auto out = switching.run (head);
        switching.settings = modeC (c.to);
        const auto rest = switching.run (tail);
        out.insert (out.end(), rest.begin(), rest.end());
        // The 10000 samples after the change must be enough for the transition to finish.
        EXPECT_EQ (switching.engine.getTransitionState(), TransitionState::Idle);

        // The steady runs are measured from sample 4000 on, and 5 % headroom is allowed over the
        // larger of their two steps.
        const double allowed = std::max (largestStep (a, 4000, length), largestStep (b, 4000, length));
        const double seen = largestStep (out, change, length);
        EXPECT_LE (seen, allowed * 1.05) << c.from << " to " << c.to << ": step " << seen << " against " << allowed;
    }
}

TEST (ModeC, ProcessingAllocatesNothingThroughPreparedSwitchesRetunesAndResets)
{
    SaturationEngine engine;
    EngineSettings settings = modeC (40.0);
    engine.setSettings (settings);
    // Prepared before the counter is created, so allocations made by prepare are not counted.
    engine.prepare ({ 48000.0, 512, 2, 4 });
    const auto source = bursts (512, 0.9);
    std::vector<float> left (512), right (512);
    // Each block restores the source first, because process works in place, and sends the settings
    // again even when they have not changed.
    auto block = [&] (int count)
    {
        for (int b = 0; b < count; ++b)
        {
            std::copy (source.begin(), source.end(), left.begin());
            std::copy (source.begin(), source.end(), right.begin());
            float* channels[2] = { left.data(), right.data() };
            engine.setSettings (settings);
            engine.process (channels, 2, 512);
        }
    };

    // Counts every allocation and release from here to the end of the scope.
    ScopedAllocationCount counter;
    block (4);                            // settings applied at once on the first block
    settings.drive = 95.0;                // retune
    block (4);
    settings.mode = static_cast<int32_t> (EngineMode::A); // warm-up and crossfade, then back
    // Twenty blocks in each mode give the switch to A, and then back to C, time to complete.
    block (20);
    settings.mode = static_cast<int32_t> (EngineMode::C);
    block (20);
    engine.reset();
    block (2);
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.releases(), 0u);
    // Confirms that the switch back to C finished, so the counted span covered both transitions.
    EXPECT_EQ (engine.getActiveSettings().mode, static_cast<int32_t> (EngineMode::C));
}

TEST (ModeC, BothChannelsRunTheSamePathIndependently)
{
    SaturationEngine engine;
    engine.setSettings (modeC (70.0));
    engine.prepare ({ 48000.0, 256, 2, 4 });
    const auto input = bursts (4000, 0.8, 1000);
    auto left = input, right = input;
    // The right channel starts later: the left one must not be affected by it.
    std::fill (right.begin(), right.begin() + 1000, 0.0f);
    // A copy of the right input taken before processing, because process overwrites left and right
    // in place.
    const auto delayedStart = right;
    for (size_t start = 0; start < input.size(); start += 256)
    {
        float* channels[2] = { left.data() + start, right.data() + start };
        engine.process (channels, 2, static_cast<uint32_t> (std::min<size_t> (256, input.size() - start)));
    }

    // Each channel is compared bit for bit with a mono run of its own input, so any state shared
    // between channels would show up as a difference.
    EngineRunner mono (modeC (70.0), 48000.0, 256);
    const auto expected = mono.run (input, 256);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (left[i], expected[i]) << i;
    EngineRunner late (modeC (70.0), 48000.0, 256);
    const auto expectedRight = late.run (delayedStart, 256);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (right[i], expectedRight[i]) << i;
}

// ---------------------------------------------------------------------------------------------
// One slot channel

struct ModeCSlotRig
{
    // Every buffer is sized for this block, and processOn and process each run exactly one
    // 256-sample block.
    static constexpr int32_t block = 256;
    SlotContext context;
    ProcessingSlot slot;
    std::array<ChannelFrontEnd, 2> frontEnds;
    SlotConfig config;
    // Scratch of block doubles handed to the front end's condition on every block.
    std::vector<double> follow = std::vector<double> (block, 0.0);

    // Builds channel 0 by hand: 1 x 256 work, wet and dry buffers, a 4x oversampler, a context
    // whose latency comes from planLatency, a prepared and reset front end, and the slot
    // configured from the mode C settings with true, where the retunes below pass false.
    explicit ModeCSlotRig (double drive, double sampleRate = 48000.0)
    {
        auto& channel = slot.channels[0];
        for (auto* buffer : { &channel.workA, &channel.workB, &channel.wetOut, &channel.dryOut })
            buffer->setSize (1, block);
        channel.oversampler = std::make_unique<Oversampler4x>();
        channel.oversampler->init (block);

        context.sampleRate = sampleRate;
        context.oversamplingFactor = 4;
        context.channelCount = 1;
        context.latency = planLatency (sampleRate, channel.oversampler->latency);

        frontEnds[0].prepare (sampleRate, block);
        frontEnds[0].reset (false, 0.0);
        buildSlotConfig (context, config, modeC (drive));
        configureSlot (context, slot, config, true);
    }

    SlotChannel& channel() { return slot.channels[0]; }

    // One block through mode C alone on the code built for `path`; returns wetOut.
    std::vector<float> processOn (SimdPath path, const float* input, const SlotConfig* previous = nullptr,
                                  uint32_t position = 0, uint32_t length = 1)
    {
        // previous, position and length describe a retune: a null previous means no blend, and
        // otherwise position is the offset of this block's first sample within a blend of length
        // samples.
        frontEnds[0].condition (input, block, follow.data(), context.latency.totalLatency);
        processModeCOn (path, context, channel(), frontEnds[0], config.modeC,
                        previous != nullptr ? &previous->modeC : nullptr, block, position, length);
        return wetOut();
    }

    // One block through the slot; returns wetOut.
    std::vector<float> process (const float* input, const SlotConfig* previous = nullptr, uint32_t position = 0,
                                uint32_t length = 1)
    {
        frontEnds[0].condition (input, block, follow.data(), context.latency.totalLatency);
        processSlot (context, slot, config, previous, frontEnds, 1, block, position, length);
        return wetOut();
    }

    std::vector<float> wetOut()
    {
        // A copy, because wetOut is overwritten by the next block.
        const float* wet = channel().wetOut.getReadPointer (0);
        return std::vector<float> (wet, wet + block);
    }
};

bool allZero (const DelayLine512& line)
{
    return std::all_of (line.values.begin(), line.values.end(), [] (double v) { return v == 0.0; });
}

bool cascadeAtRest (const SectionCascade& cascade)
{
    // At rest means both state variables of every section are exactly zero.
    return std::all_of (cascade.sections.begin(), cascade.sections.end(), [] (const BiquadSection& s) { return s.s1 == 0.0 && s.s2 == 0.0; });
}

bool filterAtRest (const DriveBlendedFilter& filter)
{
    // Only the first count sections are checked, and both the lower and upper sets must be zero.
    for (uint64_t s = 0; s < filter.count; ++s)
        if (filter.lower[s].s1 != 0.0 || filter.lower[s].s2 != 0.0 || filter.upper[s].s1 != 0.0 || filter.upper[s].s2 != 0.0)
            return false;
    return true;
}

bool sameStates (const DriveBlendedFilter& a, const DriveBlendedFilter& b)
{
    // Exact comparison of the states section by section over a.count, reading the same sections
    // from b.
    for (uint64_t s = 0; s < a.count; ++s)
        if (a.lower[s].s1 != b.lower[s].s1 || a.lower[s].s2 != b.lower[s].s2 || a.upper[s].s1 != b.upper[s].s1
            || a.upper[s].s2 != b.upper[s].s2)
            return false;
    return true;
}

TEST (ModeCSlot, DryOutputIsTheDryInputExactlyTheTotalLatencyLater)
{
    ModeCSlotRig rig (60.0);
    const auto input = seededNoise (ModeCSlotRig::block * 3, 31);
    std::vector<float> dry;
    for (int b = 0; b < 3; ++b)
    {
        rig.process (input.data() + b * ModeCSlotRig::block);
        const float* out = rig.channel().dryOut.getReadPointer (0);
        dry.insert (dry.end(), out, out + ModeCSlotRig::block);
    }
    const auto latency = static_cast<size_t> (rig.context.latency.totalLatency);
    // At 48 kHz with 4x oversampling the plan gives 78 samples, the same figure as the engine
    // delay case for that rate.
    ASSERT_EQ (latency, 78u);
    // The first 78 samples are exact zeros, and every later dry sample is the input bit for bit.
    for (size_t i = 0; i < dry.size(); ++i)
        ASSERT_EQ (dry[i], i < latency ? 0.0f : input[i - latency]) << i;
}

// The kernel branch against the kernel run by hand on the pre-filtered input: the envelopes and
// the DC blocker at this rate, the kernel fed in double precision, and the result held back by
// the oversampler's latency so that it meets the curve branch. Half way through, the drive
// retunes: the pre-filter carries on under the new coefficients, the envelopes follow the new
// gain, and the kernel is blended from the old gain's value to the new one's.
TEST (ModeCSlot, KernelBranchIsTheKernelOfThePreFilteredInputDelayedByTheOversampler)
{
    constexpr int32_t block = ModeCSlotRig::block;
    constexpr int blocks = 16, retuneBlock = 8;
    constexpr uint32_t retuneLength = 3 * block;
    const double fs = 44100.0, fromDrive = 85.0, toDrive = 40.0;
    ModeCSlotRig rig (fromDrive, fs);
    const auto input = bursts (static_cast<size_t> (block) * blocks, 0.6, 700);

    FractionalDelayFir delayFir;
    // The reference passes the input through a fractional delay FIR designed from the rate, then
    // through the drive-blended pre-filter, to get the pre-filtered input m.
    delayFir.design (0.46 * fs / 48000.0);
    DriveBlendedFilter preFilter;
    // The same tables the slot uses: gain axis, 48 kHz rows, analog rows, the per-rate rows and
    // the per-rate rate list.
    const DriveFilterTables preTables { tables::modeCPreFilterGainAxis, tables::modeCPreFilter48k[0][0], tables::modeCPreFilterAnalog[0][0],
                                        tables::modeCPreFilterPerRate[0][0][0], 2, 2, tables::modeCPreFilterSampleRates,
                                        tables::modeCPreFilterRateCount };
    SectionCascade envelopeFilter;
    // Rate entry 0 is 44100, which matches fs; any other fs would need a different entry.
    envelopeFilter.load (tables::modeCEnvelopeFilter[0][0], 2, true); // 44.1 kHz
    BiquadSection dcBlocker;
    setFirstOrderHighPass (dcBlocker, 1.008, fs, true);
    // A one-pole envelope with a time constant of 0.05 * fs samples: at 44.1 kHz that is 2205
    // samples, so coef = exp(-1/2205), about 0.99955.
    const double coef = std::exp (-1.0 / (0.05 * fs));
    // Gain in dB is 0.3 * drive - 15, so drive 85 gives +10.5 dB (about 3.35x) and drive 40 gives
    // -3 dB (about 0.708x).
    const double oldGain = std::pow (10.0, (0.3 * fromDrive - 15.0) / 20.0);
    const double newGain = std::pow (10.0, (0.3 * toDrive - 15.0) / 20.0);
    const auto& kernel = TransientKernel::get();

    // Configured once at the old gain; at the retune it is configured again with false, so its
    // running state carries over under the new coefficients.
    preFilter.configure (preTables, 0.3 * fromDrive - 15.0, fs, true);
    double envelope = 0.0;
    std::vector<double> kernelOut;
    double loudest = 0.0;
    for (size_t n = 0; n < input.size(); ++n)
    {
        const bool retuning = n >= static_cast<size_t> (retuneBlock * block);
        if (n == static_cast<size_t> (retuneBlock * block))
            preFilter.configure (preTables, 0.3 * toDrive - 15.0, fs, false);
        const double gain = retuning ? newGain : oldGain;
        // The envelope and the envelope filter both see |m * gain|, so the new gain reaches them
        // from the first retune sample on.
        const double m = preFilter.process (delayFir.process (input[n]));
        envelope = (1.0 - coef) * std::abs (m * gain) + coef * envelope;
        const double z = envelopeFilter.process (std::abs (m * gain));
        double k = kernel.evaluate (m, envelope, z, gain);
        if (retuning)
        {
            // The blend weight is t = (offset + 1) / 768, clamped: at n = 2048 it is 1/768, it
            // reaches 1 at n = 2815, and every later sample uses the new gain alone.
            const double t = std::min (static_cast<double> (n - retuneBlock * block + 1) / retuneLength, 1.0);
            const double before = kernel.evaluate (m, envelope, z, oldGain);
            // The old-gain value is computed from the same m, envelope and z, so only the gain
            // differs between the two ends of the blend.
            k = before + (k - before) * t;
        }
        // The DC blocker runs at fs on the blended kernel value.
        kernelOut.push_back (dcBlocker.process (k));
        loudest = std::max (loudest, std::abs (kernelOut.back()));
    }
    ASSERT_GT (loudest, 0.01) << "the signal must open the gate";

    const auto latency = static_cast<size_t> (rig.context.latency.oversamplerLatency);
    ASSERT_EQ (latency, 61u);
    // Captured before buildSlotConfig overwrites rig.config, so it can be passed as the previous
    // configuration during the blend.
    const SlotConfig old = rig.config;
    for (int b = 0; b < blocks; ++b)
    {
        if (b < retuneBlock)
            rig.process (input.data() + b * block);
        else
        {
            if (b == retuneBlock)
            {
                buildSlotConfig (rig.context, rig.config, modeC (toDrive));
                configureSlot (rig.context, rig.slot, rig.config, false);
            }
            // Position is this block's offset within the 768-sample blend: 0, 256 and 512 for
            // blocks 8 to 10, and past the end for the blocks after that.
            rig.process (input.data() + b * block, &old, static_cast<uint32_t> ((b - retuneBlock) * block), retuneLength);
        }
        const float* workB = rig.channel().workB.getReadPointer (0);
        for (size_t i = 0; i < static_cast<size_t> (block); ++i)
        {
            const size_t n = static_cast<size_t> (b * block) + i;
            // workB holds the kernel branch; after 61 leading zeros it must equal the
            // float-rounded reference exactly.
            ASSERT_EQ (workB[i], n < latency ? 0.0f : static_cast<float> (kernelOut[n - latency])) << "sample " << n;
        }
    }
}

// One poisoned state: name labels the instance, poison writes a NaN or an infinity into one
// channel state, and kernelBranchOnly says whether the failure should stay inside the kernel
// branch.
struct Injection
{
    const char* name;
    void (*poison) (SlotChannel&);
    bool kernelBranchOnly;
};

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

void PrintTo (const Injection& injection, std::ostream* os)
{
    *os << injection.name;
}

class ModeCFailureTest : public ::testing::TestWithParam<Injection>
{
};

// A quiet signal keeps the kernel gated off, so a channel whose kernel branch restarted runs on
// exactly like an undisturbed twin once the tail allpass has forgotten the skipped block.
TEST_P (ModeCFailureTest, ANonFiniteStateSilencesOneBlockAndClearsWhatItMust)
{
    const auto injection = GetParam();
    constexpr int32_t block = ModeCSlotRig::block;
    // Noise at amplitude 0.02 with drive 20 is the quiet input that keeps the kernel gated off.
    const auto input = seededNoise (static_cast<size_t> (block) * 10, 41, 0.02f);
    ModeCSlotRig twin (20.0), hurt (20.0);
    for (int b = 0; b < 5; ++b)
    {
        twin.process (input.data() + b * block);
        hurt.process (input.data() + b * block);
    }

    // Both rigs hold identical state up to this point, so any later difference comes from the
    // poison alone.
    injection.poison (hurt.channel());
    twin.process (input.data() + 5 * block);
    const auto muted = hurt.process (input.data() + 5 * block);
    EXPECT_TRUE (std::all_of (muted.begin(), muted.end(), [] (float s) { return s == 0.0f; })) << "the failing block is muted";

    auto& channel = hurt.channel();
    // The envelope, the envelope filter, the kernel DC blocker and branchDelay are cleared for
    // every injection.
    EXPECT_EQ (channel.modeCEnvelope, 0.0);
    EXPECT_TRUE (cascadeAtRest (channel.modeCEnvelopeFilter));
    EXPECT_EQ (channel.modeCKernelDcBlocker.s1, 0.0);
    EXPECT_EQ (channel.modeCKernelDcBlocker.s2, 0.0);
    EXPECT_TRUE (allZero (channel.branchDelay));

    if (injection.kernelBranchOnly)
    {
        // A kernel-branch failure must leave the pre-filter and the curve branch running, with
        // states equal to the twin's and not reset to zero.
        EXPECT_TRUE (sameStates (channel.modeCPreFilter, twin.channel().modeCPreFilter)) << "the pre-filter ran on";
        EXPECT_EQ (channel.modeCCurveDcBlocker.s1, twin.channel().modeCCurveDcBlocker.s1) << "the curve branch ran on";
        EXPECT_FALSE (filterAtRest (channel.modeCPreFilter));

        for (int b = 6; b < 10; ++b)
        {
            const auto expected = twin.process (input.data() + b * block);
            const auto got = hurt.process (input.data() + b * block);
            // The first 32 samples of block 6 are skipped; from there on the outputs must match
            // within 1e-7.
            for (size_t i = b == 6 ? 32 : 0; i < got.size(); ++i)
                ASSERT_NEAR (got[i], expected[i], 1e-7) << "block " << b << " sample " << i;
        }
    }
    else
    {
        // A pre-filter or curve-branch failure resets the whole channel: every delay line, the
        // delay FIR history and the tail allpass.
        EXPECT_TRUE (filterAtRest (channel.modeCPreFilter));
        EXPECT_EQ (channel.modeCCurveDcBlocker.s1, 0.0);
        for (const auto* line : { &channel.inputDelay, &channel.branchDelay, &channel.dryAlignDelay, &channel.tailDelay })
            EXPECT_TRUE (allZero (*line));
        EXPECT_TRUE (std::all_of (channel.delayFir.history.begin(), channel.delayFir.history.end(), [] (double v) { return v == 0.0; }));
        EXPECT_EQ (channel.tailAllpass.x1, 0.0);
        EXPECT_EQ (channel.tailAllpass.y1, 0.0);

        // The next block starts from nothing at all: it equals a fresh channel's first block.
        ModeCSlotRig fresh (20.0);
        const auto expected = fresh.process (input.data() + 6 * block);
        const auto got = hurt.process (input.data() + 6 * block);
        // Exact equality with a fresh rig shows that no state survived the reset.
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ (got[i], expected[i]) << "sample " << i;
    }
}

// Three states flagged as kernel-branch only and two that are not, each instance named after its
// state.
INSTANTIATE_TEST_SUITE_P (
    States, ModeCFailureTest,
    ::testing::Values (Injection { "envelope", [] (SlotChannel& c) { c.modeCEnvelope = nan; }, true },
                       Injection { "envelopeFilter", [] (SlotChannel& c) { c.modeCEnvelopeFilter.sections[1].s2 = inf; }, true },
                       Injection { "kernelDcBlocker", [] (SlotChannel& c) { c.modeCKernelDcBlocker.s1 = nan; }, true },
                       Injection { "preFilter", [] (SlotChannel& c) { c.modeCPreFilter.upper[1].s1 = nan; }, false },
                       Injection { "curveDcBlocker", [] (SlotChannel& c) { c.modeCCurveDcBlocker.s2 = -inf; }, false }),
    [] (const ::testing::TestParamInfo<Injection>& param) { return std::string (param.param.name); });

// A retune whose blend is already complete is the new configuration's straight path.
TEST (ModeCSlot, ARetuneAtItsEndIsTheStraightPathOfTheNewDrive)
{
    constexpr int32_t block = ModeCSlotRig::block;
    const auto input = bursts (static_cast<size_t> (block) * 8, 0.8, 600);
    ModeCSlotRig blended (30.0), straight (30.0);
    for (int b = 0; b < 4; ++b)
    {
        blended.process (input.data() + b * block);
        straight.process (input.data() + b * block);
    }

    // Both rigs are reconfigured to drive 75, but only blended receives the old configuration.
    const SlotConfig old = blended.config;
    for (auto* rig : { &blended, &straight })
    {
        buildSlotConfig (rig->context, rig->config, modeC (75.0));
        configureSlot (rig->context, rig->slot, rig->config, false);
    }
    for (int b = 4; b < 8; ++b)
    {
        // Position 9 of length 10 puts the first sample's weight at (9 + 1) / 10 = 1, by the
        // formula the kernel test reproduces, so the whole block sits at the end of the blend.
        const auto got = blended.process (input.data() + b * block, &old, 9, 10);
        const auto expected = straight.process (input.data() + b * block);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR (got[i], expected[i], 1e-6) << "block " << b << " sample " << i;
    }
}

// The AVX2 path fuses products and sums in the branches' filters, so its values may differ from the
// plain path's by rounding, and by no more: not through the recursions, whose feedback could let a
// difference grow, nor through a retune. Two seconds of loud bursts that swing the envelopes, at
// low, middle and high drives and at 96 kHz, with a retune from another drive in the middle. Some
// sample must differ: the same values throughout would mean the AVX2 entry runs the plain code.
TEST (ModeCPaths, Avx2PathDiffersFromThePlainPathByRoundingOnly)
{
    if (! isSimdPathSupported (SimdPath::avx2))
        GTEST_SKIP() << "this processor lacks AVX2 with FMA";

    constexpr int32_t block = ModeCSlotRig::block;
    // 376 blocks of 256 samples make 96256 samples, about 2.005 s at 48 kHz.
    constexpr int blocks = 376;
    constexpr int retuneStart = 180, retuneBlocks = 8;
    const auto input = bursts (static_cast<size_t> (block) * blocks, 0.9, 3000);
    struct Case
    {
        double drive;
        double sampleRate;
    };
    // At drive 0 the fused roundings stay below the output's float steps; at the others they show.
    size_t differing = 0;
    for (const Case c : { Case { 0.0, 48000.0 }, Case { 60.0, 48000.0 }, Case { 100.0, 48000.0 }, Case { 100.0, 96000.0 } })
    {
        ModeCSlotRig plain (c.drive, c.sampleRate), avx2 (c.drive, c.sampleRate);
        SlotConfig earlier;
        // The retune comes from drive / 2 + 10, which is 10, 40, 60 and 60 for the four cases; the
        // config is built once per case and shared by both rigs.
        buildSlotConfig (plain.context, earlier, modeC (c.drive / 2.0 + 10.0));

        double largestDifference = 0.0, largestOutput = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            // Blocks 180 to 187 pass the earlier configuration, at positions 0, 256, and so on up
            // to 1792 within a 2048-sample blend; all other blocks pass none.
            const bool retuning = b >= retuneStart && b < retuneStart + retuneBlocks;
            const SlotConfig* previous = retuning ? &earlier : nullptr;
            const auto position = static_cast<uint32_t> ((b - retuneStart) * block);
            const float* in = input.data() + b * block;
            const auto expected = plain.processOn (SimdPath::scalar, in, previous, position, retuneBlocks * block);
            const auto got = avx2.processOn (SimdPath::avx2, in, previous, position, retuneBlocks * block);
            for (int32_t i = 0; i < block; ++i)
            {
                // The dry output must match bit for bit; only the wet output may differ.
                ASSERT_EQ (plain.channel().dryOut.getSample (0, i), avx2.channel().dryOut.getSample (0, i));
                largestDifference = std::max (largestDifference, std::abs (static_cast<double> (expected[(size_t) i]) - got[(size_t) i]));
                largestOutput = std::max (largestOutput, std::abs (static_cast<double> (expected[(size_t) i])));
                differing += expected[(size_t) i] != got[(size_t) i] ? 1 : 0;
            }
        }
        const std::string name = "drive " + std::to_string (c.drive) + " at " + std::to_string (c.sampleRate) + " Hz";
        EXPECT_GT (largestOutput, 0.05) << name;
        // The bound holds for every sample of every block, including those during and after the
        // retune.
        EXPECT_LE (largestDifference, 1e-6) << name << " (2^-20 is about -120 dBFS)";
        // Compared after the whole input, so a difference that had grown through the envelope's
        // feedback would exceed 1e-9.
        EXPECT_NEAR (plain.channel().modeCEnvelope, avx2.channel().modeCEnvelope, 1e-9) << name;
    }
    // differing is summed over all four cases and checked only when avx2RoundsOtherwiseThanPlain
    // is set, since drive 0 alone may show no difference.
    if (avx2RoundsOtherwiseThanPlain)
    {
        EXPECT_GT (differing, 0u) << "the fused products round otherwise somewhere, so the plain code ran as AVX2";
    }
}

} // namespace
} // namespace karvelon::test
