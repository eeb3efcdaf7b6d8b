#pragma once

#include "engine/core/simd/SimdPath.h"

#include <ostream>
#include <string>

namespace karvelon
{

inline std::string nameOf (SimdPath path)
{
    return path == SimdPath::avx2 ? "avx2" : path == SimdPath::sse2 ? "sse2" : "scalar";
}

// How GoogleTest shows a path in test names and messages.
inline void PrintTo (SimdPath path, std::ostream* os) { *os << nameOf (path); }

} // namespace karvelon
