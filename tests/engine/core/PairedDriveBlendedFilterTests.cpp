#include "engine/core/filters/PairedDriveBlendedFilter.h"
#include "engine/core/modes/ModeA.h"
#include "engine/core/modes/ModeC.h"

#include "tests/engine/support/RandomSection.h"
#include "tests/engine/support/SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace karvelon
{
namespace
{
#if defined(__SSE2__)
struct PairedCase
{
    double gainDb;
    double sampleRate; // 48 kHz, a listed rate and an unlisted one (analog rows)
};

void PrintTo (const PairedCase& c, std::ostream* os) { *os << c.gainDb << " dB at " << c.sampleRate << " Hz"; }

class PairedDriveBlendedFilterCases : public testing::TestWithParam<PairedCase>
{
};

// Held in registers, the two cascades side by side give exactly the filter's outputs and hand
// back exactly its states, stretch after stretch.
TEST_P (PairedDriveBlendedFilterCases, GivesExactlyWhatTheFilterGives)
{
    DriveBlendedFilter reference;
    reference.configure (modeCPreFilterTables(), GetParam().gainDb, GetParam().sampleRate, true);
    ASSERT_TRUE (PairedDriveBlendedFilter::fits (reference));
    DriveBlendedFilter filter = reference;

    std::mt19937 random (41);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    for (const int stretch : { 64, 1, 17, 64, 300 })
    {
        PairedDriveBlendedFilter paired (filter);
        for (int i = 0; i < stretch; ++i)
        {
            const double x = dist (random);
            const double expected = reference.process (x);
            const double actual = paired.process (x);
            ASSERT_TRUE (sameBits (actual, expected)) << "stretch of " << stretch << ", sample " << i << ": " << actual
                                                      << " against " << expected;
        }
        paired.storeInto (filter);
        const auto sameStates = [] (const BiquadSection& a, const BiquadSection& b)
        { return sameBits (a.s1, b.s1) && sameBits (a.s2, b.s2); };
        for (size_t s = 0; s < 2; ++s)
        {
            EXPECT_TRUE (sameStates (filter.lower[s], reference.lower[s])) << "lower section " << s;
            EXPECT_TRUE (sameStates (filter.upper[s], reference.upper[s])) << "upper section " << s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Designs, PairedDriveBlendedFilterCases,
                          testing::Values (PairedCase { -15.0, 48000.0 }, PairedCase { 4.2, 48000.0 },
                                           PairedCase { 15.0, 44100.0 }, PairedCase { -3.7, 96000.0 },
                                           PairedCase { 8.1, 32000.0 }));

// Mode A's filters: one section a cascade, odd and even, at drives across the axis and beyond it,
// at 48 kHz, a listed rate and an unlisted one; the same exactness, outputs and states.
TEST (PairedDriveBlendedFilterOf, OneSectionGivesExactlyWhatTheFilterGives)
{
    std::mt19937 random (43);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    for (const int32_t aType : { 0, 1 })
        for (const double drive : { 0.0, 37.5, 100.0, 120.0 })
            for (const double rate : { 48000.0, 96000.0, 32000.0 })
            {
                DriveBlendedFilter reference;
                reference.configure (modeAFilterTables (aType), drive, rate, true);
                ASSERT_TRUE (PairedDriveBlendedFilterOf<1>::fits (reference));
                DriveBlendedFilter filter = reference;
                for (const int stretch : { 64, 1, 300 })
                {
                    PairedDriveBlendedFilterOf<1> paired (filter);
                    for (int i = 0; i < stretch; ++i)
                    {
                        const double x = dist (random);
                        const double expected = reference.process (x);
                        ASSERT_TRUE (sameBits (paired.process (x), expected))
                            << (aType == 0 ? "odd" : "even") << ", drive " << drive << ", " << rate << " Hz, sample " << i;
                    }
                    paired.storeInto (filter);
                    EXPECT_TRUE (sameBits (filter.lower[0].s1, reference.lower[0].s1) && sameBits (filter.lower[0].s2, reference.lower[0].s2)
                                 && sameBits (filter.upper[0].s1, reference.upper[0].s1)
                                 && sameBits (filter.upper[0].s2, reference.upper[0].s2));
                }
            }
}

// Whether the paired cascades give exactly the filter's outputs over a stretch, and hand back
// exactly its states.
bool pairedGivesTheFiltersValues (const DriveBlendedFilter& filter)
{
    DriveBlendedFilter reference = filter, handedBack = filter;
    PairedDriveBlendedFilter paired (filter);
    std::mt19937 random (53);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    for (int i = 0; i < 200; ++i)
    {
        const double x = dist (random);
        if (! sameBits (paired.process (x), reference.process (x)))
            return false;
    }
    paired.storeInto (handedBack);
    for (uint64_t s = 0; s < reference.count; ++s)
        for (const auto cascade : { &DriveBlendedFilter::lower, &DriveBlendedFilter::upper })
            if (! sameBits ((handedBack.*cascade)[s].s1, (reference.*cascade)[s].s1)
                || ! sameBits ((handedBack.*cascade)[s].s2, (reference.*cascade)[s].s2))
                return false;
    return true;
}

// Mode C takes the paired filter wherever fits says so, and the filter in place otherwise: fits
// must hold exactly for the filters whose values the paired code gives. Filters of every length up
// to the most, of general second-order sections, blended inside the axis and extrapolated beyond
// either end, with different sections left in the slots past the count.
TEST (PairedDriveBlendedFilter, FitsExactlyTheFiltersWhoseValuesItGives)
{
    std::mt19937 random (51);
    std::uniform_real_distribution<double> blends (-0.5, 1.5);
    int fitting = 0;
    for (uint64_t count = 0; count <= DriveBlendedFilter::maxSections; ++count)
        for (int trial = 0; trial < 20; ++trial)
        {
            DriveBlendedFilter filter;
            for (size_t s = 0; s < DriveBlendedFilter::maxSections; ++s)
            {
                filter.lower[s] = randomSection (random);
                filter.upper[s] = randomSection (random);
            }
            filter.count = count;
            filter.blend = blends (random);
            const bool gives = pairedGivesTheFiltersValues (filter);
            EXPECT_EQ (PairedDriveBlendedFilter::fits (filter), gives) << count << " sections, blend " << filter.blend;
            fitting += gives ? 1 : 0;
        }
    EXPECT_EQ (fitting, 20) << "the filters of two sections, and only those";
}
#endif

} // namespace
} // namespace karvelon
