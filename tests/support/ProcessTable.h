#pragma once

#include "editor/linux/ProcFiles.h"

#include <juce_core/juce_core.h>

#include <set>

namespace karvelon::test
{
namespace procfs = karvelon::editor::platform::procfs;

// What /proc tells about the processes on this machine: enough to find the helpers a test started.
inline std::set<int> runningProcessIds()
{
    const auto pids = procfs::processIds();
    return { pids.begin(), pids.end() };
}

// The fields after the command name in /proc/<pid>/stat: state, parent id, ...
inline juce::StringArray processStatFields (int pid)
{
    juce::StringArray fields;
    for (const auto& field : procfs::statFields (pid))
        fields.add (field);
    return fields;
}

inline int parentProcessId (int pid) { return processStatFields (pid)[1].getIntValue(); }

// A process that has ended but not been reaped yet counts as gone.
inline bool isZombie (int pid) { return processStatFields (pid)[0] == "Z"; }

// The environment the process was started with, one "NAME=value" entry each.
inline juce::StringArray processEnvironment (int pid)
{
    juce::StringArray entries;
    for (const auto& entry : procfs::nulSeparatedEntriesOf (procfs::processFile (pid, "environ")))
        entries.add (juce::String::fromUTF8 (entry.data(), (int) entry.size()));
    return entries;
}

// The command name the kernel shows for the process (its comm).
inline juce::String processName (int pid)
{
    return juce::String (procfs::readFile (procfs::processFile (pid, "comm")).value_or (std::string())).trim();
}

} // namespace karvelon::test
