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

namespace scalarKernels
{
using Wide = ScalarOps;
using Narrow = ScalarOps;
#include "engine/core/oversampling/HalfBandKernelBody.inc"
} // namespace scalarKernels

#if KARVELON_HALFBAND_SSE2
namespace sse2Kernels
{
struct Wide
{
    using Vec = __m128;
    static constexpr int32_t width = 4;

    static Vec zero() noexcept { return _mm_setzero_ps(); }
    static Vec broadcast (float v) noexcept { return _mm_set1_ps (v); }
    static Vec load (const float* p) noexcept { return _mm_loadu_ps (p); }
    static void store (float* p, Vec v) noexcept { _mm_storeu_ps (p, v); }
    static Vec add (Vec a, Vec b) noexcept { return _mm_add_ps (a, b); }
    static Vec multiply (Vec a, Vec b) noexcept { return _mm_mul_ps (a, b); }
    static Vec multiplyAdd (Vec a, Vec b, Vec acc) noexcept { return _mm_add_ps (_mm_mul_ps (a, b), acc); }

    static void storeInterleaved (float* p, Vec even, Vec odd) noexcept
    {
        _mm_storeu_ps (p, _mm_unpacklo_ps (even, odd));
        _mm_storeu_ps (p + 4, _mm_unpackhi_ps (even, odd));
    }

    static void splitPairs (const float* p, float* even, float* odd) noexcept
    {
        const Vec a = _mm_loadu_ps (p);
        const Vec b = _mm_loadu_ps (p + 4);
        _mm_storeu_ps (even, _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (odd, _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
    }
};
using Narrow = ScalarOps;
#include "engine/core/oversampling/HalfBandKernelBody.inc"
} // namespace sse2Kernels
#endif

#if KARVELON_HAS_AVX2_TARGET
KARVELON_AVX2_FMA_BEGIN
namespace avx2Kernels
{
struct Wide
{
    using Vec = __m256;
    static constexpr int32_t width = 8;

    static Vec zero() noexcept { return _mm256_setzero_ps(); }
    static Vec broadcast (float v) noexcept { return _mm256_set1_ps (v); }
    static Vec load (const float* p) noexcept { return _mm256_loadu_ps (p); }
    static void store (float* p, Vec v) noexcept { _mm256_storeu_ps (p, v); }
    static Vec add (Vec a, Vec b) noexcept { return _mm256_add_ps (a, b); }
    static Vec multiply (Vec a, Vec b) noexcept { return _mm256_mul_ps (a, b); }
    static Vec multiplyAdd (Vec a, Vec b, Vec acc) noexcept { return _mm256_fmadd_ps (a, b, acc); }

    static void storeInterleaved (float* p, Vec even, Vec odd) noexcept
    {
        const Vec lo = _mm256_unpacklo_ps (even, odd); // e0 o0 e1 o1 | e4 o4 e5 o5
        const Vec hi = _mm256_unpackhi_ps (even, odd); // e2 o2 e3 o3 | e6 o6 e7 o7
        _mm256_storeu_ps (p, _mm256_permute2f128_ps (lo, hi, 0x20));
        _mm256_storeu_ps (p + 8, _mm256_permute2f128_ps (lo, hi, 0x31));
    }

    static void splitPairs (const float* p, float* even, float* odd) noexcept
    {
        const Vec a = _mm256_loadu_ps (p);
        const Vec b = _mm256_loadu_ps (p + 8);
        // Within each 128-bit half: a0 a2 b0 b2 | a4 a6 b4 b6; then the 64-bit quarters reordered.
        const Vec evenMixed = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
        const Vec oddMixed = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
        constexpr int order = _MM_SHUFFLE (3, 1, 2, 0);
        _mm256_storeu_ps (even, _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (evenMixed), order)));
        _mm256_storeu_ps (odd, _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (oddMixed), order)));
    }
};

// One lane with the same fused multiply-add as the vectors, so tails round like full blocks.
struct Narrow : ScalarOps
{
    static Vec multiplyAdd (Vec a, Vec b, Vec acc) noexcept
    {
        return _mm_cvtss_f32 (_mm_fmadd_ss (_mm_set_ss (a), _mm_set_ss (b), _mm_set_ss (acc)));
    }
};
#include "engine/core/oversampling/HalfBandKernelBody.inc"
} // namespace avx2Kernels
KARVELON_AVX2_END
#endif

#if KARVELON_HALFBAND_SSE2
constexpr const HalfBandKernels* sse2Entry = &sse2Kernels::kernels;
#else
constexpr const HalfBandKernels* sse2Entry = nullptr;
#endif

constexpr PathTable<HalfBandKernels> kernelsByPath { { &scalarKernels::kernels, sse2Entry,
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
