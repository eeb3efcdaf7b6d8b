#pragma once

#include "engine/core/curves/PiecewiseCubic.h"
#include "engine/core/filters/SectionCascade.h"
#include "engine/core/simd/Lanes.h"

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
// biasCurveAt (x) lane by lane, the slice found from `near`: x itself, or a value in x's slice (an
// input before it is limited to the curve lies beyond the same end as the limit, or is NaN as x
// is). The model finds the slice from the unlimited input, so that limiting it is not a step its
// bias states wait on. The look-ups go lane by lane; the cubic is taken in lanes.
template <typename L>
inline L biasCurveInSliceOf (L near, L x) noexcept
{
    const PiecewiseCubic& curve = biasCurve();
    const SegmentFinder& finder = curve.finder;
    const detail::BiasCurveFineIndex& fine = detail::biasCurveFineIndex;
    constexpr int last = detail::BiasCurveFineIndex::size - 1;
    constexpr int lanes = laneCount<L>;
    double knot[lanes], c0[lanes], c1[lanes], c2[lanes], c3[lanes];
    for (int k = 0; k < lanes; ++k)
    {
        const double position = (laneOf (near, k) - finder.xMin) * fine.scale;
        const int j = position > 0.0 ? static_cast<int> (position < last ? position : last) : 0;
        // Both checks look at the slice's own interval, so their loads do not wait on each other;
        // at most one of them can hold.
        const double xk = laneOf (x, k);
        const uint64_t start = fine.index[j];
        const uint64_t i = start + static_cast<uint64_t> ((start < finder.hi) & (xk >= finder.knots[start + 1]))
                           - static_cast<uint64_t> ((start > finder.lo) & (finder.knots[start] > xk));
        knot[k] = finder.knots[i];
        const double* c = curve.coefficients + 4 * (i - finder.lo); // highest power first
        c0[k] = c[0];
        c1[k] = c[1];
        c2[k] = c[2];
        c3[k] = c[3];
    }
    const L d = x - lanesOf<L> (knot);
    return ((lanesOf<L> (c0) * d + lanesOf<L> (c1)) * d + lanesOf<L> (c2)) * d + lanesOf<L> (c3);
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

template <typename L>
struct BiasModelLanes;

// Per-channel state of mode B: a saturating stage whose operating point drifts with the signal.
// The driven input runs through a fixed high-pass pre-filter and a short correction FIR, is scaled
// by the input gain and meets the curve through two slow bias states that the signal charges. The
// output is the curve's value less (part of) its value at the bias point, post-filtered.
//
// Plain value, no allocation; configure, reset and the per-sample calls never throw. The
// per-sample arithmetic is BiasModelLanes', which runs one channel's model or two side by side.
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
    double process (double x, double g) noexcept;

    // The same sample during a retune: the bias states move with the new gain only, the curve's
    // output is taken with both gains and blended by t (the new gain's share).
    double processBlended (double x, double oldGain, double newGain, double t) noexcept;

    // biasCurveAt (u limited to the curve), to the bit, as the model reads it.
    static double curveAtLimited (double u) noexcept;

    // Whether two models can run side by side: the same coefficients and correction length, as
    // the channels of one slot always have.
    static bool runTogether (const BiasModel& a, const BiasModel& b) noexcept;
};

// The models of laneCount<L> channels, their states loaded into lanes (L is a double for one
// channel, Lanes2 for two) and stepped together sample by sample; the coefficients are the first
// model's, which every lane shares. A block loads the states once, runs, and stores them back.
template <typename L>
struct BiasModelLanes
{
    static constexpr int lanes = laneCount<L>;
    static constexpr uint64_t maxSections = SectionCascade::maxSections;
    static constexpr uint64_t maxTaps = BiasModel::maxCorrectionTaps;

    const BiasModel& shape;
    L pre[maxSections][2];
    L post[maxSections][2];
    // The correction history, each lane's ring turned so that the shared position 0 is its own
    // position at load.
    L history[maxTaps] {};
    uint64_t pos = 0;
    L fastBias;
    L slowBias;

    explicit BiasModelLanes (BiasModel* const* models) noexcept
        : shape (*models[0])
    {
        const uint64_t length = shape.correctionLength;
        for (uint64_t s = 0; s < maxSections; ++s)
        {
            pre[s][0] = gather (models, [s] (const BiasModel& m) { return m.preFilter.sections[s].s1; });
            pre[s][1] = gather (models, [s] (const BiasModel& m) { return m.preFilter.sections[s].s2; });
            post[s][0] = gather (models, [s] (const BiasModel& m) { return m.postFilter.sections[s].s1; });
            post[s][1] = gather (models, [s] (const BiasModel& m) { return m.postFilter.sections[s].s2; });
        }
        for (uint64_t j = 0; j < length; ++j)
            history[j] = gather (models, [j, length] (const BiasModel& m)
                                 { return m.correctionHistory[(m.correctionPos + j) % length]; });
        fastBias = gather (models, [] (const BiasModel& m) { return m.fastBias; });
        slowBias = gather (models, [] (const BiasModel& m) { return m.slowBias; });
    }

    void storeTo (BiasModel* const* models) const noexcept
    {
        const uint64_t length = shape.correctionLength;
        for (int k = 0; k < lanes; ++k)
        {
            BiasModel& m = *models[k];
            for (uint64_t s = 0; s < maxSections; ++s)
            {
                m.preFilter.sections[s].s1 = laneOf (pre[s][0], k);
                m.preFilter.sections[s].s2 = laneOf (pre[s][1], k);
                m.postFilter.sections[s].s1 = laneOf (post[s][0], k);
                m.postFilter.sections[s].s2 = laneOf (post[s][1], k);
            }
            const uint64_t base = m.correctionPos;
            for (uint64_t j = 0; j < length; ++j)
                m.correctionHistory[(base + j) % length] = laneOf (history[j], k);
            m.correctionPos = (base + pos) % length;
            m.fastBias = laneOf (fastBias, k);
            m.slowBias = laneOf (slowBias, k);
        }
    }

    L process (L x, double g) noexcept
    {
        const L y = conditionInput (x);
        const L b1 = fastBias;
        const L b2 = slowBias;
        chargeBias (g * y);
        const Operating point (b1, b2);
        return postFilter (point.curveOutput (g * y));
    }

    L processBlended (L x, double oldGain, double newGain, double t) noexcept
    {
        const L y = conditionInput (x);
        const L b1 = fastBias;
        const L b2 = slowBias;
        chargeBias (newGain * y);
        const Operating point (b1, b2);
        const L before = point.curveOutput (oldGain * y);
        return postFilter (before + (point.curveOutput (newGain * y) - before) * t);
    }

    static constexpr double biasThreshold = 0.06824476381255004;
    static constexpr double curveLimit = 1.8;

    // biasCurveAt (u limited to the curve), to the bit: the curve spans exactly [-curveLimit,
    // curveLimit], so u beyond it falls in the same end slice as the limit. The limit chooses as
    // `u < -limit ? -limit : (u > limit ? limit : u)` does.
    static L curveAtLimited (L u) noexcept
    {
        return detail::biasCurveInSliceOf (u, maxOf (L (-curveLimit), minOf (L (curveLimit), u)));
    }

private:
    template <typename Field>
    static L gather (BiasModel* const* models, Field&& field) noexcept
    {
        double values[lanes];
        for (int k = 0; k < lanes; ++k)
            values[k] = field (*models[k]);
        return lanesOf<L> (values);
    }

    L postFilter (L x) noexcept
    {
        for (uint64_t s = 0; s < shape.postFilter.count; ++s)
            x = stepSection (shape.postFilter.sections[s], post[s][0], post[s][1], x);
        return x;
    }

    // Pre-filter, then the correction FIR over the last correctionLength pre-filtered samples.
    L conditionInput (L x) noexcept
    {
        L f = x;
        for (uint64_t s = 0; s < shape.preFilter.count; ++s)
            f = stepSection (shape.preFilter.sections[s], pre[s][0], pre[s][1], f);
        const uint64_t length = shape.correctionLength;
        history[pos] = f;
        L y = 0.0;
        uint64_t back = pos;
        for (uint64_t k = 0; k < length; ++k)
        {
            y = y + shape.correctionTaps[k] * history[back];
            back = back == 0 ? length - 1 : back - 1;
        }
        pos = pos + 1 < length ? pos + 1 : 0;
        return y;
    }

    // Excursions beyond the threshold charge the states; the curve's output pulls them back.
    void chargeBias (L scaled) noexcept
    {
        const L b1 = fastBias;
        const L b2 = slowBias;
        const L u = scaled - (b1 + b2);
        const L p = curveAtLimited (u);
        const L up = maxOf (u - biasThreshold, L (0.0));
        const L down = maxOf (-u - biasThreshold, L (0.0));
        fastBias = b1 + shape.fastRate * (3.9999999999999996 * up - 1.2143048750845782 * down - 0.49089262355402585 * p - b1);
        slowBias = b2 + shape.slowRate * (0.24497638813123496 * down - 0.7311638023392973 * up + 3.0164301134278277 * p - b2);
    }

    // What the bias states (before this sample's charge) do to the curve: they shift its input,
    // scale it and bend it, and the curve's value at the bias point is taken off again, in full
    // near rest and by a quarter once the bias has moved.
    struct Operating
    {
        L bsum;
        L scale;
        L bend;
        L restValue;

        Operating (L b1, L b2) noexcept
            : bsum (b1 + b2)
        {
            const L a = 1.0 + 1.15426389015707 * b1 + 1.6594975834559513 * b2;
            scale = maxOf (L (0.1), minOf (L (6.0), a));
            const L b = -11.993014658629201 * b2 - 3.0360840018190887 * b1;
            bend = maxOf (L (-6.0), minOf (L (6.0), b));
            const L h0 = curveAtLimited (-bsum);
            const L q = bsum / 0.005338215979473583;
            // Past q^2 = 700 the Gaussian is below 1e-304 and leaves the sum unchanged; skipping
            // it there also keeps exp away from its slow underflow path.
            const L q2 = q * q;
            const L gaussian = perLane (q2, [] (double v) { return v < 700.0 ? std::exp (-v) : 0.0; });
            const L weight = 0.7453145336970437 * gaussian + 0.2546854663029563;
            restValue = weight * h0;
        }

        L curveOutput (L scaled) const noexcept
        {
            const L w = scaled * scale - bsum;
            const L r = w / 0.18;
            const L w2 = w + bend * (w * w) / (1.0 + r * r);
            return curveAtLimited (w2) - restValue;
        }
    };
};

inline double BiasModel::curveAtLimited (double u) noexcept
{
    return BiasModelLanes<double>::curveAtLimited (u);
}

inline double BiasModel::process (double x, double g) noexcept
{
    BiasModel* const self[1] = { this };
    BiasModelLanes<double> lanes (self);
    const double y = lanes.process (x, g);
    lanes.storeTo (self);
    return y;
}

inline double BiasModel::processBlended (double x, double oldGain, double newGain, double t) noexcept
{
    BiasModel* const self[1] = { this };
    BiasModelLanes<double> lanes (self);
    const double y = lanes.processBlended (x, oldGain, newGain, t);
    lanes.storeTo (self);
    return y;
}

// True while no state of the model (filters, the correction history in use, bias states) is
// infinite or NaN.
bool statesFinite (const BiasModel& model) noexcept;

} // namespace karvelon
