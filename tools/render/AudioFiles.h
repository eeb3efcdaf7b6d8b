#pragma once

#include "tools/render/AtomicOutputFile.h"
#include "tools/render/OutputFormat.h"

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

// Writes 32-bit float WAV, so that levels above full scale survive, into an opened output file and
// puts it in place. Returns an error text, or an empty string on success.
juce::String writeWav (AtomicOutputFile& file, const juce::AudioBuffer<float>& samples, double sampleRate);

// Writes `samples` in `format` into an opened output file and puts it in place. Fixed-point sizes
// are TPDF-dithered; `clippedSamples` counts the samples that were above full scale and were
// limited to it (none in float WAV). Returns an error text, or an empty string on success.
juce::String writeAudio (AtomicOutputFile& file, const juce::AudioBuffer<float>& samples, double sampleRate,
                         const OutputFormat& format, juce::int64& clippedSamples);

// The same for a file that needs no opening ahead of the work that fills it.
juce::String writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate);

} // namespace karvelon::render
