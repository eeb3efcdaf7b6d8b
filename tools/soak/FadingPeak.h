#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace karvelon::soak
{

// The largest input magnitude that one output sample may still answer for: a sample counts in
// full until it has come out through the latency, and after that its weight falls by 1/e every
// `timeConstant` samples.
//
// One recursion per sample: the peak fades from the moment a sample arrives, and each sample
// enters it raised by what it will lose while it crosses the latency. Past the latency that is
// exactly the weight above; within it a sample counts up to exp (latency / timeConstant) times
// in full (about 2 % more at 22.05 kHz, where the latency is longest in time).
class FadingPeak
{
public:
    FadingPeak (int64_t latencySamples, double timeConstantSamples) noexcept
        : fadePerSample (std::exp (-1.0 / timeConstantSamples)),
          entryGain (std::exp (static_cast<double> (latencySamples) / timeConstantSamples))
    {
    }

    // Takes the next input sample's magnitude; returns the reference for the output sample of
    // the same time.
    double push (double magnitude) noexcept
    {
        level = std::max (level * fadePerSample, magnitude * entryGain);
        return level;
    }

private:
    double fadePerSample;
    double entryGain;
    double level = 0.0;
};

} // namespace karvelon::soak
