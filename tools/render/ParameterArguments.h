#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace karvelon::render
{

// One host parameter as a user names it on the command line: by ID, in the units the user sees.
struct ParameterSpec
{
    const char* id;
    const char* hostName;    // the name the plug-in publishes to hosts
    juce::StringArray choices; // empty for continuous parameters
    float minimum = 0.0f, maximum = 1.0f;
};

const std::vector<ParameterSpec>& knownParameters();

struct ParameterSetting
{
    const ParameterSpec* spec = nullptr;
    float normalised = 0.0f;
    juce::String shown;
};

// Parses "--drive 60" style pairs. Returns the error text for the first bad one, naming the
// parameter and what is allowed.
std::optional<juce::String> parseParameter (const juce::String& id, const juce::String& value, ParameterSetting& result);

juce::String describeAllowedValues (const ParameterSpec& spec);

} // namespace karvelon::render
