#include "engine/core/TransientKernel.h"

#include "engine/core/Avx2Clones.h"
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
    convertAxis<driveIntervalCount, driveSplineCount> (driveKnots, driveSplines, driveFirstInterval, driveLastInterval,
                                                      driveCubics, [] (double (&row)[driveSplineCount], int s) -> double& { return row[s]; });
    convertAxis<envelopeIntervalCount, envelopeSplineCount> (
        envelopeKnots, envelopeSplines, envelopeFirstInterval, envelopeLastInterval, envelopeCubics,
        [] (double (&rows)[transientPowerCount][envelopeRowWidth], int s) -> double&
        { return rows[s / driveSplineCount][s % driveSplineCount]; });
}

// The envelope cubics of a sample are independent lanes.
KARVELON_AVX2_CLONES double TransientKernel::combine (const Axes& axes) const noexcept
{
    const double c = axes.gatePosition;
    if (c == 0.0)
        return 0.0;
    const double gate = (3.0 - 2.0 * c) * c * c;

    const uint64_t a = driveFinder.find (axes.q);
    const double dq = axes.q - driveFinder.knots[a];
    const auto& drive = driveCubics[a - driveFirstInterval];

    const uint64_t b = envelopeFinder.find (axes.r);
    const double dr = axes.r - envelopeFinder.knots[b];
    const auto& envelope = envelopeCubics[b - envelopeFirstInterval];

    alignas (32) double weights[transientPowerCount][envelopeRowWidth];
    for (int p = 0; p < transientPowerCount; ++p)
        for (int j = 0; j < envelopeRowWidth; ++j)
            weights[p][j] = ((envelope[3][p][j] * dr + envelope[2][p][j]) * dr + envelope[1][p][j]) * dr + envelope[0][p][j];

    const double u = axes.u;
    double sum = 0.0;
    for (int j = 0; j < driveSplineCount; ++j)
    {
        const double shape = ((drive[3][j] * dq + drive[2][j]) * dq + drive[1][j]) * dq + drive[0][j];
        double weight = weights[transientPowerCount - 1][j];
        for (int p = transientPowerCount - 2; p >= 0; --p)
            weight = weight * u + weights[p][j];
        sum += shape * weight;
    }
    return gate * sum;
}

} // namespace karvelon
