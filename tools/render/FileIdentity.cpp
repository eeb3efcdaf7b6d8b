/*
 * Compares files by the device and inode numbers that stat reports, following symbolic links.
 */
#include "tools/render/FileIdentity.h"

#include <sys/stat.h>

namespace karvelon::render
{

bool isSameFile (const juce::File& a, const juce::File& b)
{
    // Either stat failing, for a missing file or any other error, counts as not the same.
    struct stat first {}, second {};
    if (::stat (a.getFullPathName().toRawUTF8(), &first) != 0 || ::stat (b.getFullPathName().toRawUTF8(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::optional<std::pair<unsigned long long, unsigned long long>> fileIdentity (const juce::File& file)
{
    struct stat status {};
    if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
        return std::nullopt;
    // Widened to unsigned long long so the pair's type does not depend on the platform's dev_t and
    // ino_t.
    return std::make_pair (static_cast<unsigned long long> (status.st_dev), static_cast<unsigned long long> (status.st_ino));
}

} // namespace karvelon::render
