#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace karvelon::presets
{

// The VST3 preset file (.vstpreset), as the VST3 SDK writes and reads it:
//   header:  "VST3", version (int32), the class ID as 32 ASCII hex digits, the chunk list's offset (int64)
//   chunks:  the data, each found through the list: "Comp" the component state, "Cont" the edit
//            controller's, "Info" optional metadata
//   list:    "List", the entry count (int32), then per entry its ID (4 bytes), offset and size (int64)
// All integers little-endian.
struct VstPresetChunk
{
    juce::String id;
    juce::int64 offset = 0, size = 0;
};

struct VstPresetFile
{
    juce::String classId;
    std::vector<VstPresetChunk> chunks;
    juce::MemoryBlock data;

    const VstPresetChunk* find (const juce::String& id) const;
    juce::MemoryBlock chunkData (const VstPresetChunk& chunk) const;
};

// KARVELON's audio component, as the VST3 SDK prints class IDs on Linux.
extern const char* const karvelonComponentClassId;

// Reads and checks a preset file for KARVELON: every chunk inside the file and apart from the
// header and the list, a component state of sensible size that starts with the processor's state
// envelope, the class ID KARVELON's. Returns the reason for refusing it, said for a user.
std::optional<juce::String> readVstPreset (const juce::MemoryBlock& data, VstPresetFile& result);

// The processor's own state at the start of a component state: JUCE's VST3 client puts its private
// data after it. Empty when the state does not start with one.
juce::MemoryBlock processorStateOf (const juce::MemoryBlock& componentState);

} // namespace karvelon::presets
