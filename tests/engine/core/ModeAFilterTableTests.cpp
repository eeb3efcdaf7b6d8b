/*
 * Checks mode A's odd and even filter tables. Each set has an analog row per drive step, a 48 kHz
 * digital table and one digital table per listed rate, all indexed by drive row. Each row holds
 * b0, b1, b2, a0, a1, a2, with a0 at 1. The tests pair every digital table with its sample rate
 * and recompute each row by bilinear transform of the matching analog row, comparing coefficients
 * in ulps. They then evaluate each row's frequency response to check its gain and phase shapes,
 * and check that the response moves one way as drive rises.
 */
#include "engine/core/tables/ModeAFilterTables.h"
#include "tests/engine/support/DigitalRows.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace karvelon
{
namespace
{
constexpr int axisSize = tables::modeAFilterAxisSize;

using test::bilinear;
using test::pi;
using Row = test::FilterRow;

// Groups one variant's three tables so each test can loop over both variants alike; perRate is
// indexed by rate first, then by drive row.
struct FilterSet
{
    const char* name;
    const double (*analog)[6];
    const double (*at48k)[6];
    const double (*perRate)[axisSize][6];
};

const FilterSet oddSet { "odd", tables::modeAOddAnalog, tables::modeAOdd48k, tables::modeAOddPerRate };
const FilterSet evenSet { "even", tables::modeAEvenAnalog, tables::modeAEven48k, tables::modeAEvenPerRate };
const FilterSet* const bothSets[] = { &oddSet, &evenSet };

// One digital table of a set: its sample rate and its 21 rows.
struct RateTable
{
    double sampleRate;
    const double (*rows)[6];
};

// The 48 kHz table comes first, then one entry per modeAPerRateSampleRates rate, so the result
// holds modeAFilterRateCount + 1 tables.
std::vector<RateTable> digitalTables (const FilterSet& set)
{
    std::vector<RateTable> result { { 48000.0, set.at48k } };
    for (int k = 0; k < tables::modeAFilterRateCount; ++k)
        result.push_back ({ tables::modeAPerRateSampleRates[k], set.perRate[k] });
    return result;
}


// Distance in steps of the double spacing just above |b|: for b = 1.0 the step is 2^-52, so a = 1
// + 2^-51 counts as 2 ulps.
double ulpsApart (double a, double b)
{
    const double ulp = std::nextafter (std::abs (b), INFINITY) - std::abs (b);
    return std::abs (a - b) / ulp;
}

// H(e^jw) of one digital row.
std::complex<double> response (const double* row, double hz, double sampleRate) { return test::response (row, 1, hz, sampleRate); }

// Magnitude of the response in decibels; phaseDeg below turns std::arg's radians, which lie in
// (-pi, pi], into degrees.
double gainDb (const double* row, double hz, double fs) { return 20.0 * std::log10 (std::abs (response (row, hz, fs))); }
double phaseDeg (const double* row, double hz, double fs) { return std::arg (response (row, hz, fs)) * 180.0 / pi; }

// Top of the band checked for flatness: 20 kHz at 48 kHz, 0.45 fs at the listed rates.
double bandTop (double fs) { return fs == 48000.0 ? 20000.0 : 0.45 * fs; }

// Frequencies from lo to hi, 2 % apart, hi included.
std::vector<double> sweep (double lo, double hi)
{
    std::vector<double> f;
    // Geometric steps give every octave the same number of points; lo must be above zero, because
    // from zero or below x never reaches hi.
    for (double x = lo; x < hi; x *= 1.02)
        f.push_back (x);
    f.push_back (hi);
    return f;
}

// The drive axis rises by 5 per row, and the per-rate tables follow the five rates in this order,
// which digitalTables relies on when it pairs a table with its rate.
TEST (ModeAFilterTables, AxesAndRates)
{
    for (int g = 0; g < axisSize; ++g)
        EXPECT_EQ (tables::modeAFilterDriveAxis[g], 5.0 * g);
    const double rates[] = { 44100.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    for (int k = 0; k < tables::modeAFilterRateCount; ++k)
        EXPECT_EQ (tables::modeAPerRateSampleRates[k], rates[k]);
}

// Stored rows are compared with exact equality, so any change to a literal in the tables fails
// here.
TEST (ModeAFilterTables, ReferenceRowsAreStoredExactly)
{
    struct Case
    {
        const char* name;
        const double* stored;
        Row expected;
    };
    const Case cases[] = {
        { "odd analog", tables::modeAOddAnalog[0],
          { 3.9973818240085954, -221.72354483213752, -1775.308188712188, 3.997609226777969, 229.49937947122834, 1425.5850004474269 } },
        { "even analog", tables::modeAEvenAnalog[0],
          { 3.9976051502059424, -179.75789613181092, -1071.7377582523113, 3.9976833175202606, 222.3903722330718, 1069.9989001068388 } },
        { "odd 48 kHz", tables::modeAOdd48k[0],
          { 0.9987680027791651, -1.9986910083209313, 0.9999228129084992, 1.0, -1.9988045360460482, 0.9988046907319207 } },
    };
    for (const Case& c : cases)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (c.stored[i], c.expected[i]) << c.name << " coefficient " << i;

    // The 48 kHz row is the transform of the analog row; double arithmetic lands within 2 ulp.
    const Row transformed = bilinear (tables::modeAOddAnalog[0], 48000.0);
    for (int i = 0; i < 6; ++i)
        EXPECT_LE (ulpsApart (transformed[i], tables::modeAOdd48k[0][i]), 2.0) << "coefficient " << i;
}

// Each digital row of both sets at every rate must be within 8 ulps of the bilinear transform of
// its analog row, and its a0 must be exactly 1.
TEST (ModeAFilterTables, EveryDigitalRowIsTheBilinearTransformOfItsAnalogRow)
{
    for (const FilterSet* set : bothSets)
        for (const RateTable& table : digitalTables (*set))
            for (int g = 0; g < axisSize; ++g)
            {
                const double* row = table.rows[g];
                const Row expected = bilinear (set->analog[g], table.sampleRate);
                EXPECT_EQ (row[3], 1.0) << set->name << " " << table.sampleRate << " Hz, row " << g;
                for (int i = 0; i < 6; ++i)
                    EXPECT_LE (ulpsApart (row[i], expected[i]), 8.0)
                        << set->name << " " << table.sampleRate << " Hz, row " << g << ", coefficient " << i;
                // Both poles inside the unit circle.
                EXPECT_LT (std::abs (row[5]), 1.0) << set->name << " " << table.sampleRate << " Hz, row " << g;
                // With a0 = 1, |a2| < 1 together with |a1| < 1 + a2 is the stability triangle for
                // 1 + a1 z^-1 + a2 z^-2.
                EXPECT_LT (std::abs (row[4]), 1.0 + row[5]) << set->name << " " << table.sampleRate << " Hz, row " << g;
            }
}

// At each rate, the odd set must lift 10 Hz by about 0.8 dB in rows 0 and 10 and cut it by about
// 1.7 dB in row 20. Every row must keep its phase between 0 and 180 degrees from 5 to 100 Hz, and
// stay within 0.01 dB of flat from 300 Hz to the band top.
TEST (ModeAFilterTables, OddShapesTheLowEndAndLeavesTheRestFlat)
{
    struct Case
    {
        int row;
        double gainAt10HzDb;
    };
    const Case cases[] = { { 0, 0.8 }, { 10, 0.8 }, { 20, -1.7 } };

    for (const RateTable& table : digitalTables (oddSet))
    {
        const double fs = table.sampleRate;
        for (const Case& c : cases)
            EXPECT_NEAR (gainDb (table.rows[c.row], 10.0, fs), c.gainAt10HzDb, 0.15) << fs << " Hz, row " << c.row;

        for (int g = 0; g < axisSize; ++g)
        {
            for (double hz : sweep (5.0, 100.0))
            {
                const double phase = phaseDeg (table.rows[g], hz, fs);
                EXPECT_GT (phase, 0.0) << fs << " Hz, row " << g << " at " << hz << " Hz";
                EXPECT_LT (phase, 180.0) << fs << " Hz, row " << g << " at " << hz << " Hz";
            }
            for (double hz : sweep (300.0, bandTop (fs)))
                EXPECT_NEAR (gainDb (table.rows[g], hz, fs), 0.0, 0.01) << fs << " Hz, row " << g << " at " << hz << " Hz";
        }
    }
}

// Every even row must lead by about 77, 30 and 9 degrees at 10, 30 and 100 Hz, within 5 degrees,
// while its gain stays within 0.01 dB of unity from 10 Hz to the band top.
TEST (ModeAFilterTables, EvenIsALowFrequencyPhaseLeadAtUnityGain)
{
    struct Case
    {
        double hz;
        double leadDeg;
    };
    const Case cases[] = { { 10.0, 77.0 }, { 30.0, 30.0 }, { 100.0, 9.0 } };

    for (const RateTable& table : digitalTables (evenSet))
    {
        const double fs = table.sampleRate;
        for (int g = 0; g < axisSize; ++g)
        {
            for (const Case& c : cases)
                EXPECT_NEAR (phaseDeg (table.rows[g], c.hz, fs), c.leadDeg, 5.0) << fs << " Hz, row " << g << " at " << c.hz << " Hz";
            for (double hz : sweep (10.0, bandTop (fs)))
                EXPECT_NEAR (gainDb (table.rows[g], hz, fs), 0.0, 0.01) << fs << " Hz, row " << g << " at " << hz << " Hz";
        }
    }
}

// Neighbouring rows are blended linearly, so the response at 10 Hz must move one way across the
// axis: odd pulls its gain in, even moves its lead steadily. A row fitted off the trend shows as a
// step against it.
TEST (ModeAFilterTables, LowEndResponseIsMonotoneAcrossDrive)
{
    struct Case
    {
        const char* name;
        const FilterSet* set;
        double (*measure) (const double*, double, double);
        double direction; // +1 rising with drive, -1 falling
    };
    const Case cases[] = {
        { "odd gain", &oddSet, gainDb, -1.0 },
        { "odd phase", &oddSet, phaseDeg, -1.0 },
        { "even phase", &evenSet, phaseDeg, +1.0 },
    };
    // A step the wrong way of up to this much is taken as rounding and passes.
    constexpr double noise = 1e-9;

    for (const Case& c : cases)
        for (const RateTable& table : digitalTables (*c.set))
            for (int g = 1; g < axisSize; ++g)
            {
                // The change from row g - 1 to row g; multiplying by direction makes a move the
                // expected way non-negative.
                const double step = c.measure (table.rows[g], 10.0, table.sampleRate) - c.measure (table.rows[g - 1], 10.0, table.sampleRate);
                EXPECT_GE (c.direction * step, -noise) << c.name << ", " << table.sampleRate << " Hz, rows " << g - 1 << " to " << g;
            }
}

// The decibel rule is 0.5 + 0.05 × drive: the first gain, 1.0592537..., is 0.5 dB at drive 0, and
// the last, 1.8836491..., is 5.5 dB, which is drive 100.
TEST (ModeAFilterTables, EvenBlendGainsFollowTheDecibelRule)
{
    EXPECT_EQ (tables::modeAEvenBlendGains[0], 1.0592537409870595);
    EXPECT_EQ (tables::modeAEvenBlendGains[axisSize - 1], 1.8836491922337448);
    for (int g = 0; g < axisSize; ++g)
    {
        const double drive = tables::modeAFilterDriveAxis[g];
        EXPECT_NEAR (20.0 * std::log10 (tables::modeAEvenBlendGains[g]), 0.5 + 0.05 * drive, 1e-6) << "drive " << drive;
    }
}

} // namespace
} // namespace karvelon
