#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace karvelon::render
{

// An input file opened for reading block by block. `length` is what the file holds, which is not
// always what its header claims: a file written to a pipe has a placeholder size, and a file cut
// short claims more than is there. JUCE's readers pad the difference with silence.
struct AudioInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 length = 0;
    double sampleRate = 0.0;
    int channels = 0;
    juce::StringArray warnings;
};

// Opens WAV, AIFF, FLAC or Ogg Vorbis, mono or stereo. Returns an error text that says what the
// file is and what to do about it, or an empty string on success.
juce::String openAudioInput (const juce::File& file, AudioInput& result);

} // namespace karvelon::render
