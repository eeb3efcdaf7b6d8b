#include "editor/WebViewPlatform.h"
#include "tests/editor/MessageLoop.h"
#include "tests/support/ProcessTable.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <vector>

extern char** environ;

namespace karvelon::test
{
namespace
{
using karvelon::editor::platform::WebViewLeftovers;

juce::File temporaryFolder() { return juce::File::getSpecialLocation (juce::File::tempDirectory); }
juce::File dataFolder() { return juce::File (std::getenv ("XDG_DATA_HOME")); }
juce::File cacheFolder() { return juce::File (std::getenv ("XDG_CACHE_HOME")); }

// The module JUCE names as its helper's first argument: the binary this code is part of.
juce::String thisModule() { return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(); }

// A stand-in for a web view helper (tests/editor/FakeWebViewHelper.cpp), started the way JUCE
// starts its own, by the process under test; ended, as JUCE ends its helper, when it goes.
class FakeHelper
{
public:
    FakeHelper (const juce::String& name, const juce::String& module, int writeAfterMs)
        : copy (temporaryFolder().getChildFile (name))
    {
        EXPECT_TRUE (juce::File (KARVELON_FAKE_WEB_VIEW_HELPER).copyFileTo (copy));
        copy.setExecutePermission (true);
        const auto path = copy.getFullPathName().toStdString();
        const auto moduleArgument = module.toStdString();
        const auto delay = std::to_string (writeAfterMs);
        char* argv[] { const_cast<char*> (path.c_str()), const_cast<char*> (moduleArgument.c_str()),
                       const_cast<char*> ("juce_gtkWebkitMain"), const_cast<char*> (delay.c_str()), nullptr };
        EXPECT_EQ (::posix_spawn (&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    }

    ~FakeHelper() { end(); }

    void end()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
            pid = 0;
        }
    }

    // The process the helper started, which writes into its data folder.
    int writer() const
    {
        for (const auto candidate : runningProcessIds())
            if (parentProcessId (candidate) == pid && ! isZombie (candidate))
                return candidate;
        return 0;
    }

    juce::String name() const { return copy.getFileName(); }
    juce::File dataFolderOf() const { return dataFolder().getChildFile (name()); }

    juce::File copy;
    pid_t pid = 0;
};

bool isRunning (int pid) { return pid > 0 && ::kill (pid, 0) == 0 && ! isZombie (pid); }

TEST (WebViewLeftovers, AHelperOfThisModuleIsItsOwnAndWhatItsProcessesWriteLateIsSweptOnceTheyEnd)
{
    WebViewLeftovers leftovers;
    leftovers.noteBeforeCreation();
    // WebKit's processes have been seen writing more than two seconds after the view closed.
    FakeHelper helper ("temp_ownhelper1_juce_linux_subprocess", thisModule(), 2500);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return helper.writer() > 0; }, 5000));
    leftovers.noteAfterCreation();
    EXPECT_EQ (leftovers.helperNames(), juce::StringArray (helper.name()));

    const auto writer = helper.writer();
    leftovers.noteBeforeDestruction();
    helper.end();
    helper.copy.deleteFile();
    leftovers.remove();

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! isRunning (writer); }, 10000)) << "the writer did not end";
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! helper.dataFolderOf().exists(); }, 2000))
        << "what the helper's process wrote after the view closed is left: " << helper.dataFolderOf().getFullPathName();
}

TEST (WebViewLeftovers, AnotherPlugInsHelperStartedMeanwhileAndItsFilesAreLeftAlone)
{
    WebViewLeftovers leftovers;
    leftovers.noteBeforeCreation();
    // Another plug-in in the same host opens a web view at the same moment: same parent, its own
    // module.
    FakeHelper other ("temp_otherplugin_juce_linux_subprocess", "/usr/lib/vst3/Other.vst3/Contents/x86_64-linux/Other.so", 0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return other.dataFolderOf().exists(); }, 5000));
    leftovers.noteAfterCreation();
    EXPECT_EQ (leftovers.helperNames(), juce::StringArray());

    leftovers.remove();
    runMessageLoopFor (500);
    EXPECT_TRUE (other.copy.existsAsFile());
    EXPECT_TRUE (other.dataFolderOf().isDirectory());
    other.end();
    other.copy.deleteFile();
    other.dataFolderOf().deleteRecursively();
}

// What a helper leaves when its host crashes, in each place it leaves something, last written at
// the given time.
void leaveLeftoversOf (const juce::String& name, juce::Time written)
{
    const juce::File leftovers[] { temporaryFolder().getChildFile (name), dataFolder().getChildFile (name).getChildFile ("storage"),
                                   cacheFolder().getChildFile (name).getChildFile ("cache") };
    for (const auto& file : leftovers)
    {
        ASSERT_TRUE (file.create());
        ASSERT_TRUE (file.setLastModificationTime (written));
        ASSERT_TRUE (file.getParentDirectory().setLastModificationTime (written));
    }
}

int leftoversOf (const juce::String& name)
{
    int count = 0;
    for (const auto& place : { temporaryFolder(), dataFolder(), cacheFolder() })
        count += place.getChildFile (name).exists() ? 1 : 0;
    return count;
}

TEST (WebViewLeftovers, WhatEndedHelpersLeftIsRemovedAndNothingOfRunningOnes)
{
    const auto twoMinutesAgo = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (2);
    leaveLeftoversOf ("temp_crashedhost_juce_linux_subprocess", twoMinutesAgo);
    // Just written: a helper about to start from a fresh copy, or WebKit still writing.
    leaveLeftoversOf ("temp_juststarting_juce_linux_subprocess", juce::Time::getCurrentTime());
    // A helper of a host that runs, whose files have not been written for as long.
    FakeHelper live ("temp_livehost_juce_linux_subprocess", "/usr/lib/lv2/Other.lv2/Other.so", 0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return live.dataFolderOf().exists() && live.writer() == 0; }, 5000));
    leaveLeftoversOf (live.name(), twoMinutesAgo);

    WebViewLeftovers leftovers;
    leftovers.noteBeforeCreation();

    EXPECT_EQ (leftoversOf ("temp_crashedhost_juce_linux_subprocess"), 0);
    EXPECT_EQ (leftoversOf ("temp_juststarting_juce_linux_subprocess"), 3);
    EXPECT_EQ (leftoversOf (live.name()), 3) << "a running helper's files";
    live.end();
    for (const auto* name : { "temp_juststarting_juce_linux_subprocess", "temp_livehost_juce_linux_subprocess" })
        for (const auto& place : { temporaryFolder(), dataFolder(), cacheFolder() })
            place.getChildFile (name).deleteRecursively();
}

} // namespace
} // namespace karvelon::test
