#include "engine/core/PairedDriveBlendedFilter.h"
#include "engine/core/ModeA.h"
#include "engine/core/ModeC.h"

#include "tests/engine/support/SameBits.h"

#include <gtest/gtest.h>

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

TEST (PairedDriveBlendedFilter, TakesTwoSectionsOnly)
{
    DriveBlendedFilter filter;
    for (uint64_t count = 0; count <= DriveBlendedFilter::maxSections; ++count)
    {
        filter.count = count;
        EXPECT_EQ (PairedDriveBlendedFilter::fits (filter), count == 2) << count << " sections";
    }
}
#endif

} // namespace
} // namespace karvelon
