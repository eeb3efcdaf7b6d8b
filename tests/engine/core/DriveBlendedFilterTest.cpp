/*
 * Tests the drive-blended filter against small hand-built tables whose values show where they came
 * from. FixtureTables builds a 48 kHz table, a table per listed rate and an analog table, and each
 * test configures a filter from them. The tests then check which rows were picked for a given
 * sample rate, how the blend follows the drive inside and outside the axis, and that analog rows
 * pass through the bilinear transform. They also check how reconfiguring and non-finite values
 * treat the states. cascadeResponse computes the picked sections' response on its own, so the
 * filter's coefficients can be checked without its process method.
 */
#include "engine/core/filters/DriveBlendedFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace karvelon
{
namespace
{

constexpr double pi = 3.14159265358979323846;
constexpr int gridPoints = DriveFilterTables::axisSize;

// Small tables whose rows say where they came from:
// - 48 kHz: one section per grid point g, a plain gain (1 + g) / 2 (stored with a0 = 2), so the
//   blended gain is (1 + drive / 5) / 2 for the axis 0, 5, ..., 100, inside and outside it;
// - per rate k: two sections, b0 = 100 (k + 1) + g + s / 10;
// - analog: one section per grid point, a second-order low-pass with unit DC gain.
struct FixtureTables
{
    FixtureTables()
    {
        for (int g = 0; g < gridPoints; ++g)
        {
            axis.push_back (5.0 * g);
            // b0 is 1 + g and a0 is 2, so the filter's stored b0 comes out normalised to (1 + g) /
            // 2. Grid point 10 gives 5.5 and grid point 11 gives 6.0, which is what the rate test
            // expects.
            table48k.insert (table48k.end(), { 1.0 + g, 0.0, 0.0, 2.0, 0.0, 0.0 });
            const double wc = 2.0 * pi * 500.0 * (g + 1);
            // The rows give the numerator 0, 0, wc² over the denominator 1, wc / 0.7, wc², the
            // same low-pass the transform test writes out. At s = 0 it is wc² / wc² = 1, and its
            // cutoff is 500 (g + 1) Hz.
            analog.insert (analog.end(), { 0.0, 0.0, wc * wc, 1.0, wc / 0.7, wc * wc });
        }
        for (int k = 0; k < 5; ++k)
            for (int g = 0; g < gridPoints; ++g)
                for (int s = 0; s < 2; ++s)
                    perRate.insert (perRate.end(), { perRateMarker (k, g, s), 0.0, 0.0, 1.0, 0.0, 0.0 });
    }

    // Rate 2, grid point 10, section 1 gives 300 + 10 + 0.1 = 310.1, so each picked coefficient
    // shows its rate, grid point and section.
    static double perRateMarker (int rateIndex, int g, int s) { return 100.0 * (rateIndex + 1) + g + s / 10.0; }

    DriveFilterTables tables() const
    {
        // The 1 and the 2 agree with the section counts the rate test expects from the 48 kHz rows
        // and the per-rate rows.
        return { axis.data(), table48k.data(), analog.data(), perRate.data(), 1, 2, perRateSampleRates, 5 };
    }

    static constexpr double perRateSampleRates[5] = { 44100.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    std::vector<double> axis, table48k, analog, perRate;
};

// Multiplies each section's (b0 + b1 z⁻¹ + b2 z⁻²) / (1 + a1 z⁻¹ + a2 z⁻²) at z⁻¹ = e^(-jw), with
// a0 taken as 1. At w = 0 this gives the DC gain.
std::complex<double> cascadeResponse (const std::array<BiquadSection, 5>& sections, uint64_t count, double w)
{
    const auto z1 = std::polar (1.0, -w);
    std::complex<double> h = 1.0;
    for (uint64_t s = 0; s < count; ++s)
    {
        const auto& q = sections[s];
        h *= (q.b0 + q.b1 * z1 + q.b2 * z1 * z1) / (1.0 + q.a1 * z1 + q.a2 * z1 * z1);
    }
    return h;
}

enum class Source
{
    table48k,
    perRate,
    analog,
};

struct RateCase
{
    double sampleRate;
    Source source;
    int rateIndex;
};

void PrintTo (const RateCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz -> " << (c.source == Source::table48k ? "48 kHz table" : c.source == Source::perRate ? "rate table " : "analog table");
    if (c.source == Source::perRate)
        *os << c.rateIndex;
}

class DriveBlendedFilterRates : public testing::TestWithParam<RateCase>
{
};

TEST_P (DriveBlendedFilterRates, ListedRatesMatchWithinHalfAHertz)
{
    const auto [rate, source, rateIndex] = GetParam();
    const FixtureTables fixture;
    DriveBlendedFilter filter;
    // On the axis 0, 5, ..., 100, a drive of 50 is 50 / 5 = 10, so grid point 10 is the lower row
    // and 11 the upper.
    filter.configure (fixture.tables(), 50.0, rate, true); // grid points 10 and 11

    switch (source)
    {
        case Source::table48k:
            EXPECT_EQ (filter.count, 1u);
            EXPECT_EQ (filter.lower[0].b0, 5.5);
            EXPECT_EQ (filter.upper[0].b0, 6.0);
            break;
        case Source::perRate:
            EXPECT_EQ (filter.count, 2u);
            EXPECT_EQ (filter.lower[0].b0, FixtureTables::perRateMarker (rateIndex, 10, 0));
            EXPECT_EQ (filter.lower[1].b0, FixtureTables::perRateMarker (rateIndex, 10, 1));
            EXPECT_EQ (filter.upper[1].b0, FixtureTables::perRateMarker (rateIndex, 11, 1));
            break;
        case Source::analog:
            EXPECT_EQ (filter.count, 1u);
            EXPECT_NEAR (std::abs (cascadeResponse (filter.lower, 1, 0.0)), 1.0, 1e-12);
            break;
    }
}

// Rates up to half a hertz off a listed rate still match it (44099.5, 48000.5). Rates 0.6 Hz off,
// such as 48000.6, 47999.4 and 44100.6, fall to the analog table, as do unlisted rates such as
// 32000.
INSTANTIATE_TEST_SUITE_P (
    SampleRates, DriveBlendedFilterRates,
    testing::Values (RateCase { 48000.0, Source::table48k, -1 }, RateCase { 48000.4, Source::table48k, -1 },
                     RateCase { 47999.6, Source::table48k, -1 }, RateCase { 48000.6, Source::analog, -1 },
                     RateCase { 44100.0, Source::perRate, 0 }, RateCase { 44099.6, Source::perRate, 0 },
                     RateCase { 44100.6, Source::analog, -1 }, RateCase { 44100.5, Source::perRate, 0 },
                     RateCase { 44099.5, Source::perRate, 0 }, RateCase { 48000.5, Source::table48k, -1 },
                     RateCase { 47999.4, Source::analog, -1 }, RateCase { 88200.0, Source::perRate, 1 },
                     RateCase { 96000.3, Source::perRate, 2 }, RateCase { 176400.0, Source::perRate, 3 },
                     RateCase { 192000.0, Source::perRate, 4 }, RateCase { 32000.0, Source::analog, -1 }));

class DriveBlendedFilterDrives : public testing::TestWithParam<double>
{
};

// Gains linear in the drive on every grid interval blend back to that same line, and outside
// the axis the outermost interval extrapolates it.
TEST_P (DriveBlendedFilterDrives, BlendFollowsTheDriveInsideAndOutsideTheAxis)
{
    const double drive = GetParam();
    const FixtureTables fixture;
    DriveBlendedFilter filter;
    filter.configure (fixture.tables(), drive, 48000.0, true);

    // A drive of 52.5 is 10.5 grid steps, giving (1 + 10.5) / 2 = 5.75, halfway between 5.5 and
    // 6.0. A drive of 130 extrapolates to (1 + 26) / 2 = 13.5, and −12 to (1 − 2.4) / 2 = −0.7.
    EXPECT_NEAR (filter.process (1.0), (1.0 + drive / 5.0) / 2.0, 1e-12) << "blend " << filter.blend;
    if (drive > 100.0)
    {
        EXPECT_GT (filter.blend, 1.0);
    }
    if (drive < 0.0)
    {
        EXPECT_LT (filter.blend, 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P (Drives, DriveBlendedFilterDrives, testing::Values (-12.0, 0.0, 2.5, 50.0, 52.5, 99.0, 100.0, 130.0));

// The bilinear transform maps the analog frequency W to 2 atan(W / 2 fs): the digital response
// there equals the analog one.
TEST (DriveBlendedFilter, AnalogRowsGoThroughTheBilinearTransform)
{
    const FixtureTables fixture;
    DriveBlendedFilter filter;
    constexpr double rate = 32000.0;
    filter.configure (fixture.tables(), 50.0, rate, true);

    for (double analogHz : { 100.0, 5500.0, 6000.0, 20000.0 })
    {
        const double omega = 2.0 * pi * analogHz;
        // A drive of 50 picks grid point 10, whose cutoff is 500 · 11 = 5500 Hz, so the probes
        // fall below, at and above that corner.
        const double wc = 2.0 * pi * 500.0 * 11; // grid point 10
        const std::complex<double> s (0.0, omega);
        const auto analog = (wc * wc) / (s * s + wc / 0.7 * s + wc * wc);
        // At 20 kHz and a rate of 32 kHz, Ω / 2fs ≈ 1.96, and 2 atan of that is about 2.20 radians
        // per sample, still below π.
        const auto digital = cascadeResponse (filter.lower, 1, 2.0 * std::atan (omega / (2.0 * rate)));
        EXPECT_NEAR (std::abs (digital), std::abs (analog), 1e-9) << "at " << analogHz << " Hz";
    }
}

TEST (DriveBlendedFilter, RetuneKeepsStatesAndResetClearsThem)
{
    const FixtureTables fixture;
    DriveBlendedFilter filter;
    filter.configure (fixture.tables(), 50.0, 32000.0, true);
    for (int i = 0; i < 10; ++i)
        filter.process (0.5);
    const double lowerState = filter.lower[0].s1, upperState = filter.upper[0].s1;
    ASSERT_NE (lowerState, 0.0);

    // Passing false keeps the states through a retune; the call after it passes true and clears
    // them.
    filter.configure (fixture.tables(), 60.0, 32000.0, false);
    EXPECT_EQ (filter.lower[0].s1, lowerState);
    EXPECT_EQ (filter.upper[0].s1, upperState);

    filter.configure (fixture.tables(), 60.0, 32000.0, true);
    EXPECT_EQ (filter.lower[0].s1, 0.0);
    EXPECT_EQ (filter.upper[0].s2, 0.0);
}

TEST (DriveBlendedFilter, StatesFiniteFailsAfterNaNUntilReset)
{
    const FixtureTables fixture;
    DriveBlendedFilter filter;
    filter.configure (fixture.tables(), 50.0, 32000.0, true);
    filter.process (0.25);
    EXPECT_TRUE (statesFinite (filter));

    filter.process (std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE (statesFinite (filter));

    // Only a configure that clears the states brings statesFinite back to true after a NaN has got
    // in.
    filter.configure (fixture.tables(), 50.0, 32000.0, true);
    EXPECT_TRUE (statesFinite (filter));
}

TEST (DriveBlendedFilter, NonFiniteDriveUsesTheStartOfTheAxis)
{
    const FixtureTables fixture;
    DriveBlendedFilter filter;
    // A NaN drive gives a blend of 0, that is grid point 0, whose gain is (1 + 0) / 2 = 0.5.
    filter.configure (fixture.tables(), std::numeric_limits<double>::quiet_NaN(), 48000.0, true);
    EXPECT_EQ (filter.blend, 0.0);
    EXPECT_EQ (filter.process (1.0), 0.5);
}

} // namespace
} // namespace karvelon
