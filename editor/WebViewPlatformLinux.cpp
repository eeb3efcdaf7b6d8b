// Linux side of the web view seam: JUCE's WebKitGTK backend, the XDG folders and X11 focus.
#include "editor/WebViewPlatform.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace karvelon::editor::platform
{

namespace
{
// The folder named by an XDG variable when it holds an absolute path, else the fallback below home.
juce::File xdgFolder (const char* variable, const char* fallbackBelowHome)
{
    if (const char* value = std::getenv (variable); value != nullptr && juce::File::isAbsolutePath (value))
        return juce::File (value);

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (fallbackBelowHome);
}

// A library's development name (the unversioned link that only its -dev package installs) and
// its run-time name, which is all a user's system without the -dev packages has.
struct LibraryNames
{
    const char* developmentName;
    const char* runtimeName;
};

// The libraries stay loaded: unloading GTK or WebKit again is not safe once they have started
// threads of their own, and JUCE's backend loads the same ones for the whole process anyway.
bool librariesLoad (std::initializer_list<LibraryNames> libraries)
{
    for (const auto& names : libraries)
        if (::dlopen (names.developmentName, RTLD_LAZY | RTLD_LOCAL) == nullptr
            && ::dlopen (names.runtimeName, RTLD_LAZY | RTLD_LOCAL) == nullptr)
            return false;
    return true;
}

// The same libraries, by the same names, that JUCE's backend opens; if they do not load, it
// would show an empty window. Asked once per process.
bool webKitLoads()
{
    static const bool loads = librariesLoad ({ { "libgtk-3.so", "libgtk-3.so.0" },
                                               { "libglib-2.0.so", "libglib-2.0.so.0" },
                                               { "libwebkit2gtk-4.1.so", "libwebkit2gtk-4.1.so.0" },
                                               { "libjavascriptcoregtk-4.1.so", "libjavascriptcoregtk-4.1.so.0" },
                                               { "libsoup-3.0.so", "libsoup-3.0.so.0" } })
                           || librariesLoad ({ { "libgtk-3.so", "libgtk-3.so.0" },
                                               { "libglib-2.0.so", "libglib-2.0.so.0" },
                                               { "libwebkit2gtk-4.0.so", "libwebkit2gtk-4.0.so.37" },
                                               { "libjavascriptcoregtk-4.0.so", "libjavascriptcoregtk-4.0.so.18" },
                                               { "libsoup-2.4.so", "libsoup-2.4.so.1" } });
    return loads;
}

struct DisplayCloser
{
    void operator() (Display* display) const { ::XCloseDisplay (display); }
};
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

DisplayConnection openDisplay() { return DisplayConnection (::XOpenDisplay (nullptr)); }

// Requests on windows that vanish or are unmapped meanwhile fail with an X error; Xlib's default
// handler would end the host process, so errors are swallowed while ours run.
class ScopedXErrorTrap
{
public:
    explicit ScopedXErrorTrap (Display* d) : display (d), previous (::XSetErrorHandler (&ignore)) {}
    ~ScopedXErrorTrap()
    {
        ::XSync (display, False);
        ::XSetErrorHandler (previous);
    }
    ScopedXErrorTrap (const ScopedXErrorTrap&) = delete;
    ScopedXErrorTrap& operator= (const ScopedXErrorTrap&) = delete;

private:
    static int ignore (Display*, XErrorEvent*) { return 0; }
    Display* display;
    XErrorHandler previous;
};

// The parent of a window, or None for a top-level window (whose parent is the root).
Window parentOf (Display* display, Window window)
{
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (::XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return None;
    if (children != nullptr)
        ::XFree (children);
    return parent == root ? None : parent;
}

bool isSameOrInside (Display* display, Window window, Window ancestor)
{
    for (auto w = window; w != None; w = parentOf (display, w))
        if (w == ancestor)
            return true;
    return false;
}

bool isViewable (Display* display, Window window)
{
    XWindowAttributes attributes {};
    return ::XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// The atoms JUCE's X11 layer looks up only if they already exist, yet then uses unconditionally:
// it writes WM_PROTOCOLS on every window it creates and reads WM_STATE and _NET_WM_STATE back.
// A window manager or any toolkit has created them long before, but on an X server without
// either (Xvfb, a bare session) the host may be the first client, and the plug-in's copy of JUCE
// connects when the module is loaded. It would then get None, and the first window it creates for
// the editor raises BadAtom, which Xlib's default handler answers by ending the host process.
// An X server forgets the atoms its clients created when its last client leaves, so a connection
// that had to create them stays open while the module is loaded.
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
// followed by the descriptor it reads the host's commands from. What runs at load time uses the
// C library only: JUCE's own static objects in this module may not have been constructed yet.
constexpr std::string_view helperArgument = "--juce-gtkwebkitfork-child";

std::vector<std::string> ownArguments()
{
    std::ifstream cmdline ("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline (cmdline, argument, '\0');)
        arguments.push_back (argument);
    return arguments;
}

std::string linkTarget (const std::string& link)
{
    char target[256] {};
    const auto length = ::readlink (link.c_str(), target, sizeof (target) - 1);
    return length > 0 ? std::string (target, (size_t) length) : std::string();
}

// True while the process that started this helper still holds the other end of its command pipe.
bool parentHoldsPipe (int commandFd)
{
    const auto pipe = linkTarget ("/proc/self/fd/" + std::to_string (commandFd));
    const auto parentFds = "/proc/" + std::to_string (::getppid()) + "/fd";
    auto* folder = ::opendir (parentFds.c_str());
    if (pipe.rfind ("pipe:", 0) != 0 || folder == nullptr)
    {
        if (folder != nullptr)
            ::closedir (folder);
        return true; // nothing to tell by: take the parent to be there
    }

    bool holds = false;
    while (auto* entry = ::readdir (folder))
        if (linkTarget (parentFds + "/" + entry->d_name) == pipe)
            holds = true;
    ::closedir (folder);
    return holds;
}

// JUCE's helper reads the host's commands in a loop that takes end-of-file for "no data yet": once
// the host is gone (killed, or ended by an X error) the helper spins on the dead pipe for ever,
// with WebKit's processes behind it. So the kernel is asked to end it when the host thread that
// started it ends; a host that was gone before this point no longer holds the pipe.
void endWithTheHost (int commandFd)
{
    if (::prctl (PR_SET_PDEATHSIG, SIGKILL) != 0)
        return;
    if (commandFd > STDERR_FILENO && ! parentHoldsPipe (commandFd))
        ::_exit (1);
}

// What this module does on Linux as soon as it is loaded, before JUCE's plug-in message thread
// opens its own display connection.
const struct OnModuleLoad
{
    OnModuleLoad()
    {
        const auto arguments = ownArguments();
        const auto helper = std::find (arguments.begin(), arguments.end(), helperArgument);
        if (helper == arguments.end())
            atomsKeeper = createWindowManagerAtoms();
        else if (std::next (helper) != arguments.end())
            endWithTheHost (std::atoi (std::next (helper)->c_str()));
        else
            endWithTheHost (-1);
    }

    DisplayConnection atomsKeeper;
} onModuleLoad;

const juce::String helperWildcard ("temp_*_juce_linux_subprocess");

juce::File helperFolder() { return juce::File::getSpecialLocation (juce::File::tempDirectory); }

juce::StringArray helperNamesNow()
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (helperFolder(), false, helperWildcard,
                                                            juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    return names;
}
} // namespace

juce::WebBrowserComponent::Options::Backend webViewBackend()
{
    // WebKitGTK is JUCE's default (and only) backend here.
    return juce::WebBrowserComponent::Options::Backend::defaultBackend;
}

juce::File roamingApplicationDataFolder()
{
    return xdgFolder ("XDG_CONFIG_HOME", ".config");
}

bool canCreateWebView (const juce::WebBrowserComponent::Options& options)
{
    // Without a display JUCE's helper process dies at once and the next write to it would raise
    // SIGPIPE in the host, so this is decided before any helper starts.
    return juce::WebBrowserComponent::areOptionsSupported (options) && webKitLoads() && openDisplay() != nullptr;
}

FocusHandBack returnKeyboardFocusToHost (void* editorNativeWindow)
{
    const auto editorWindow = (Window) (juce::pointer_sized_uint) editorNativeWindow;
    auto display = openDisplay();
    if (editorWindow == None || display == nullptr)
        return FocusHandBack::notInEditor;

    const ScopedXErrorTrap trap (display.get());

    Window focused = None;
    int revertTo = 0;
    ::XGetInputFocus (display.get(), &focused, &revertTo);
    if (focused == None || focused == PointerRoot || ! isSameOrInside (display.get(), focused, editorWindow))
        return FocusHandBack::notInEditor;

    // The window that contains the editor's; a top-level editor window hands focus to the
    // window it belongs to instead.
    auto target = parentOf (display.get(), editorWindow);
    if (target == None && ::XGetTransientForHint (display.get(), editorWindow, &target) == 0)
        target = None;

    if (target == None || target == editorWindow || ! isViewable (display.get(), target))
        return FocusHandBack::notInEditor;

    ::XSetInputFocus (display.get(), target, RevertToParent, CurrentTime);
    return FocusHandBack::moved;
}

WebViewLeftovers::~WebViewLeftovers()
{
    remove();
}

void WebViewLeftovers::noteBeforeCreation()
{
    helpersBefore = helperNamesNow();
}

void WebViewLeftovers::noteAfterCreation()
{
    for (const auto& name : helperNamesNow())
        if (! helpersBefore.contains (name))
            ownHelperNames.addIfNotAlreadyThere (name);
    helpersBefore.clear();
}

namespace
{
void removeLeftoversOf (const juce::StringArray& helperNames)
{
    // WebKit names its storage and cache folders after the program that runs it: our helper.
    const juce::File places[] { xdgFolder ("XDG_DATA_HOME", ".local/share"),
                                xdgFolder ("XDG_CACHE_HOME", ".cache"),
                                helperFolder() };

    for (const auto& name : helperNames)
        for (const auto& place : places)
            if (const auto leftover = place.getChildFile (name); leftover.exists())
                leftover.deleteRecursively();
}

// WebKit's own processes outlive the helper by a moment and may write to its folders once more.
constexpr int lateSweepDelayMs = 2000;
} // namespace

void WebViewLeftovers::remove()
{
    if (ownHelperNames.isEmpty())
        return;

    removeLeftoversOf (ownHelperNames);
    juce::Timer::callAfterDelay (lateSweepDelayMs, [names = ownHelperNames] { removeLeftoversOf (names); });
    ownHelperNames.clear();
}

} // namespace karvelon::editor::platform
