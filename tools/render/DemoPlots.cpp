/*
 * Renders one set of parameter settings into a PNG with two panels. Each panel's signal is made
 * here, run through a freshly loaded plug-in instance by render, and drawn with JUCE graphics: the
 * transfer panel scatters output against input over a level sweep, and the spectrum panel draws a
 * Hann-windowed FFT of a tone's output on log-frequency and dB axes. The output file is opened
 * only after both renders succeed, so an error in loading, applying settings or rendering returns
 * before it exists.
 */
#include "tools/render/DemoPlots.h"

#include "tools/render/AtomicOutputFile.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace karvelon::render
{
namespace
{
// Image size in pixels and the left inset of the transfer frame; the spectrum frame is placed by
// absolute coordinates.
constexpr int width = 960, height = 420, margin = 40;

// The amplitude rises linearly from 0 towards 1 over 2 seconds: at 48 kHz that is 96000 samples,
// and sample 48000 has level 0.5, so the sweep passes through every input level the transfer plot
// spans.
juce::AudioBuffer<float> levelSweep (double sampleRate)
{
    const int length = static_cast<int> (2.0 * sampleRate);
    juce::AudioBuffer<float> sweep (1, length);
    for (int i = 0; i < length; ++i)
    {
        const double level = static_cast<double> (i) / length;
        sweep.setSample (0, i, static_cast<float> (level * std::sin (juce::MathConstants<double>::twoPi * 100.0 * i / sampleRate)));
    }
    return sweep;
}

// An amplitude of 0.5 is -6 dBFS, the level the spectrum label names.
juce::AudioBuffer<float> testTone (double sampleRate, int length)
{
    juce::AudioBuffer<float> tone (1, length);
    for (int i = 0; i < length; ++i)
        tone.setSample (0, i, static_cast<float> (0.5 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / sampleRate)));
    return tone;
}

// Loads a new instance at block size 512 for each call, so the two renders share no plug-in state;
// the first non-empty error from load or apply is returned and output is left untouched.
juce::String render (const juce::File& bundle, const std::vector<ParameterSetting>& settings, double sampleRate,
                     const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output)
{
    PluginHost host;
    if (auto error = host.load (bundle, sampleRate, 512); error.isNotEmpty())
        return error;
    if (auto error = host.apply (settings); error.isNotEmpty())
        return error;
    output = host.render (input, sampleRate, 512, false);
    return {};
}

// The label sits in the 22 pixels above the frame's top edge, which is why both frames start at y
// = 60, below the title.
void drawFrame (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& label)
{
    g.setColour (juce::Colour (0xff2a2a30));
    g.fillRect (area);
    g.setColour (juce::Colour (0xff55555f));
    g.drawRect (area, 1.0f);
    g.setColour (juce::Colours::lightgrey);
    g.setFont (14.0f);
    g.drawText (label, area.withHeight (20.0f).translated (0.0f, -22.0f), juce::Justification::centredLeft);
}
} // namespace

juce::String writeCharacterPlot (const juce::File& file, const juce::File& bundle, const std::vector<ParameterSetting>& settings,
                                 const juce::String& title, double sampleRate)
{
    const auto sweep = levelSweep (sampleRate);
    juce::AudioBuffer<float> sweepOut;
    if (auto error = render (bundle, settings, sampleRate, sweep, sweepOut); error.isNotEmpty())
        return error;

    constexpr int fftOrder = 14, fftSize = 1 << fftOrder;
    // Three FFT lengths long because the analysed window is read from sample fftSize onwards, so
    // the first 16384 output samples stay out of the spectrum.
    const auto tone = testTone (sampleRate, fftSize * 3);
    juce::AudioBuffer<float> toneOut;
    if (auto error = render (bundle, settings, sampleRate, tone, toneOut); error.isNotEmpty())
        return error;

    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff18181c));
    g.setColour (juce::Colours::white);
    g.setFont (16.0f);
    g.drawText (title, 0, 6, width, 24, juce::Justification::centred);

    // Transfer: output against input, sample by sample, over the level sweep.
    const juce::Rectangle<float> left (margin, 60.0f, 400.0f, 330.0f);
    drawFrame (g, left, "transfer: output against input (level sweep, 100 Hz)");
    g.setColour (juce::Colour (0xff44444c));
    g.drawLine (left.getCentreX(), left.getY(), left.getCentreX(), left.getBottom());
    g.drawLine (left.getX(), left.getCentreY(), left.getRight(), left.getCentreY());
    // Input spans +-1 across the frame; the output axis grows to fit the loudest output.
    const float outputRange = std::max (1.0f, sweepOut.getMagnitude (0, 0, sweepOut.getNumSamples())) * 1.1f;
    // Example: an output peak of 2.0 gives a range of 2.2 and, with a 330-pixel frame, 75 pixels
    // per unit; a peak below 1 keeps the range at 1.1, the same margin the input axis gets from
    // dividing the width by 2.2.
    const float xScale = left.getWidth() / 2.2f, yScale = left.getHeight() / (2.0f * outputRange);
    {
        // The clip keeps points outside the frame from drawing over its border or the other panel;
        // the saved state restores the full clip when the block ends.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (left.toNearestInt());
        g.setColour (juce::Colour (0xffffa040));
        for (int i = 0; i < sweep.getNumSamples(); i += 3)
        {
            const float x = left.getCentreX() + sweep.getSample (0, i) * xScale;
            const float y = left.getCentreY() - sweepOut.getSample (0, i) * yScale;
            g.fillRect (x, y, 1.2f, 1.2f);
        }
    }
    g.setColour (juce::Colours::grey);
    g.setFont (12.0f);
    g.drawText ("output +-" + juce::String (outputRange, 2), left.reduced (4.0f), juce::Justification::topLeft);

    // Spectrum of the tone, Hann-windowed, in dB relative to full scale.
    const juce::Rectangle<float> right (480.0f, 60.0f, 440.0f, 330.0f);
    drawFrame (g, right, "spectrum of a 1 kHz sine at -6 dBFS (0 to -140 dB, 20 Hz to 20 kHz)");
    juce::dsp::FFT fft (fftOrder);
    std::vector<float> data (2 * fftSize, 0.0f);
    const float* out = toneOut.getReadPointer (0, fftSize);
    double windowSum = 0.0;
    for (int i = 0; i < fftSize; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / fftSize);
        windowSum += w;
        data[static_cast<size_t> (i)] = static_cast<float> (out[i] * w);
    }
    // With the second argument true only the non-negative half of the bins is computed, which is
    // all the loop below reads.
    fft.performFrequencyOnlyForwardTransform (data.data(), true);

    juce::Path spectrum;
    bool started = false;
    // Bin 0 is skipped and bins outside 20 Hz to 20 kHz are dropped; at 48 kHz a bin is about 2.93
    // Hz wide, so the first bin drawn is bin 7.
    for (int bin = 1; bin < fftSize / 2; ++bin)
    {
        const double frequency = bin * sampleRate / fftSize;
        if (frequency < 20.0 || frequency > 20000.0)
            continue;
        // Dividing by the window's sum and doubling turns a bin's magnitude into the amplitude of
        // a sine: the 0.5 tone gives about 0.5, near -6 dB. The 1e-9 floor keeps log10 away from
        // zero, and anything below -140 dB is pinned to the bottom edge.
        const double db = 20.0 * std::log10 (std::max (2.0 * data[static_cast<size_t> (bin)] / windowSum, 1e-9));
        // Log-frequency position: 20 Hz maps to 0 and 20 kHz to 1, since 20000 / 20 = 1000.
        const float x = right.getX() + right.getWidth() * static_cast<float> (std::log (frequency / 20.0) / std::log (1000.0));
        const float y = right.getY() + right.getHeight() * static_cast<float> (juce::jlimit (0.0, 1.0, -db / 140.0));
        // The first bin kept starts the path, so skipped low bins never add a segment.
        if (! started)
            spectrum.startNewSubPath (x, y);
        else
            spectrum.lineTo (x, y);
        started = true;
    }
    g.setColour (juce::Colour (0xff60c0ff));
    g.strokePath (spectrum, juce::PathStrokeType (1.2f));

    AtomicOutputFile output (file);
    if (auto error = output.open(); error.isNotEmpty())
        return error;
    juce::PNGImageFormat png;
    // On an encoder failure the output is abandoned rather than committed; commit's result becomes
    // the function's error text.
    if (! png.writeImageToStream (image, *output.createStream()))
        return output.abandon ("the PNG encoder stopped");
    return output.commit();
}

} // namespace karvelon::render
