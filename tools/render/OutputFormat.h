#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace karvelon::render
{

enum class FileType
{
    wav,
    flac,
    aiff
};

// What an output file holds. The sample rate is always the input's, so it is not chosen here.
struct OutputFormat
{
    FileType type = FileType::wav;
    int bits = 32;
    bool floatingPoint = true; // only 32-bit WAV

    juce::String describe() const; // "24-bit FLAC"
};

// The type an extension names (".wav", ".flac", ".aiff", ".aif", any case), or none.
std::optional<FileType> fileTypeForExtension (const juce::String& extension);

// The type a --format value names: "wav", "flac" or "aiff".
std::optional<FileType> fileTypeNamed (const juce::String& name);

juce::String extensionFor (FileType type);

// The format for a type and an optional --bits, or the error text when the type cannot hold
// that size. Defaults: WAV 32-bit float (levels above full scale survive), FLAC and AIFF 24-bit.
std::optional<juce::String> chooseOutputFormat (FileType type, std::optional<int> bits, OutputFormat& result);

} // namespace karvelon::render
