#pragma once

#include "tests/editor/ImageDifference.h"

#include <juce_graphics/juce_graphics.h>

namespace karvelon::test::pageLook
{

// Left out of the comparison: the heat lamp, whose lens turns in the window (WebKitGTK is not asked
// for reduced motion) and stands still in the reference. In panel pixels.
const juce::Rectangle<int> lampBox { 464, 2, 76, 76 };

// The knob (body, knurled ring and pointer), held against the reference on its own: it is the one
// large sprite sheet, and the rest of the panel must not hide a knob that is not drawn.
const juce::Rectangle<int> knobBox { 70, 116, 160, 160 };

// Measured on Debian 12 (WebKitGTK 2.50, Chromium 156). Inside the knob a plain WebKitGTK view of
// the page differs from Chromium by a mean of 0.24 of 255, with 0.2% of pixels differing by more
// than 48, at both sizes. Outside the knob the window differs by 1.51 (1.12%) at 560 x 360 and 1.35
// (0.92%) at 1120 x 720, nearly all of it in text, which the two engines draw with other fallback
// fonts. Both engines draw deterministically here, so the limits stay close to that.
constexpr double knobMeanTolerance = 1.0, knobFarTolerance = 0.01;
constexpr double panelMeanTolerance = 1.8, panelFarTolerance = 0.014;

// Chromium's pictures of the page (tests/page/reference_screenshots.mjs) have drive at this value
// and every other parameter at its default.
constexpr float referenceDrive = 37.5f;

// How a picture of the page in a window of the given size differs from Chromium's, in the knob
// and in the panel around it.
struct Comparison
{
    ImageDifference knob, panel;

    bool looksRight() const
    {
        return panel.sameSize && knob.mean < knobMeanTolerance && knob.farShare < knobFarTolerance
            && panel.mean < panelMeanTolerance && panel.farShare < panelFarTolerance;
    }
};

inline Comparison compare (const juce::Image& shot, const juce::Image& reference)
{
    const auto scale = (float) shot.getWidth() / 560.0f;
    const auto inWindowPixels = [&] (juce::Rectangle<int> box) { return (box.toFloat() * scale).getSmallestIntegerContainer(); };
    const juce::RectangleList<int> knob (inWindowPixels (knobBox));
    juce::RectangleList<int> panel (shot.getBounds());
    panel.subtract (inWindowPixels (knobBox));
    panel.subtract (inWindowPixels (lampBox));
    return { differenceBetween (shot, reference, knob), differenceBetween (shot, reference, panel) };
}

} // namespace karvelon::test::pageLook
