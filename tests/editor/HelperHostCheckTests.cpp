#include "editor/linux/HelperHostCheck.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace karvelon::test
{
namespace
{
using karvelon::editor::platform::hostIsGone;

// A command pipe as a helper sees it: it reads from one end; the host holds the other.
struct CommandPipe
{
    CommandPipe() { EXPECT_EQ (::pipe (ends), 0); }
    ~CommandPipe()
    {
        closeWriteEnd();
        ::close (ends[0]);
    }
    void closeWriteEnd()
    {
        if (ends[1] >= 0)
            ::close (ends[1]);
        ends[1] = -1;
    }
    int readEnd() const { return ends[0]; }
    int ends[2] { -1, -1 };
};

// The id of a process that has ended: a parent whose descriptors cannot be read.
int endedProcess()
{
    const auto pid = ::fork();
    if (pid == 0)
        ::_exit (0);
    ::waitpid (pid, nullptr, 0);
    return pid;
}

TEST (HelperHostCheck, AHostThatHoldsThePipeIsThere)
{
    CommandPipe pipe;
    EXPECT_FALSE (hostIsGone (pipe.readEnd(), ::getpid()));
}

// The host died before the helper could ask to end with it; the helper was adopted by a process it
// may not inspect. Nothing holds the pipe's other end any more.
TEST (HelperHostCheck, AHostGoneBeforeTheHelperStartedIsGoneWhoeverAdoptedIt)
{
    CommandPipe pipe;
    pipe.closeWriteEnd();
    EXPECT_TRUE (hostIsGone (pipe.readEnd(), endedProcess()));
    EXPECT_TRUE (hostIsGone (pipe.readEnd(), ::getpid()));
}

// The host's other children may have inherited the pipe's other end: then the parent tells.
TEST (HelperHostCheck, AParentThatCanBeReadAndDoesNotHoldThePipeIsNotTheHost)
{
    CommandPipe pipe;
    const auto inheritor = ::fork();
    if (inheritor == 0)
    {
        ::pause();
        ::_exit (0);
    }
    pipe.closeWriteEnd();
    EXPECT_TRUE (hostIsGone (pipe.readEnd(), ::getpid()));
    // Where nothing can be read of the parent, the helper keeps running: the host may be there.
    EXPECT_FALSE (hostIsGone (pipe.readEnd(), endedProcess()));
    ::kill (inheritor, SIGKILL);
    ::waitpid (inheritor, nullptr, 0);
}

TEST (HelperHostCheck, WithoutACommandPipeNothingCanBeTold)
{
    EXPECT_FALSE (hostIsGone (-1, ::getpid()));
    EXPECT_FALSE (hostIsGone (STDERR_FILENO, ::getpid()));
}

} // namespace
} // namespace karvelon::test
