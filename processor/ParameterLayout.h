#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace karvelon
{

// The eight host-visible parameters, in the order hosts enumerate them.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

} // namespace karvelon
