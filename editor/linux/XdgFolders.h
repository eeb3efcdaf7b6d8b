#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace karvelon::editor::platform
{

// The folder named by an XDG variable when it holds an absolute path, else the fallback below home.
inline juce::File xdgFolder (const char* variable, const char* fallbackBelowHome)
{
    if (const char* value = std::getenv (variable); value != nullptr && juce::File::isAbsolutePath (value))
        return juce::File (value);

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (fallbackBelowHome);
}

} // namespace karvelon::editor::platform
