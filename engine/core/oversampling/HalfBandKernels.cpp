/*
 * Builds the half-band interpolate, decimate and deinterleave kernels once per instruction set
 * from one shared body, and hands out the set for a SimdPath. The SSE2 entry exists only on x86-64
 * and the AVX2 entry only where the build has an AVX2 target; a missing one is null in the table.
 */
#include "engine/core/oversampling/HalfBandKernels.h"

#if defined(__x86_64__) || defined(_M_X64)
    #define KARVELON_HALFBAND_SSE2 1
    #include <emmintrin.h>
#endif

#include "engine/core/simd/Avx2Target.h"

namespace karvelon
{

namespace
{

// One lane of plain float arithmetic: a multiply and an add, each rounded.
struct ScalarOps
{
    using Vec = float;
    static constexpr int32_t width = 1;

    static Vec zero() noexcept { return 0.0f; }
    static Vec broadcast (float v) noexcept { return v; }
    static Vec load (const float* p) noexcept { return *p; }
    static void store (float* p, Vec v) noexcept { *p = v; }
    static Vec add (Vec a, Vec b) noexcept { return a + b; }
    static Vec multiply (Vec a, Vec b) noexcept { return a * b; }
    static Vec multiplyAdd (Vec a, Vec b, Vec acc) noexcept { return a * b + acc; }

    static void storeInterleaved (float* p, Vec even, Vec odd) noexcept
    {
        p[0] = even;
        p[1] = odd;
    }

    static void splitPairs (const float* p, float* even, float* odd) noexcept
    {
        *even = p[0];
        *odd = p[1];
    }
};

// The AVX2 build fuses each multiply-add, in the vectors and in the one lane alike.
#define KARVELON_PATH_BODY "engine/core/oversampling/HalfBandKernelBody.inc"
#define KARVELON_PATH_LANES "engine/core/oversampling/HalfBandLanes.inc"
#if KARVELON_HALFBAND_SSE2
    #define KARVELON_PATH_SSE2
#endif
// The FMA form with the compiler's own contraction: the half-band values need not match the other
// paths bit for bit.
#define KARVELON_PATH_AVX2 KARVELON_AVX2_FMA
#include "engine/core/simd/PathKernels.inc"

#if KARVELON_HALFBAND_SSE2
// Null without SSE2 code, like the AVX2 entry without an AVX2 target.
constexpr const HalfBandKernels* sse2Entry = &sse2Kernels::kernels;
#else
constexpr const HalfBandKernels* sse2Entry = nullptr;
#endif

constexpr PathTable<HalfBandKernels> kernelsByPath { { &plainKernels::kernels, sse2Entry,
                                                       KARVELON_AVX2_ENTRY (avx2Kernels::kernels) } };

} // namespace

bool isHalfBandPathBuilt (SimdPath path) noexcept
{
    return kernelsByPath.isBuilt (path);
}

const HalfBandKernels& halfBandKernels (SimdPath path) noexcept
{
    return kernelsByPath[path];
}

} // namespace karvelon
