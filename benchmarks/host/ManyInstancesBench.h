#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

namespace karvelon::bench
{

// A plug-in to open a session of many instances of: its name in the table, the format that loads
// it, and its description as that format found it.
struct ManyInstancesTarget
{
    std::string name;
    juce::AudioPluginFormat* format = nullptr;
    juce::PluginDescription description;
};

// Registers one case per target; each repetition loads a session, measures it and releases it.
void registerManyInstanceCases (const std::vector<ManyInstancesTarget>& targets);

// The table of each target's best repetition: milliseconds and resident MiB per instance.
void printManyInstancesTable();

} // namespace karvelon::bench
