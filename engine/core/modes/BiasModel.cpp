/*
 * Sets up a BiasModel for a sample rate from the mode B tables: its pre- and post-filter cascades,
 * a correction FIR of up to maxCorrectionTaps taps, and the rates of two one-pole followers. At
 * static initialisation it also builds the piecewise-cubic bias curve and a finer lookup from a
 * position on the curve's span to its segment. runTogether tells whether two models have equal
 * coefficients, taps and rates. statesFinite checks every value that carries state.
 */
#include "engine/core/modes/BiasModel.h"

#include "engine/core/tables/ModeBTables.h"
#include "engine/core/tables/SampleRateMatch.h"

namespace karvelon
{
namespace detail
{
namespace
{
PiecewiseCubic indexBiasCurve() noexcept
{
    PiecewiseCubic curve;
    curve.build (tables::biasCurveKnots, 0, tables::biasCurveKnotCount - 2, tables::biasCurveCubics,
                 PiecewiseCubic::Order::highestPowerFirst);
    return curve;
}

BiasCurveFineIndex indexBiasCurveFinely() noexcept
{
    // The same rule as SegmentFinder::build, on narrower slices.
    BiasCurveFineIndex fine;
    const double* knots = tables::biasCurveKnots;
    const uint64_t hi = tables::biasCurveKnotCount - 2;
    // scale maps the knot span onto size slots, so slot j starts at knots[0] + j / scale.
    fine.scale = BiasCurveFineIndex::size / (knots[hi + 1] - knots[0]);
    uint64_t i = 0;
    for (int j = 0; j < BiasCurveFineIndex::size; ++j)
    {
        const double xj = j / fine.scale + knots[0];
        // i only moves forward, so the pass is linear, and it stops at hi, so slots past the last
        // inner knot take the last segment. Each slot gets the segment holding its left edge.
        // Example: knots 0, 1, 2, 3 and size 6 give scale 2, slot starts 0, 0.5, 1, 1.5, 2, 2.5,
        // and indices 0, 0, 1, 1, 2, 2.
        while (i < hi && xj >= knots[i + 1])
            ++i;
        fine.index[j] = static_cast<uint16_t> (i);
    }
    return fine;
}
} // namespace

// Built once, when the program's statics are initialised.
const PiecewiseCubic loadedBiasCurve = indexBiasCurve();
const BiasCurveFineIndex biasCurveFineIndex = indexBiasCurveFinely();
} // namespace detail

namespace
{
constexpr double fastSeconds = 0.26109141165921773;
constexpr double slowSeconds = 1.9999999999999998;

// The table set of the sample rate: a listed rate's own, else the 48 kHz set.
int rateSet (double sampleRate) noexcept
{
    // An unlisted rate falls back to the tables of the 48 kHz entry.
    const int k = findSampleRate (sampleRate, tables::modeBSampleRates, tables::modeBRateCount);
    return k >= 0 ? k : findSampleRate (48000.0, tables::modeBSampleRates, tables::modeBRateCount);
}

bool finite (double v) noexcept
{
    return std::isfinite (v);
}
} // namespace

void BiasModel::configure (double sampleRate, bool resetState) noexcept
{
    const int k = rateSet (sampleRate);
    preFilter.load (tables::modeBPreFilter[k][0], tables::modeBPreSections, resetState);
    postFilter.load (tables::modeBPostFilter[k][0], tables::modeBPostSections, resetState);

    const uint64_t length = tables::modeBCorrectionLengths[k];
    // Clamped to [1, maxCorrectionTaps]: a zero length still leaves one tap, and the ring stays
    // within the arrays.
    correctionLength = length < 1 ? 1 : (length > maxCorrectionTaps ? maxCorrectionTaps : length);
    // Taps past the length are zeroed, so whole-array comparison in runTogether depends only on
    // the taps in use.
    for (uint64_t i = 0; i < maxCorrectionTaps; ++i)
        correctionTaps[i] = i < correctionLength ? tables::modeBCorrectionTaps[k][i] : 0.0;
    // A shorter ring after a rate change must not leave the position past its end.
    if (correctionPos >= correctionLength)
        correctionPos = 0;

    // One-pole coefficient 1 - exp(-1 / (tau fs)) for time constants of about 0.26 s and 2 s. At
    // 48 kHz the slow rate comes out near 1 / 96000.
    fastRate = 1.0 - std::exp (-1.0 / (fastSeconds * sampleRate));
    slowRate = 1.0 - std::exp (-1.0 / (slowSeconds * sampleRate));

    // The filter states were already cleared by their load calls; this clears the rest.
    if (resetState)
    {
        correctionHistory.fill (0.0);
        correctionPos = 0;
        fastBias = 0.0;
        slowBias = 0.0;
    }
}

// Clears every state but keeps the coefficients, taps and rates of the last configure.
void BiasModel::reset() noexcept
{
    preFilter.resetState();
    postFilter.resetState();
    correctionHistory.fill (0.0);
    correctionPos = 0;
    fastBias = 0.0;
    slowBias = 0.0;
}

bool BiasModel::runTogether (const BiasModel& a, const BiasModel& b) noexcept
{
    // Only coefficients are compared, not states, and sections beyond count are not looked at.
    const auto sameSections = [] (const SectionCascade& x, const SectionCascade& y)
    {
        if (x.count != y.count)
            return false;
        for (uint64_t s = 0; s < x.count; ++s)
        {
            const BiquadSection& p = x.sections[s];
            const BiquadSection& q = y.sections[s];
            if (p.b0 != q.b0 || p.b1 != q.b1 || p.b2 != q.b2 || p.a1 != q.a1 || p.a2 != q.a2)
                return false;
        }
        return true;
    };
    return a.correctionLength == b.correctionLength && a.correctionTaps == b.correctionTaps && a.fastRate == b.fastRate
           && a.slowRate == b.slowRate && sameSections (a.preFilter, b.preFilter) && sameSections (a.postFilter, b.postFilter);
}

bool statesFinite (const BiasModel& model) noexcept
{
    if (! statesFinite (model.preFilter) || ! statesFinite (model.postFilter))
        return false;
    if (! finite (model.fastBias) || ! finite (model.slowBias))
        return false;
    // Only history entries within correctionLength are checked, and the second bound keeps the
    // index inside the array.
    for (uint64_t i = 0; i < model.correctionLength && i < BiasModel::maxCorrectionTaps; ++i)
        if (! finite (model.correctionHistory[i]))
            return false;
    return true;
}

} // namespace karvelon
