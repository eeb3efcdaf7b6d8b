/*
 * Builds the processor's parameter layout. Two local helpers make the float and choice parameters,
 * and both tag each ID with the shared version hint. createParameterLayout then adds all eight
 * parameters one after another, and the order of the add calls is the order hosts list them.
 */
#include "processor/ParameterLayout.h"

#include "processor/ParameterIds.h"

#include "engine/EngineSettings.h"

namespace karvelon
{
namespace
{
// Every parameter built here goes through this, so all of them carry the same
// ParameterIds::versionHint.
juce::ParameterID idOf (const char* id) { return { id, ParameterIds::versionHint }; }

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name, float start, float end, float defaultValue)
{
    // The 0.01 interval snaps values to hundredths, and the skew of 1.0 keeps the mapping linear.
    // On a 0 to 100 range, normalised 0.25 is 25.
    return std::make_unique<juce::AudioParameterFloat> (idOf (id), name,
                                                        juce::NormalisableRange<float> (start, end, 0.01f, 1.0f),
                                                        defaultValue, juce::AudioParameterFloatAttributes());
}

// defaultIndex counts from zero into choices, which are moved into the parameter.
std::unique_ptr<juce::AudioParameterChoice> makeChoice (const char* id, const char* name, juce::StringArray choices, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice> (idOf (id), name, std::move (choices), defaultIndex,
                                                         juce::AudioParameterChoiceAttributes());
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Moving an add call changes the position hosts see the parameter at. Mode defaults to index
    // 0, the first of its three choices.
    layout.add (makeChoice (ParameterIds::mode, "Mode", { "A", "B", "C" }, 0));
    layout.add (makeFloat (ParameterIds::drive, "Drive", 0.0f, 100.0f, 0.0f));
    layout.add (makeFloat (ParameterIds::follow, "Follow", 0.0f, 100.0f, 0.0f));
    layout.add (makeFloat (ParameterIds::mix, "Mix", 0.0f, 100.0f, 100.0f));
    // The range comes from the engine's dB limits, converted to float, and the default is 0 dB.
    layout.add (makeFloat (ParameterIds::output, "Output", static_cast<float> (EngineSettings::minOutputDb),
                          static_cast<float> (EngineSettings::maxOutputDb), 0.0f));
    layout.add (std::make_unique<juce::AudioParameterBool> (idOf (ParameterIds::bypass), "Bypass", false,
                                                            juce::AudioParameterBoolAttributes()));
    layout.add (makeChoice (ParameterIds::aType, "A Type", { "Odd", "Even" }, 0));
    // Default index 1 picks the middle of the three choices.
    layout.add (makeChoice (ParameterIds::cSens, "B Sensitivity", { "Soft", "Normal", "High" }, 1));
    return layout;
}

} // namespace karvelon
