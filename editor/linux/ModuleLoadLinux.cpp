// What the module does on Linux as soon as it is loaded, in every process that loads it (hosts,
// plug-in scanners and JUCE's web view helper), before JUCE's plug-in message thread opens its own
// display connection. What runs here uses the C library and Xlib only: JUCE's own static objects
// in this module may not have been constructed yet.
#include "editor/linux/HelperHostCheck.h"
#include "editor/linux/ProcFiles.h"
#include "editor/linux/X11Display.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace karvelon::editor::platform
{
namespace
{
// The atoms JUCE's X11 layer looks up only if they already exist, yet then uses unconditionally:
// it writes WM_PROTOCOLS on every window it creates and reads WM_STATE and _NET_WM_STATE back.
// A window manager or any toolkit has created them long before, but on an X server without
// either (Xvfb, a bare session) the host may be the first client, and the plug-in's copy of JUCE
// connects when the module is loaded. It would then get None, and the first window it creates for
// the editor raises BadAtom, which Xlib's default handler answers by ending the host process.
// An X server forgets the atoms its clients created when its last client leaves, so a connection
// that had to create them stays open while the module is loaded; where they exist already (any
// desktop), no connection is kept.
DisplayConnection createWindowManagerAtoms()
{
    auto display = openDisplay();
    if (display == nullptr || ::XInternAtom (display.get(), "WM_PROTOCOLS", True) != None)
        return {};

    const char* names[] { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                          "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" };
    Atom atoms[std::size (names)] {};
    ::XInternAtoms (display.get(), const_cast<char**> (names), (int) std::size (names), False, atoms);
    return display;
}

// JUCE's web view helper is this module loaded by a small executable, run with this argument
// followed by the descriptor it reads the host's commands from.
constexpr std::string_view helperArgument = "--juce-gtkwebkitfork-child";

std::vector<std::string> ownArguments()
{
    return procfs::nulSeparatedEntriesOf (procfs::ownFile ("cmdline"));
}

// JUCE's helper reads the host's commands in a loop that takes end-of-file for "no data yet": once
// the host is gone (killed, or ended by an X error) the helper spins on the dead pipe for ever,
// with WebKit's processes behind it. So the kernel is asked to end it when the host thread that
// started it ends, and a helper whose host is already gone ends at once.
void endWithTheHost (int commandFd)
{
    if (::prctl (PR_SET_PDEATHSIG, SIGKILL) != 0)
        return;
    if (hostIsGone (commandFd, ::getppid()))
        ::_exit (1);
}

const struct OnModuleLoad
{
    OnModuleLoad()
    {
        const auto arguments = ownArguments();
        const auto helper = std::find (arguments.begin(), arguments.end(), helperArgument);
        if (helper == arguments.end())
            atomsKeeper = createWindowManagerAtoms();
        else
            endWithTheHost (std::next (helper) != arguments.end() ? std::atoi (std::next (helper)->c_str()) : -1);
    }

    DisplayConnection atomsKeeper;
} onModuleLoad;
} // namespace
} // namespace karvelon::editor::platform
