#include "presets/VstPresetFile.h"

namespace karvelon::presets
{

// JUCE forms the ID from the words 0xABCDEF01 and 0x9182FAEB and the manufacturer and plug-in
// codes "Kavo" and "DrKa"; off Windows the SDK prints the sixteen bytes in that order.
const char* const karvelonComponentClassId = "ABCDEF019182FAEB4B61766F44724B61";

namespace
{
constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
constexpr juce::int64 listEntrySize = 4 + 8 + 8;
// The processor's state is well under a kilobyte; a chunk claiming more than this is damage, not
// a setting, and is never handed to the plug-in.
constexpr juce::int64 largestComponentState = 1 << 20;

juce::int32 readInt32 (const juce::MemoryBlock& data, juce::int64 at)
{
    return static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (static_cast<const char*> (data.getData()) + at));
}

juce::int64 readInt64 (const juce::MemoryBlock& data, juce::int64 at)
{
    return static_cast<juce::int64> (juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (data.getData()) + at));
}

juce::String readId (const juce::MemoryBlock& data, juce::int64 at, int length)
{
    return juce::String (static_cast<const char*> (data.getData()) + at, static_cast<size_t> (length));
}
} // namespace

const VstPresetChunk* VstPresetFile::find (const juce::String& id) const
{
    for (const auto& chunk : chunks)
        if (chunk.id == id)
            return &chunk;
    return nullptr;
}

juce::MemoryBlock VstPresetFile::chunkData (const VstPresetChunk& chunk) const
{
    return { static_cast<const char*> (data.getData()) + chunk.offset, static_cast<size_t> (chunk.size) };
}

std::optional<juce::String> readVstPreset (const juce::MemoryBlock& data, VstPresetFile& result)
{
    const auto size = static_cast<juce::int64> (data.getSize());
    if (size < headerSize || readId (data, 0, 4) != "VST3")
        return juce::String ("not a VST3 preset file (it does not start with a VST3 preset header)");
    if (readInt32 (data, 4) < 1)
        return juce::String ("not a VST3 preset file (its format version is ") + juce::String (readInt32 (data, 4)) + ")";

    const auto classId = readId (data, 8, 32);
    if (! classId.containsOnly ("0123456789ABCDEFabcdef") || classId.length() != 32)
        return juce::String ("damaged VST3 preset: its class ID is not 32 hexadecimal digits");
    if (! classId.equalsIgnoreCase (karvelonComponentClassId))
        return "a preset for another plug-in: its class ID is " + classId + ", KARVELON's is " + karvelonComponentClassId;

    const auto listOffset = readInt64 (data, 40);
    if (listOffset < headerSize || listOffset > size - 8)
        return juce::String ("damaged VST3 preset: its chunk list lies outside the file (truncated?)");
    if (readId (data, listOffset, 4) != "List")
        return juce::String ("damaged VST3 preset: no chunk list where the header points");
    const auto count = readInt32 (data, listOffset + 4);
    if (count < 0 || count > (size - listOffset - 8) / listEntrySize)
        return juce::String ("damaged VST3 preset: its chunk list runs past the end of the file (truncated?)");

    VstPresetFile file;
    file.classId = classId.toUpperCase();
    for (juce::int64 i = 0; i < count; ++i)
    {
        const auto at = listOffset + 8 + i * listEntrySize;
        VstPresetChunk chunk { readId (data, at, 4), readInt64 (data, at + 4), readInt64 (data, at + 12) };
        // Chunks lie between the header and the list; the sizes are compared by subtraction so
        // that no sum of two file values can overflow.
        if (chunk.offset < headerSize || chunk.offset > listOffset || chunk.size < 0 || chunk.size > listOffset - chunk.offset)
            return "damaged VST3 preset: its \"" + chunk.id + "\" chunk claims " + juce::String (chunk.size)
                   + " bytes at offset " + juce::String (chunk.offset) + ", beyond the data in the file";
        file.chunks.push_back (chunk);
    }

    const auto* component = file.find ("Comp");
    if (component == nullptr)
        return juce::String ("damaged VST3 preset: it holds no component state (\"Comp\" chunk)");
    if (component->size > largestComponentState)
        return "damaged VST3 preset: its component state claims " + juce::String (component->size)
               + " bytes, far more than KARVELON's state";

    file.data = data;
    // The state itself is the plug-in's to judge, and it ignores a damaged one; but a state that
    // does not even start with the processor's envelope would render with every default, which
    // reads as if the preset had worked.
    if (processorStateOf (file.chunkData (*component)).isEmpty())
        return juce::String ("damaged VST3 preset: its component state is not a KARVELON state");
    result = std::move (file);
    return std::nullopt;
}

juce::MemoryBlock processorStateOf (const juce::MemoryBlock& componentState)
{
    // The envelope: "VC2!", the length of the XML text, the text and a zero byte.
    const auto size = componentState.getSize();
    if (size < 9 || std::memcmp (componentState.getData(), "VC2!", 4) != 0)
        return {};
    const auto length = static_cast<juce::uint32> (juce::ByteOrder::littleEndianInt (static_cast<const char*> (componentState.getData()) + 4));
    if (length == 0 || length > size - 9)
        return {};
    return { componentState.getData(), static_cast<size_t> (length) + 9 };
}

} // namespace karvelon::presets
