/*
 * Fills a DriveBlendedFilter from its drive tables. configure picks a table by sample rate, finds
 * the two drive grid points around the drive, loads their rows into the lower and upper cascades
 * and sets the blend between them. Rows are normalised digital rows at 48 kHz and the listed
 * rates; at any other rate they are analog rows that loadAnalogRow converts. statesFinite checks
 * only the sections in use.
 */
#include "engine/core/filters/DriveBlendedFilter.h"

#include "engine/core/filters/SectionCascade.h"
#include "engine/core/tables/SampleRateMatch.h"

#include <algorithm>
#include <cmath>

namespace karvelon
{

void loadAnalogRow (BiquadSection& section, const double* row, double sampleRate) noexcept
{
    const double n2 = row[0], n1 = row[1], n0 = row[2];
    const double d2 = row[3], d1 = row[4], d0 = row[5];
    // This is the bilinear transform s = k (1 - z^-1) / (1 + z^-1) with k = 2 fs. Multiplying both
    // polynomials by (1 + z^-1)^2 gives these sums, and dividing by the z^0 denominator term d
    // makes a0 equal 1.
    const double k = 2.0 * sampleRate;
    const double kk = k * k;
    const double d = d2 * kk + d1 * k + d0;

    section.b0 = (n2 * kk + n1 * k + n0) / d;
    section.b1 = (2.0 * n0 - 2.0 * n2 * kk) / d;
    section.b2 = (n2 * kk - n1 * k + n0) / d;
    section.a1 = (2.0 * d0 - 2.0 * d2 * kk) / d;
    section.a2 = (d2 * kk - d1 * k + d0) / d;
}

void DriveBlendedFilter::configure (const DriveFilterTables& tables, double drive, double sampleRate, bool reset) noexcept
{
    const double* axis = tables.driveAxis;
    constexpr int axisSize = DriveFilterTables::axisSize;

    if (! std::isfinite (drive))
        drive = axis[0];

    // 48 kHz has a table of its own; the other listed rates share the per-rate table.
    const bool is48k = matchesSampleRate (sampleRate, 48000.0);
    // A negative index, whether set for 48 kHz or returned for an unlisted rate, sends the loop to
    // the 48 kHz or the analog table.
    const int rateIndex = is48k ? -1 : findSampleRate (sampleRate, tables.perRateSampleRates, tables.perRateCount);

    // Rows are laid out by the table's own section count; at most maxSections of them are used.
    const uint64_t tableCount = rateIndex >= 0 ? tables.countOther : tables.count48k;
    count = std::min (tableCount, maxSections);

    // upper_bound finds the first axis value above drive, and the clamp keeps lo and hi neighbours
    // on the axis. Example: with axis 0, 1, 2, ..., a drive of 1.25 gives upperBound 2, lo 1, hi 2
    // and blend 0.25. A drive below axis[0] gives hi 1 and a negative blend, and a drive at the
    // last value gives hi 20 and blend 1.
    const auto upperBound = static_cast<int> (std::upper_bound (axis, axis + axisSize, drive) - axis);
    const int hi = std::clamp (upperBound, 1, axisSize - 1);
    const int lo = hi - 1;
    blend = (drive - axis[lo]) / (axis[hi] - axis[lo]);

    const auto rowOf = [tableCount] (const double* table, int gridPoint, uint64_t section)
    {
        // The stride uses tableCount, not count, so a table with more than maxSections sections is
        // still read at the right rows.
        return table + 6 * (static_cast<uint64_t> (gridPoint) * tableCount + section);
    };

    for (uint64_t s = 0; s < count; ++s)
    {
        if (is48k)
        {
            loadNormalisedRow (lower[s], rowOf (tables.table48k, lo, s));
            loadNormalisedRow (upper[s], rowOf (tables.table48k, hi, s));
        }
        else if (rateIndex >= 0)
        {
            // Each rate's block holds axisSize grid points of tableCount rows of six doubles.
            const double* rateTable = tables.tablePerRate + static_cast<uint64_t> (rateIndex) * tableCount * axisSize * 6;
            loadNormalisedRow (lower[s], rowOf (rateTable, lo, s));
            loadNormalisedRow (upper[s], rowOf (rateTable, hi, s));
        }
        else
        {
            loadAnalogRow (lower[s], rowOf (tables.tableAnalog, lo, s), sampleRate);
            loadAnalogRow (upper[s], rowOf (tables.tableAnalog, hi, s), sampleRate);
        }
    }

    // This runs after count is updated, so resetState clears exactly the sections just loaded.
    if (reset)
        resetState();
}

bool statesFinite (const DriveBlendedFilter& filter) noexcept
{
    for (uint64_t s = 0; s < filter.count; ++s)
        if (! statesFinite (filter.lower[s]) || ! statesFinite (filter.upper[s]))
            return false;
    return true;
}

} // namespace karvelon
