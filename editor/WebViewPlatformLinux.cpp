// Linux side of the web view seam: JUCE's WebKitGTK backend, the XDG folders and X11 focus.
#include "editor/WebViewPlatform.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>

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

// The libraries stay loaded: unloading GTK or WebKit again is not safe once they have started
// threads of their own, and JUCE's backend loads the same ones for the whole process anyway.
bool librariesLoad (std::initializer_list<const char*> names)
{
    for (const auto* name : names)
        if (::dlopen (name, RTLD_LAZY | RTLD_LOCAL) == nullptr)
            return false;
    return true;
}

// The same libraries, by the same names, that JUCE's backend opens; if they do not load, it
// would show an empty window. Asked once per process.
bool webKitLoads()
{
    static const bool loads = librariesLoad ({ "libgtk-3.so", "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so", "libsoup-3.0.so" })
                           || librariesLoad ({ "libgtk-3.so", "libwebkit2gtk-4.0.so", "libjavascriptcoregtk-4.0.so", "libsoup-2.4.so" });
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

void WebViewLeftovers::remove()
{
    // WebKit names its storage and cache folders after the program that runs it: our helper.
    const juce::File places[] { xdgFolder ("XDG_DATA_HOME", ".local/share"),
                                xdgFolder ("XDG_CACHE_HOME", ".cache"),
                                helperFolder() };

    for (const auto& name : ownHelperNames)
        for (const auto& place : places)
            if (const auto leftover = place.getChildFile (name); leftover.exists())
                leftover.deleteRecursively();

    ownHelperNames.clear();
}

} // namespace karvelon::editor::platform
