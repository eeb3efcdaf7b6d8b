#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

// Everything the editor needs that differs between platforms: which web view backend draws the
// page, whether it can run here, where it keeps per-user data, how keyboard focus goes back to
// the host, and what the backend leaves on disk. The rest of the editor never asks which
// platform it is on.
namespace karvelon::editor::platform
{

juce::WebBrowserComponent::Options::Backend webViewBackend();

// The per-user folder that roams with the user's settings; the web view's data folder lives
// below it. An empty File when it cannot be determined.
juce::File roamingApplicationDataFolder();

// True where the backend reads extra switches from a process-wide environment variable and keeps
// its data in the folder the editor names (WebView2): only there does the editor set the variable
// around the view's creation, and make the folder. Elsewhere changing the host's environment
// would race with the host's other threads reading it, for nothing.
bool backendTakesSwitchesAndDataFolder();

// True when a web view with these options can be created and shown. Decided before any helper
// process is started, so a host without a display or without the runtime is never put at risk.
bool canCreateWebView (const juce::WebBrowserComponent::Options& options);

enum class FocusHandBack
{
    moved,      // focus was inside the editor's window and now belongs to the host window around it
    notInEditor // focus was elsewhere (or there is no window to give it to): nothing moved
};

// Hands keyboard focus from the editor's native window (and anything inside it) to the window
// that contains it.
FocusHandBack returnKeyboardFocusToHost (void* editorNativeWindow);

// What one web view leaves behind on this platform (helper executables, data and cache folders
// named after them), recognised by the processes that own it and removed once it can no longer be
// written. What web views of ended processes left (a host that crashed) goes too.
class WebViewLeftovers
{
public:
    WebViewLeftovers();
    ~WebViewLeftovers();

    WebViewLeftovers (const WebViewLeftovers&) = delete;
    WebViewLeftovers& operator= (const WebViewLeftovers&) = delete;

    // Call before and after creating the view, both under the process-wide creation lock, so that
    // what this module started in between belongs to this view.
    void noteBeforeCreation();
    void noteAfterCreation();

    // Call while the view still exists, just before it is destroyed: the processes that may write
    // its files until they end.
    void noteBeforeDestruction();

    // Deletes what this view left, now and again once its processes have ended; call after the
    // view has been destroyed. Also done on destruction.
    void remove();

    const juce::StringArray& helperNames() const noexcept { return ownHelperNames; }

private:
    struct Tracking;
    std::unique_ptr<Tracking> tracking;
    juce::StringArray ownHelperNames;
};

} // namespace karvelon::editor::platform
