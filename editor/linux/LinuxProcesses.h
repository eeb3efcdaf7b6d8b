#pragma once

#include <string>
#include <vector>

// What /proc tells about processes, for the web view's helper and what it leaves behind. Plain C
// library calls only: parts of it run while the module is loaded, before JUCE is set up.
namespace karvelon::editor::platform::procfs
{

// A process as it was when it was seen: its id, and when it started, so that an id the kernel has
// since given to another process is not taken for it.
struct ProcessIdentity
{
    int pid = 0;
    unsigned long long startTime = 0;

    bool operator== (const ProcessIdentity& other) const noexcept { return pid == other.pid && startTime == other.startTime; }
};

// The process now running under this id, if any (a zombie counts as ended).
bool identityOf (int pid, ProcessIdentity& identity);

bool isRunning (const ProcessIdentity& process);

int parentOf (int pid);

// Every running process, and those whose parent is the given one.
std::vector<int> runningProcesses();
std::vector<int> childrenOf (int pid);

// The file the process runs (empty when it cannot be read) and its arguments.
std::string executableOf (int pid);
std::vector<std::string> argumentsOf (int pid);

} // namespace karvelon::editor::platform::procfs
