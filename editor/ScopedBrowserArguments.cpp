/*
 * Appends the editor's switches to the browser arguments variable while holding a process-wide
 * mutex from construction to destruction. Afterwards it restores the previous value, or removes
 * the variable if there was none.
 */
#include "editor/ScopedBrowserArguments.h"

#include <cstdlib>

namespace karvelon::editor
{

namespace
{
// A function-local static, so the mutex is constructed on first use from any editor.
std::mutex& browserArgumentsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// An empty value counts as none, as the runtime treats it.
std::optional<std::string> readVariable()
{
    if (const char* value = std::getenv (browserArgumentsVariable); value != nullptr && *value != '\0')
        return std::string (value);
    return std::nullopt;
}
} // namespace

// The lock is the first member, so it is taken before the variable is read. Example: a previous
// value "X" becomes "X", a space, then the switches; with no previous value, the switches stand
// alone.
ScopedBrowserArguments::ScopedBrowserArguments()
    : lock (browserArgumentsMutex()),
      previousValue (readVariable())
{
    const auto newValue = previousValue.has_value() ? *previousValue + " " + additionalBrowserArguments
                                                    : std::string (additionalBrowserArguments);
    setSucceeded = ::setenv (browserArgumentsVariable, newValue.c_str(), 1) == 0;
}

ScopedBrowserArguments::~ScopedBrowserArguments()
{
    // If setenv failed, nothing was changed, so nothing is restored.
    if (! setSucceeded)
        return;

    if (previousValue.has_value())
        ::setenv (browserArgumentsVariable, previousValue->c_str(), 1);
    else
        ::unsetenv (browserArgumentsVariable);
}

} // namespace karvelon::editor
