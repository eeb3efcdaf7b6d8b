#pragma once

#include <juce_core/juce_core.h>

namespace karvelon::render
{

// One line of progress on standard error, redrawn in place with carriage returns: the single
// render's bar and the batch's bar with its file count both draw through it, so they look alike.
class ProgressLine
{
public:
    // "[#####...............] 25%": a bar of twenty steps and the whole percent.
    static juce::String bar (int percent);

    // Shows `text` in place of what the line showed.
    void draw (const juce::String& text);

    // Blanks the line, so that other output can take its place.
    void clear();

    // Leaves the line as it stands and moves on to the next one.
    void finish();

private:
    int shownLength = 0;
};

} // namespace karvelon::render
