#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <optional>
#include <string>

namespace karvelon::editor
{

// The web view runtime reads its extra switches from this process-wide variable when a view is
// created; the editor adds its own only for that moment.
inline const char* const browserArgumentsVariable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

// No proxy, and the resource provider's pseudo-host resolved locally, so the page never waits on
// the network.
inline const char* const additionalBrowserArguments = "--no-proxy-server --host-resolver-rules=MAP juce.backend 127.0.0.1";

// Extends the variable for the guard's lifetime and restores it afterwards. One process-wide
// mutex is held meanwhile, so two editors (two plug-in instances) never interleave their edits.
class ScopedBrowserArguments
{
public:
    ScopedBrowserArguments();
    ~ScopedBrowserArguments();

    ScopedBrowserArguments (const ScopedBrowserArguments&) = delete;
    ScopedBrowserArguments& operator= (const ScopedBrowserArguments&) = delete;

    bool wasSet() const noexcept { return setSucceeded; }

private:
    std::unique_lock<std::mutex> lock;
    std::optional<std::string> previousValue;
    bool setSucceeded = false;
};

} // namespace karvelon::editor
