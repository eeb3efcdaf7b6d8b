#pragma once

#include "engine/core/filters/BiquadSection.h"

#include <cstdint>

namespace karvelon
{

// A first-order section (b2 = a2 = 0, as setFirstOrderHighPass designs it) held in registers
// over a stretch of samples. Its second state stays 0, so leaving out the add of that 0 takes a
// step off the recursion; storeInto hands the state back at the end of the stretch.
//
// At four times the rate processBlock steps a base-rate sample at a time: sample by sample, every
// oversampled sample would wait on the one before through a multiply and two adds. With p = -a1
// the section is y[n] = b0 x[n] + b1 x[n-1] + p y[n-1], so the four outputs of one base-rate
// sample are sums within the four plus p^k times the state s they start from, and the next state
// is such a sum plus p^4 s: what carries on is one multiply and one add per base-rate sample. Each
// group of four starts from the state as it stands between base-rate samples, so the values do
// not depend on how the host splits its blocks; they differ from the sample-by-sample form only in
// rounding. At other rates it runs sample by sample.
//
// The second state doubles as the mark of a broken signal: storeInto sets it to b2 x - a2 y of
// the last sample, 0 while the signal is finite and NaN once it is not. The section's finiteness
// check then sees it, and fits() turns the section down until its states are cleared.
struct FirstOrderStep
{
    double b0, b1, a1, s1, x = 0.0, y = 0.0;

    explicit FirstOrderStep (const BiquadSection& section) noexcept
        : b0 (section.b0), b1 (section.b1), a1 (section.a1), s1 (section.s1)
    {
    }

    // A section that is first-order as it stands: no second coefficients, and a second state that
    // is still 0 (not NaN from a signal that broke).
    static bool fits (const BiquadSection& section) noexcept
    {
        return section.b2 == 0.0 && section.a2 == 0.0 && section.s2 == 0.0;
    }

    double process (double in) noexcept
    {
        x = in;
        y = b0 * x + s1;
        s1 = b1 * x - a1 * y;
        return y;
    }

    // n samples at `factor` times the base rate (n a multiple of 4 when factor is 4).
    void processBlock (const double* in, float* out, int32_t n, int32_t factor) noexcept
    {
        if (n <= 0)
            return;
        if (factor != 4)
        {
            for (int32_t i = 0; i < n; ++i)
                out[i] = static_cast<float> (process (in[i]));
            return;
        }

        const double p = -a1, p2 = p * p, p3 = p2 * p, p4 = p2 * p2;
        double s = s1;
        for (int32_t i = 0; i < n; i += 4)
        {
            const double x0 = in[i], x1 = in[i + 1], x2 = in[i + 2], x3 = in[i + 3];
            const double v0 = b0 * x0;
            const double v1 = (b0 * x1 + b1 * x0) + p * v0;
            const double v2 = (b0 * x2 + b1 * x1) + p * v1;
            const double v3 = (b0 * x3 + b1 * x2) + p * v2;
            out[i] = static_cast<float> (v0 + s);
            out[i + 1] = static_cast<float> (v1 + p * s);
            out[i + 2] = static_cast<float> (v2 + p2 * s);
            y = v3 + p3 * s;
            out[i + 3] = static_cast<float> (y);
            s = (b1 * x3 + p * v3) + p4 * s;
        }
        x = in[n - 1];
        s1 = s;
    }

    // `ran`: whether any sample went through since the section was taken.
    void storeInto (BiquadSection& section, bool ran) const noexcept
    {
        section.s1 = s1;
        if (ran)
            section.s2 = section.b2 * x - section.a2 * y; // 0, or NaN once the signal broke
    }
};

} // namespace karvelon
