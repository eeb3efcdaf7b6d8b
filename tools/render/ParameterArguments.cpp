/*
 * Holds the table of parameters the command line knows and turns one ID and value pair into a
 * ParameterSetting: a 0 to 1 value from a choice's position or a number's place in its range, plus
 * the text to show for it. parseParameter returns an error text for an unknown ID, a choice not in
 * the list, a non-number or a number out of range; once the ID is found, result.spec is set even
 * if the value then fails.
 */
#include "tools/render/ParameterArguments.h"

#include "processor/StateNumber.h"

namespace karvelon::render
{

const std::vector<ParameterSpec>& knownParameters()
{
    // Each hostName must match a name the plug-in publishes, since parameters are looked up on the
    // instance by it; continuous entries give their range in the units the user sees.
    static const std::vector<ParameterSpec> parameters = {
        { "mode", "Mode", { "A", "B", "C" } },
        { "drive", "Drive", {}, 0.0f, 100.0f },
        { "follow", "Follow", {}, 0.0f, 100.0f },
        { "mix", "Mix", {}, 0.0f, 100.0f },
        { "output", "Output", {}, -24.0f, 12.0f },
        { "bypass", "Bypass", { "off", "on" } },
        { "aType", "A Type", { "Odd", "Even" } },
        { "cSens", "B Sensitivity", { "Soft", "Normal", "High" } },
    };
    return parameters;
}

juce::String describeAllowedValues (const ParameterSpec& spec)
{
    if (! spec.choices.isEmpty())
        return "one of " + spec.choices.joinIntoString (", ");
    return "a number from " + juce::String (spec.minimum) + " to " + juce::String (spec.maximum);
}

std::optional<juce::String> parseParameter (const juce::String& id, const juce::String& value, ParameterSetting& result)
{
    const ParameterSpec* spec = nullptr;
    // The loop does not stop at a match, so if two entries shared an ID the last would win.
    for (const auto& candidate : knownParameters())
        if (id == candidate.id)
            spec = &candidate;

    if (spec == nullptr)
    {
        juce::StringArray ids;
        for (const auto& candidate : knownParameters())
            ids.add (juce::String ("--") + candidate.id);
        return "unknown parameter --" + id + " (known: " + ids.joinIntoString (", ") + ")";
    }

    result.spec = spec;
    if (! spec->choices.isEmpty())
    {
        // The match ignores case: "on", "On" and "ON" pick the same choice.
        const int index = spec->choices.indexOf (value, true);
        if (index < 0)
            return "--" + id + " " + value + ": not allowed; use " + describeAllowedValues (*spec);
        // Choices spread evenly over 0 to 1: of "Soft", "Normal", "High", Normal is 1 / 2 = 0.5.
        result.normalised = static_cast<float> (index) / static_cast<float> (spec->choices.size() - 1);
        result.shown = spec->choices[index];
        return std::nullopt;
    }

    // The state loader's reader: "-", "." and "5e" are no numbers, "1.2.3" is not 1.2.
    const auto number = readStateNumber (juce::var (value));
    if (! number)
        return "--" + id + " " + value + ": not a number; use " + describeAllowedValues (*spec);
    if (*number < spec->minimum || *number > spec->maximum)
        return "--" + id + " " + value + ": out of range; use " + describeAllowedValues (*spec);

    // Linear in the range: --output 0 on -24 to 12 gives (0 + 24) / 36, about 0.667.
    result.normalised = static_cast<float> ((*number - spec->minimum) / (spec->maximum - spec->minimum));
    // The shown text is rebuilt from the number read, not copied from what the user typed.
    result.shown = juce::String (*number);
    return std::nullopt;
}

} // namespace karvelon::render
