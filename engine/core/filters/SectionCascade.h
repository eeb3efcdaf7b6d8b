#pragma once

#include "engine/core/filters/BiquadSection.h"

#include <array>
#include <cstdint>

namespace karvelon
{

// Up to five second-order sections in series; sections at and beyond `count` are ignored.
struct SectionCascade
{
    static constexpr uint64_t maxSections = 5;

    std::array<BiquadSection, maxSections> sections {};
    uint64_t count = 0;

    // `rows` holds min(requestedCount, 5) rows of six doubles (b0, b1, b2, a0, a1, a2), one per
    // section. Without `reset` the states carry on under the new coefficients.
    void load (const double* rows, uint64_t requestedCount, bool reset) noexcept;

    double process (double x) noexcept
    {
        for (uint64_t s = 0; s < count; ++s)
            x = sections[s].process (x);
        return x;
    }

    void resetState() noexcept
    {
        for (uint64_t s = 0; s < count; ++s)
            sections[s].resetState();
    }
};

// Loads one row (b0, b1, b2, a0, a1, a2) into the coefficients of `section`, dividing by a0.
void loadNormalisedRow (BiquadSection& section, const double* row) noexcept;

// True while no state of the sections in use is infinite or NaN.
bool statesFinite (const SectionCascade& cascade) noexcept;

} // namespace karvelon
