// Preloaded (LD_PRELOAD) into a host test and, through it, into the web view's helper:
// - in the helper, exit is held back by three seconds, as a helper busy when "quit" arrives;
// - in every process, kill() and waitpid() are recorded in the file KARVELON_SIGNAL_LOG names,
//   one line each, "CALLER kill PID SIGNAL" or "CALLER reaped PID", so that a test can tell
//   whether a process was signalled after it had been reaped.
#include "editor/linux/ProcFiles.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
void record (const char* line)
{
    if (const char* path = std::getenv ("KARVELON_SIGNAL_LOG"); path != nullptr && *path != 0)
    {
        // One write to a file opened for appending: lines of concurrent callers stay whole.
        const int fd = ::open (path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            [[maybe_unused]] const auto written = ::write (fd, line, std::strlen (line));
            ::close (fd);
        }
    }
}

bool isWebViewHelper()
{
    namespace procfs = karvelon::editor::platform::procfs;
    const auto arguments = procfs::nulSeparatedEntriesOf (procfs::ownFile ("cmdline"));
    return std::find (arguments.begin(), arguments.end(), "--juce-gtkwebkitfork-child") != arguments.end();
}

__attribute__ ((destructor)) void holdBackTheHelpersExit()
{
    if (isWebViewHelper())
        ::sleep (3);
}
} // namespace

extern "C" int kill (pid_t pid, int signal)
{
    static const auto real = reinterpret_cast<int (*) (pid_t, int)> (::dlsym (RTLD_NEXT, "kill"));
    char line[96];
    std::snprintf (line, sizeof (line), "%d kill %d %d\n", (int) ::getpid(), (int) pid, signal);
    record (line);
    return real (pid, signal);
}

extern "C" pid_t waitpid (pid_t pid, int* status, int options)
{
    static const auto real = reinterpret_cast<pid_t (*) (pid_t, int*, int)> (::dlsym (RTLD_NEXT, "waitpid"));
    const auto result = real (pid, status, options);
    if (result > 0)
    {
        char line[96];
        std::snprintf (line, sizeof (line), "%d reaped %d\n", (int) ::getpid(), (int) result);
        record (line);
    }
    return result;
}
