#pragma once

#include <array>
#include <complex>
#include <optional>
#include <vector>

// Measurements of a sine through a system: the figures behind `karvelon-render --analyse`. Plain
// functions over sample arrays, free of the plug-in and of JUCE, so that they can be checked
// against signals whose answers are known.
namespace karvelon::render
{

// Levels in dB are clamped here, so that silence still has a finite, printable level.
constexpr double silenceDb = -200.0;

double amplitudeToDb (double amplitude);

// A whole number of periods of `frequency` that fits into at least `minimumSeconds`, in samples,
// with the frequency nudged so that the periods fit exactly: over such a window a sine and each
// of its harmonics complete whole cycles, and none of them leaks into another's measure.
struct ToneWindow
{
    double frequency = 0.0; // the nudged frequency; use it for the tone
    int length = 0;         // samples
};
ToneWindow toneWindow (double frequency, double sampleRate, double minimumSeconds);

// The complex amplitude of the component at `frequency` in `samples[0, length)`, Hann-windowed:
// the magnitude is the sine's peak amplitude, the argument its phase against a cosine starting at
// sample 0. Exact for components that complete whole cycles over the window; others leak in at
// the Hann window's side-lobe levels.
std::complex<double> toneComponent (const float* samples, int length, double frequency, double sampleRate);

// A sine and its harmonics, each as a peak amplitude. Harmonics at or above Nyquist are absent.
struct HarmonicMeasure
{
    static constexpr int firstHarmonic = 2, lastHarmonic = 9;

    double fundamental = 0.0;
    std::array<std::optional<double>, lastHarmonic - firstHarmonic + 1> harmonics {}; // H2 .. H9

    // Harmonic n (2..9) relative to the fundamental, in dB; nullopt above Nyquist.
    std::optional<double> harmonicDb (int n) const;
    // Total harmonic distortion over H2..H9 below Nyquist: their summed power over the
    // fundamental's, in dB.
    double thdDb() const;
};

// Measures the harmonics of `frequency` over a window of whole periods (see toneWindow).
HarmonicMeasure measureHarmonics (const float* samples, int length, double frequency, double sampleRate);

// Root mean square, and the same as a level in dB against a full-scale sine (whose RMS is 1/sqrt 2),
// so that a sine of peak amplitude A reads 20 log10 A either way.
double rms (const float* samples, int length);
double sineRmsLevelDb (const float* samples, int length);
double peakLevelDb (const float* samples, int length);

// A magnitude spectrum in dB of peak sine amplitude (a bin-centred sine of amplitude A reads
// 20 log10 A), Hann-windowed, one value per bin from 0 Hz up to Nyquist.
struct Spectrum
{
    double binHz = 0.0;
    std::vector<double> levelDb;
};
Spectrum magnitudeSpectrum (const float* samples, int length, double sampleRate);

// A distinct component of a spectrum: a local peak above the floor. Harmonic components lie at a
// whole multiple `order` of the tone below Nyquist; the others (aliases of harmonics above Nyquist
// folded back, or anything else) are not harmonic. For those, `foldedFrom` names the lowest
// harmonic above Nyquist that folds onto them, when one does.
struct SpectrumComponent
{
    double frequency = 0.0;
    double levelDb = 0.0;
    bool harmonic = false;
    int order = 0;      // the harmonic's number, when harmonic
    int foldedFrom = 0; // the folded harmonic's number, when one lands here; 0 otherwise
};
std::vector<SpectrumComponent> findComponents (const Spectrum& spectrum, double toneFrequency, double sampleRate,
                                               double floorDb);

} // namespace karvelon::render
