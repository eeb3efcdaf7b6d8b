#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace karvelon::render
{

struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

// Reads WAV, AIFF, FLAC or Ogg Vorbis. Returns an error text, or an empty string on success.
juce::String readAudioFile (const juce::File& file, AudioFile& result);

// Writes 32-bit float WAV, so that levels above full scale survive.
juce::String writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate);

} // namespace karvelon::render
