#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>
#include <vector>


namespace karvelon::render
{

// Integrated loudness (EBU R128 / ITU-R BS.1770, gated) in LUFS, measured by libebur128, or none
// when there is nothing to measure: silence, or less than one 400 ms gating block.
std::optional<double> integratedLoudness (const juce::AudioBuffer<float>& samples, double sampleRate);

// The same measurement fed block by block, for a signal that is never whole in memory.
class LoudnessMeter
{
public:
    LoudnessMeter (int channels, double sampleRate);
    ~LoudnessMeter();

    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    // Adds the first `count` samples of each channel.
    void add (const juce::AudioBuffer<float>& samples, int count);
    std::optional<double> integrated() const;

private:
    void* state = nullptr; // libebur128's, whose type is an unnamed struct
    bool failed = false;
    int channels = 0;
    std::vector<float> interleaved;
};

struct LoudnessMatch
{
    std::optional<double> dryLufs, processedLufs;
    double gainDb = 0.0; // 0 when either side cannot be measured
    juce::String describe() const;
};

// The gain that brings `processed` to the integrated loudness of `dry`.
LoudnessMatch matchLoudness (const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& processed,
                             double sampleRate);

// The gain from the two measurements.
LoudnessMatch matchLoudness (std::optional<double> dryLufs, std::optional<double> processedLufs);

} // namespace karvelon::render
