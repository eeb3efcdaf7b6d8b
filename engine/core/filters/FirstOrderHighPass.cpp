/*
 * Designs a first-order high-pass in a BiquadSection from the tangent-warped cutoff.
 */
#include "engine/core/filters/FirstOrderHighPass.h"

#include <cmath>

namespace karvelon
{

namespace
{
constexpr double pi = 3.14159265358979323846;
}

void setFirstOrderHighPass (BiquadSection& section, double cutoffHz, double sampleRate, bool reset) noexcept
{
    // The negated test also sends a NaN cutoff to the pass-through.
    if (! (cutoffHz > 0.0))
    {
        section.b0 = 1.0;
        section.b1 = section.b2 = section.a1 = section.a2 = 0.0;
    }
    else
    {
        // This gives H(z) = (1 - z^-1) / ((w + 1) + (w - 1) z^-1), divided through by w + 1.
        const double w = std::tan (pi * cutoffHz / sampleRate);
        section.b0 = 1.0 / (w + 1.0);
        section.b1 = -section.b0;
        section.b2 = 0.0;
        section.a1 = (w - 1.0) * section.b0;
        section.a2 = 0.0;
    }

    if (reset)
        section.resetState();
}

} // namespace karvelon
