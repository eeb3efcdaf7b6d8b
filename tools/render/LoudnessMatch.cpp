#include "tools/render/LoudnessMatch.h"

#include <ebur128.h>

#include <cmath>
#include <memory>

namespace karvelon::render
{

std::optional<double> integratedLoudness (const juce::AudioBuffer<float>& samples, double sampleRate)
{
    const int channels = samples.getNumChannels();
    if (channels < 1 || samples.getNumSamples() == 0)
        return std::nullopt;
    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> state (
        ebur128_init (static_cast<unsigned int> (channels), static_cast<unsigned long> (sampleRate), EBUR128_MODE_I),
        [] (ebur128_state* s) { ebur128_destroy (&s); });
    if (state == nullptr)
        return std::nullopt;
    // libebur128 weighs a mono file as one front channel. The dry and processed signals have the
    // same channels, so that choice cancels out of the matching gain.

    constexpr int chunk = 8192;
    std::vector<float> interleaved (static_cast<size_t> (chunk * channels));
    for (int start = 0; start < samples.getNumSamples(); start += chunk)
    {
        const int n = std::min (chunk, samples.getNumSamples() - start);
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* source = samples.getReadPointer (ch, start);
            for (int i = 0; i < n; ++i)
                interleaved[static_cast<size_t> (i * channels + ch)] = std::isfinite (source[i]) ? source[i] : 0.0f;
        }
        if (ebur128_add_frames_float (state.get(), interleaved.data(), static_cast<size_t> (n)) != EBUR128_SUCCESS)
            return std::nullopt;
    }

    double loudness = 0.0;
    if (ebur128_loudness_global (state.get(), &loudness) != EBUR128_SUCCESS || ! std::isfinite (loudness))
        return std::nullopt;
    return loudness;
}

LoudnessMatch matchLoudness (const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& processed,
                             double sampleRate)
{
    LoudnessMatch match;
    match.dryLufs = integratedLoudness (dry, sampleRate);
    match.processedLufs = integratedLoudness (processed, sampleRate);
    if (match.dryLufs && match.processedLufs)
        match.gainDb = *match.dryLufs - *match.processedLufs;
    return match;
}

juce::String LoudnessMatch::describe() const
{
    const auto lufs = [] (const std::optional<double>& value) {
        return value ? juce::String (*value, 1) + " LUFS" : juce::String ("not measurable (silent or under 0.4 s)");
    };
    juce::String text = "loudness match: gain " + juce::String (gainDb, 2) + " dB (input " + lufs (dryLufs)
                        + ", processed " + lufs (processedLufs) + ")";
    if (! dryLufs || ! processedLufs)
        text << "; no gain applied";
    return text;
}

} // namespace karvelon::render
