/*
 * Maps output file types to and from extensions and --format names, and picks a bit depth for a
 * type, checking any --bits against what that type can hold. chooseOutputFormat fills `result`
 * only on success and otherwise returns the error text; describe turns a filled format back into
 * text such as "32-bit float WAV".
 */
#include "tools/render/OutputFormat.h"

namespace karvelon::render
{

juce::String OutputFormat::describe() const
{
    // Indexed by the enum's value, so this order must follow FileType's declaration: wav, flac,
    // aiff.
    const char* names[] = { "WAV", "FLAC", "AIFF" };
    return juce::String (bits) + "-bit " + (floatingPoint ? "float " : "") + names[static_cast<int> (type)];
}

std::optional<FileType> fileTypeForExtension (const juce::String& extension)
{
    // All leading dots go, so ".WAV", "wav" and "..wav" all give wav.
    const auto lower = extension.toLowerCase().trimCharactersAtStart (".");
    if (lower == "wav")
        return FileType::wav;
    if (lower == "flac")
        return FileType::flac;
    if (lower == "aiff" || lower == "aif")
        return FileType::aiff;
    return std::nullopt;
}

std::optional<FileType> fileTypeNamed (const juce::String& name)
{
    // A --format value takes only the three full names; "aif" is refused here though it is
    // accepted as an extension.
    return name == "aif" ? std::nullopt : fileTypeForExtension (name);
}

juce::String extensionFor (FileType type)
{
    switch (type)
    {
        case FileType::wav: return ".wav";
        case FileType::flac: return ".flac";
        case FileType::aiff: return ".aiff";
    }
    // Reached only for a value outside the enum, since the switch covers all three types.
    return ".wav";
}

std::optional<juce::String> chooseOutputFormat (FileType type, std::optional<int> bits, OutputFormat& result)
{
    // FLAC has no float samples; JUCE's AIFF writer has neither 32-bit integers nor floats.
    struct Sizes { FileType type; const char* name; juce::Array<int> allowed; int preferred; };
    const Sizes sizes[] = {
        { FileType::wav, "WAV", { 16, 24, 32 }, 32 },
        { FileType::flac, "FLAC", { 16, 24 }, 24 },
        { FileType::aiff, "AIFF", { 16, 24 }, 24 },
    };
    for (const auto& entry : sizes)
    {
        if (entry.type != type)
            continue;
        // With no --bits the type's preferred size is used: 32 for WAV, 24 for FLAC and AIFF.
        const int chosen = bits.value_or (entry.preferred);
        if (! entry.allowed.contains (chosen))
        {
            juce::StringArray names;
            for (int allowed : entry.allowed)
                names.add (juce::String (allowed));
            // For example FLAC with --bits 32 gives "--bits 32: FLAC holds 16, 24 bits; use WAV
            // for 32-bit float".
            return "--bits " + juce::String (chosen) + ": " + entry.name + " holds " + names.joinIntoString (", ")
                   + " bits" + (type == FileType::wav ? juce::String() : juce::String ("; use WAV for 32-bit float"));
        }
        result.type = type;
        result.bits = chosen;
        // Only WAV allows 32, so float samples go only to WAV files.
        result.floatingPoint = chosen == 32;
        return std::nullopt;
    }
    return juce::String ("unknown output type");
}

} // namespace karvelon::render
