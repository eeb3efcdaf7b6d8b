#pragma once

#include <cstdint>

namespace karvelon
{

// Smoother for one continuous setting: moves `current` to `target` in `remaining` equal steps.
struct LinearRamp
{
    double current = 0.0;
    double target = 0.0;
    double step = 0.0;
    int32_t remaining = 0;

    // Sets every field to `value` with nothing left to do.
    void snapTo (double value) noexcept
    {
        current = target = value;
        step = 0.0;
        remaining = 0;
    }

    // A new target restarts a full-length ramp from wherever the value is now; a change of 1e-12
    // or less is ignored so that a steady setting never restarts anything.
    void retarget (double newTarget, int32_t lengthInSamples) noexcept
    {
        if (! (newTarget - target > 1e-12 || target - newTarget > 1e-12))
            return;

        target = newTarget;
        remaining = lengthInSamples < 1 ? 1 : lengthInSamples;
        step = (newTarget - current) / static_cast<double> (remaining);
    }

    // Returns the value after one sample; the last step lands exactly on the target.
    double advance() noexcept
    {
        if (remaining != 0)
        {
            current += step;
            if (--remaining == 0)
                current = target;
        }
        return current;
    }
};

} // namespace karvelon
