#pragma once

#include <X11/Xlib.h>

#include <memory>

namespace karvelon::editor::platform
{

struct DisplayCloser
{
    void operator() (Display* display) const { ::XCloseDisplay (display); }
};
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

// A connection of our own to the display the environment names; empty when there is none.
inline DisplayConnection openDisplay() { return DisplayConnection (::XOpenDisplay (nullptr)); }

} // namespace karvelon::editor::platform
