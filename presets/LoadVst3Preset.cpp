/*
 * Passes a preset file to a plug-in's VST3 extension through a visitor; only a VST3 instance calls
 * visitVST3Client, so any other instance leaves loaded false.
 */
#include "presets/LoadVst3Preset.h"

namespace karvelon::presets
{

bool loadVst3Preset (juce::AudioPluginInstance& instance, const juce::MemoryBlock& file)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        explicit Visitor (const juce::MemoryBlock& f) : data (f) {}
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (data); }
        const juce::MemoryBlock& data;
        bool loaded = false;
    } visitor (file);
    instance.getExtensions (visitor);
    return visitor.loaded;
}

} // namespace karvelon::presets
