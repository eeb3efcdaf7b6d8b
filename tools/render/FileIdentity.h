#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>

namespace karvelon::render
{

// True when both names lead to one file on disk (the same device and inode), however they are
// spelled: another relative path, a symbolic link or a hard link. False when either is missing.
bool isSameFile (const juce::File& a, const juce::File& b);

// The device and inode a name leads to, for comparing many files at once; none when it is missing.
std::optional<std::pair<unsigned long long, unsigned long long>> fileIdentity (const juce::File& file);

} // namespace karvelon::render
