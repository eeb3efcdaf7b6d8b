#include "processor/StatePersistence.h"

#include "processor/ParameterIds.h"

namespace karvelon
{
namespace
{
const juce::Identifier schemaVersionProperty { "schemaVersion" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

std::unique_ptr<juce::XmlElement> unwrapEnvelope (const void* data, int sizeInBytes)
{
    if (data == nullptr)
        return {};
    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

double defaultInRealUnits (juce::RangedAudioParameter& parameter)
{
    const float normalised = juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue());
    return parameter.convertFrom0to1 (normalised);
}

// Every parameter back to its default, keeping the tree's layout.
juce::ValueTree defaultsOf (juce::AudioProcessorValueTreeState& state)
{
    auto tree = state.copyState();
    for (const char* id : ParameterIds::all)
    {
        auto* parameter = state.getParameter (id);
        auto child = tree.getChildWithProperty (idProperty, juce::String (id));
        if (parameter != nullptr && child.isValid())
            child.setProperty (valueProperty, defaultInRealUnits (*parameter), nullptr);
    }
    tree.setProperty (schemaVersionProperty, stateSchemaVersion, nullptr);
    return tree;
}
} // namespace

void saveState (juce::AudioProcessorValueTreeState& state, juce::MemoryBlock& destination)
{
    auto tree = state.copyState();
    tree.setProperty (schemaVersionProperty, stateSchemaVersion, nullptr);
    if (auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

void restoreState (juce::AudioProcessorValueTreeState& state, const void* data, int sizeInBytes)
{
    const auto xml = unwrapEnvelope (data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid() || ! tree.hasType (state.state.getType()))
        return;

    const int version = static_cast<int> (tree.getProperty (schemaVersionProperty, 0));
    state.replaceState (version >= stateSchemaVersion ? tree : defaultsOf (state));
}

} // namespace karvelon
