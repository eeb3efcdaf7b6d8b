#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace karvelon::test
{

// The window's pixels as the X server shows them: what a user sees, the web view's helper process
// drawing into the window included. They are read from the screen where the window stands (the
// root window has the screen's depth, while a window inside it may have another), with Xlib alone,
// so that a system without ImageMagick can be tested too. An invalid image when they cannot be read.
inline juce::Image screenshotOf (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return {};

    const std::unique_ptr<Display, int (*) (Display*)> display (::XOpenDisplay (nullptr), &::XCloseDisplay);
    if (display == nullptr)
        return {};

    const auto native = (Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    const auto root = DefaultRootWindow (display.get());
    XWindowAttributes attributes {};
    Window child = None;
    int x = 0, y = 0;
    if (::XGetWindowAttributes (display.get(), native, &attributes) == 0 || attributes.map_state != IsViewable
        || ! ::XTranslateCoordinates (display.get(), native, root, 0, 0, &x, &y, &child))
        return {};

    const std::unique_ptr<XImage, int (*) (XImage*)> pixels (
        ::XGetImage (display.get(), root, x, y, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap),
        [] (XImage* image) { return XDestroyImage (image); });
    if (pixels == nullptr)
        return {};

    // The channel masks of a true-colour screen say where each channel sits in a pixel.
    const auto channel = [] (unsigned long pixel, unsigned long mask)
    {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }
        return (juce::uint8) (((pixel >> shift) & mask) * 255 / juce::jmax (mask, 1ul));
    };

    juce::Image image (juce::Image::RGB, attributes.width, attributes.height, false);
    juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    for (int row = 0; row < attributes.height; ++row)
        for (int column = 0; column < attributes.width; ++column)
        {
            const auto pixel = XGetPixel (pixels.get(), column, row);
            out.setPixelColour (column, row, juce::Colour (channel (pixel, pixels->red_mask), channel (pixel, pixels->green_mask),
                                                           channel (pixel, pixels->blue_mask)));
        }
    return image;
}

// Writes the window's pixels (as screenshotOf reads them) to a PNG file.
inline bool writeScreenshot (juce::Component& window, const juce::File& png)
{
    const auto image = screenshotOf (window);
    if (! image.isValid())
        return false;
    png.deleteFile();
    juce::FileOutputStream stream (png);
    juce::PNGImageFormat format;
    return stream.openedOk() && format.writeImageToStream (image, stream);
}

} // namespace karvelon::test
