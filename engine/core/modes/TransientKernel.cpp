#include "engine/core/modes/TransientKernel.h"

#include "engine/core/curves/PiecewiseCubic.h"
#include "engine/core/simd/Avx2Target.h"
#include "engine/core/tables/ModeCTables.h"

#include <cmath>
#include <cstring>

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

// The block code of one instruction set.
struct LaneKernels
{
    void (*axes) (const TransientKernel& kernel, const double* x, const double* e, const double* z, double gain,
                  TransientKernel::Axes* out, int32_t n) noexcept;
    void (*cellPolynomials) (const CellPoint* points, double* out, int32_t count) noexcept;
};

// One lane of plain double arithmetic.
struct ScalarLanes
{
    using Vec = double;
    using Mask = bool;
    static constexpr int32_t width = 1;

    static Vec broadcast (double v) noexcept { return v; }
    static Vec load (const double* p) noexcept { return *p; }
    static void store (double* p, Vec v) noexcept { *p = v; }
    static Vec add (Vec a, Vec b) noexcept { return a + b; }
    static Vec subtract (Vec a, Vec b) noexcept { return a - b; }
    static Vec multiply (Vec a, Vec b) noexcept { return a * b; }
    static Vec multiplyAdd (Vec a, Vec b, Vec c) noexcept { return a * b + c; } // two roundings: the baseline has no FMA
    static Vec divide (Vec a, Vec b) noexcept { return a / b; }
    static Vec sqrt (Vec a) noexcept { return std::sqrt (a); }
    static Vec abs (Vec a) noexcept { return std::abs (a); }
    static Vec copySign (Vec magnitude, Vec sign) noexcept { return std::copysign (magnitude, sign); }
    static Mask less (Vec a, Vec b) noexcept { return a < b; }
    static Mask greater (Vec a, Vec b) noexcept { return a > b; }
    static Mask notEqual (Vec a, Vec b) noexcept { return a != b; } // true for NaN
    static Vec select (Mask m, Vec ifTrue, Vec ifFalse) noexcept { return m ? ifTrue : ifFalse; }
    static Vec keep (Vec v, Mask m) noexcept { return m ? v : 0.0; }

    // 2^k from a sum whose low bits hold the whole number k.
    static Vec powerOfTwo (Vec shifted) noexcept
    {
        uint64_t bits;
        std::memcpy (&bits, &shifted, sizeof bits);
        bits = (bits + TransientKernel::exponentBias) << 52;
        double scale;
        std::memcpy (&scale, &bits, sizeof scale);
        return scale;
    }

    static void storeAxes (TransientKernel::Axes* out, Vec c, Vec q, Vec r, Vec u) noexcept { *out = { c, q, r, u }; }
};

// AVX2 with FMA, fused only where the code says: the axes round as in the plain code and are the
// same; the cell polynomials' Horner steps are fused, in the four lanes and in the one alike, so
// the kernel differs from the plain path's by rounding only and does not depend on where blocks
// end. The fused steps halve the length of the polynomials' chains of dependent operations.
#define KARVELON_PATH_BODY "engine/core/modes/TransientKernelBody.inc"
#define KARVELON_PATH_LANES "engine/core/modes/TransientKernelLanes.inc"
#define KARVELON_PATH_AVX2 KARVELON_AVX2_FMA_EXPLICIT
#include "engine/core/simd/PathKernels.inc"

constexpr PathTable<LaneKernels> kernelsByPath { { &plainKernels::kernels, nullptr,
                                                   KARVELON_AVX2_ENTRY (avx2Kernels::kernels) } };
static_assert (sizeof (TransientKernel::Axes) == 4 * sizeof (double));
} // namespace

TransientKernel::Axes TransientKernel::axesOf (double x, double e, double z, double gain) const noexcept
{
    Axes axes;
    plainKernels::axesOfLanes<ScalarLanes> (*this, &x, &e, &z, gain, &axes);
    return axes;
}

double TransientKernel::tanhOf (double a) noexcept
{
    return plainKernels::tanhOfLanes<ScalarLanes> (a);
}

double TransientKernel::expOfNonPositive (double y) noexcept
{
    return plainKernels::expOfNonPositiveOf<ScalarLanes> (y);
}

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

void TransientKernel::combineBlock (const Axes* axes, double* out, int32_t n) const noexcept
{
    combineBlockOn (bestSimdPath(), axes, out, n);
}

// Two passes over the samples: first each sample's cell and its distances from the cell's knots,
// then the cell polynomials. Neither pass waits on another sample, and each is short enough that
// the processor works on several samples at once, where one pass per sample would leave it
// waiting on the interval search and then on the long chain of products of the polynomials.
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
