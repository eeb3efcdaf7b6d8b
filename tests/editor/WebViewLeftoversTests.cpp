#include "editor/WebViewPlatform.h"
#include "tests/editor/MessageLoop.h"
#include "tests/support/ProcessTable.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <unistd.h>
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

// What a helper leaves when its host crashes, in each place it leaves something, last written two
// minutes ago.
void leaveLeftoversOf (const juce::String& name)
{
    const auto written = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (2);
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

void removeAllOf (const juce::String& name)
{
    for (const auto& place : { temporaryFolder(), dataFolder(), cacheFolder() })
        place.getChildFile (name).deleteRecursively();
}

// A view whose host "crashes": its helper was recorded when the view opened, then ended, and the
// view never got to clean up (the object is kept alive, unremoved, until the end of the test).
struct CrashedView
{
    explicit CrashedView (const juce::String& name)
    {
        leftovers->noteBeforeCreation();
        helper.emplace (name, thisModule(), 0);
        EXPECT_TRUE (runMessageLoopUntil ([&] { return helper->dataFolderOf().exists() && helper->writer() == 0; }, 5000));
        leftovers->noteAfterCreation();
        EXPECT_EQ (leftovers->helperNames(), juce::StringArray (name));
        helper->end();
        leaveLeftoversOf (name);
    }

    std::unique_ptr<WebViewLeftovers> leftovers = std::make_unique<WebViewLeftovers>();
    std::optional<FakeHelper> helper;
};

TEST (WebViewLeftovers, WhatARecordedHelperLeftIsRemovedOnceItHasEndedAndNothingElse)
{
    CrashedView crashed ("temp_crashedhost_juce_linux_subprocess");
    // Named like a helper, but no helper this module started: another JUCE program's, ended or not.
    leaveLeftoversOf ("temp_otherprogram_juce_linux_subprocess");
    FakeHelper live ("temp_livehost_juce_linux_subprocess", "/usr/lib/lv2/Other.lv2/Other.so", 0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return live.dataFolderOf().exists() && live.writer() == 0; }, 5000));

    WebViewLeftovers leftovers;
    leftovers.noteBeforeCreation();

    EXPECT_EQ (leftoversOf ("temp_crashedhost_juce_linux_subprocess"), 0) << "what the ended helper of this module left";
    EXPECT_EQ (leftoversOf ("temp_otherprogram_juce_linux_subprocess"), 3) << "another program's files";
    EXPECT_EQ (leftoversOf (live.name()), 2) << "a running helper's files";
    live.end();
    for (const auto* name : { "temp_otherprogram_juce_linux_subprocess", "temp_livehost_juce_linux_subprocess" })
        removeAllOf (name);
}

TEST (WebViewLeftovers, ARunningHelperOfAnotherHostOfThisModuleKeepsItsFiles)
{
    // The other host's view recorded its helper, which still runs.
    WebViewLeftovers otherHostsView;
    otherHostsView.noteBeforeCreation();
    FakeHelper otherHost ("temp_otherhostrunning_juce_linux_subprocess", thisModule(), 0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return otherHost.dataFolderOf().exists() && otherHost.writer() == 0; }, 5000));
    otherHostsView.noteAfterCreation();
    ASSERT_EQ (otherHostsView.helperNames(), juce::StringArray (otherHost.name()));

    WebViewLeftovers leftovers;
    leftovers.noteBeforeCreation();
    EXPECT_TRUE (otherHost.dataFolderOf().isDirectory());
    EXPECT_TRUE (otherHost.copy.existsAsFile());
    otherHost.end();
}

TEST (WebViewLeftovers, ALinkLoopNamedLikeAHelperIsNeitherFollowedNorRemoved)
{
    // Anyone may make this in a shared temporary folder; following it would never end.
    const auto loop = temporaryFolder().getChildFile ("temp_linkloop_juce_linux_subprocess");
    ASSERT_TRUE (loop.createDirectory());
    ASSERT_EQ (::symlink (".", loop.getChildFile ("a").getFullPathName().toRawUTF8()), 0);
    CrashedView crashed ("temp_linkloopowner_juce_linux_subprocess");

    WebViewLeftovers leftovers;
    leftovers.noteBeforeCreation();
    EXPECT_TRUE (loop.getChildFile ("a").isSymbolicLink());
    EXPECT_EQ (leftoversOf ("temp_linkloopowner_juce_linux_subprocess"), 0);
    loop.deleteRecursively();
}

TEST (WebViewLeftovers, InTheTemporaryFolderOnlyAPlainFileOfThisUserIsRemoved)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a file another user's needs root";
    CrashedView ownedByAnother ("temp_anotheruser_juce_linux_subprocess");
    const auto copy = temporaryFolder().getChildFile ("temp_anotheruser_juce_linux_subprocess");
    ASSERT_EQ (::chown (copy.getFullPathName().toRawUTF8(), 65534, 65534), 0);
    // A link where the copy was: what it points at must survive.
    CrashedView replacedByLink ("temp_replacedbylink_juce_linux_subprocess");
    const auto target = temporaryFolder().getChildFile ("not-a-helper.txt");
    ASSERT_TRUE (target.replaceWithText ("someone else's"));
    const auto link = temporaryFolder().getChildFile ("temp_replacedbylink_juce_linux_subprocess");
    ASSERT_TRUE (link.deleteFile());
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    WebViewLeftovers leftovers;
    leftovers.noteBeforeCreation();
    EXPECT_TRUE (copy.existsAsFile()) << "another user's file was removed";
    EXPECT_TRUE (link.isSymbolicLink()) << "a link was removed";
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_FALSE (dataFolder().getChildFile ("temp_anotheruser_juce_linux_subprocess").exists())
        << "the data folder below this user's own home";
    for (const auto& file : { copy, link, target })
        file.deleteFile();
}

} // namespace
} // namespace karvelon::test
