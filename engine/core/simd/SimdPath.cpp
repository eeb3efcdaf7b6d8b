/*
 * Detects once which instruction path this build and processor share: AVX2 with FMA, else SSE2 on
 * x86-64, else scalar.
 */
#include "engine/core/simd/SimdPath.h"

#include "engine/core/simd/Avx2Target.h"

namespace karvelon
{
namespace
{
SimdPath detectBestSimdPath() noexcept
{
#if KARVELON_HAS_AVX2_TARGET
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        return SimdPath::avx2;
#endif
#if defined(__x86_64__) || defined(_M_X64)
    return SimdPath::sse2;
#else
    return SimdPath::scalar;
#endif
}
} // namespace

SimdPath bestSimdPath() noexcept
{
    // Function-local static: detection runs on the first call only.
    static const SimdPath best = detectBestSimdPath();
    return best;
}

} // namespace karvelon
