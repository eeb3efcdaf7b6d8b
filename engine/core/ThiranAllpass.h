#pragma once

namespace karvelon
{

// First-order Thiran allpass in single precision, the fractional delay at the end of the
// oversampler: y[t] = x[t - 1] + alpha (x[t] - y[t - 1]) with alpha = (1 - d) / (1 + d), which
// delays low frequencies by d samples and is accurate from d = 0.618 up. The same arithmetic as
// JUCE's Thiran delay line at an integer delay of 0, without its circular buffer, whose index
// arithmetic (two integer divisions a sample) cost more than the filter.
struct ThiranAllpass
{
    float alpha = 0.0f;
    float previousInput = 0.0f;
    float previousOutput = 0.0f;

    // d between 0.618 and 1.618.
    void setDelay (float d) noexcept { alpha = (1.0f - d) / (1.0f + d); }

    void process (float* samples, int n) noexcept
    {
        float x1 = previousInput, y1 = previousOutput;
        for (int i = 0; i < n; ++i)
        {
            const float x = samples[i];
            y1 = x1 + alpha * (x - y1);
            x1 = x;
            samples[i] = y1;
        }
        previousInput = x1;
        previousOutput = y1;
    }

    void reset() noexcept { previousInput = previousOutput = 0.0f; }
};

} // namespace karvelon
