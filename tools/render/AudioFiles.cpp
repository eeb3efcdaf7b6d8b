#include "tools/render/AudioFiles.h"

#include "tools/render/TpdfDither.h"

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

juce::String writeAudio (AtomicOutputFile& file, const juce::AudioBuffer<float>& samples, double sampleRate,
                         const OutputFormat& format, juce::int64& clippedSamples)
{
    clippedSamples = 0;
    if (format.type == FileType::wav && format.floatingPoint)
        return writeWav (file, samples, sampleRate);

    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    juce::AiffAudioFormat aiff;
    juce::AudioFormat* const writers[] = { &wav, &flac, &aiff };
    auto& writerFormat = *writers[static_cast<int> (format.type)];
    // FLAC's own default compression level: most of the gain of the higher levels, at a fraction
    // of their time.
    const int quality = format.type == FileType::flac ? 5 : 0;
    const int channels = samples.getNumChannels();

    bool written = true;
    {
        auto stream = file.createStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (writerFormat.createWriterFor (
            stream.get(), sampleRate, static_cast<unsigned int> (channels), format.bits, {}, quality));
        if (writer == nullptr)
            return file.abandon ("cannot write " + format.describe() + " at " + juce::String (sampleRate) + " Hz");
        stream.release();

        // The integers are made here, not by JUCE's float conversion, which scales by 2^31 - 1 and
        // then drops the low bits: that lowers the upper half of the positive codes by one.
        constexpr int chunk = 16384;
        std::vector<std::vector<std::int32_t>> codes (static_cast<size_t> (channels), std::vector<std::int32_t> (chunk));
        std::vector<const int*> channelPointers (static_cast<size_t> (channels) + 1, nullptr);
        std::vector<TpdfDither> dithers;
        for (int ch = 0; ch < channels; ++ch)
            dithers.emplace_back (0x4b415256454c4f4eULL + static_cast<std::uint64_t> (ch)); // independent per channel

        for (int start = 0; start < samples.getNumSamples() && written; start += chunk)
        {
            const int n = std::min (chunk, samples.getNumSamples() - start);
            for (int ch = 0; ch < channels; ++ch)
            {
                auto& channelCodes = codes[static_cast<size_t> (ch)];
                clippedSamples += dithers[static_cast<size_t> (ch)].quantise (samples.getReadPointer (ch, start),
                                                                              channelCodes.data(), n, format.bits);
                channelPointers[static_cast<size_t> (ch)] = channelCodes.data();
            }
            written = writer->write (channelPointers.data(), n);
        }
    }
    if (! written)
        return file.abandon ("the " + format.describe() + " writer stopped");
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
