#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace karvelon::test
{

// Runs a command in a child process, with what the command-line tests need and
// juce::ChildProcess does not give: its process id (to signal it), standard error on a terminal,
// and a limit on the size of files it writes (a full disk without filling one).
class ChildCommand
{
public:
    struct Options
    {
        bool onTerminal = false;         // stdout and stderr on a pseudo-terminal instead of a pipe
        long long fileSizeLimit = -1;    // bytes; larger writes fail with EFBIG
        std::vector<std::string> environment {}; // NAME=value, added to or replacing the inherited ones
        std::string workingDirectory {};         // empty: the caller's
    };

    struct Result
    {
        int exitCode = -1;      // when it exited
        int signal = 0;         // when a signal ended it
        std::string output;     // stdout and stderr together
        long peakResidentKiB = 0; // the most memory it held at once
    };

    ChildCommand (const std::vector<std::string>& args, Options options);
    explicit ChildCommand (const std::vector<std::string>& args) : ChildCommand (args, Options {}) {}
    ~ChildCommand();

    ChildCommand (const ChildCommand&) = delete;
    ChildCommand& operator= (const ChildCommand&) = delete;

    bool started() const { return pid > 0; }
    void sendSignal (int signalNumber) const;

    // Reads everything the command writes, then waits for it to end.
    Result wait();

private:
    pid_t pid = -1;
    int outputDescriptor = -1;
};

} // namespace karvelon::test
