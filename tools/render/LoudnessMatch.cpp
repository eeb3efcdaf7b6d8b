/*
 * Wraps libebur128's integrated-loudness measurement. LoudnessMeter owns one libebur128 state and
 * feeds it each JUCE buffer of separate channels as interleaved chunks; once a call fails it adds
 * nothing more and reports no loudness. integratedLoudness runs one meter over a whole buffer, and
 * matchLoudness turns a dry and a processed reading into the gain that brings the processed side
 * to the dry one, which describe puts into words.
 */
#include "tools/render/LoudnessMatch.h"

#include <ebur128.h>

#include <cmath>

namespace karvelon::render
{
namespace
{
// Frames per interleaved chunk; the scratch buffer holds one chunk of every channel, so its size
// does not grow with the signal's length.
constexpr int chunk = 8192;
}

LoudnessMeter::LoudnessMeter (int channelCount, double sampleRate) : channels (channelCount)
{
    // libebur128 weighs a mono file as one front channel. The dry and processed signals have the
    // same channels, so that choice cancels out of the matching gain.
    if (channels >= 1)
        state = ebur128_init (static_cast<unsigned int> (channels), static_cast<unsigned long> (sampleRate), EBUR128_MODE_I);
    failed = state == nullptr;
    interleaved.resize (static_cast<size_t> (chunk * std::max (1, channels)));
}

LoudnessMeter::~LoudnessMeter()
{
    // ebur128_destroy takes the pointer's address.
    if (auto* meter = static_cast<ebur128_state*> (state))
        ebur128_destroy (&meter);
}

void LoudnessMeter::add (const juce::AudioBuffer<float>& samples, int count)
{
    // Adding stops as soon as any call has failed.
    for (int start = 0; start < count && ! failed; start += chunk)
    {
        const int n = std::min (chunk, count - start);
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* source = samples.getReadPointer (ch, start);
            for (int i = 0; i < n; ++i)
                interleaved[static_cast<size_t> (i * channels + ch)] = std::isfinite (source[i]) ? source[i] : 0.0f;
        }
        failed = ebur128_add_frames_float (static_cast<ebur128_state*> (state), interleaved.data(), static_cast<size_t> (n)) != EBUR128_SUCCESS;
    }
}

std::optional<double> LoudnessMeter::integrated() const
{
    double loudness = 0.0;
    // A failed meter, a library error, or a non-finite result (as silence can give) all read as
    // not measurable.
    if (failed || ebur128_loudness_global (static_cast<ebur128_state*> (state), &loudness) != EBUR128_SUCCESS || ! std::isfinite (loudness))
        return std::nullopt;
    return loudness;
}

std::optional<double> integratedLoudness (const juce::AudioBuffer<float>& samples, double sampleRate)
{
    // A buffer with no channels or no samples is not measured.
    if (samples.getNumChannels() < 1 || samples.getNumSamples() == 0)
        return std::nullopt;
    LoudnessMeter meter (samples.getNumChannels(), sampleRate);
    meter.add (samples, samples.getNumSamples());
    return meter.integrated();
}

LoudnessMatch matchLoudness (std::optional<double> dryLufs, std::optional<double> processedLufs)
{
    LoudnessMatch match;
    match.dryLufs = dryLufs;
    match.processedLufs = processedLufs;
    if (match.dryLufs && match.processedLufs)
        match.gainDb = *match.dryLufs - *match.processedLufs;
    return match;
}

LoudnessMatch matchLoudness (const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& processed,
                             double sampleRate)
{
    return matchLoudness (integratedLoudness (dry, sampleRate), integratedLoudness (processed, sampleRate));
}

juce::String LoudnessMatch::describe() const
{
    const auto lufs = [] (const std::optional<double>& value) {
        return value ? juce::String (*value, 1) + " LUFS" : juce::String ("not measurable (silent or under 0.4 s)");
    };
    juce::String text = "loudness match: gain " + juce::String (gainDb, 2) + " dB (input " + lufs (dryLufs)
                        + ", processed " + lufs (processedLufs) + ")";
    // The wording matches gainDb, which stays 0 in this case.
    if (! dryLufs || ! processedLufs)
        text << "; no gain applied";
    return text;
}

} // namespace karvelon::render
