#pragma once

#include "engine/core/filters/BiquadSection.h"

namespace karvelon
{

// Turns `section` into a first-order high-pass (bilinear design, -3 dB at cutoffHz), used as a DC
// blocker. A cutoff of 0 or below makes it an exact pass-through. The states are cleared only
// when `reset` is set, so a running filter can be retuned without a click.
void setFirstOrderHighPass (BiquadSection& section, double cutoffHz, double sampleRate, bool reset) noexcept;

} // namespace karvelon
