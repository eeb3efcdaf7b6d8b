/*
 * Checks the mode C coefficient tables in two ways: a few entries are compared bit for bit with
 * reference literals, and the rest are judged by the frequency responses they produce. Small
 * helpers work on cascaded six-coefficient rows: response in dB, unwrapped phase lag, pole
 * stability and log-spaced sweeps. preFilterTables gathers the 48 kHz pre-filter table with each
 * per-rate table so later tests can loop over all of them alike. Pre-filter rows are checked
 * against the bilinear transform of their analog rows, for shape across the gain axis, and against
 * the analog response, while a parameterized suite checks the envelope filter at each rate.
 */
#include "engine/core/tables/ModeCTables.h"
#include "tests/engine/support/DigitalRows.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace karvelon
{
namespace
{
// Shorthands for the pre-filter table dimensions: the number of gain rows and the number of
// sections per gain row.
constexpr int axisSize = tables::modeCPreFilterAxisSize;
constexpr int sections = tables::modeCPreFilterSections;
using test::bilinear;
using test::pi;
using test::response;
using Row = test::FilterRow;

// Magnitude in dB of `count` rows in series at hz; a response of exactly zero gives minus
// infinity, which fails any EXPECT_NEAR that uses it.
double gainDb (const double* rows, int count, double hz, double fs) { return 20.0 * std::log10 (std::abs (response (rows, count, hz, fs))); }

// Unwrapped phase lag in degrees from 20 Hz up to hz, followed in 1 % steps.
double lagDeg (const double* rows, int count, double hz, double fs)
{
    // total starts from the principal phase at 20 Hz, so the result is the unwrapped phase at hz,
    // anchored to that value rather than being a pure difference; for hz at or below 20 the loop
    // is skipped and only -arg H(20 Hz) is returned.
    double previous = std::arg (response (rows, count, 20.0, fs)), total = previous;
    // Each step is 1 % in frequency and is clamped to hz, so the last step lands exactly on hz and
    // f == hz ends the loop.
    for (double f = 20.0; f < hz; f = std::min (f * 1.01, hz))
    {
        const double now = std::arg (response (rows, count, std::min (f * 1.01, hz), fs));
        double step = now - previous;
        // Wraps the step into [-pi, pi] so a jump of std::arg across its branch cut is not counted
        // as a full turn; this holds only while the true phase moves by less than pi per 1 % step.
        step -= 2.0 * pi * std::round (step / (2.0 * pi));
        total += step;
        previous = now;
    }
    // Negated so that a delaying filter, whose phase falls, reports a positive lag, then converted
    // to degrees.
    return -total * 180.0 / pi;
}

// A row is [b0 b1 b2 a0 a1 a2]; the check reads a1 = row[4] and a2 = row[5] as if a0 were 1, which
// the tests assert separately, and the strict inequalities reject poles on the unit circle.
bool polesInside (const double* row)
{
    // 1 + a1 z^-1 + a2 z^-2 with a0 = 1: the stability triangle.
    return std::abs (row[5]) < 1.0 && std::abs (row[4]) < 1.0 + row[5];
}

// Geometric steps from lo by ratio, with hi always appended as the last point: logSweep (1, 1.2)
// gives 1, 1.05, 1.1025, 1.157625, 1.2, and lo >= hi returns hi alone.
std::vector<double> logSweep (double lo, double hi, double ratio = 1.05)
{
    std::vector<double> f;
    for (double x = lo; x < hi; x *= ratio)
        f.push_back (x);
    f.push_back (hi);
    return f;
}

// EXPECT_EQ compares doubles exactly, so any re-rounding of these stored values, even in the last
// bit, fails here.
TEST (ModeCTables, ReferenceValuesAreStoredExactly)
{
    const Row pre1 { -0.005014217006449748, 1.0754699850444822, 0, 1, 0.07122520183568894, 0 };
    const Row pre2 { 1, -1.9949909893756972, 0.9949971349503209, 1, -1.995486290140375, 0.9954932271736278 };
    const Row env1 { 0.0001438564263372219, 0.0001438564263372219, 0, 1, -0.9995933304608119, 0 };
    const Row env2 { 1, -1.9925794160397068, 0.9925797972252788, 1, -1.999308340755992, 0.9993086104391354 };
    // Each row holds six coefficients; the pre-filter rows are gain row 0 of the 48 kHz table, and
    // the envelope rows are rate entry 1, which is 48000 in the rate list checked below.
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (tables::modeCPreFilter48k[0][0][i], pre1[static_cast<size_t> (i)]) << "pre-filter section 1, " << i;
        EXPECT_EQ (tables::modeCPreFilter48k[0][1][i], pre2[static_cast<size_t> (i)]) << "pre-filter section 2, " << i;
        EXPECT_EQ (tables::modeCEnvelopeFilter[1][0][i], env1[static_cast<size_t> (i)]) << "envelope filter row 1, " << i;
        EXPECT_EQ (tables::modeCEnvelopeFilter[1][1][i], env2[static_cast<size_t> (i)]) << "envelope filter row 2, " << i;
    }

    // 8 / sqrt(65) equals x / sqrt(1 + x^2) at x = 8, the same map the inner knots use, so the
    // repeated end knots follow the same formula.
    const double end = 0.9922778767136677;
    EXPECT_EQ (end, 8.0 / std::sqrt (65.0));
    const double inner[] = { -3, -1.5, -0.8, -0.45, -0.25, -0.12, -0.06, -0.025, 0, 0.025, 0.06, 0.12, 0.25, 0.45, 0.8, 1.5, 3 };
    // The drive knot vector holds 25 values: four copies of -end at indices 0 to 3, the 17 mapped
    // inner points at 4 to 20, and four copies of +end at 21 to 24.
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (tables::modeCKernelDriveKnots[k], -end);
        EXPECT_EQ (tables::modeCKernelDriveKnots[21 + k], end);
    }
    for (int k = 0; k < 17; ++k)
        EXPECT_EQ (tables::modeCKernelDriveKnots[4 + k], inner[k] / std::sqrt (1.0 + inner[k] * inner[k])) << "knot " << 4 + k;
    // Thirteen envelope knots, with 0 and 1 each repeated four times at the ends.
    const double envelopeKnots[] = { 0, 0, 0, 0, 0.1, 0.25, 0.45, 0.65, 0.82, 1, 1, 1, 1 };
    for (int k = 0; k < 13; ++k)
        EXPECT_EQ (tables::modeCKernelEnvelopeKnots[k], envelopeKnots[k]);

    const double aFirst[] = { 0.39638205584524766, 0.47874595299709116, -0.40610531446846065, 0.48062070286947334, -0.3417806854678323 };
    const double aCentre[] = { 0.00047529393483945227, 0.08973663879788218, -0.10871728406548561, 0.11130827164390793, 0.11098571243720093 };
    const double bFirst[] = { 2.589837575796716, 0.8156878490115442, 1.7130406143599637, -0.4599220077604283, 1.4743111564884432 };
    // Drive spline rows are 5 wide and envelope spline rows are 30 wide, so 5 * 10 + j indexes row
    // 10 of the drive splines; only the first five entries of each checked row are pinned.
    for (int j = 0; j < 5; ++j)
    {
        EXPECT_EQ (tables::modeCKernelDriveSplines[5 * 0 + j], aFirst[j]) << "A_" << j;
        EXPECT_EQ (tables::modeCKernelDriveSplines[5 * 10 + j], aCentre[j]) << "A_" << j;
        EXPECT_EQ (tables::modeCKernelEnvelopeSplines[30 * 0 + j], bFirst[j]) << "B_" << j;
    }

    // The gain axis is uniform in 1.5 dB steps from -15 dB, so for example row g = 4 sits at -9
    // dB.
    for (int g = 0; g < axisSize; ++g)
        EXPECT_EQ (tables::modeCPreFilterGainAxis[g], -15.0 + 1.5 * g);
}

// One digital pre-filter table: its rate and its rows, [gain][section][6].
struct PreFilterTable
{
    double sampleRate;
    // Points at the first gain row; rows[g][s] gives the six coefficients of section s at gain row
    // g.
    const double (*rows)[sections][6];
};

// The 48 kHz table comes first and has no entry in modeCPreFilterSampleRates; the per-rate tables
// follow in that array's order, so the vector holds 1 + modeCPreFilterRateCount tables.
std::vector<PreFilterTable> preFilterTables()
{
    std::vector<PreFilterTable> result { { 48000.0, tables::modeCPreFilter48k } };
    for (int k = 0; k < tables::modeCPreFilterRateCount; ++k)
        result.push_back ({ tables::modeCPreFilterSampleRates[k], tables::modeCPreFilterPerRate[k] });
    return result;
}

// The per-rate rows are the transform of the analog rows rounded once; the 48 kHz rows are the
// model's own transform (and at -15 dB the reference rows), so they agree to rounding only.
TEST (ModeCTables, EveryPreFilterRowIsTheBilinearTransformOfItsAnalogRowAndStable)
{
    for (const auto& table : preFilterTables())
        for (int g = 0; g < axisSize; ++g)
            for (int s = 0; s < sections; ++s)
            {
                const double* row = table.rows[g][s];
                const Row expected = bilinear (tables::modeCPreFilterAnalog[g][s], table.sampleRate);
                const std::string where = std::to_string (table.sampleRate) + " Hz, gain row " + std::to_string (g)
                                          + ", section " + std::to_string (s);
                // a0 must be exactly 1, because polesInside reads a1 and a2 as if the row were
                // normalised.
                EXPECT_EQ (row[3], 1.0) << where;
                // The bound is absolute, 1e-14, for coefficients below 1 in size and relative
                // above that, so a coefficient near -1.995 may differ by about 2e-14.
                for (int i = 0; i < 6; ++i)
                    EXPECT_NEAR (row[i], expected[static_cast<size_t> (i)], 1e-14 * std::max (1.0, std::abs (row[i])))
                        << where << ", coefficient " << i;
                EXPECT_TRUE (polesInside (row)) << where;
            }

    // At 48 kHz the first section is first order: its z^-2 terms are exactly 0.
    for (int g = 0; g < axisSize; ++g)
    {
        EXPECT_EQ (tables::modeCPreFilter48k[g][0][2], 0.0) << "gain row " << g;
        EXPECT_EQ (tables::modeCPreFilter48k[g][0][5], 0.0) << "gain row " << g;
    }
}

// Each gain row is passed as a pointer to its first section, with `sections` rows read on from
// there, so the whole cascade of gain row g is evaluated.
TEST (ModeCTables, PreFilterLiftsTheLowBassAndTheTopOctaveAlikeAtEveryGain)
{
    const double fs = 48000.0;
    const double* reference = tables::modeCPreFilter48k[0][0];
    for (int g = 0; g < axisSize; ++g)
    {
        const double* rows = tables::modeCPreFilter48k[g][0];
        // The peak search covers only 10 to 100 Hz in 1 % steps, so it finds the low-bass lift;
        // the top-octave lift is checked by the single value at 20 kHz.
        double peak = -100.0, peakHz = 0.0;
        for (double hz : logSweep (10.0, 100.0, 1.01))
            if (gainDb (rows, sections, hz, fs) > peak)
            {
                peak = gainDb (rows, sections, hz, fs);
                peakHz = hz;
            }
        EXPECT_NEAR (peak, 0.95, 0.1) << "gain row " << g;
        EXPECT_GT (peakHz, 18.0) << "gain row " << g;
        EXPECT_LT (peakHz, 35.0) << "gain row " << g;
        EXPECT_NEAR (gainDb (rows, sections, 30.0, fs), 0.9, 0.1) << "gain row " << g;
        EXPECT_NEAR (gainDb (rows, sections, 2.0, fs), -1.0, 0.15) << "gain row " << g;
        EXPECT_NEAR (gainDb (rows, sections, 20000.0, fs), 1.2, 0.1) << "gain row " << g;
        for (double hz : logSweep (300.0, 3000.0))
            EXPECT_NEAR (gainDb (rows, sections, hz, fs), 0.0, 0.1) << "gain row " << g << " at " << hz << " Hz";

        // The lag grows steadily over the top of the band.
        double previousLag = lagDeg (rows, sections, 1000.0, fs);
        // lagDeg restarts from 20 Hz on every call, so each value is the whole lag, not an
        // increment; the sweep ends exactly at 20 kHz, and that last lag is the one checked
        // against 120 degrees.
        for (double hz : logSweep (1500.0, 20000.0, 1.2))
        {
            const double lag = lagDeg (rows, sections, hz, fs);
            EXPECT_GT (lag, previousLag) << "gain row " << g << " at " << hz << " Hz";
            previousLag = lag;
        }
        EXPECT_GT (previousLag, 120.0) << "gain row " << g;

        // Every gain row must stay within 0.25 dB of gain row 0 from 5 Hz to 20 kHz, so moving
        // along the gain axis may change the shape only slightly.
        for (double hz : logSweep (5.0, 20000.0))
            EXPECT_NEAR (gainDb (rows, sections, hz, fs), gainDb (reference, sections, hz, fs), 0.25)
                << "gain row " << g << " at " << hz << " Hz";
    }
}

// Every rate's table sounds like the analog model wherever the bilinear transform has not yet
// bent the frequency axis.
TEST (ModeCTables, PerRatePreFiltersAgreeWithTheAnalogModelBelowTwoKilohertz)
{
    // Every fourth gain row is sampled, and each table is compared with the same analog rows
    // evaluated at its own rate.
    for (const auto& table : preFilterTables())
        for (int g = 0; g < axisSize; g += 4)
            for (double hz : logSweep (5.0, 2000.0))
            {
                // s = j 2 pi hz; analog rows are read as [b2 b1 b0 a2 a1 a0] in descending powers
                // of s, unlike the digital rows, which ascend in powers of z^-1.
                const std::complex<double> s (0.0, 2.0 * pi * hz);
                std::complex<double> analog = 1.0;
                for (int sec = 0; sec < sections; ++sec)
                {
                    const double* a = tables::modeCPreFilterAnalog[g][sec];
                    analog *= (a[0] * s * s + a[1] * s + a[2]) / (a[3] * s * s + a[4] * s + a[5]);
                }
                EXPECT_NEAR (gainDb (table.rows[g][0], sections, hz, table.sampleRate), 20.0 * std::log10 (std::abs (analog)), 0.01)
                    << table.sampleRate << " Hz, gain row " << g << " at " << hz << " Hz";
            }
}

class EnvelopeFilterTest : public ::testing::TestWithParam<int>
{
};

// Two sections are read for rate k, and the spot checks cover 1 mHz for unity gain, a 1.6 dB lift
// at 10 Hz, and the slope at 30 Hz and 100 Hz.
TEST_P (EnvelopeFilterTest, IsALowPassOfUnitGainWithTheSameShapeAtEveryRate)
{
    const int k = GetParam();
    const double fs = tables::modeCEnvelopeFilterSampleRates[k];
    const double* rows = tables::modeCEnvelopeFilter[k][0];
    EXPECT_NEAR (gainDb (rows, 2, 0.001, fs), 0.0, 1e-4) << "a steady level passes unchanged";
    EXPECT_NEAR (gainDb (rows, 2, 10.0, fs), 1.6, 0.1);
    EXPECT_NEAR (gainDb (rows, 2, 30.0, fs), -16.0, 0.3);
    EXPECT_NEAR (gainDb (rows, 2, 100.0, fs), -32.0, 0.3);
    double previous = gainDb (rows, 2, 10.0, fs);
    // From 12 Hz to 0.45 fs in 20 % steps, each point must lie strictly below the one before it,
    // and the first point is compared with the 10 Hz value.
    for (double hz : logSweep (12.0, 0.45 * fs, 1.2))
    {
        const double now = gainDb (rows, 2, hz, fs);
        EXPECT_LT (now, previous) << "falls steadily above its peak, at " << hz << " Hz";
        previous = now;
    }
    for (int s = 0; s < 2; ++s)
    {
        // Section s starts at rows + 6 * s; its a0 must be exactly 1 for the polesInside check
        // that follows it to be meaningful.
        EXPECT_EQ (rows[6 * s + 3], 1.0);
        EXPECT_TRUE (polesInside (rows + 6 * s)) << "section " << s;
    }
    EXPECT_EQ (rows[2], 0.0) << "the first section stays first order";
    EXPECT_EQ (rows[5], 0.0) << "the first section stays first order";
}

// One instance per envelope-filter rate, each named after its rate truncated to an integer, such
// as 44100Hz.
INSTANTIATE_TEST_SUITE_P (EveryRate, EnvelopeFilterTest, ::testing::Range (0, tables::modeCEnvelopeFilterRateCount),
                          [] (const ::testing::TestParamInfo<int>& param)
                          { return std::to_string (static_cast<int> (tables::modeCEnvelopeFilterSampleRates[param.param])) + "Hz"; });

TEST (ModeCTables, EnvelopeFilterRatesAreTheSixCommonOnes)
{
    // The rates are compared exactly and in order; the per-rate pre-filter list is the envelope
    // list without 48000, because 48 kHz has its own table, modeCPreFilter48k.
    const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    for (int k = 0; k < tables::modeCEnvelopeFilterRateCount; ++k)
        EXPECT_EQ (tables::modeCEnvelopeFilterSampleRates[k], rates[k]);
    const double perRate[] = { 44100.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    for (int k = 0; k < tables::modeCPreFilterRateCount; ++k)
        EXPECT_EQ (tables::modeCPreFilterSampleRates[k], perRate[k]);
}

} // namespace
} // namespace karvelon
