#include "engine/core/curves/TransferCurve.h"

#include "engine/core/simd/Avx2Target.h"

namespace karvelon
{
namespace
{
// The block code of one instruction set.
struct BlockKernels
{
    void (*evaluate) (const TransferCurve& curve, const float* in, double* out, int32_t n) noexcept;
};

namespace plainKernels
{
void evaluate (const TransferCurve& curve, const float* in, double* out, int32_t n) noexcept
{
    for (int32_t k = 0; k < n; ++k)
        out[k] = curve.evaluate (in[k]);
}

constexpr BlockKernels kernels { evaluate };
} // namespace plainKernels

#if KARVELON_HAS_AVX2_TARGET
// AVX2 without FMA: every product and sum rounds as the one-at-a-time path's does, so both give the
// same values.
KARVELON_AVX2_BEGIN
namespace avx2Kernels
{
// Three passes over a stretch. First, four samples at a time, the slice of the fine index each
// sample falls in; then the interval search from there, one sample at a time, which is integer
// work and short loads that wait on nothing but their own sample; then the cubics four samples at
// a time, each lane's cubic one 32-byte load turned into a vector per coefficient. Lanes outside
// [xMin, xMax), and NaN, are looked up at xMin (always a valid interval) and then replaced by the
// straight lines, so no lane reads outside the tables.
int32_t evaluateFourAtATime (const TransferCurve& curve, const float* in, double* out, int32_t n) noexcept
{
    constexpr int32_t stretch = 256;
    alignas (32) double inside[stretch];
    alignas (16) int32_t slices[stretch];
    int32_t intervals[stretch];

    const __m256d xMin = _mm256_set1_pd (curve.xMin);
    const __m256d xMax = _mm256_set1_pd (curve.xMax);
    const __m256d scale = _mm256_set1_pd (curve.fineIndexScale);
    const __m128i lastSlice = _mm_set1_epi32 (TransferCurve::fineIndexSize - 1);
    const __m256d yMin = _mm256_set1_pd (curve.yMin);
    const __m256d yMax = _mm256_set1_pd (curve.yMax);
    const __m256d slopeMin = _mm256_set1_pd (curve.slopeMin);
    const __m256d slopeMax = _mm256_set1_pd (curve.slopeMax);
    const double* knots = curve.knots;

    int32_t start = 0;
    for (; start + 4 <= n; start += stretch)
    {
        const int32_t count = (n - start < stretch ? n - start : stretch) & ~3;
        for (int32_t k = 0; k < count; k += 4)
        {
            const __m256d x = _mm256_cvtps_pd (_mm_loadu_ps (in + start + k));
            const __m256d outside = _mm256_or_pd (_mm256_cmp_pd (x, xMin, _CMP_NGT_UQ), _mm256_cmp_pd (x, xMax, _CMP_GE_OQ));
            const __m256d v = _mm256_blendv_pd (x, xMin, outside);
            const __m128i slice = _mm_min_epi32 (_mm256_cvttpd_epi32 (_mm256_mul_pd (_mm256_sub_pd (v, xMin), scale)), lastSlice);
            _mm256_store_pd (inside + k, v);
            _mm_store_si128 (reinterpret_cast<__m128i*> (slices + k), slice);
        }

        for (int32_t k = 0; k < count; ++k)
            intervals[k] = curve.intervalInSlice (inside[k], slices[k]);

        for (int32_t k = 0; k < count; k += 4)
        {
            const __m256d x = _mm256_cvtps_pd (_mm_loadu_ps (in + start + k));
            const __m256d below = _mm256_cmp_pd (x, xMin, _CMP_NGT_UQ); // not above xMin, NaN included
            const __m256d above = _mm256_cmp_pd (x, xMax, _CMP_GE_OQ);

            const int32_t* i = intervals + k;
            const __m256d left = _mm256_set_pd (knots[i[3]], knots[i[2]], knots[i[1]], knots[i[0]]);
            const __m256d u = _mm256_sub_pd (_mm256_load_pd (inside + k), left);
            const __m256d p0 = _mm256_loadu_pd (&curve.segments[i[0] - TransferCurve::firstInterval].c0);
            const __m256d p1 = _mm256_loadu_pd (&curve.segments[i[1] - TransferCurve::firstInterval].c0);
            const __m256d p2 = _mm256_loadu_pd (&curve.segments[i[2] - TransferCurve::firstInterval].c0);
            const __m256d p3 = _mm256_loadu_pd (&curve.segments[i[3] - TransferCurve::firstInterval].c0);
            const __m256d even01 = _mm256_unpacklo_pd (p0, p1); // c0 c0 c2 c2
            const __m256d odd01 = _mm256_unpackhi_pd (p0, p1);  // c1 c1 c3 c3
            const __m256d even23 = _mm256_unpacklo_pd (p2, p3);
            const __m256d odd23 = _mm256_unpackhi_pd (p2, p3);
            const __m256d c0 = _mm256_permute2f128_pd (even01, even23, 0x20);
            const __m256d c2 = _mm256_permute2f128_pd (even01, even23, 0x31);
            const __m256d c1 = _mm256_permute2f128_pd (odd01, odd23, 0x20);
            const __m256d c3 = _mm256_permute2f128_pd (odd01, odd23, 0x31);

            __m256d y = _mm256_add_pd (_mm256_mul_pd (c3, u), c2);
            y = _mm256_add_pd (_mm256_mul_pd (y, u), c1);
            y = _mm256_add_pd (_mm256_mul_pd (y, u), c0);
            const __m256d lowLine = _mm256_add_pd (_mm256_mul_pd (_mm256_sub_pd (x, xMin), slopeMin), yMin);
            const __m256d highLine = _mm256_add_pd (_mm256_mul_pd (_mm256_sub_pd (x, xMax), slopeMax), yMax);
            y = _mm256_blendv_pd (y, highLine, above);
            y = _mm256_blendv_pd (y, lowLine, below);
            _mm256_storeu_pd (out + start + k, y);
        }
        if (count < stretch)
            return start + count;
    }
    return start;
}

// Four samples at a time, the rest one at a time; an unbuilt curve has no intervals to look up.
void evaluate (const TransferCurve& curve, const float* in, double* out, int32_t n) noexcept
{
    const int32_t done = curve.knots != nullptr ? evaluateFourAtATime (curve, in, out, n) : 0;
    for (int32_t k = done; k < n; ++k)
        out[k] = curve.evaluate (in[k]);
}

constexpr BlockKernels kernels { evaluate };
} // namespace avx2Kernels
KARVELON_AVX2_END
#endif

constexpr PathTable<BlockKernels> kernelsByPath { { &plainKernels::kernels, nullptr,
                                                    KARVELON_AVX2_ENTRY (avx2Kernels::kernels) } };
} // namespace

bool TransferCurve::isPathBuilt (SimdPath path) noexcept
{
    return kernelsByPath.isBuilt (path);
}

void TransferCurve::evaluateBlock (const float* in, double* out, int32_t n) const noexcept
{
    kernelsByPath.best().evaluate (*this, in, out, n);
}

void TransferCurve::evaluateBlockOn (SimdPath path, const float* in, double* out, int32_t n) const noexcept
{
    kernelsByPath[path].evaluate (*this, in, out, n);
}

} // namespace karvelon
