#pragma once

#include <juce_core/juce_core.h>

namespace karvelon::render
{

// True when both names lead to one file on disk (the same device and inode), however they are
// spelled: another relative path, a symbolic link or a hard link. False when either is missing.
bool isSameFile (const juce::File& a, const juce::File& b);

} // namespace karvelon::render
