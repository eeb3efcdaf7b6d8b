/*
 * Starts a command in a child process with fork, or forkpty for a pseudo-terminal, sends its
 * stdout and stderr into one descriptor the parent reads, and can cap file sizes and change
 * directory before execve. The constructor sets pid and outputDescriptor. wait drains that
 * descriptor, then reaps the child and records its exit code, signal and peak memory. The
 * destructor kills and reaps any child not yet waited for.
 */
#include "tests/host/ChildCommand.h"

#include <cerrno>
#include <csignal>
#include <pty.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace karvelon::test
{

ChildCommand::ChildCommand (const std::vector<std::string>& args, Options options)
{
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back (const_cast<char*> (arg.c_str()));
    argv.push_back (nullptr);

    // Made before the fork: the child of a threaded process may only call what is signal-safe.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string inherited (*entry);
        // The name keeps its '=', so a setting "PATHX=..." does not replace "PATH=...". An entry
        // without '=' gets an empty name, which any setting matches.
        const auto name = inherited.substr (0, inherited.find ('=') + 1);
        bool replaced = false;
        for (const auto& setting : options.environment)
            replaced = replaced || setting.compare (0, name.size(), name) == 0;
        if (! replaced)
            environment.push_back (inherited);
    }
    // The settings go after the inherited entries they did not replace.
    environment.insert (environment.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back (entry.data());
    envp.push_back (nullptr);

    int pipeEnds[2] = { -1, -1 };
    if (options.onTerminal)
        pid = ::forkpty (&outputDescriptor, nullptr, nullptr, nullptr);
    else
    {
        if (::pipe (pipeEnds) != 0)
            return;
        pid = ::fork();
    }
    // On a failed pipe or fork, pid stays negative, so started() is false and wait returns the
    // default Result.
    if (pid < 0)
        return;

    if (pid == 0)
    {
        if (! options.onTerminal)
        {
            ::dup2 (pipeEnds[1], STDOUT_FILENO);
            ::dup2 (pipeEnds[1], STDERR_FILENO);
            ::close (pipeEnds[0]);
            ::close (pipeEnds[1]);
        }
        if (options.fileSizeLimit >= 0)
        {
            // Ignored, a write past the limit fails with EFBIG instead of ending the process.
            ::signal (SIGXFSZ, SIG_IGN);
            const rlimit limit { static_cast<rlim_t> (options.fileSizeLimit), static_cast<rlim_t> (options.fileSizeLimit) };
            ::setrlimit (RLIMIT_FSIZE, &limit);
        }
        // Exit code 126 means chdir failed and 127 means execve returned. execve does not search
        // PATH, so argv[0] must be a path.
        if (! options.workingDirectory.empty() && ::chdir (options.workingDirectory.c_str()) != 0)
            ::_exit (126);
        ::execve (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }

    // The parent closes its write end so reads reach end of file once the child's copies close.
    if (! options.onTerminal)
    {
        ::close (pipeEnds[1]);
        outputDescriptor = pipeEnds[0];
    }
}

ChildCommand::~ChildCommand()
{
    if (pid > 0)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
    if (outputDescriptor >= 0)
        ::close (outputDescriptor);
}

void ChildCommand::sendSignal (int signalNumber) const
{
    if (pid > 0)
        ::kill (pid, signalNumber);
}

ChildCommand::Result ChildCommand::wait()
{
    Result result;
    if (pid <= 0)
        return result;

    // A pseudo-terminal reports EIO instead of end of file once the child has gone.
    char buffer[4096];
    for (;;)
    {
        const auto n = ::read (outputDescriptor, buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.output.append (buffer, static_cast<size_t> (n));
    }

    int status = 0;
    rusage usage {};
    // Setting pid to -1 after reaping keeps the destructor from killing a reused id.
    while (::wait4 (pid, &status, 0, &usage) < 0 && errno == EINTR) {}
    result.peakResidentKiB = usage.ru_maxrss;
    pid = -1;
    // A child ended by a signal keeps exitCode at -1.
    if (WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);
    if (WIFSIGNALED (status))
        result.signal = WTERMSIG (status);
    return result;
}

} // namespace karvelon::test
