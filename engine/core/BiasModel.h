#pragma once

#include "engine/core/PiecewiseCubic.h"
#include "engine/core/SectionCascade.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace karvelon
{

namespace detail
{
extern const PiecewiseCubic loadedBiasCurve; // indexed by BiasModel.cpp's static initialisation

// A finer index over the bias curve's knots for the audio path: its slices are narrower than the
// closest two knots, so one step settles the interval.
struct BiasCurveFineIndex
{
    static constexpr int size = 4096;

    uint16_t index[size] {};
    double scale = 0.0; // slices per unit of x
};
extern const BiasCurveFineIndex biasCurveFineIndex;
} // namespace detail

// The asymmetric curve of mode B on [-1.8, 1.8]: slope about 2.19 at 0, saturating beyond about
// |x| = 0.3, higher on the positive side. Indexed when the module is loaded (so not for use by
// other static initialisers); callers clamp x.
inline const PiecewiseCubic& biasCurve() noexcept { return detail::loadedBiasCurve; }

namespace detail
{
// biasCurveAt (x), its slice found from `near`: x itself, or a value in x's slice (an input before
// it is limited to the curve lies beyond the same end as the limit, or is NaN as x is). The model
// finds the slice from the unlimited input, so that limiting it is not a step its bias states
// wait on.
inline double biasCurveInSliceOf (double near, double x) noexcept
{
    const PiecewiseCubic& curve = biasCurve();
    const SegmentFinder& finder = curve.finder;
    const detail::BiasCurveFineIndex& fine = detail::biasCurveFineIndex;
    constexpr int last = detail::BiasCurveFineIndex::size - 1;
    const double position = (near - finder.xMin) * fine.scale;
    const int j = position > 0.0 ? static_cast<int> (position < last ? position : last) : 0;
    // Both checks look at the slice's own interval, so their loads do not wait on each other; at
    // most one of them can hold.
    const uint64_t start = fine.index[j];
    const uint64_t i = start + static_cast<uint64_t> ((start < finder.hi) & (x >= finder.knots[start + 1]))
                       - static_cast<uint64_t> ((start > finder.lo) & (finder.knots[start] > x));
    const double d = x - finder.knots[i];
    const double* c = curve.coefficients + 4 * (i - finder.lo); // highest power first
    return ((c[0] * d + c[1]) * d + c[2]) * d + c[3];
}
} // namespace detail

// biasCurve().evaluate (x) for x within [-1.8, 1.8], to the bit, for the audio path. The model
// reads the curve three times per sample, once inside the feedback of its bias states and at
// places that jump with the signal; the finder's walk along the knots would sit in that loop as
// a chain of dependent loads and mispredicted branches. With the fine index there is one step
// forward at most, and one back where rounding at a slice's edge starts an interval too high.
inline double biasCurveAt (double x) noexcept
{
    return detail::biasCurveInSliceOf (x, x);
}

// Per-channel state of mode B: a saturating stage whose operating point drifts with the signal.
// The driven input runs through a fixed high-pass pre-filter and a short correction FIR, is scaled
// by the input gain and meets the curve through two slow bias states that the signal charges. The
// output is the curve's value less (part of) its value at the bias point, post-filtered.
//
// Plain value, no allocation; configure, reset and the per-sample calls never throw.
struct BiasModel
{
    static constexpr uint64_t maxCorrectionTaps = 40;

    SectionCascade preFilter;
    SectionCascade postFilter;
    std::array<double, maxCorrectionTaps> correctionTaps {};
    std::array<double, maxCorrectionTaps> correctionHistory {};
    uint64_t correctionLength = 1;
    uint64_t correctionPos = 0;
    double fastRate = 0.0;
    double slowRate = 0.0;
    double fastBias = 0.0;
    double slowBias = 0.0;

    // Loads the coefficient set of the sample rate (the 48 kHz set for a rate not in the tables)
    // and the bias rates. With resetState every state starts from zero; without it the states
    // carry on under the new coefficients.
    void configure (double sampleRate, bool resetState) noexcept;

    // Clears every state; coefficients are kept.
    void reset() noexcept;

    // One driven sample through the whole model with the input gain g; returns the post-filtered
    // output, before the output gain.
    double process (double x, double g) noexcept
    {
        const double y = conditionInput (x);
        const double b1 = fastBias;
        const double b2 = slowBias;
        chargeBias (g * y);
        const Operating point (b1, b2);
        return postFilter.process (point.curveOutput (g * y));
    }

    // The same sample during a retune: the bias states move with the new gain only, the curve's
    // output is taken with both gains and blended by t (the new gain's share).
    double processBlended (double x, double oldGain, double newGain, double t) noexcept
    {
        const double y = conditionInput (x);
        const double b1 = fastBias;
        const double b2 = slowBias;
        chargeBias (newGain * y);
        const Operating point (b1, b2);
        const double before = point.curveOutput (oldGain * y);
        return postFilter.process (before + (point.curveOutput (newGain * y) - before) * t);
    }

private:
    static constexpr double biasThreshold = 0.06824476381255004;
    static constexpr double curveLimit = 1.8;

    static double clampToCurve (double x) noexcept { return x < -curveLimit ? -curveLimit : (x > curveLimit ? curveLimit : x); }

public:
    // biasCurveAt (clampToCurve (u)), to the bit: the curve spans exactly [-curveLimit, curveLimit],
    // so u beyond it falls in the same end slice as the limit.
    static double curveAtLimited (double u) noexcept { return detail::biasCurveInSliceOf (u, clampToCurve (u)); }

private:

    // Pre-filter, then the correction FIR over the last correctionLength pre-filtered samples.
    double conditionInput (double x) noexcept
    {
        const double f = preFilter.process (x);
        const uint64_t length = correctionLength;
        const uint64_t pos = correctionPos;
        correctionHistory[pos] = f;
        double y = 0.0;
        uint64_t back = pos;
        for (uint64_t k = 0; k < length; ++k)
        {
            y += correctionTaps[k] * correctionHistory[back];
            back = back == 0 ? length - 1 : back - 1;
        }
        correctionPos = pos + 1 < length ? pos + 1 : 0;
        return y;
    }

    // Excursions beyond the threshold charge the states; the curve's output pulls them back.
    void chargeBias (double scaled) noexcept
    {
        const double b1 = fastBias;
        const double b2 = slowBias;
        const double u = scaled - (b1 + b2);
        const double p = curveAtLimited (u);
        const double up = u - biasThreshold > 0.0 ? u - biasThreshold : 0.0;
        const double down = -u - biasThreshold > 0.0 ? -u - biasThreshold : 0.0;
        fastBias = b1 + fastRate * (3.9999999999999996 * up - 1.2143048750845782 * down - 0.49089262355402585 * p - b1);
        slowBias = b2 + slowRate * (0.24497638813123496 * down - 0.7311638023392973 * up + 3.0164301134278277 * p - b2);
    }

    // What the bias states (before this sample's charge) do to the curve: they shift its input,
    // scale it and bend it, and the curve's value at the bias point is taken off again, in full
    // near rest and by a quarter once the bias has moved.
    struct Operating
    {
        double bsum;
        double scale;
        double bend;
        double restValue;

        Operating (double b1, double b2) noexcept
            : bsum (b1 + b2)
        {
            const double a = 1.0 + 1.15426389015707 * b1 + 1.6594975834559513 * b2;
            scale = a < 0.1 ? 0.1 : (a > 6.0 ? 6.0 : a);
            const double b = -11.993014658629201 * b2 - 3.0360840018190887 * b1;
            bend = b < -6.0 ? -6.0 : (b > 6.0 ? 6.0 : b);
            const double h0 = curveAtLimited (-bsum);
            const double q = bsum / 0.005338215979473583;
            // Past q^2 = 700 the Gaussian is below 1e-304 and leaves the sum unchanged; skipping
            // it there also keeps exp away from its slow underflow path.
            const double q2 = q * q;
            const double weight = 0.7453145336970437 * (q2 < 700.0 ? std::exp (-q2) : 0.0) + 0.2546854663029563;
            restValue = weight * h0;
        }

        double curveOutput (double scaled) const noexcept
        {
            const double w = scaled * scale - bsum;
            const double r = w / 0.18;
            const double w2 = w + bend * (w * w) / (1.0 + r * r);
            return curveAtLimited (w2) - restValue;
        }
    };
};

// True while no state of the model (filters, the correction history in use, bias states) is
// infinite or NaN.
bool statesFinite (const BiasModel& model) noexcept;

} // namespace karvelon
