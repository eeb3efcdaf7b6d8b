#pragma once

#include <cstddef>

// The libraries JUCE's Linux web view opens at run time, by the names it opens them by. This is
// the one list: the editor's own check that they load takes its names from here, and a test holds
// the JUCE patch (scripts/juce-patches/web-view-runtime-library-names.patch) and the package's
// dependency script (packaging/web_view_depends.sh) to it.
namespace karvelon::editor::platform
{

// A library's development name (the unversioned link that only its -dev package installs) and
// its run-time name, which is all a user's system without the -dev packages has.
struct LibraryNames
{
    const char* developmentName;
    const char* runtimeName;
};

// GTK 3 and GLib, needed with either WebKitGTK.
inline constexpr LibraryNames toolkitLibraries[] { { "libgtk-3.so", "libgtk-3.so.0" },
                                                   { "libglib-2.0.so", "libglib-2.0.so.0" } };

// WebKitGTK 4.1 with its JavaScriptCore and libsoup 3: the set JUCE tries first, WebKitGTK itself
// first in it.
inline constexpr LibraryNames webKit41Libraries[] { { "libwebkit2gtk-4.1.so", "libwebkit2gtk-4.1.so.0" },
                                                    { "libjavascriptcoregtk-4.1.so", "libjavascriptcoregtk-4.1.so.0" },
                                                    { "libsoup-3.0.so", "libsoup-3.0.so.0" } };

// WebKitGTK 4.0 with libsoup 2.4, tried when the 4.1 set does not load.
inline constexpr LibraryNames webKit40Libraries[] { { "libwebkit2gtk-4.0.so", "libwebkit2gtk-4.0.so.37" },
                                                    { "libjavascriptcoregtk-4.0.so", "libjavascriptcoregtk-4.0.so.18" },
                                                    { "libsoup-2.4.so", "libsoup-2.4.so.1" } };

} // namespace karvelon::editor::platform
