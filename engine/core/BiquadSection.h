#pragma once

#include <cmath>

namespace karvelon
{

// One second-order section in transposed direct form II, coefficients normalised by a0.
// Default-constructed it passes the signal unchanged.
struct BiquadSection
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;

    double process (double x) noexcept
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2; // uses the previous s2, so s2 is updated after it
        s2 = b2 * x - a2 * y;
        return y;
    }

    void resetState() noexcept { s1 = s2 = 0.0; }
};

// True while neither state value is infinite or NaN (zero and subnormal values pass).
inline bool statesFinite (const BiquadSection& section) noexcept
{
    return std::isfinite (section.s1) && std::isfinite (section.s2);
}

} // namespace karvelon
