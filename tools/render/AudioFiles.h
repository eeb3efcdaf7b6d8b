#pragma once

#include "tools/render/AtomicOutputFile.h"
#include "tools/render/OutputFormat.h"
#include "tools/render/TpdfDither.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace karvelon::render
{

// Writes an output block by block into an opened output file, in its format. Fixed-point sizes are
// TPDF-dithered, each channel from its own sequence that `ditherSeed` starts.
class AudioFileWriter
{
public:
    // Returns an error text, or an empty string on success.
    juce::String open (AtomicOutputFile& file, double sampleRate, int channels, const OutputFormat& format,
                       std::uint64_t ditherSeed);

    // Appends the first `count` samples of each channel; false once the writer has failed.
    bool write (const juce::AudioBuffer<float>& samples, int count);

    // Completes the file and puts it in place. Returns an error text, or an empty string.
    juce::String finish();

    // Gives the file up, for a render that failed elsewhere; returns the error text to report:
    // the writer's own failure (a full disk) if there was one, otherwise `reason`.
    juce::String abandon (const juce::String& reason);

    // Samples that were above full scale and were limited to it (none in float WAV).
    juce::int64 clippedSamples() const { return clipped; }

private:
    AtomicOutputFile* file = nullptr;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    OutputFormat format;
    std::vector<TpdfDither> dithers;
    std::vector<std::vector<std::int32_t>> codes;
    std::vector<const int*> channelPointers;
    juce::int64 clipped = 0;
    bool failed = false;
};

constexpr std::uint64_t baseDitherSeed = 0x4b415256454c4f4eULL;

// Each file's own dither, from its path below the folder named (or its name): stems of one batch
// summed later must not carry the same noise, which would add up coherently, and a render must
// still be repeatable bit for bit.
std::uint64_t ditherSeedFor (const juce::String& relativePath);

// Writes 32-bit float WAV, so that levels above full scale survive, into an opened output file and
// puts it in place. Returns an error text, or an empty string on success.
juce::String writeWav (AtomicOutputFile& file, const juce::AudioBuffer<float>& samples, double sampleRate);

// The same for a file that needs no opening ahead of the work that fills it.
juce::String writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate);

} // namespace karvelon::render
