#pragma once

#include <cmath>
#include <cstring>

namespace karvelon
{

// The same double bit for bit; any NaN matches any NaN.
inline bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof a) == 0 || (std::isnan (a) && std::isnan (b));
}

} // namespace karvelon
