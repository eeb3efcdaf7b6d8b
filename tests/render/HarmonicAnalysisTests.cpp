/*
 * Tests the render tool's analysis functions against signals whose spectra are known in closed
 * form. `toneWindow` picks a frequency near the one asked for that fits whole periods into a
 * window of at least the given length. `shapedTone` uses such a window, so `measureHarmonics`,
 * `toneComponent` and the spectrum functions see no leakage and can be checked to tight
 * tolerances. The polynomial and delay tests derive their expectations from trigonometric
 * identities, and the spectrum test checks how components above Nyquist fold back.
 */
#include "tools/render/HarmonicAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace karvelon::render
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;

// `shape` applied to a sine of peak `amplitude`, sampled over the whole-period window for `frequency`.
struct Tone
{
    double frequency = 0.0;
    std::vector<float> samples;
};

// Uses the window's adjusted frequency, not the one asked for, so the samples hold whole periods.
// `delaySamples` shifts the sine later in time, wrapping it around the window.
Tone shapedTone (double frequency, double amplitude, const std::function<double (double)>& shape, double delaySamples = 0.0)
{
    const auto window = toneWindow (frequency, sampleRate, 0.05);
    Tone tone { window.frequency, std::vector<float> (static_cast<size_t> (window.length)) };
    for (int n = 0; n < window.length; ++n)
        tone.samples[static_cast<size_t> (n)] =
            static_cast<float> (shape (amplitude * std::sin (twoPi * window.frequency * (n - delaySamples) / sampleRate)));
    return tone;
}

double db (double ratio) { return 20.0 * std::log10 (ratio); }

TEST (ToneWindowTest, HoldsWholePeriodsOfANearbyFrequency)
{
    for (double frequency : { 20.0, 100.0, 997.0, 1000.0, 7000.0, 19999.0 })
    {
        const auto window = toneWindow (frequency, sampleRate, 0.05);
        // For example, a 1000 Hz window of 2400 samples holds 2400 × 1000 / 48000 = 50 periods.
        const double periods = window.length * window.frequency / sampleRate;
        EXPECT_NEAR (periods, std::round (periods), 1e-9) << frequency;
        EXPECT_GE (window.length, 0.05 * sampleRate - 1) << frequency;
        EXPECT_NEAR (window.frequency / frequency, 1.0, 0.005) << frequency;
    }
}

TEST (HarmonicMeasureTest, APureGainHasNoDistortion)
{
    for (double frequency : { 100.0, 1000.0, 7000.0 })
        for (double amplitude : { 0.01, 0.5, 2.0 })
        {
            // A pure gain of 0.7 must measure 0.7 × amplitude as the fundamental, even at
            // amplitude 2.0.
            const auto tone = shapedTone (frequency, amplitude, [] (double x) { return 0.7 * x; });
            const auto measure = measureHarmonics (tone.samples.data(), static_cast<int> (tone.samples.size()), tone.frequency, sampleRate);
            EXPECT_NEAR (measure.fundamental / (0.7 * amplitude), 1.0, 1e-6) << frequency << " Hz, " << amplitude;
            EXPECT_LT (measure.thdDb(), -120.0) << frequency << " Hz, " << amplitude;
        }
}

// Polynomials whose harmonics follow from the sine's power identities: for x = A sin,
// x^2 = A^2/2 (1 - cos 2wt) and x^3 = A^3/4 (3 sin wt - sin 3wt).
TEST (HarmonicMeasureTest, KnownPolynomialsGiveTheirKnownHarmonics)
{
    struct Case
    {
        const char* what;
        double amplitude, coefficient;
        int power;
    };
    const Case cases[] = {
        { "x - 0.2 x^3 at 0.5", 0.5, -0.2, 3 },
        { "x - 0.3 x^3 at 1", 1.0, -0.3, 3 },
        { "x + 0.1 x^2 at 0.8", 0.8, 0.1, 2 },
    };
    for (const auto& c : cases)
    {
        const double a = c.amplitude, k = c.coefficient;
        const auto tone = shapedTone (1000.0, a, [&] (double x) { return x + k * std::pow (x, c.power); });
        const auto measure = measureHarmonics (tone.samples.data(), static_cast<int> (tone.samples.size()), tone.frequency, sampleRate);
        // With x = a sin, x + k x^3 has a fundamental of a + 0.75 k a^3 and a third harmonic of
        // |k| a^3 / 4. For a = 0.5 and k = −0.2, that is 0.48125 and 0.00625, about −37.7 dB. The
        // square term adds only a constant and a second harmonic, so the fundamental stays a.
        const double fundamental = c.power == 3 ? a + 0.75 * k * a * a * a : a;
        const double harmonic = c.power == 3 ? std::abs (k) * a * a * a / 4.0 : std::abs (k) * a * a / 2.0;
        // The harmonic the polynomial does not produce, which must stay below −120 dB.
        const int other = c.power == 3 ? 2 : 3;

        EXPECT_NEAR (measure.fundamental, fundamental, 1e-6) << c.what;
        EXPECT_NEAR (*measure.harmonicDb (c.power), db (harmonic / fundamental), 0.001) << c.what;
        EXPECT_LT (*measure.harmonicDb (other), -120.0) << c.what;
        // With a single harmonic present, THD equals that harmonic's level.
        EXPECT_NEAR (measure.thdDb(), db (harmonic / fundamental), 0.001) << c.what;
    }
}

TEST (HarmonicMeasureTest, HarmonicsAtOrAboveNyquistAreLeftOut)
{
    // At about 7 kHz, the 3rd harmonic (21 kHz) lies below the 24 kHz Nyquist limit, while the 4th
    // (28 kHz) and the 9th lie above it and have no value.
    const auto tone = shapedTone (7000.0, 0.5, [] (double x) { return x - 0.3 * x * x * x; });
    const auto measure = measureHarmonics (tone.samples.data(), static_cast<int> (tone.samples.size()), tone.frequency, sampleRate);
    EXPECT_TRUE (measure.harmonicDb (3).has_value());
    EXPECT_FALSE (measure.harmonicDb (4).has_value());
    EXPECT_FALSE (measure.harmonicDb (9).has_value());

    const std::vector<float> silence (4800, 0.0f);
    const auto quiet = measureHarmonics (silence.data(), 4800, 1000.0, sampleRate);
    // All-zero input gives the `silenceDb` constant for THD.
    EXPECT_EQ (quiet.thdDb(), silenceDb);
}

TEST (ToneComponentTest, ADelayShowsAsItsPhase)
{
    for (double frequency : { 50.0, 1000.0, 5000.0, 15000.0 })
        for (double delay : { 1.0, 7.0, 0.5 })
        {
            const auto dry = shapedTone (frequency, 0.25, [] (double x) { return x; });
            const auto wet = shapedTone (frequency, 0.25, [] (double x) { return x; }, delay);
            const int length = static_cast<int> (dry.samples.size());
            const auto ratio = toneComponent (wet.samples.data(), length, dry.frequency, sampleRate)
                               / toneComponent (dry.samples.data(), length, dry.frequency, sampleRate);
            // A delay of d samples turns the phase by −360 f d / sr degrees, wrapped into ±180.
            // For example, 15000 Hz delayed by 7 samples gives −787.5°, which wraps to −67.5°.
            const double expected = std::remainder (-360.0 * dry.frequency * delay / sampleRate, 360.0);
            EXPECT_NEAR (std::arg (ratio) * 360.0 / twoPi, expected, 1e-4) << frequency << " Hz, " << delay << " samples";
            // The delayed tone still holds whole periods, so the ratio's magnitude stays 1.
            EXPECT_NEAR (std::abs (ratio), 1.0, 1e-6) << frequency << " Hz, " << delay << " samples";
        }
}

TEST (SpectrumTest, SortsHarmonicsFromFoldedComponents)
{
    // A 7 kHz tone at 48 kHz with its second harmonic, and what the 7th (49 kHz) and 6th (42 kHz)
    // harmonics would fold to: 1 kHz and 6 kHz.
    const double f = 7000.0;
    // A 0.2 s window at 48 kHz gives 5 Hz bins (checked below), and all four parts fall on whole
    // bins.
    const auto window = toneWindow (f, sampleRate, 0.2);
    std::vector<float> samples (static_cast<size_t> (window.length));
    const struct { double frequency, amplitude; } parts[] = { { f, 0.5 }, { 2 * f, 0.01 }, { 1000.0, 1e-4 }, { 6000.0, 1e-5 } };
    for (int n = 0; n < window.length; ++n)
    {
        double sum = 0.0;
        for (const auto& part : parts)
            sum += part.amplitude * std::sin (twoPi * part.frequency * n / sampleRate);
        samples[static_cast<size_t> (n)] = static_cast<float> (sum);
    }

    const auto spectrum = magnitudeSpectrum (samples.data(), window.length, sampleRate);
    EXPECT_DOUBLE_EQ (spectrum.binHz, 5.0);
    // Sorting the four parts: the smallest (1e-5, −100 dB) still lies above the −140 dB threshold,
    // so exactly four components are found.
    const auto components = findComponents (spectrum, f, sampleRate, -140.0);
    ASSERT_EQ (components.size(), 4u);

    struct Expected { double frequency, levelDb; bool harmonic; int order, foldedFrom; };
    // Expected in ascending frequency. 49 kHz folds to 49000 − 48000 = 1000 Hz and 42 kHz to 48000
    // − 42000 = 6000 Hz; folded parts have order 0, and harmonics have `foldedFrom` 0.
    const Expected expected[] = { { 1000.0, -80.0, false, 0, 7 }, { 6000.0, -100.0, false, 0, 6 },
                                  { 7000.0, db (0.5), true, 1, 0 }, { 14000.0, -40.0, true, 2, 0 } };
    for (size_t i = 0; i < components.size(); ++i)
    {
        EXPECT_DOUBLE_EQ (components[i].frequency, expected[i].frequency) << i;
        EXPECT_NEAR (components[i].levelDb, expected[i].levelDb, 0.01) << i;
        EXPECT_EQ (components[i].harmonic, expected[i].harmonic) << i;
        EXPECT_EQ (components[i].order, expected[i].order) << i;
        EXPECT_EQ (components[i].foldedFrom, expected[i].foldedFrom) << i;
    }
}

// For a sine of peak 0.5, both the peak level and the sine-scaled RMS level read db (0.5), about
// −6.02 dB.
TEST (LevelTest, SineLevelsReadTheSameAsPeakAndRms)
{
    const auto tone = shapedTone (100.0, 0.5, [] (double x) { return x; });
    const int length = static_cast<int> (tone.samples.size());
    EXPECT_NEAR (peakLevelDb (tone.samples.data(), length), db (0.5), 0.001);
    EXPECT_NEAR (sineRmsLevelDb (tone.samples.data(), length), db (0.5), 0.001);
    EXPECT_EQ (amplitudeToDb (0.0), silenceDb);
}
} // namespace
} // namespace karvelon::render
