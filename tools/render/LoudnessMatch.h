#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace karvelon::render
{

// Integrated loudness (EBU R128 / ITU-R BS.1770, gated) in LUFS, measured by libebur128, or none
// when there is nothing to measure: silence, or less than one 400 ms gating block.
std::optional<double> integratedLoudness (const juce::AudioBuffer<float>& samples, double sampleRate);

struct LoudnessMatch
{
    std::optional<double> dryLufs, processedLufs;
    double gainDb = 0.0; // 0 when either side cannot be measured
    juce::String describe() const;
};

// The gain that brings `processed` to the integrated loudness of `dry`.
LoudnessMatch matchLoudness (const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& processed,
                             double sampleRate);

} // namespace karvelon::render
