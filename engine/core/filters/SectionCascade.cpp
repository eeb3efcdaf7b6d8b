/*
 * Loads digital coefficient rows into a SectionCascade, dividing each row by its a0 so the
 * sections run with a0 = 1, and checks its states.
 */
#include "engine/core/filters/SectionCascade.h"

#include <algorithm>

namespace karvelon
{

void loadNormalisedRow (BiquadSection& section, const double* row) noexcept
{
    // a0 is the fourth value of the row, lying between the b and a terms.
    const double a0 = row[3];
    section.b0 = row[0] / a0;
    section.b1 = row[1] / a0;
    section.b2 = row[2] / a0;
    section.a1 = row[4] / a0;
    section.a2 = row[5] / a0;
}

void SectionCascade::load (const double* rows, uint64_t requestedCount, bool reset) noexcept
{
    // A request above maxSections is cut to five, and rows beyond that are never read.
    count = std::min (requestedCount, maxSections);

    for (uint64_t s = 0; s < count; ++s)
        loadNormalisedRow (sections[s], rows + 6 * s);

    if (reset)
        resetState();
}

bool statesFinite (const SectionCascade& cascade) noexcept
{
    for (uint64_t s = 0; s < cascade.count; ++s)
        if (! statesFinite (cascade.sections[s]))
            return false;
    return true;
}

} // namespace karvelon
