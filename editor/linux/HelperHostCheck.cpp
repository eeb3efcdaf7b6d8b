#include "editor/linux/HelperHostCheck.h"

#include "editor/linux/ProcFiles.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace karvelon::editor::platform
{
namespace
{
using procfs::linkTarget;

// Every writer of the pipe has closed it: the host (which may have died before the helper could
// ask to end with it) and anything else that held it.
bool noWriterLeft (int commandFd)
{
    pollfd command { commandFd, POLLIN, 0 };
    return ::poll (&command, 1, 0) == 1 && (command.revents & POLLHUP) != 0;
}

// Whether a process's descriptor is open for writing (a pipe's two ends read as the same pipe).
bool openForWriting (const std::string& fdInfo)
{
    std::istringstream info (procfs::readFile (fdInfo).value_or (std::string()));
    for (std::string line; std::getline (info, line);)
        if (line.rfind ("flags:", 0) == 0)
            return (std::strtoul (line.c_str() + 6, nullptr, 8) & O_ACCMODE) != O_RDONLY;
    return false;
}

enum class Holds
{
    yes,
    no,
    cannotTell // the process's descriptors cannot be read, or the descriptor is no pipe
};

// Whether the process holds the pipe's other end, the one the host writes commands into.
Holds processHoldsPipe (int pid, int commandFd)
{
    const auto pipe = linkTarget (procfs::ownFile ("fd/" + std::to_string (commandFd)));
    if (pipe.rfind ("pipe:", 0) != 0)
        return Holds::cannotTell;
    const auto descriptors = procfs::folderEntriesOf (procfs::processFile (pid, "fd"));
    if (! descriptors.has_value())
        return Holds::cannotTell;

    auto holds = Holds::no;
    for (const auto& descriptor : *descriptors)
        if (linkTarget (procfs::processFile (pid, "fd/" + descriptor)) == pipe
            && openForWriting (procfs::processFile (pid, "fdinfo/" + descriptor)))
            holds = Holds::yes;
    return holds;
}
} // namespace

bool hostIsGone (int commandFd, int parentPid)
{
    if (commandFd <= STDERR_FILENO)
        return false;
    // Decided by the pipe alone where it can be: a helper whose host died before it could ask to
    // end with it has been adopted by a process it may not be allowed to inspect.
    if (noWriterLeft (commandFd))
        return true;
    // Another process started by the host may hold the pipe's other end too (the host does not
    // close it in the processes it starts), so the parent is asked.
    return processHoldsPipe (parentPid, commandFd) == Holds::no;
}

} // namespace karvelon::editor::platform
