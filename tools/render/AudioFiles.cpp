#include "tools/render/AudioFiles.h"

namespace karvelon::render
{

juce::String readAudioFile (const juce::File& file, AudioFile& result)
{
    if (! file.existsAsFile())
        return "input file not found: " + file.getFullPathName();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return "cannot read " + file.getFullPathName() + ": not a WAV, AIFF, FLAC or Ogg Vorbis file";

    const auto channels = static_cast<int> (reader->numChannels);
    if (channels < 1 || channels > 2)
        return "cannot render " + file.getFullPathName() + ": it has " + juce::String (channels)
               + " channels; the plug-in takes mono or stereo";
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        return "cannot render " + file.getFullPathName() + ": too long";

    const auto length = static_cast<int> (reader->lengthInSamples);
    result.sampleRate = reader->sampleRate;
    result.samples.setSize (channels, length);
    if (! reader->read (&result.samples, 0, length, 0, true, channels > 1))
        return "cannot read the samples of " + file.getFullPathName();
    return {};
}

juce::String writeWav (AtomicOutputFile& file, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    bool written = false;
    {
        // JUCE writes 32-bit WAV as IEEE float. The writer owns the stream once it exists, and
        // completes the header when it is destroyed, before the file is put in place.
        auto stream = file.createStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (samples.getNumChannels()), 32, {}, 0));
        if (writer == nullptr)
            return "cannot write a WAV file at " + file.target().getFullPathName();
        stream.release();
        written = writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    }
    if (! written)
        return file.abandon ("the WAV writer stopped");
    return file.commit();
}

juce::String writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    AtomicOutputFile output (file);
    if (auto error = output.open(); error.isNotEmpty())
        return error;
    return writeWav (output, samples, sampleRate);
}

} // namespace karvelon::render
