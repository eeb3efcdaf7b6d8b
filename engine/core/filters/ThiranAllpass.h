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
        ThiranAllpass* self[1] = { this };
        processTogether<1> (self, &samples, n);
    }

    // The allpasses of `count` channels (sharing alpha) stepped together, sample by sample: each
    // waits only on its own last output, so the channels' chains overlap where one alone would
    // wait. Each channel takes the same steps as on its own.
    template <int count>
    static void processTogether (ThiranAllpass* const* filters, float* const* samples, int n) noexcept
    {
        const float a = filters[0]->alpha;
        float x1[count], y1[count];
        for (int k = 0; k < count; ++k)
        {
            x1[k] = filters[k]->previousInput;
            y1[k] = filters[k]->previousOutput;
        }
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < count; ++k)
            {
                const float x = samples[k][i];
                y1[k] = x1[k] + a * (x - y1[k]);
                x1[k] = x;
                samples[k][i] = y1[k];
            }
        for (int k = 0; k < count; ++k)
        {
            filters[k]->previousInput = x1[k];
            filters[k]->previousOutput = y1[k];
        }
    }

    void reset() noexcept { previousInput = previousOutput = 0.0f; }
};

} // namespace karvelon
