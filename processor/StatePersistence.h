#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace karvelon
{

// The schema the processor writes, and the lowest it accepts as current. Older states carry
// parameter meanings that no longer hold, so they restore the defaults instead of being read.
inline constexpr int stateSchemaVersion = 2;

// The largest blob that restoring reads, about a hundred times what saveState writes. A larger one
// comes from somewhere else or is crafted, and reading it would hold up the thread restoring it.
inline constexpr int maximumStateBytes = 64 * 1024;

// Writes the parameters as the framework's binary XML envelope ("VC2!", length, XML, zero byte).
void saveState (juce::AudioProcessorValueTreeState& state, juce::MemoryBlock& destination);

// The XML element inside a blob written by saveState, or nullptr when the blob is not one that
// restoring reads: above maximumStateBytes, without the envelope, or with text that is not strict
// UTF-8 or not the XML that readStateXml reads.
std::unique_ptr<juce::XmlElement> readStateBlob (const void* data, int sizeInBytes);

// Restores from a blob written by saveState. Anything it does not accept changes nothing.
void restoreState (juce::AudioProcessorValueTreeState& state, const void* data, int sizeInBytes);

} // namespace karvelon
