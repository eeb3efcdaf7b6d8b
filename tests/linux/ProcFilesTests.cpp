#include "editor/linux/ProcFiles.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace karvelon::test
{
namespace
{
namespace procfs = karvelon::editor::platform::procfs;

// A file of the test's own, removed with the test.
struct ScratchFile
{
    explicit ScratchFile (const std::string& contents)
    {
        char name[] = "/tmp/proc_files_test_XXXXXX";
        const int fd = ::mkstemp (name);
        EXPECT_GE (fd, 0);
        ::close (fd);
        path = name;
        std::ofstream (path, std::ios::binary) << contents;
    }
    ~ScratchFile() { std::remove (path.c_str()); }
    std::string path;
};

// A child that waits to be killed, under a command name that holds spaces and parentheses.
struct WaitingChild
{
    WaitingChild()
    {
        pid = ::fork();
        if (pid == 0)
        {
            ::prctl (PR_SET_NAME, "a) (b c", 0, 0, 0);
            for (;;)
                ::pause();
        }
        // Until the child has renamed itself its stat still shows this process's name.
        for (int i = 0; i < 500 && procfs::readFile (procfs::processFile (pid, "comm")) != "a) (b c\n"; ++i)
            ::usleep (2000);
    }
    ~WaitingChild() { end(); }
    void end()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
        pid = -1;
    }
    int pid = -1;
};
} // namespace

TEST (ProcFiles, AMissingFileReadsAsNothing)
{
    const std::string missing = "/proc/self/no-such-entry";
    EXPECT_EQ (procfs::readFile (missing), std::nullopt);
    EXPECT_EQ (procfs::firstLineOf (missing), "");
    EXPECT_TRUE (procfs::nulSeparatedEntriesOf (missing).empty());
    EXPECT_EQ (procfs::linkTarget (missing), "");
    EXPECT_EQ (procfs::folderEntriesOf (missing), std::nullopt);

    // An empty file is there, and empty.
    const ScratchFile empty ("");
    EXPECT_EQ (procfs::readFile (empty.path), std::string());
}

TEST (ProcFiles, AFileLargerThanTheBoundReadsAsNothingNotAsItsStart)
{
    // More than one read's worth, so the bound is met part-way through a later read.
    const std::string contents (10000, 'x');
    const ScratchFile file (contents);
    EXPECT_EQ (procfs::readFile (file.path, contents.size()), contents);
    EXPECT_EQ (procfs::readFile (file.path, contents.size() - 1), std::nullopt);
    EXPECT_EQ (procfs::readFile (file.path, 5000), std::nullopt);

    // /proc gives its files a size of 0: they are read to their end all the same, and bounded.
    const auto maps = procfs::readFile (procfs::ownFile ("maps"));
    ASSERT_TRUE (maps.has_value());
    EXPECT_GT (maps->size(), 4096u);
    EXPECT_EQ (procfs::readFile (procfs::ownFile ("maps"), 4096), std::nullopt);
}

TEST (ProcFiles, AProcessThatEndsBetweenListingAndReadingReadsAsGone)
{
    WaitingChild child;
    const auto listed = procfs::processIds();
    ASSERT_NE (std::find (listed.begin(), listed.end(), child.pid), listed.end());

    // The command name is skipped whatever it holds: the state and the parent follow it.
    const auto fields = procfs::statFields (child.pid);
    ASSERT_GT (fields.size(), 19u);
    EXPECT_EQ (fields[1], std::to_string (::getpid()));
    EXPECT_FALSE (procfs::nulSeparatedEntriesOf (procfs::processFile (child.pid, "cmdline")).empty());
    EXPECT_TRUE (procfs::folderEntriesOf (procfs::processFile (child.pid, "fd")).has_value());

    // Ended but not yet reaped, it is still listed, as a zombie with nothing left to run.
    ::kill (child.pid, SIGKILL);
    ::waitid (P_PID, (id_t) child.pid, nullptr, WEXITED | WNOWAIT);
    EXPECT_EQ (procfs::statFields (child.pid).at (0), "Z");
    EXPECT_TRUE (procfs::nulSeparatedEntriesOf (procfs::processFile (child.pid, "cmdline")).empty());

    const auto pid = child.pid;
    child.end();
    EXPECT_TRUE (procfs::statFields (pid).empty());
    EXPECT_EQ (procfs::readFile (procfs::processFile (pid, "stat")), std::nullopt);
    EXPECT_TRUE (procfs::nulSeparatedEntriesOf (procfs::processFile (pid, "cmdline")).empty());
    EXPECT_EQ (procfs::folderEntriesOf (procfs::processFile (pid, "fd")), std::nullopt);
    EXPECT_EQ (procfs::linkTarget (procfs::processFile (pid, "exe")), "");
}

TEST (ProcFiles, NulSeparatedEntriesKeepEmptyOnesAndALastOneWithoutItsNul)
{
    const ScratchFile file (std::string ("first\0\0third\0last", 17));
    EXPECT_EQ (procfs::nulSeparatedEntriesOf (file.path), (std::vector<std::string> { "first", "", "third", "last" }));

    const ScratchFile ended (std::string ("one\0two\0", 8));
    EXPECT_EQ (procfs::nulSeparatedEntriesOf (ended.path), (std::vector<std::string> { "one", "two" }));

    const auto own = procfs::nulSeparatedEntriesOf (procfs::ownFile ("cmdline"));
    ASSERT_FALSE (own.empty());
    EXPECT_NE (own[0].find ("proc_files_tests"), std::string::npos) << own[0];
}

} // namespace karvelon::test
