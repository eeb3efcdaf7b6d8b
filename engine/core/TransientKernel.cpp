#include "engine/core/TransientKernel.h"

#include "engine/core/Avx2Target.h"
#include "engine/core/PiecewiseCubic.h"
#include "engine/core/tables/ModeCTables.h"

#include <cmath>

namespace karvelon
{
namespace
{
static_assert (tables::modeCKernelDriveSplineCount == TransientKernel::driveSplineCount);
static_assert (tables::modeCKernelEnvelopeSplineCount == TransientKernel::envelopeSplineCount);
static_assert (static_cast<uint64_t> (tables::modeCKernelDriveKnotCount) == TransientKernel::driveLastInterval + 5);
static_assert (static_cast<uint64_t> (tables::modeCKernelEnvelopeKnotCount) == TransientKernel::envelopeLastInterval + 5);

// Converts `count` splines of one axis and lays each interval's cubics out side by side, spline s
// at place(s) of a power's row.
template <int intervals, int count, typename Table, typename Place>
void convertAxis (const double* knots, const double* splines, uint64_t lo, uint64_t hi, Table& out, Place&& place) noexcept
{
    double cubics[4 * intervals];
    for (int s = 0; s < count; ++s)
    {
        convertCubicBSpline (knots, splines + s, count, lo, hi, cubics);
        for (int i = 0; i < intervals; ++i)
            for (int k = 0; k < 4; ++k)
                place (out[i][k], s) = cubics[4 * i + k];
    }
}

// Built once, before anything can process: static initialisation allocates nothing and the
// tables it reads are constants.
const TransientKernel loadedKernel = []
{
    TransientKernel kernel;
    kernel.build (tables::modeCKernelDriveKnots, tables::modeCKernelDriveSplines, tables::modeCKernelEnvelopeKnots,
                  tables::modeCKernelEnvelopeSplines);
    return kernel;
}();

// Where a sample falls in the kernel's cells: its cell (none below the gate), the distances from the
// cell's lower knots, the transient index and the gate.
struct CellPoint
{
    const double (*cell)[TransientKernel::cellTerms];
    double dq, dr, u, gate;
};

// The cell's polynomial at a point: Horner in u for each of the sixteen products of powers of dq
// and dr, then in dr, then in dq. Exactly 0 below the gate.
double cellPolynomial (const CellPoint& at) noexcept
{
    using K = TransientKernel;
    if (at.cell == nullptr)
        return 0.0;

    double inU[K::cellTerms];
    for (int m = 0; m < K::cellTerms; ++m)
    {
        double sum = at.cell[K::transientPowerCount - 1][m];
        for (int p = K::transientPowerCount - 2; p >= 0; --p)
            sum = sum * at.u + at.cell[p][m];
        inU[m] = sum;
    }

    double inR[K::cubicTerms];
    for (int k = 0; k < K::cubicTerms; ++k)
    {
        double sum = inU[K::cubicTerms * 3 + k];
        for (int l = 2; l >= 0; --l)
            sum = sum * at.dr + inU[K::cubicTerms * l + k];
        inR[k] = sum;
    }

    const double dq = at.dq;
    return at.gate * (((inR[3] * dq + inR[2]) * dq + inR[1]) * dq + inR[0]);
}

// The block code of one instruction set.
struct LaneKernels
{
    void (*axes) (const TransientKernel& kernel, const double* x, const double* e, const double* z, double gain,
                  TransientKernel::Axes* out, int32_t n) noexcept;
    void (*cellPolynomials) (const CellPoint* points, double* out, int32_t count) noexcept;
};

namespace plainKernels
{
void axes (const TransientKernel& kernel, const double* x, const double* e, const double* z, double gain,
           TransientKernel::Axes* out, int32_t n) noexcept
{
    for (int32_t i = 0; i < n; ++i)
        out[i] = kernel.axesOf (x[i], e[i], z[i], gain);
}

void cellPolynomials (const CellPoint* points, double* out, int32_t count) noexcept
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = cellPolynomial (points[i]);
}

constexpr LaneKernels kernels { axes, cellPolynomials };
} // namespace plainKernels
} // namespace

#if KARVELON_HAS_AVX2_TARGET
// AVX2 without FMA: every product and sum rounds as in the plain paths, so both give the same
// values.
KARVELON_AVX2_BEGIN
namespace
{
namespace avx2Kernels
{
// TransientKernel::limit: NaN passes.
__m256d limitLanes (__m256d x, __m256d lo, __m256d hi) noexcept
{
    const __m256d upper = _mm256_blendv_pd (x, hi, _mm256_cmp_pd (x, hi, _CMP_GT_OQ));
    return _mm256_blendv_pd (upper, lo, _mm256_cmp_pd (x, lo, _CMP_LT_OQ));
}

// TransientKernel::expOfNonPositive, lane by lane.
__m256d expOfNonPositiveLanes (__m256d y) noexcept
{
    using K = TransientKernel;
    const __m256d lowest = _mm256_set1_pd (K::lowestExponent);
    y = _mm256_blendv_pd (y, lowest, _mm256_cmp_pd (y, lowest, _CMP_LT_OQ));
    const __m256d shift = _mm256_set1_pd (K::roundingShift);
    const __m256d shifted = _mm256_add_pd (_mm256_mul_pd (y, _mm256_set1_pd (K::log2e)), shift);
    const __m256d k = _mm256_sub_pd (shifted, shift);
    const __m256d r = _mm256_sub_pd (_mm256_sub_pd (y, _mm256_mul_pd (k, _mm256_set1_pd (K::ln2High))),
                                     _mm256_mul_pd (k, _mm256_set1_pd (K::ln2Low)));
    __m256d p = _mm256_set1_pd (K::expTaylor[K::expTaylorDegree]);
    for (int i = K::expTaylorDegree - 1; i >= 0; --i)
        p = _mm256_add_pd (_mm256_mul_pd (p, r), _mm256_set1_pd (K::expTaylor[i]));
    const __m256i bits = _mm256_slli_epi64 (
        _mm256_add_epi64 (_mm256_castpd_si256 (shifted), _mm256_set1_epi64x (static_cast<long long> (K::exponentBias))), 52);
    return _mm256_mul_pd (p, _mm256_castsi256_pd (bits));
}

// axesOf four samples at a time, the rest one at a time.
void axes (const TransientKernel& kernel, const double* x, const double* e, const double* z, double gain,
           TransientKernel::Axes* out, int32_t n) noexcept
{
    using K = TransientKernel;
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd (1.0);
    const __m256d gateStart = _mm256_set1_pd (K::gateStart);
    const __m256d signBit = _mm256_set1_pd (-0.0);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m256d xs = _mm256_loadu_pd (x + i);
        const __m256d es = _mm256_loadu_pd (e + i);
        const __m256d zs = _mm256_loadu_pd (z + i);

        const __m256d c = limitLanes (_mm256_div_pd (_mm256_sub_pd (es, gateStart), _mm256_set1_pd (K::gateWidth)), zero, one);
        const __m256d d = _mm256_mul_pd (_mm256_set1_pd (gain), xs);
        const __m256d q = limitLanes (_mm256_div_pd (d, _mm256_sqrt_pd (_mm256_add_pd (_mm256_mul_pd (d, d), one))),
                                      _mm256_set1_pd (kernel.driveFinder.xMin), _mm256_set1_pd (kernel.driveFinder.xMax));
        const __m256d r = limitLanes (_mm256_div_pd (es, _mm256_add_pd (es, _mm256_set1_pd (K::envelopeHalfPoint))), zero, one);
        const __m256d floorOfE = _mm256_blendv_pd (gateStart, es, _mm256_cmp_pd (es, gateStart, _CMP_GT_OQ));
        const __m256d a = _mm256_div_pd (_mm256_sub_pd (zs, es), floorOfE);
        const __m256d t = expOfNonPositiveLanes (_mm256_mul_pd (_mm256_set1_pd (-2.0), _mm256_andnot_pd (signBit, a)));
        const __m256d magnitude = _mm256_div_pd (_mm256_sub_pd (one, t), _mm256_add_pd (one, t));
        const __m256d u = _mm256_or_pd (_mm256_andnot_pd (signBit, magnitude), _mm256_and_pd (signBit, a));

        // Below the gate every axis is 0.
        const __m256d open = _mm256_cmp_pd (c, zero, _CMP_NEQ_UQ);
        const __m256d cs = _mm256_and_pd (c, open), qs = _mm256_and_pd (q, open);
        const __m256d rs = _mm256_and_pd (r, open), us = _mm256_and_pd (u, open);

        const __m256d cq02 = _mm256_unpacklo_pd (cs, qs), cq13 = _mm256_unpackhi_pd (cs, qs);
        const __m256d ru02 = _mm256_unpacklo_pd (rs, us), ru13 = _mm256_unpackhi_pd (rs, us);
        auto* to = reinterpret_cast<double*> (out + i);
        _mm256_storeu_pd (to, _mm256_permute2f128_pd (cq02, ru02, 0x20));
        _mm256_storeu_pd (to + 4, _mm256_permute2f128_pd (cq13, ru13, 0x20));
        _mm256_storeu_pd (to + 8, _mm256_permute2f128_pd (cq02, ru02, 0x31));
        _mm256_storeu_pd (to + 12, _mm256_permute2f128_pd (cq13, ru13, 0x31));
    }
    for (; i < n; ++i)
        out[i] = kernel.axesOf (x[i], e[i], z[i], gain);
}

// cellPolynomial for count points, each point's sixteen products four lanes at a time: the very
// same products and sums, in the same order.
void cellPolynomials (const CellPoint* points, double* out, int32_t count) noexcept
{
    using K = TransientKernel;
    for (int32_t i = 0; i < count; ++i)
    {
        const CellPoint& at = points[i];
        if (at.cell == nullptr)
        {
            out[i] = 0.0;
            continue;
        }
        const __m256d u = _mm256_set1_pd (at.u);
        const double* top = at.cell[K::transientPowerCount - 1];
        __m256d byR0 = _mm256_load_pd (top), byR1 = _mm256_load_pd (top + 4);
        __m256d byR2 = _mm256_load_pd (top + 8), byR3 = _mm256_load_pd (top + 12);
        for (int p = K::transientPowerCount - 2; p >= 0; --p)
        {
            const double* row = at.cell[p];
            byR0 = _mm256_add_pd (_mm256_mul_pd (byR0, u), _mm256_load_pd (row));
            byR1 = _mm256_add_pd (_mm256_mul_pd (byR1, u), _mm256_load_pd (row + 4));
            byR2 = _mm256_add_pd (_mm256_mul_pd (byR2, u), _mm256_load_pd (row + 8));
            byR3 = _mm256_add_pd (_mm256_mul_pd (byR3, u), _mm256_load_pd (row + 12));
        }
        const __m256d dr = _mm256_set1_pd (at.dr);
        __m256d inR = _mm256_add_pd (_mm256_mul_pd (byR3, dr), byR2);
        inR = _mm256_add_pd (_mm256_mul_pd (inR, dr), byR1);
        inR = _mm256_add_pd (_mm256_mul_pd (inR, dr), byR0);

        alignas (32) double r[4];
        _mm256_store_pd (r, inR);
        const double dq = at.dq;
        out[i] = at.gate * (((r[3] * dq + r[2]) * dq + r[1]) * dq + r[0]);
    }
}

constexpr LaneKernels kernels { axes, cellPolynomials };
} // namespace avx2Kernels
} // namespace
KARVELON_AVX2_END
#endif

namespace
{
constexpr PathTable<LaneKernels> kernelsByPath { { &plainKernels::kernels, nullptr, KARVELON_AVX2_ENTRY (avx2Kernels::kernels) } };
static_assert (sizeof (TransientKernel::Axes) == 4 * sizeof (double));
} // namespace

bool TransientKernel::isPathBuilt (SimdPath path) noexcept
{
    return kernelsByPath.isBuilt (path);
}

void TransientKernel::axesBlock (const double* x, const double* e, const double* z, double gain, Axes* out,
                                 int32_t n) const noexcept
{
    kernelsByPath.best().axes (*this, x, e, z, gain, out, n);
}

void TransientKernel::axesBlockOn (SimdPath path, const double* x, const double* e, const double* z, double gain,
                                   Axes* out, int32_t n) const noexcept
{
    kernelsByPath[path].axes (*this, x, e, z, gain, out, n);
}

const TransientKernel& TransientKernel::get() noexcept
{
    return loadedKernel;
}

void TransientKernel::build (const double* driveKnots, const double* driveSplines, const double* envelopeKnots,
                             const double* envelopeSplines) noexcept
{
    driveFinder.build (driveKnots, driveFirstInterval, driveLastInterval);
    envelopeFinder.build (envelopeKnots, envelopeFirstInterval, envelopeLastInterval);

    // Per interval, the cubics of all splines of an axis, one power after the other (constant
    // term first); envelope spline 5 p + j at [p][j].
    double driveCubics[driveIntervalCount][cubicTerms][driveSplineCount] {};
    double envelopeCubics[envelopeIntervalCount][cubicTerms][transientPowerCount][driveSplineCount] {};
    convertAxis<driveIntervalCount, driveSplineCount> (driveKnots, driveSplines, driveFirstInterval, driveLastInterval,
                                                      driveCubics, [] (double (&row)[driveSplineCount], int s) -> double& { return row[s]; });
    convertAxis<envelopeIntervalCount, envelopeSplineCount> (
        envelopeKnots, envelopeSplines, envelopeFirstInterval, envelopeLastInterval, envelopeCubics,
        [] (double (&rows)[transientPowerCount][driveSplineCount], int s) -> double&
        { return rows[s / driveSplineCount][s % driveSplineCount]; });

    for (int a = 0; a < driveIntervalCount; ++a)
        for (int b = 0; b < envelopeIntervalCount; ++b)
            for (int p = 0; p < transientPowerCount; ++p)
                for (int l = 0; l < cubicTerms; ++l)
                    for (int k = 0; k < cubicTerms; ++k)
                    {
                        double sum = 0.0;
                        for (int j = 0; j < driveSplineCount; ++j)
                            sum += driveCubics[a][k][j] * envelopeCubics[b][l][p][j];
                        cells[a][b][p][cubicTerms * l + k] = sum;
                    }
}

double TransientKernel::combine (const Axes& axes) const noexcept
{
    double out;
    combineBlock (&axes, &out, 1);
    return out;
}

// Two passes over the samples: first each sample's cell and its distances from the cell's knots,
// then the cell polynomials. Neither pass waits on another sample, and each is short enough that
// the processor works on several samples at once, where one pass per sample would leave it
// waiting on the interval search and then on the long chain of products of the polynomials.
void TransientKernel::combineBlock (const Axes* axes, double* out, int32_t n) const noexcept
{
    combineBlockOn (bestSimdPath(), axes, out, n);
}

void TransientKernel::combineBlockOn (SimdPath path, const Axes* axes, double* out, int32_t n) const noexcept
{
    const LaneKernels& lanes = kernelsByPath[path];
    constexpr int32_t stretch = 64;
    CellPoint points[stretch];

    for (int32_t start = 0; start < n; start += stretch)
    {
        const int32_t count = n - start < stretch ? n - start : stretch;
        for (int32_t i = 0; i < count; ++i)
        {
            const Axes& sample = axes[start + i];
            const double c = sample.gatePosition;
            if (c == 0.0)
            {
                points[i].cell = nullptr;
                continue;
            }
            const uint64_t a = driveFinder.find (sample.q);
            const uint64_t b = envelopeFinder.find (sample.r);
            points[i] = { cells[a - driveFirstInterval][b - envelopeFirstInterval], sample.q - driveFinder.knots[a],
                          sample.r - envelopeFinder.knots[b], sample.u, (3.0 - 2.0 * c) * c * c };
        }

        lanes.cellPolynomials (points, out + start, count);
    }
}

} // namespace karvelon
