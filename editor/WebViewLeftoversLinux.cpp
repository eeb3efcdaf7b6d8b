// What JUCE's Linux web view leaves on disk, and how it is cleaned up.
//
// JUCE runs WebKit in a helper process started from a temporary copy of a small program
// (temp_<random>_juce_linux_subprocess), with the module that asked for it as its first argument;
// WebKit names its data and cache folders after that program. JUCE removes the copy when the view
// goes but not the folders, and nothing is removed when the host dies. Files are recognised by the
// processes that own them, never by when they appeared: another host, or another plug-in in this
// host, may be starting a web view of its own at the same moment.
#include "editor/LinuxProcesses.h"
#include "editor/WebViewPlatform.h"
#include "editor/XdgFolders.h"

#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace karvelon::editor::platform
{
namespace
{
using procfs::ProcessIdentity;

const juce::String helperWildcard ("temp_*_juce_linux_subprocess");

bool isHelperName (const std::string& name) { return juce::String (name).matchesWildcard (helperWildcard, false); }

// Where a helper's copy and WebKit's folders named after it lie.
std::vector<juce::File> leftoverPlaces()
{
    return { xdgFolder ("XDG_DATA_HOME", ".local/share"), xdgFolder ("XDG_CACHE_HOME", ".cache"),
             juce::File::getSpecialLocation (juce::File::tempDirectory) };
}

void removeLeftoversOf (const juce::StringArray& helperNames)
{
    for (const auto& name : helperNames)
        for (const auto& place : leftoverPlaces())
            if (const auto leftover = place.getChildFile (name); leftover.exists())
                leftover.deleteRecursively();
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
        const auto name = procfs::fileNameOf (procfs::executableOf (pid));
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

// The newest change to a file or anything below a folder.
juce::Time lastWritten (const juce::File& file)
{
    auto newest = file.getLastModificationTime();
    if (file.isDirectory())
        for (const auto& entry : juce::RangedDirectoryIterator (file, true, "*", juce::File::findFilesAndDirectories))
            newest = std::max (newest, entry.getModificationTime());
    return newest;
}

// A helper that was not ended by its editor (its host crashed or was killed) leaves its copy and
// WebKit's folders for ever. What is named like a helper that no running process runs, and has not
// been written for a minute (a helper may be about to start from a fresh copy; WebKit's processes
// may outlive their helper a moment), is such a leftover.
void removeLeftoversOfEndedHelpers()
{
    std::set<std::string> running;
    for (const auto pid : procfs::runningProcesses())
        if (const auto name = procfs::fileNameOf (procfs::executableOf (pid)); isHelperName (name))
            running.insert (name);

    const auto quietSince = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (1);
    for (const auto& place : leftoverPlaces())
        for (const auto& entry : juce::RangedDirectoryIterator (place, false, helperWildcard, juce::File::findFilesAndDirectories))
        {
            const auto leftover = entry.getFile();
            if (running.count (leftover.getFileName().toStdString()) == 0 && lastWritten (leftover) < quietSince)
                leftover.deleteRecursively();
        }
}

// How long the writers of a closed view are waited for before their files are swept a last time.
constexpr int writerPollMs = 250;
constexpr int writerWaitLimitMs = 30000;

void removeOnceWritersEnd (juce::StringArray names, std::vector<ProcessIdentity> writers, int waitedMs)
{
    if (! anyRunning (writers) || waitedMs >= writerWaitLimitMs)
    {
        removeLeftoversOf (names);
        return;
    }
    juce::Timer::callAfterDelay (writerPollMs, [names, writers, waitedMs]
    {
        removeOnceWritersEnd (names, writers, waitedMs + writerPollMs);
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
    removeOnceWritersEnd (ownHelperNames, tracking->writers, 0);
    ownHelperNames.clear();
    tracking->ownHelpers.clear();
    tracking->writers.clear();
}

} // namespace karvelon::editor::platform
