/*
 * Answers questions about processes from their /proc files through the procfs readers. A process
 * is identified by its pid together with its start time, so identityOf and isRunning tell an ended
 * process from one that the kernel has given the same id since.
 */
#include "editor/linux/LinuxProcesses.h"

#include "editor/linux/ProcFiles.h"

#include <cstdlib>

namespace karvelon::editor::platform::procfs
{
namespace
{
// Indexes into statFields, which begin after the command name: state is the stat file's third
// field, the parent id its fourth, and the start time its twenty-second.
constexpr size_t stateField = 0, parentField = 1, startTimeField = 19;
} // namespace

bool identityOf (int pid, ProcessIdentity& identity)
{
    const auto fields = statFields (pid);
    if (fields.size() <= startTimeField || fields[stateField] == "Z" || fields[stateField] == "X")
        return false;
    identity = { pid, std::strtoull (fields[startTimeField].c_str(), nullptr, 10) };
    return true;
}

bool isRunning (const ProcessIdentity& process)
{
    ProcessIdentity now;
    return process.pid > 0 && identityOf (process.pid, now) && now == process;
}

int parentOf (int pid)
{
    const auto fields = statFields (pid);
    return fields.size() > parentField ? std::atoi (fields[parentField].c_str()) : 0;
}

std::vector<int> runningProcesses()
{
    return processIds();
}

std::vector<int> childrenOf (int pid)
{
    std::vector<int> children;
    // Every process's stat file is read on each call, so the cost grows with the number of
    // processes running.
    for (const auto candidate : runningProcesses())
        if (parentOf (candidate) == pid)
            children.push_back (candidate);
    return children;
}

std::string executableOf (int pid)
{
    auto path = linkTarget (processFile (pid, "exe"));
    // A file removed while it runs still names the process's program.
    if (const std::string deleted = " (deleted)"; path.size() > deleted.size()
                                                  && path.compare (path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize (path.size() - deleted.size());
    return path;
}

std::vector<std::string> argumentsOf (int pid)
{
    return nulSeparatedEntriesOf (processFile (pid, "cmdline"));
}

} // namespace karvelon::editor::platform::procfs
