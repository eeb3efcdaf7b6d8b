#include "editor/linux/LinuxProcesses.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace karvelon::editor::platform::procfs
{
namespace
{
std::string procPath (int pid, const char* entry) { return "/proc/" + std::to_string (pid) + "/" + entry; }

// The fields of /proc/<pid>/stat after the command name (which may hold spaces and parentheses):
// state, parent, ..., with the start time the 20th of them.
std::vector<std::string> statFields (int pid)
{
    std::ifstream file (procPath (pid, "stat"));
    const std::string stat ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    const auto nameEnd = stat.rfind (')');
    if (nameEnd == std::string::npos)
        return {};
    std::istringstream rest (stat.substr (nameEnd + 1));
    return { std::istream_iterator<std::string> (rest), std::istream_iterator<std::string>() };
}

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
    std::vector<int> pids;
    if (auto* proc = ::opendir ("/proc"))
    {
        while (const auto* entry = ::readdir (proc))
            if (const auto pid = std::atoi (entry->d_name); pid > 0)
                pids.push_back (pid);
        ::closedir (proc);
    }
    return pids;
}

std::vector<int> childrenOf (int pid)
{
    std::vector<int> children;
    for (const auto candidate : runningProcesses())
        if (parentOf (candidate) == pid)
            children.push_back (candidate);
    return children;
}

std::string executableOf (int pid)
{
    char target[4096] {};
    const auto link = procPath (pid, "exe");
    const auto length = ::readlink (link.c_str(), target, sizeof (target) - 1);
    std::string path = length > 0 ? std::string (target, (size_t) length) : std::string();
    // A file removed while it runs still names the process's program.
    if (const std::string deleted = " (deleted)"; path.size() > deleted.size()
                                                  && path.compare (path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize (path.size() - deleted.size());
    return path;
}

std::vector<std::string> argumentsOf (int pid)
{
    std::ifstream cmdline (procPath (pid, "cmdline"), std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline (cmdline, argument, '\0');)
        arguments.push_back (argument);
    return arguments;
}

std::string fileNameOf (const std::string& path)
{
    const auto slash = path.rfind ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

} // namespace karvelon::editor::platform::procfs
