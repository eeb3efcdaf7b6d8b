#pragma once

#include <cstdint>

namespace karvelon
{

// The instruction sets a component may have block code for. `scalar` runs anywhere; `sse2` is the
// x86-64 baseline; `avx2` needs AVX2 and FMA, and is taken only where the processor reports both.
enum class SimdPath : int32_t
{
    scalar = 0,
    sse2 = 1,
    avx2 = 2,
};

constexpr int32_t simdPathCount = 3;

// The fastest path this processor runs and this build has code for, found once.
SimdPath bestSimdPath() noexcept;

// Whether this processor runs `path`: it and every path below the best one.
inline bool isSimdPathSupported (SimdPath path) noexcept
{
    return static_cast<int32_t> (path) >= 0 && static_cast<int32_t> (path) <= static_cast<int32_t> (bestSimdPath());
}

// The one way a component picks its code: an entry per path, null where the component has no
// code of its own for that path. A path this processor cannot run falls back to the best one it
// can, and a path without an entry to the nearest path below it that has one; the scalar entry
// is always there.
template <typename Kernels>
struct PathTable
{
    const Kernels* entries[simdPathCount] {};

    // Whether this build has code of the component's own for `path`.
    constexpr bool isBuilt (SimdPath path) const noexcept
    {
        const auto i = static_cast<int32_t> (path);
        return i >= 0 && i < simdPathCount && entries[i] != nullptr;
    }

    // The code that runs for `path`.
    const Kernels& operator[] (SimdPath path) const noexcept
    {
        auto i = static_cast<int32_t> (isSimdPathSupported (path) ? path : bestSimdPath());
        while (i > 0 && entries[i] == nullptr)
            --i;
        return *entries[i];
    }

    // The code that runs by default: that of the best path.
    const Kernels& best() const noexcept { return (*this)[bestSimdPath()]; }
};

} // namespace karvelon
