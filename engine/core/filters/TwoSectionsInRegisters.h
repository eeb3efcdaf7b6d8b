#pragma once

#include "engine/core/filters/SectionCascade.h"

namespace karvelon
{

// A SectionCascade of two sections held in registers over a stretch of samples: the same
// arithmetic as SectionCascade::process, without a load and a store of every state per sample.
// storeInto hands the sections back at the end of the stretch.
struct TwoSectionsInRegisters
{
    BiquadSection first, second;

    static bool fits (const SectionCascade& cascade) noexcept { return cascade.count == 2; }

    explicit TwoSectionsInRegisters (const SectionCascade& cascade) noexcept
        : first (cascade.sections[0]), second (cascade.sections[1])
    {
    }

    double process (double x) noexcept { return second.process (first.process (x)); }

    void storeInto (SectionCascade& cascade) const noexcept
    {
        cascade.sections[0] = first;
        cascade.sections[1] = second;
    }
};

} // namespace karvelon
