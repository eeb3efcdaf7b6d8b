/*
 * Opens an input file with JUCE's readers and decides how many frames it really holds. For WAV and
 * AIFF the header is read here first, to find where the samples start and what size the header
 * declares. That size is compared with the bytes that actually follow the start: a placeholder
 * size is replaced by the count found, and a size larger than the file is cut down, with a
 * warning. FLAC has no such chunk, so it is decoded a second time through a stream that hides its
 * sample count. The length found is written into the reader, and every failure returns a text that
 * names the file.
 */
#include "tools/render/AudioInput.h"

#include <optional>

namespace karvelon::render
{
namespace
{
// What the header of a WAV or AIFF file says about its sample data, read here because JUCE's
// readers keep it to themselves.
struct DataChunk
{
    bool found = false;
    juce::int64 start = 0;    // the first byte of the samples
    juce::int64 declared = 0; // the size the header gives them
    int encoding = -1;        // WAV's format tag (the subformat's, for WAVE_FORMAT_EXTENSIBLE)
    int bits = 0;
};

// A chunk name as the stream's readInt() returns it.
int tag (const char* name) { return static_cast<int> (juce::ByteOrder::littleEndianInt (name)); }

// Cast to unsigned, so that a 32-bit size above 2 GiB is not read as negative.
juce::uint32 readLittle32 (juce::InputStream& in) { return static_cast<juce::uint32> (in.readInt()); }
juce::uint32 readBig32 (juce::InputStream& in) { return static_cast<juce::uint32> (in.readIntBigEndian()); }

// Walks the chunks from byte 12 and stops at the first "data" chunk. `found` stays false for a
// file that is not RIFF or RF64 WAVE, or that has no data chunk. `encoding` is still filled in
// when a "fmt " chunk came earlier, and the error text uses it.
DataChunk inspectWav (juce::InputStream& in)
{
    DataChunk chunk;
    in.setPosition (0);
    const auto riff = in.readInt();
    const bool rf64 = riff == tag ("RF64");
    if ((riff != tag ("RIFF") && ! rf64))
        return chunk;
    // The RIFF size is not relied on; chunks are walked up to the real end of the file.
    in.readInt();
    if (in.readInt() != tag ("WAVE"))
        return chunk;

    juce::int64 rf64DataSize = -1;
    // Stops when fewer than 8 bytes remain for a chunk header.
    for (juce::int64 position = 12; position + 8 <= in.getTotalLength();)
    {
        in.setPosition (position);
        const auto id = in.readInt();
        const juce::int64 size = readLittle32 (in);
        if (id == tag ("ds64") && size >= 24)
        {
            // ds64 holds the 64-bit RIFF size first, which is skipped, then the data size.
            in.readInt64();
            rf64DataSize = in.readInt64();
        }
        else if (id == tag ("fmt ") && size >= 16)
        {
            chunk.encoding = static_cast<juce::uint16> (in.readShort());
            // Skips the channel count, sample rate, byte rate and block align (2 + 4 + 4 + 2
            // bytes) to reach the bits per sample.
            in.skipNextBytes (12);
            chunk.bits = static_cast<juce::uint16> (in.readShort());
            if (chunk.encoding == 0xfffe && size >= 40)
            {
                // Skips the extension size, the valid bits and the channel mask (2 + 2 + 4 bytes);
                // the subformat's first two bytes are its format tag.
                in.skipNextBytes (8);
                chunk.encoding = static_cast<juce::uint16> (in.readShort());
            }
        }
        else if (id == tag ("data"))
        {
            chunk.found = true;
            chunk.start = position + 8;
            // An RF64 file uses the ds64 size when one was read before the data chunk.
            chunk.declared = rf64 && rf64DataSize >= 0 ? rf64DataSize : size;
            return chunk;
        }
        // Chunks are padded to an even length: a 3-byte chunk at 12 puts the next one at 12 + 8 +
        // 3 + 1 = 24.
        position += 8 + size + (size & 1);
    }
    return chunk;
}

DataChunk inspectAiff (juce::InputStream& in)
{
    DataChunk chunk;
    in.setPosition (0);
    if (in.readInt() != tag ("FORM"))
        return chunk;
    in.readInt();
    const auto type = in.readInt();
    if (type != tag ("AIFF") && type != tag ("AIFC"))
        return chunk;
    for (juce::int64 position = 12; position + 8 <= in.getTotalLength();)
    {
        in.setPosition (position);
        const auto id = in.readInt();
        const juce::int64 size = readBig32 (in);
        if (id == tag ("SSND") && size >= 8)
        {
            // The SSND body starts with an offset and a block size, 4 bytes each, and the samples
            // come after `offset` more bytes. With SSND at 12, a size of 1008 and an offset of 0,
            // the samples start at 28 and the declared size is 1000.
            const juce::int64 offset = readBig32 (in);
            chunk.found = true;
            chunk.start = position + 16 + offset;
            chunk.declared = size - 8 - offset;
            return chunk;
        }
        position += 8 + size + (size & 1);
    }
    return chunk;
}

// Writers that stream to a pipe cannot go back to fill in the size: they leave 0, 0xFFFFFFFF, or
// the largest size they allow (sox: 0x7ffff000). None of these is a claim about the length.
bool isPlaceholderSize (juce::int64 declared) { return declared == 0 || declared >= 0x7ffff000; }

// A FLAC file whose header claims no length: JUCE's reader then counts the samples by decoding
// the whole file, which is the one way to learn how many a file cut short holds.
class FlacWithoutLength final : public juce::InputStream
{
public:
    explicit FlacWithoutLength (const juce::File& file) : source (file) {}

    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition (juce::int64 position) override { return source.setPosition (position); }

    // Blanks whatever part of bytes 21 to 25 falls inside this read, wherever the read starts, and
    // keeps the high 4 bits of byte 21. A read of 10 bytes from 23 clears file bytes 23 to 25.
    int read (void* destination, int size) override
    {
        const auto start = source.getPosition();
        const int n = source.read (destination, size);
        // STREAMINFO's 36-bit total sample count: the low 4 bits of byte 21, then bytes 22 to 25.
        auto* bytes = static_cast<juce::uint8*> (destination);
        for (juce::int64 at = std::max<juce::int64> (start, 21); at < std::min<juce::int64> (start + n, 26); ++at)
            bytes[at - start] = at == 21 ? static_cast<juce::uint8> (bytes[at - start] & 0xf0) : 0;
        return n;
    }

private:
    juce::FileInputStream source;
};

// Names a WAV format tag for the error text; the bit depth is shown only for integer and float. An
// unnamed tag such as 0x50 prints as "0x0050".
juce::String describeWavEncoding (const DataChunk& chunk)
{
    switch (chunk.encoding)
    {
        case 1: return juce::String (chunk.bits) + "-bit integer WAV";
        case 2: return "Microsoft ADPCM WAV";
        case 3: return juce::String (chunk.bits) + "-bit float WAV";
        case 6: return "A-law WAV";
        case 7: return "\xc2\xb5-law WAV";
        case 0x11: return "IMA ADPCM WAV";
        case 0x55: return "WAV holding MP3";
        default: return "WAV of encoding 0x" + juce::String::toHexString (chunk.encoding).paddedLeft ('0', 4);
    }
}

// Two decimals: 96000 samples at 48000 Hz give "2.00 s".
juce::String seconds (juce::int64 samples, double sampleRate)
{
    return juce::String (static_cast<double> (samples) / sampleRate, 2) + " s";
}
} // namespace

juce::String openAudioInput (const juce::File& file, AudioInput& result)
{
    const auto path = file.getFullPathName();
    if (file.isDirectory())
        return path + " is a folder, not an audio file; to render every file in it, name an output folder: "
               "karvelon-render --out-dir OUTDIR " + path;
    if (! file.existsAsFile())
        return "input file not found: " + path;

    // A stream of its own for the header, apart from the reader's.
    std::unique_ptr<juce::FileInputStream> headerStream (file.createInputStream().release());
    if (headerStream == nullptr)
        return "cannot open " + path;
    const auto fileSize = headerStream->getTotalLength();
    const auto wavChunk = inspectWav (*headerStream);
    // AIFF is inspected only when no WAV data chunk was found.
    const auto aiffChunk = wavChunk.found ? DataChunk {} : inspectAiff (*headerStream);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    result.reader.reset (formats.createReaderFor (file));
    if (result.reader == nullptr)
    {
        const juce::String convert =
            "; convert it to 32-bit float WAV first, for example with \"sox IN -e floating-point -b 32 OUT.wav\" or "
            "\"ffmpeg -i IN -c:a pcm_f32le OUT.wav\"";
        // A fmt chunk was read, so this is a WAV that JUCE refused, and its encoding can be named.
        if (wavChunk.encoding >= 0)
            return "cannot read " + path + ": it is a " + describeWavEncoding (wavChunk)
                   + ", which is not read here (WAV is read as 8 to 32-bit integer or 32-bit float)" + convert;
        return "cannot read " + path + ": not a WAV, AIFF, FLAC or Ogg Vorbis file";
    }

    auto& reader = *result.reader;
    result.channels = static_cast<int> (reader.numChannels);
    result.sampleRate = reader.sampleRate;
    if (result.channels < 1 || result.channels > 2)
        return "cannot render " + path + ": it has " + juce::String (result.channels)
               + " channels; the plug-in takes mono or stereo";

    const auto claimed = reader.lengthInSamples;
    result.length = claimed;
    const auto& chunk = wavChunk.found ? wavChunk : aiffChunk;
    // Bytes per frame, for example 2 × 24 / 8 = 6 for stereo 24-bit.
    const int frameBytes = result.channels * static_cast<int> (reader.bitsPerSample) / 8;
    if (chunk.found && frameBytes > 0 && reader.getFormatName() != "Ogg-Vorbis file")
    {
        // Frames in the bytes after the start: 1,000,044 bytes, a start at 44 and 4-byte frames
        // give 250,000.
        const auto held = std::max<juce::int64> (0, fileSize - chunk.start) / frameBytes;
        // A size counts as a placeholder only when it exceeds the bytes actually there. A file
        // holding more than its header claims keeps the claimed length, since other chunks may
        // follow the samples.
        const bool placeholder = isPlaceholderSize (chunk.declared) && chunk.declared > fileSize - chunk.start;
        if (placeholder)
            result.length = held;
        else if (held < claimed)
        {
            result.length = held;
            result.warnings.add ("warning: " + path + " is shorter than its header says (" + seconds (claimed, result.sampleRate)
                                 + "): rendering the " + seconds (held, result.sampleRate) + " it holds");
        }
    }
    else if (reader.getFormatName() == "FLAC file" && claimed > 0)
    {
        // The reader takes ownership of the stream. A zero claim is left alone here, since JUCE
        // already counts the frames itself in that case.
        std::unique_ptr<juce::AudioFormatReader> counter (
            juce::FlacAudioFormat().createReaderFor (new FlacWithoutLength (file), true));
        if (counter != nullptr && counter->lengthInSamples < claimed)
        {
            result.length = counter->lengthInSamples;
            result.warnings.add ("warning: " + path + " is shorter than its header says (" + seconds (claimed, result.sampleRate)
                                 + "): rendering the " + seconds (result.length, result.sampleRate) + " it holds");
        }
    }
    // The reader pads anything past its length with silence; reads stop where the samples do.
    reader.lengthInSamples = result.length;

    // A length of zero comes from an empty data chunk or from a decode that found no frames.
    if (result.length == 0)
        return "cannot render " + path + ": it holds no samples";
    return {};
}

} // namespace karvelon::render
