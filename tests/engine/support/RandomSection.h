#pragma once

#include "engine/core/filters/BiquadSection.h"

#include <cmath>
#include <random>

namespace karvelon
{

// A stable second-order section with every coefficient in use: poles inside the unit circle,
// zeros anywhere, states already running.
inline BiquadSection randomSection (std::mt19937& random)
{
    std::uniform_real_distribution<double> unit (-1.0, 1.0);
    const double radius = 0.6 + 0.35 * std::abs (unit (random));
    const double angle = 3.0 * std::abs (unit (random));
    BiquadSection section;
    section.b0 = unit (random);
    section.b1 = unit (random);
    section.b2 = unit (random);
    section.a1 = -2.0 * radius * std::cos (angle);
    section.a2 = radius * radius;
    section.s1 = 0.1 * unit (random);
    section.s2 = 0.1 * unit (random);
    return section;
}

} // namespace karvelon
