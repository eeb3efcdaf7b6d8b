/*
 * Draws one line on standard error and keeps how wide it was, so that each redraw, clear or finish
 * knows how much to overwrite.
 */
#include "tools/render/ProgressLine.h"

#include <algorithm>
#include <iostream>

namespace karvelon::render
{

juce::String ProgressLine::bar (int percent)
{
    percent = std::clamp (percent, 0, 100);
    // Each # is five percent: 37% fills 7 of the 20 steps.
    const int filled = percent / 5;
    return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString (".", 20 - filled) + "] "
           + juce::String (percent) + "%";
}

void ProgressLine::draw (const juce::String& text)
{
    // A shorter line than the one before leaves none of the old one's end behind.
    const auto padding = std::max (0, shownLength - text.length());
    std::cerr << "\r" << text << std::string (static_cast<size_t> (padding), ' ') << std::flush;
    // This equals the larger of the old width and the new text's, so it holds the widest text
    // drawn since the last clear or finish.
    shownLength = text.length() + padding;
}

void ProgressLine::clear()
{
    if (shownLength > 0)
        std::cerr << "\r" << std::string (static_cast<size_t> (shownLength), ' ') << "\r" << std::flush;
    shownLength = 0;
}

void ProgressLine::finish()
{
    if (shownLength > 0)
        std::cerr << "\n";
    shownLength = 0;
}

} // namespace karvelon::render
