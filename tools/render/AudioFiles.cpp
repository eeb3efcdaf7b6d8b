#include "tools/render/AudioFiles.h"

namespace karvelon::render
{
namespace
{
// The integers are made in chunks of this many samples.
constexpr int chunk = 16384;
} // namespace

std::uint64_t ditherSeedFor (const juce::String& relativePath)
{
    // FNV-1a over the UTF-8 bytes, then spread by a multiply so that near names land far apart.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (auto* c = relativePath.toRawUTF8(); *c != 0; ++c)
        hash = (hash ^ static_cast<std::uint8_t> (*c)) * 0x100000001b3ULL;
    return baseDitherSeed ^ (hash * 0x9e3779b97f4a7c15ULL);
}

juce::String AudioFileWriter::open (AtomicOutputFile& output, double sampleRate, int channels, const OutputFormat& outputFormat,
                                    std::uint64_t ditherSeed)
{
    file = &output;
    format = outputFormat;
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    juce::AiffAudioFormat aiff;
    juce::AudioFormat* const writers[] = { &wav, &flac, &aiff };
    auto& writerFormat = *writers[static_cast<int> (format.type)];
    // FLAC's own default compression level: most of the gain of the higher levels, at a fraction
    // of their time.
    const int quality = format.type == FileType::flac ? 5 : 0;

    // JUCE writes 32-bit WAV as IEEE float. The writer owns the stream once it exists, and
    // completes the header when it is destroyed, before the file is put in place.
    auto stream = file->createStream();
    writer.reset (writerFormat.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (channels), format.bits, {}, quality));
    if (writer == nullptr)
        return file->abandon ("cannot write " + format.describe() + " at " + juce::String (sampleRate) + " Hz");
    stream.release();

    if (! format.floatingPoint)
    {
        codes.assign (static_cast<size_t> (channels), std::vector<std::int32_t> (chunk));
        channelPointers.assign (static_cast<size_t> (channels) + 1, nullptr);
        for (int ch = 0; ch < channels; ++ch)
            dithers.emplace_back (ditherSeed + static_cast<std::uint64_t> (ch)); // independent per channel
    }
    return {};
}

bool AudioFileWriter::write (const juce::AudioBuffer<float>& samples, int count)
{
    if (failed || writer == nullptr)
        return false;
    if (format.floatingPoint)
    {
        failed = ! writer->writeFromAudioSampleBuffer (samples, 0, count);
        return ! failed;
    }

    // The integers are made here, not by JUCE's float conversion, which scales by 2^31 - 1 and
    // then drops the low bits: that lowers the upper half of the positive codes by one.
    for (int start = 0; start < count && ! failed; start += chunk)
    {
        const int n = std::min (chunk, count - start);
        for (size_t ch = 0; ch < dithers.size(); ++ch)
        {
            clipped += dithers[ch].quantise (samples.getReadPointer (static_cast<int> (ch), start), codes[ch].data(), n, format.bits);
            channelPointers[ch] = codes[ch].data();
        }
        failed = ! writer->write (channelPointers.data(), n);
    }
    return ! failed;
}

juce::String AudioFileWriter::finish()
{
    if (writer == nullptr)
        return file->abandon ("the " + format.describe() + " writer never started");
    writer.reset();
    if (failed)
        return file->abandon ("the " + format.describe() + " writer stopped");
    return file->commit();
}

juce::String AudioFileWriter::abandon (const juce::String& reason)
{
    // The writer goes first: it completes its header through the file's descriptor.
    writer.reset();
    return file->abandon (reason);
}

juce::String writeWav (AtomicOutputFile& file, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    AudioFileWriter writer;
    if (auto error = writer.open (file, sampleRate, samples.getNumChannels(), { FileType::wav, 32, true }, baseDitherSeed);
        error.isNotEmpty())
        return error;
    writer.write (samples, samples.getNumSamples());
    return writer.finish();
}

juce::String writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    AtomicOutputFile output (file);
    if (auto error = output.open(); error.isNotEmpty())
        return error;
    return writeWav (output, samples, sampleRate);
}

} // namespace karvelon::render
