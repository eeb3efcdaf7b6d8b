#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

// Fixed facts of the editor window: its sizes, colours, timer and the addresses it shows.
namespace karvelon::editor
{

constexpr int initialWidth = 560;
constexpr int initialHeight = 360;
constexpr int minimumWidth = 560;
constexpr int minimumHeight = 360;
constexpr int maximumWidth = 1120;
constexpr int maximumHeight = 720;
constexpr double aspectRatio = 560.0 / 360.0;

constexpr juce::uint32 backgroundArgb = 0xfff9f8f4;
constexpr juce::uint32 messageTextArgb = 0xff37322e;
constexpr int messageInset = 24;
constexpr int telemetryIntervalMs = 33;

// The maker's one web address: the support link opens it, the page's about card shows it.
inline const char* const makerWebAddress = "https://www.dravoaudio.com";

inline juce::URL supportUrl()
{
    return juce::URL (makerWebAddress)
        .getChildURL ("support")
        .withParameter ("product", "karvelon")
        .withParameter ("from", "plugin");
}

// Shown instead of the page when no web view can be created. The runtime is named as users
// of the Windows build know it; the lines stand as they are on every platform.
inline juce::String runtimeMissingMessage()
{
    return juce::String::fromUTF8 ("Microsoft Edge WebView2 Runtime \xe3\x81\x8c\xe5\xbf\x85\xe8\xa6\x81\xe3\x81\xa7\xe3\x81\x99\xe3\x80\x82")
         + "\nMicrosoft Edge WebView2 Runtime is required."
         + "\nhttps://developer.microsoft.com/microsoft-edge/webview2/";
}

} // namespace karvelon::editor
