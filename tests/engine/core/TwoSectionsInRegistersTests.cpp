#include "engine/core/filters/TwoSectionsInRegisters.h"
#include "engine/core/tables/ModeCTables.h"

#include "tests/engine/support/RandomSection.h"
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

// Whether the sections held in registers give exactly the cascade's outputs over a stretch, and
// hand back exactly its states.
bool heldGivesTheCascadesValues (const SectionCascade& cascade)
{
    SectionCascade reference = cascade, handedBack = cascade;
    TwoSectionsInRegisters held (cascade);
    std::mt19937 random (47);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    for (int i = 0; i < 200; ++i)
    {
        const double x = dist (random);
        if (! sameBits (held.process (x), reference.process (x)))
            return false;
    }
    held.storeInto (handedBack);
    for (uint64_t s = 0; s < reference.count; ++s)
        if (! sameBits (handedBack.sections[s].s1, reference.sections[s].s1) || ! sameBits (handedBack.sections[s].s2, reference.sections[s].s2))
            return false;
    return true;
}

// Mode C takes the sections in registers wherever fits says so, and the cascade in place
// otherwise: fits must hold exactly for the cascades whose values the held sections give. Cascades
// of every length up to the most, of general second-order sections (the envelope filter's tables
// start with a first-order one), with different sections left in the slots past the count.
TEST (TwoSectionsInRegisters, FitsExactlyTheCascadesWhoseValuesItGives)
{
    std::mt19937 random (45);
    int fitting = 0;
    for (uint64_t count = 0; count <= SectionCascade::maxSections; ++count)
        for (int trial = 0; trial < 20; ++trial)
        {
            SectionCascade cascade;
            for (auto& section : cascade.sections)
                section = randomSection (random);
            cascade.count = count;
            const bool gives = heldGivesTheCascadesValues (cascade);
            EXPECT_EQ (TwoSectionsInRegisters::fits (cascade), gives) << count << " sections, trial " << trial;
            fitting += gives ? 1 : 0;
        }
    EXPECT_EQ (fitting, 20) << "the cascades of two sections, and only those";
}

} // namespace
} // namespace karvelon
