/*
 * Measures a sine's level, its harmonics and its spectrum from plain float arrays. toneWindow
 * picks a window of whole periods and nudges the frequency to fit it; toneComponent correlates the
 * Hann-windowed samples against one frequency, and measureHarmonics calls it for the fundamental
 * and for each harmonic below Nyquist. magnitudeSpectrum runs a direct DFT of any length with the
 * same window and scale, and findComponents walks its bins for local peaks and labels each one a
 * harmonic, a folded alias, or neither. Every level goes through amplitudeToDb, so none reads
 * below silenceDb.
 */
#include "tools/render/HarmonicAnalysis.h"

#include <algorithm>
#include <cmath>

namespace karvelon::render
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// The periodic Hann window: over a whole number of cycles it spreads a component into its own bin
// and the two beside it, nowhere else.
double hann (int n, int length)
{
    // The denominator is length rather than length - 1, which makes the window periodic: sample
    // `length` would equal sample 0.
    return 0.5 - 0.5 * std::cos (twoPi * n / length);
}

// Dividing a windowed correlation by this sum undoes the window's gain; a bin-centred sine of
// amplitude A correlates to A/2 times this sum.
double hannSum (int length)
{
    double sum = 0.0;
    for (int n = 0; n < length; ++n)
        sum += hann (n, length);
    return sum;
}
} // namespace

double amplitudeToDb (double amplitude)
{
    // Written as a negated test so that zero, negative values and NaN all read as silence, since
    // any comparison with NaN is false.
    if (! (amplitude > 0.0))
        return silenceDb;
    // Tiny positive amplitudes are clamped too: 1e-12 gives -240 dB, which reads as -200.
    return std::max (silenceDb, 20.0 * std::log10 (amplitude));
}

ToneWindow toneWindow (double frequency, double sampleRate, double minimumSeconds)
{
    // At least two periods. For 441 Hz at 48000 Hz over 0.1 s: ceil(44.1) = 45 periods, length =
    // lround(4897.96) = 4898, and the nudged frequency is 45 * 48000 / 4898 ≈ 440.996 Hz.
    const double periods = std::max (2.0, std::ceil (minimumSeconds * frequency));
    const int length = static_cast<int> (std::lround (periods * sampleRate / frequency));
    return { periods * sampleRate / length, length };
}

std::complex<double> toneComponent (const float* samples, int length, double frequency, double sampleRate)
{
    // An empty window gives zero, which also keeps the division by a zero hannSum from happening.
    if (length <= 0)
        return {};
    std::complex<double> sum;
    // Radians per sample at the measured frequency.
    const double step = twoPi * frequency / sampleRate;
    for (int n = 0; n < length; ++n)
    {
        // The angle from the sample index each time: a rotating phasor would drift over long windows.
        const double angle = std::fmod (step * n, twoPi);
        sum += hann (n, length) * static_cast<double> (samples[n]) * std::complex<double> (std::cos (angle), -std::sin (angle));
    }
    // The factor 2 is there because a real sine splits its amplitude between the positive and
    // negative frequency; only one side is summed here.
    return 2.0 * sum / hannSum (length);
}

std::optional<double> HarmonicMeasure::harmonicDb (int n) const
{
    // A number outside 2..9, or a harmonic that measureHarmonics left unset because it lay at or
    // above Nyquist, gives nullopt.
    if (n < firstHarmonic || n > lastHarmonic || ! harmonics[static_cast<size_t> (n - firstHarmonic)])
        return std::nullopt;
    return amplitudeToDb (*harmonics[static_cast<size_t> (n - firstHarmonic)] / fundamental);
}

double HarmonicMeasure::thdDb() const
{
    // Powers of sines at different frequencies add, so the root of the summed squares over the
    // fundamental is the distortion ratio: H2 at 0.03 and H3 at 0.04 against 1.0 give 0.05, about
    // -26 dB.
    double power = 0.0;
    for (const auto& harmonic : harmonics)
        if (harmonic)
            power += *harmonic * *harmonic;
    // A zero fundamental reads as silence instead of dividing by zero.
    return fundamental > 0.0 ? amplitudeToDb (std::sqrt (power) / fundamental) : silenceDb;
}

HarmonicMeasure measureHarmonics (const float* samples, int length, double frequency, double sampleRate)
{
    HarmonicMeasure measure;
    measure.fundamental = std::abs (toneComponent (samples, length, frequency, sampleRate));
    // Only harmonics strictly below Nyquist are measured: for 5000 Hz at 48000 Hz, H2..H4 are
    // filled and H5 (25000 Hz) onward stay empty.
    for (int n = HarmonicMeasure::firstHarmonic; n <= HarmonicMeasure::lastHarmonic; ++n)
        if (n * frequency < 0.5 * sampleRate)
            measure.harmonics[static_cast<size_t> (n - HarmonicMeasure::firstHarmonic)] =
                std::abs (toneComponent (samples, length, n * frequency, sampleRate));
    return measure;
}

double rms (const float* samples, int length)
{
    if (length <= 0)
        return 0.0;
    double sum = 0.0;
    for (int n = 0; n < length; ++n)
        sum += static_cast<double> (samples[n]) * samples[n];
    return std::sqrt (sum / length);
}

double sineRmsLevelDb (const float* samples, int length)
{
    // The factor sqrt 2 lifts a sine's RMS to its peak: a full-scale sine with RMS 0.7071 reads 0
    // dB.
    return amplitudeToDb (std::sqrt (2.0) * rms (samples, length));
}

double peakLevelDb (const float* samples, int length)
{
    double peak = 0.0;
    for (int n = 0; n < length; ++n)
        peak = std::max (peak, std::abs (static_cast<double> (samples[n])));
    return amplitudeToDb (peak);
}

Spectrum magnitudeSpectrum (const float* samples, int length, double sampleRate)
{
    Spectrum spectrum;
    // Fewer than two samples give an empty spectrum with binHz 0.
    if (length < 2)
        return spectrum;
    spectrum.binHz = sampleRate / length;

    // A plain DFT, for any length: the analysis picks lengths that hold whole periods of its tone,
    // which are rarely powers of two. The twiddles come from one table indexed by k n mod N.
    std::vector<std::complex<double>> twiddles (static_cast<size_t> (length));
    for (int n = 0; n < length; ++n)
        twiddles[static_cast<size_t> (n)] = std::polar (1.0, -twoPi * n / length);
    std::vector<double> windowed (static_cast<size_t> (length));
    for (int n = 0; n < length; ++n)
        windowed[static_cast<size_t> (n)] = hann (n, length) * samples[n];
    // The same scale as toneComponent, so a bin-centred tone reads the same level in both.
    const double scale = 2.0 / hannSum (length);

    // Bins 0 to length / 2 inclusive: 4800 samples at 48000 Hz give 2401 bins, 10 Hz apart.
    for (int k = 0; k <= length / 2; ++k)
    {
        std::complex<double> sum;
        // index holds k * n mod length, advanced by k each sample; because k never exceeds length
        // / 2, one subtraction keeps it in range.
        long long index = 0;
        for (int n = 0; n < length; ++n)
        {
            sum += windowed[static_cast<size_t> (n)] * twiddles[static_cast<size_t> (index)];
            index += k;
            if (index >= length)
                index -= length;
        }
        spectrum.levelDb.push_back (amplitudeToDb (std::abs (sum) * scale));
    }
    return spectrum;
}

std::vector<SpectrumComponent> findComponents (const Spectrum& spectrum, double toneFrequency, double sampleRate,
                                               double floorDb)
{
    std::vector<SpectrumComponent> components;
    const auto& level = spectrum.levelDb;
    const double nyquist = 0.5 * sampleRate;
    // A component off a bin's centre spreads over two bins; its peak is within one bin of it.
    const double tolerance = 1.5 * spectrum.binHz;

    // The first and last bins are skipped because each lacks a neighbour on one side.
    for (size_t k = 1; k + 1 < level.size(); ++k)
    {
        // Strictly above the left bin but only not below the right: a flat top of two equal bins
        // counts once, at its left bin.
        if (level[k] < floorDb || level[k] <= level[k - 1] || level[k] < level[k + 1])
            continue;
        SpectrumComponent component;
        component.frequency = static_cast<double> (k) * spectrum.binHz;
        component.levelDb = level[k];

        // The nearest whole multiple of the tone; it counts as a harmonic only within 1.5 bins of
        // that multiple.
        const double order = std::round (component.frequency / toneFrequency);
        if (order >= 1.0 && order * toneFrequency < nyquist && std::abs (component.frequency - order * toneFrequency) <= tolerance)
        {
            component.harmonic = true;
            component.order = static_cast<int> (order);
        }
        else
        {
            // The lowest harmonic above Nyquist: for 5000 Hz at 48000 Hz that is 5, which folds
            // from 25000 Hz to 23000 Hz.
            const int firstAbove = static_cast<int> (std::floor (nyquist / toneFrequency)) + 1;
            // The search stops at its first match, so foldedFrom is the lowest folding harmonic,
            // and it goes no higher than the 64th.
            for (int n = firstAbove; n <= 64 && component.foldedFrom == 0; ++n)
            {
                // Wrapping by the sample rate and then mirroring about Nyquist gives where a
                // harmonic above Nyquist lands in the spectrum.
                double folded = std::fmod (n * toneFrequency, sampleRate);
                if (folded > nyquist)
                    folded = sampleRate - folded;
                if (std::abs (folded - component.frequency) <= tolerance)
                    component.foldedFrom = n;
            }
        }
        components.push_back (component);
    }
    return components;
}

} // namespace karvelon::render
