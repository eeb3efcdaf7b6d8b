// What JUCE's Linux web view leaves on disk, and how it is cleaned up.
//
// JUCE runs WebKit in a helper process started from a temporary copy of a small program
// (temp_<random>_juce_linux_subprocess), with the module that asked for it as its first argument;
// WebKit names its data and cache folders after that program. JUCE removes the copy when the view
// goes but not the folders, and nothing is removed when the host dies. Files are recognised by the
// processes that own them, never by when they appeared: another host, or another plug-in in this
// host, may be starting a web view of its own at the same moment.
//
// That name is every JUCE program's, so nothing is taken for ours by its name alone: each helper
// this module starts is recorded (its process, the machine and the boot it ran on) in a folder of
// our own, and only what a recorded helper left, once it has ended, is ever removed. In the
// temporary folder, which other users share, only a plain file owned by this user is removed, and
// no link is followed anywhere.
#include "editor/linux/LinuxProcesses.h"
#include "editor/linux/ProcFiles.h"
#include "editor/WebViewPlatform.h"
#include "editor/linux/XdgFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace karvelon::editor::platform
{
namespace
{
using procfs::ProcessIdentity;

const juce::String helperWildcard ("temp_*_juce_linux_subprocess");

bool isHelperName (const std::string& name) { return juce::String (name).matchesWildcard (helperWildcard, false); }

// The helper's copy in the temporary folder: a plain file of this user's, removed relative to the
// folder itself, so that no link (and no folder swapped in for one) is followed.
void removeHelperCopy (const juce::File& folder, const juce::String& name)
{
    const int folderFd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return;
    struct stat entry {};
    if (::fstatat (folderFd, name.toRawUTF8(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG (entry.st_mode)
        && entry.st_uid == ::geteuid())
        ::unlinkat (folderFd, name.toRawUTF8(), 0);
    ::close (folderFd);
}

void removeLeftoversOf (const juce::StringArray& helperNames)
{
    for (const auto& name : helperNames)
    {
        if (! isHelperName (name.toStdString()) || name.containsChar ('/'))
            continue;
        // WebKit's folders lie below this user's own data and cache folders; JUCE's recursive
        // delete does not follow the links it meets.
        for (const auto& place : { xdgFolder ("XDG_DATA_HOME", ".local/share"), xdgFolder ("XDG_CACHE_HOME", ".cache") })
            if (const auto leftover = place.getChildFile (name); leftover.isDirectory() && ! leftover.isSymbolicLink())
                leftover.deleteRecursively();
        removeHelperCopy (juce::File::getSpecialLocation (juce::File::tempDirectory), name);
    }
}

struct Helper
{
    ProcessIdentity process;
    std::string name;
};

// The web view helpers this module started in this process: JUCE passes the module's own file as
// the helper's first argument, which tells them from the helpers of other plug-ins in the host.
std::vector<Helper> helpersOfThisModule()
{
    const auto module = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    std::vector<Helper> found;
    for (const auto pid : procfs::childrenOf (::getpid()))
    {
        const auto name = std::filesystem::path (procfs::executableOf (pid)).filename().string();
        const auto arguments = procfs::argumentsOf (pid);
        ProcessIdentity process;
        if (isHelperName (name) && arguments.size() > 1 && arguments[1] == module && procfs::identityOf (pid, process))
            found.push_back ({ process, name });
    }
    return found;
}

// The process and everything it started that still runs: WebKit's own processes, which may write
// into the helper's folders until they end.
std::vector<ProcessIdentity> processTreeOf (const ProcessIdentity& root)
{
    std::vector<ProcessIdentity> tree;
    if (procfs::isRunning (root))
        tree.push_back (root);
    for (size_t i = 0; i < tree.size(); ++i)
        for (const auto child : procfs::childrenOf (tree[i].pid))
            if (ProcessIdentity process; procfs::identityOf (child, process))
                tree.push_back (process);
    return tree;
}

bool anyRunning (const std::vector<ProcessIdentity>& processes)
{
    return std::any_of (processes.begin(), processes.end(), [] (const auto& p) { return procfs::isRunning (p); });
}

// The records of the helpers this module started, one file each, in a folder of this user's: the
// session's runtime folder, or (where there is none) below the user's cache folder. A record's name
// says where and when the helper ran, "<host>_<boot>_<pid>_<start time>"; it holds the helper's
// name.
juce::File recordsFolder()
{
    const char* runtime = std::getenv ("XDG_RUNTIME_DIR");
    const auto base = runtime != nullptr && juce::File::isAbsolutePath (runtime) && juce::File (runtime).isDirectory()
                          ? juce::File (runtime)
                          : xdgFolder ("XDG_CACHE_HOME", ".cache").getChildFile ("Dravo Audio").getChildFile ("KARVELON");
    return base.getChildFile ("karvelon-web-view-helpers");
}

juce::String firstLineOf (const char* path)
{
    return juce::String (procfs::firstLineOf (path)).retainCharacters ("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-.");
}

// This machine and this boot: a helper recorded on another machine sharing the home folder, or
// before a restart, is none of this process's business (its pid means nothing here).
juce::String machineAndBoot()
{
    return firstLineOf ("/proc/sys/kernel/hostname") + "_" + firstLineOf ("/proc/sys/kernel/random/boot_id");
}

juce::String recordNameOf (const ProcessIdentity& process)
{
    return machineAndBoot() + "_" + juce::String (process.pid) + "_" + juce::String ((juce::int64) process.startTime);
}

void recordHelper (const Helper& helper)
{
    const auto folder = recordsFolder();
    if (folder.createDirectory().wasOk())
        folder.getChildFile (recordNameOf (helper.process)).replaceWithText (juce::String (helper.name));
}

void forgetHelper (const ProcessIdentity& process)
{
    recordsFolder().getChildFile (recordNameOf (process)).deleteFile();
}

// The helpers this module recorded on this machine in this boot that no longer run: their host
// crashed, was killed, or ended before the last sweep after its view closed. Everything they left is
// removed (WebKit's processes, which may outlive a helper a moment, have long ended when a later
// editor opens; a record of a helper that still runs is left for its own view to handle).
void removeLeftoversOfEndedHelpers()
{
    const auto prefix = machineAndBoot() + "_";
    for (const auto& entry : juce::RangedDirectoryIterator (recordsFolder(), false, "*", juce::File::findFiles))
    {
        const auto record = entry.getFile();
        const auto name = record.getFileName();
        if (! name.startsWith (prefix) || record.isSymbolicLink())
            continue;
        const auto fields = juce::StringArray::fromTokens (name.substring (prefix.length()), "_", "");
        if (fields.size() != 2)
            continue;
        const ProcessIdentity helper { fields[0].getIntValue(), (unsigned long long) fields[1].getLargeIntValue() };
        if (procfs::isRunning (helper))
            continue;
        removeLeftoversOf (juce::StringArray (record.loadFileAsString().trim()));
        record.deleteFile();
    }
}

// How long the writers of a closed view are waited for before their files are swept a last time.
constexpr int writerPollMs = 250;
constexpr int writerWaitLimitMs = 30000;

// Once the last writer has ended the records go too. Should the host end first (its timers go with
// it), the records stay, and the next editor to open, in any host, removes what is left.
void removeOnceWritersEnd (juce::StringArray names, std::vector<ProcessIdentity> writers,
                           std::vector<ProcessIdentity> helpers, int waitedMs)
{
    if (! anyRunning (writers))
    {
        removeLeftoversOf (names);
        for (const auto& helper : helpers)
            forgetHelper (helper);
        return;
    }
    if (waitedMs >= writerWaitLimitMs)
        return;
    juce::Timer::callAfterDelay (writerPollMs, [names, writers, helpers, waitedMs]
    {
        removeOnceWritersEnd (names, writers, helpers, waitedMs + writerPollMs);
    });
}
} // namespace

struct WebViewLeftovers::Tracking
{
    std::vector<Helper> helpersBefore;
    std::vector<Helper> ownHelpers;
    std::vector<ProcessIdentity> writers;
};

WebViewLeftovers::WebViewLeftovers() : tracking (std::make_unique<Tracking>()) {}

WebViewLeftovers::~WebViewLeftovers()
{
    remove();
}

void WebViewLeftovers::noteBeforeCreation()
{
    removeLeftoversOfEndedHelpers();
    tracking->helpersBefore = helpersOfThisModule();
}

void WebViewLeftovers::noteAfterCreation()
{
    for (const auto& helper : helpersOfThisModule())
    {
        const auto seenBefore = std::any_of (tracking->helpersBefore.begin(), tracking->helpersBefore.end(),
                                             [&] (const Helper& h) { return h.process == helper.process; });
        if (! seenBefore)
        {
            recordHelper (helper);
            tracking->ownHelpers.push_back (helper);
            ownHelperNames.addIfNotAlreadyThere (helper.name);
        }
    }
    tracking->helpersBefore.clear();
}

void WebViewLeftovers::noteBeforeDestruction()
{
    tracking->writers.clear();
    for (const auto& helper : tracking->ownHelpers)
        for (const auto& process : processTreeOf (helper.process))
            tracking->writers.push_back (process);
}

void WebViewLeftovers::remove()
{
    if (ownHelperNames.isEmpty())
        return;

    removeLeftoversOf (ownHelperNames);
    std::vector<ProcessIdentity> helpers;
    for (const auto& helper : tracking->ownHelpers)
        helpers.push_back (helper.process);
    removeOnceWritersEnd (ownHelperNames, tracking->writers, helpers, 0);
    ownHelperNames.clear();
    tracking->ownHelpers.clear();
    tracking->writers.clear();
}

} // namespace karvelon::editor::platform
