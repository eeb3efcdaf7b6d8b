#pragma once

#include <juce_core/juce_core.h>

#include <set>

namespace karvelon::test
{

// What /proc tells about the processes on this machine: enough to find the helpers a test started.
inline std::set<int> runningProcessIds()
{
    std::set<int> ids;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        if (const auto pid = entry.getFile().getFileName().getIntValue(); pid > 0)
            ids.insert (pid);
    return ids;
}

// The fields after the command name in /proc/<pid>/stat: state, parent id, ...
inline juce::StringArray processStatFields (int pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    return juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
}

inline int parentProcessId (int pid) { return processStatFields (pid)[1].getIntValue(); }

// A process that has ended but not been reaped yet counts as gone.
inline bool isZombie (int pid) { return processStatFields (pid)[0] == "Z"; }

// The environment the process was started with, one "NAME=value" entry each.
inline juce::StringArray processEnvironment (int pid)
{
    juce::MemoryBlock data;
    juce::File ("/proc/" + juce::String (pid) + "/environ").loadFileAsData (data);
    auto* bytes = static_cast<char*> (data.getData());
    for (size_t i = 0; i < data.getSize(); ++i)
        if (bytes[i] == '\0')
            bytes[i] = '\n';
    return juce::StringArray::fromLines (juce::String::fromUTF8 (bytes, (int) data.getSize()));
}

} // namespace karvelon::test
