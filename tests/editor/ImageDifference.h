#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

namespace karvelon::test
{

// How far apart two pictures of the same size are within a region, the way the page's browser
// tests measure it: the mean absolute difference of the colour channels (of 255) and the share of
// pixels where some channel differs by more than a threshold.
struct ImageDifference
{
    bool sameSize = false;
    double mean = 0.0;
    double farShare = 0.0;
};

inline ImageDifference differenceBetween (const juce::Image& a, const juce::Image& b,
                                          const juce::RectangleList<int>& region, int farThreshold = 48)
{
    ImageDifference result;
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return result;
    result.sameSize = true;

    const juce::Image::BitmapData pixelsA (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pixelsB (b, juce::Image::BitmapData::readOnly);
    double sum = 0.0;
    long count = 0, far = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            if (! region.containsPoint ({ x, y }))
                continue;

            const auto ca = pixelsA.getPixelColour (x, y);
            const auto cb = pixelsB.getPixelColour (x, y);
            const int channels[] = { std::abs (ca.getRed() - cb.getRed()), std::abs (ca.getGreen() - cb.getGreen()),
                                     std::abs (ca.getBlue() - cb.getBlue()) };
            int worst = 0;
            for (const auto d : channels)
            {
                sum += d;
                worst = juce::jmax (worst, d);
            }
            far += worst > farThreshold ? 1 : 0;
            ++count;
        }
    result.mean = count > 0 ? sum / (3.0 * (double) count) : 0.0;
    result.farShare = count > 0 ? (double) far / (double) count : 0.0;
    return result;
}

} // namespace karvelon::test
