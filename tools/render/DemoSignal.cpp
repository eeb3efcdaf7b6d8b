/*
 * Builds a six-second stereo buffer: three seconds of sweep, two of hits and one of silence. The
 * buffer is cleared first, so the last second, and any remainder the hit spacing leaves, stay
 * zero; both channels carry the same sweep, while the hits differ between them.
 */
#include "tools/render/DemoSignal.h"

#include <cmath>

namespace karvelon::render
{

juce::AudioBuffer<float> makeDemoSignal (double sampleRate)
{
    const int sweepLength = static_cast<int> (3.0 * sampleRate);
    const int hitsLength = static_cast<int> (2.0 * sampleRate);
    const int silenceLength = static_cast<int> (1.0 * sampleRate);
    juce::AudioBuffer<float> signal (2, sweepLength + hitsLength + silenceLength);
    signal.clear();

    // Sweep from 20 Hz to 20 kHz at -6 dBFS; the phase is integrated so the sweep stays smooth.
    const double f0 = 20.0, f1 = 20000.0, duration = sweepLength / sampleRate;
    // The instantaneous frequency is f0·exp(k·t); over a 3-second sweep k = ln(1000)/3 ≈ 2.30, so
    // it reaches 20 kHz at t = duration, and the phase below is its integral.
    const double k = std::log (f1 / f0) / duration;
    for (int i = 0; i < sweepLength; ++i)
    {
        const double t = i / sampleRate;
        const double phase = juce::MathConstants<double>::twoPi * f0 * (std::exp (k * t) - 1.0) / k;
        // 10 ms linear fades at both ends keep the sweep from starting or stopping with a step.
        const float fade = static_cast<float> (std::min ({ 1.0, t / 0.01, (duration - t) / 0.01 }));
        const float value = 0.5f * fade * static_cast<float> (std::sin (phase));
        signal.setSample (0, i, value);
        signal.setSample (1, i, value);
    }

    // Eight hits, four per second: a decaying 60 Hz thump and a short noise burst.
    juce::Random random (20261212);
    // A quarter second per hit; each hit restarts t at 0, so by the next one the thump has decayed
    // to exp(-4.5), about 1% of its start.
    const int spacing = hitsLength / 8;
    for (int hit = 0; hit < 8; ++hit)
    {
        const int start = sweepLength + hit * spacing;
        for (int i = 0; i < spacing; ++i)
        {
            const double t = i / sampleRate;
            const double thump = 0.8 * std::exp (-t * 18.0) * std::sin (juce::MathConstants<double>::twoPi * 60.0 * t);
            // The generator has a fixed seed, so the noise bursts are the same on every call.
            const double noise = 0.4 * std::exp (-t * 60.0) * (random.nextDouble() * 2.0 - 1.0);
            const float value = static_cast<float> (thump + noise);
            signal.setSample (0, start + i, value);
            // Odd hits are scaled by 0.7 on the right channel only, so left and right differ.
            signal.setSample (1, start + i, value * (hit % 2 == 0 ? 1.0f : 0.7f));
        }
    }
    return signal;
}

} // namespace karvelon::render
