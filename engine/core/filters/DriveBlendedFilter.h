#pragma once

#include "engine/core/filters/BiquadSection.h"

#include <array>
#include <cstdint>

namespace karvelon
{

// The coefficient tables of one drive-dependent filter, as constant arrays owned elsewhere.
// Each table holds, per drive grid point g and section s, a row of six doubles starting at
// 6 * (g * count + s):
// - table48k: digital rows (b0, b1, b2, a0, a1, a2) for 48 kHz, count48k sections;
// - tablePerRate: digital rows for 44.1, 88.2, 96, 176.4 and 192 kHz in that order, countOther
//   sections, each rate taking 21 * countOther * 6 doubles;
// - tableAnalog: analog rows (n2, n1, n0, d2, d1, d0) of H(s), count48k sections, for any other
//   rate through the bilinear transform.
struct DriveFilterTables
{
    static constexpr int axisSize = 21;

    const double* driveAxis = nullptr; // axisSize ascending drive values
    const double* table48k = nullptr;
    const double* tableAnalog = nullptr;
    const double* tablePerRate = nullptr;
    uint64_t count48k = 0;
    uint64_t countOther = 0;
    const double* perRateSampleRates = nullptr; // the rates of tablePerRate, in its order
    int perRateCount = 0;
};

// A filter whose coefficients follow the drive: two cascades designed for the grid points around
// the drive run side by side and their outputs are blended linearly. Outside the axis the two
// outermost grid points are extrapolated (blend below 0 or above 1).
struct DriveBlendedFilter
{
    static constexpr uint64_t maxSections = 5;

    std::array<BiquadSection, maxSections> lower {};
    std::array<BiquadSection, maxSections> upper {};
    uint64_t count = 0;
    double blend = 0.0;

    // Picks the table for the sample rate (a listed rate matches within 0.5 Hz) and loads both
    // cascades for the drive. Without `reset` the states carry on, so a retune does not click.
    // A non-finite drive is taken as the first axis value.
    void configure (const DriveFilterTables& tables, double drive, double sampleRate, bool reset) noexcept;

    double process (double x) noexcept
    {
        double yLo = x, yHi = x;
        for (uint64_t s = 0; s < count; ++s)
        {
            yLo = lower[s].process (yLo);
            yHi = upper[s].process (yHi);
        }
        return yLo + blend * (yHi - yLo);
    }

    void resetState() noexcept
    {
        for (uint64_t s = 0; s < count; ++s)
        {
            lower[s].resetState();
            upper[s].resetState();
        }
    }
};

// Loads an analog row (n2, n1, n0, d2, d1, d0) into `section` through the bilinear transform at
// `sampleRate`, without pre-warping. The states are left alone.
void loadAnalogRow (BiquadSection& section, const double* row, double sampleRate) noexcept;

// True while no state of either cascade's sections in use is infinite or NaN.
bool statesFinite (const DriveBlendedFilter& filter) noexcept;

} // namespace karvelon
