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

    double process (double x) noexcept;

    void resetState() noexcept { s1 = s2 = 0.0; }
};

// One step of `section` for a value of type L (a double, or lanes of them; see Lanes.h), with the
// states held by the caller: the arithmetic of every section's step, written once.
template <typename L>
inline L stepSection (const BiquadSection& section, L& s1, L& s2, L x) noexcept
{
    const L y = section.b0 * x + s1;
    s1 = section.b1 * x - section.a1 * y + s2; // uses the previous s2, so s2 is updated after it
    s2 = section.b2 * x - section.a2 * y;
    return y;
}

inline double BiquadSection::process (double x) noexcept
{
    return stepSection (*this, s1, s2, x);
}

// True while neither state value is infinite or NaN (zero and subnormal values pass).
inline bool statesFinite (const BiquadSection& section) noexcept
{
    return std::isfinite (section.s1) && std::isfinite (section.s2);
}

} // namespace karvelon
