// Linux side of the web view seam: JUCE's WebKitGTK backend, the XDG folders and X11 focus.
// What the module does when it is loaded is in ModuleLoadLinux.cpp, and what the web view leaves
// on disk in WebViewLeftoversLinux.cpp.
#include "editor/WebViewPlatform.h"
#include "editor/linux/WebViewLibraries.h"
#include "editor/linux/XdgFolders.h"
#include "editor/linux/X11Display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

#include <cstddef>
#include <cstdlib>

namespace karvelon::editor::platform
{

namespace
{
// The libraries stay loaded: unloading GTK or WebKit again is not safe once they have started
// threads of their own, and JUCE's backend loads the same ones for the whole process anyway.
template <std::size_t count>
bool librariesLoad (const LibraryNames (&libraries)[count])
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
    static const bool loads = librariesLoad (toolkitLibraries)
                           && (librariesLoad (webKit41Libraries) || librariesLoad (webKit40Libraries));
    return loads;
}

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

} // namespace

juce::WebBrowserComponent::Options::Backend webViewBackend()
{
    // WebKitGTK is JUCE's default (and only) backend here.
    return juce::WebBrowserComponent::Options::Backend::defaultBackend;
}

bool backendTakesSwitchesAndDataFolder()
{
    // WebKitGTK reads neither WebView2's variable nor its data folder.
    return false;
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
    // One connection, opened at the first hand-back and kept: the page asks after every click.
    // Only the message thread uses it.
    static const auto display = openDisplay();
    const auto editorWindow = (Window) (juce::pointer_sized_uint) editorNativeWindow;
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

} // namespace karvelon::editor::platform
