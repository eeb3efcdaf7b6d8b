#include "engine/core/TwoSectionsInRegisters.h"
#include "engine/core/tables/ModeCTables.h"

#include "tests/engine/support/SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace karvelon
{
namespace
{
// Held in registers, the two sections give exactly the cascade's outputs and hand back exactly
// its states, stretch after stretch: mode C's envelope filter at every rate it lists.
TEST (TwoSectionsInRegisters, GivesExactlyWhatTheCascadeGives)
{
    for (int rate = 0; rate < tables::modeCEnvelopeFilterRateCount; ++rate)
    {
        SectionCascade reference;
        reference.load (tables::modeCEnvelopeFilter[rate][0], tables::modeCEnvelopeFilterSections, true);
        ASSERT_TRUE (TwoSectionsInRegisters::fits (reference));
        SectionCascade cascade = reference;

        std::mt19937 random (43);
        std::uniform_real_distribution<double> dist (0.0, 2.0); // levels, as the envelope filter sees them
        for (const int stretch : { 64, 1, 17, 64, 300 })
        {
            TwoSectionsInRegisters held (cascade);
            for (int i = 0; i < stretch; ++i)
            {
                const double x = dist (random);
                const double expected = reference.process (x);
                const double actual = held.process (x);
                ASSERT_TRUE (sameBits (actual, expected)) << "rate " << rate << ", stretch of " << stretch << ", sample " << i;
            }
            held.storeInto (cascade);
            for (size_t s = 0; s < 2; ++s)
                EXPECT_TRUE (sameBits (cascade.sections[s].s1, reference.sections[s].s1)
                             && sameBits (cascade.sections[s].s2, reference.sections[s].s2))
                    << "rate " << rate << ", section " << s;
        }
    }
}

TEST (TwoSectionsInRegisters, TakesTwoSectionsOnly)
{
    SectionCascade cascade;
    for (uint64_t count = 0; count <= SectionCascade::maxSections; ++count)
    {
        cascade.count = count;
        EXPECT_EQ (TwoSectionsInRegisters::fits (cascade), count == 2) << count << " sections";
    }
}

} // namespace
} // namespace karvelon
