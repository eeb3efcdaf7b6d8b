#include "engine/core/TransientKernel.h"

#include "engine/core/PiecewiseCubic.h"
#include "engine/core/tables/ModeCTables.h"

#include <cmath>

// The thirty envelope cubics of a sample are independent lanes. Where the compiler can choose
// AVX2 at run time (GCC, x86-64, ELF), it gets a second copy of evaluate with four lanes a vector
// instead of two. No FMA is enabled, so every product and sum rounds as in the baseline copy.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && defined(__ELF__)
    #define KARVELON_KERNEL_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
    #define KARVELON_KERNEL_CLONES
#endif

namespace karvelon
{
namespace
{
static_assert (tables::modeCKernelDriveSplineCount == TransientKernel::driveSplineCount);
static_assert (tables::modeCKernelEnvelopeSplineCount == TransientKernel::envelopeSplineCount);
static_assert (static_cast<uint64_t> (tables::modeCKernelDriveKnotCount) == TransientKernel::driveLastInterval + 5);
static_assert (static_cast<uint64_t> (tables::modeCKernelEnvelopeKnotCount) == TransientKernel::envelopeLastInterval + 5);

// NaN passes through, so that a broken input shows up in the output instead of being hidden.
inline double limit (double x, double lo, double hi) noexcept
{
    return x < lo ? lo : (x > hi ? hi : x);
}

// tanh from one exponential of the negative magnitude, which never overflows: within a few units
// in the last place of std::tanh (absolute error below 3e-16 near 0) at a fraction of its cost.
inline double tanhOf (double a) noexcept
{
    const double t = std::exp (-2.0 * std::abs (a));
    return std::copysign ((1.0 - t) / (1.0 + t), a);
}

// Converts `count` splines of one axis and lays each interval's cubics out side by side.
template <int intervals, int count>
void convertAxis (const double* knots, const double* splines, uint64_t lo, uint64_t hi,
                  double (&out)[intervals][4][count]) noexcept
{
    double cubics[4 * intervals];
    for (int s = 0; s < count; ++s)
    {
        convertCubicBSpline (knots, splines + s, count, lo, hi, cubics);
        for (int i = 0; i < intervals; ++i)
            for (int k = 0; k < 4; ++k)
                out[i][k][s] = cubics[4 * i + k];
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
} // namespace

const TransientKernel& TransientKernel::get() noexcept
{
    return loadedKernel;
}

void TransientKernel::build (const double* driveKnots, const double* driveSplines, const double* envelopeKnots,
                             const double* envelopeSplines) noexcept
{
    driveFinder.build (driveKnots, driveFirstInterval, driveLastInterval);
    envelopeFinder.build (envelopeKnots, envelopeFirstInterval, envelopeLastInterval);
    convertAxis (driveKnots, driveSplines, driveFirstInterval, driveLastInterval, driveCubics);
    convertAxis (envelopeKnots, envelopeSplines, envelopeFirstInterval, envelopeLastInterval, envelopeCubics);
}

KARVELON_KERNEL_CLONES double TransientKernel::evaluate (double x, double e, double z, double gain) const noexcept
{
    const double c = limit ((e - gateStart) / gateWidth, 0.0, 1.0);
    if (c == 0.0)
        return 0.0;
    const double gate = (3.0 - 2.0 * c) * c * c;

    const double d = gain * x;
    const double q = limit (d / std::sqrt (d * d + 1.0), driveFinder.xMin, driveFinder.xMax);
    const double r = limit (e / (e + envelopeHalfPoint), 0.0, 1.0);
    const double u = tanhOf ((z - e) / (e > gateStart ? e : gateStart));

    const uint64_t a = driveFinder.find (q);
    const double dq = q - driveFinder.knots[a];
    const auto& drive = driveCubics[a - driveFirstInterval];

    const uint64_t b = envelopeFinder.find (r);
    const double dr = r - envelopeFinder.knots[b];
    const auto& envelope = envelopeCubics[b - envelopeFirstInterval];

    double weights[envelopeSplineCount];
    for (int s = 0; s < envelopeSplineCount; ++s)
        weights[s] = ((envelope[3][s] * dr + envelope[2][s]) * dr + envelope[1][s]) * dr + envelope[0][s];

    double sum = 0.0;
    for (int j = 0; j < driveSplineCount; ++j)
    {
        const double shape = ((drive[3][j] * dq + drive[2][j]) * dq + drive[1][j]) * dq + drive[0][j];
        double weight = weights[driveSplineCount * (transientPowerCount - 1) + j];
        for (int p = transientPowerCount - 2; p >= 0; --p)
            weight = weight * u + weights[driveSplineCount * p + j];
        sum += shape * weight;
    }
    return gate * sum;
}

} // namespace karvelon
