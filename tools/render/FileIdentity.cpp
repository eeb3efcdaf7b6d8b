#include "tools/render/FileIdentity.h"

#include <sys/stat.h>

namespace karvelon::render
{

bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat first {}, second {};
    if (::stat (a.getFullPathName().toRawUTF8(), &first) != 0 || ::stat (b.getFullPathName().toRawUTF8(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace karvelon::render
