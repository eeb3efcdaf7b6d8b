#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace karvelon::test
{

// Writes the window's pixels as the X server shows them (ImageMagick's import) to a PNG file:
// what a user sees, the web view's helper process drawing into the window included.
inline bool writeScreenshot (juce::Component& window, const juce::File& png)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return false;
    juce::ChildProcess grabber;
    const auto id = juce::String::toHexString ((juce::pointer_sized_int) peer->getNativeHandle());
    return grabber.start (juce::StringArray { "import", "-window", "0x" + id, "png:" + png.getFullPathName() })
        && grabber.waitForProcessToFinish (20000)
        && grabber.getExitCode() == 0
        && png.existsAsFile();
}

// The window's pixels, or an invalid image when they could not be read.
inline juce::Image screenshotOf (juce::Component& window)
{
    const juce::TemporaryFile file (".png");
    if (! writeScreenshot (window, file.getFile()))
        return {};
    return juce::ImageFileFormat::loadFrom (file.getFile());
}

} // namespace karvelon::test
