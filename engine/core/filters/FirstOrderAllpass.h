#pragma once

namespace karvelon
{

// First-order allpass (c + z^-1) / (1 + c z^-1) used as a fractional delay: low frequencies are
// delayed by about d samples for c = (1 - d) / (1 + d). d = 0 passes the signal unchanged,
// d = 1 is a one-sample delay.
struct FirstOrderAllpass
{
    double c = 1.0;
    double x1 = 0.0;
    double y1 = 0.0;

    // d is limited to [0, 1]; NaN counts as 0.
    void setDelay (double d) noexcept
    {
        d = d > 1.0 ? 1.0 : (d > 0.0 ? d : 0.0);
        c = (1.0 - d) / (1.0 + d);
    }

    double process (double x) noexcept
    {
        const double y = c * x + x1 - c * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    void reset() noexcept { x1 = y1 = 0.0; }
};

} // namespace karvelon
