#include "processor/StatePersistence.h"

#include "processor/ParameterIds.h"
#include "processor/StateNumber.h"
#include "processor/StateXmlReader.h"
#include "processor/StrictUtf8.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace karvelon
{
namespace
{
const juce::Identifier schemaVersionProperty { "schemaVersion" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };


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

// Each stored value is read here and handed on as a number, so the framework never converts the
// text itself (its conversion overflows on long exponents and digit runs). It limits a value to
// the parameter's range, but not-a-number passes that limit and would reach the audio thread as
// NaN. A value that is no number or NaN is dropped: the parameter takes its default, as it does
// when the value is missing.
void keepOnlyNumericValues (juce::ValueTree& tree)
{
    for (auto child : tree)
        if (child.hasProperty (valueProperty))
        {
            const auto number = readStateNumber (child.getProperty (valueProperty));
            if (number.has_value() && ! std::isnan (*number))
                child.setProperty (valueProperty, *number, nullptr);
            else
                child.removeProperty (valueProperty, nullptr);
        }
}
} // namespace

// The framework's envelope (magic number, a positive length, the text cut to the data that is
// there) around strict UTF-8, read by our own state reader rather than the general XML parser,
// which can hang or overrun on malformed text.
std::unique_ptr<juce::XmlElement> readStateBlob (const void* data, int sizeInBytes)
{
    constexpr uint32_t magic = 0x21324356; // "VC2!"
    if (data == nullptr || sizeInBytes <= 8 || sizeInBytes > maximumStateBytes
        || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto length = static_cast<int32_t> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (length <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const int textBytes = std::min (sizeInBytes - 8, static_cast<int> (length));
    if (! isStrictUtf8 (text, textBytes))
        return {};
    return readStateXml (text, textBytes);
}

void saveState (juce::AudioProcessorValueTreeState& state, juce::MemoryBlock& destination)
{
    auto tree = state.copyState();
    tree.setProperty (schemaVersionProperty, stateSchemaVersion, nullptr);
    if (auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

void restoreState (juce::AudioProcessorValueTreeState& state, const void* data, int sizeInBytes)
{
    const auto xml = readStateBlob (data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid() || ! tree.hasType (state.state.getType()))
        return;

    const auto version = readStateNumber (tree.getProperty (schemaVersionProperty)).value_or (0.0);
    if (! (version >= stateSchemaVersion))
    {
        state.replaceState (defaultsOf (state));
        return;
    }
    keepOnlyNumericValues (tree);
    state.replaceState (tree);
}

} // namespace karvelon
