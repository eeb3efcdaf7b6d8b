#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <utility>

namespace karvelon::test
{

// Points the per-user folders (configuration, data, cache, session runtime, temporary files) at one scratch folder
// for the life of a test process, so that tests neither touch the user's home nor see each other's
// files, and marks the environment so that processes started on the tests' behalf can be found.
class ScratchUserFolders
{
public:
    ScratchUserFolders()
    {
        for (const auto& [variable, folder] : { std::pair { "XDG_CONFIG_HOME", "config" }, std::pair { "XDG_DATA_HOME", "data" },
                                                std::pair { "XDG_CACHE_HOME", "cache" }, std::pair { "XDG_RUNTIME_DIR", "runtime" },
                                                std::pair { "TMPDIR", "tmp" } })
        {
            const auto place = root.getChildFile (folder);
            place.createDirectory();
            ::setenv (variable, place.getFullPathName().toRawUTF8(), 1);
        }
        ::setenv (markVariable, root.getFullPathName().toRawUTF8(), 1);
    }

    ~ScratchUserFolders() { root.deleteRecursively(); }

    ScratchUserFolders (const ScratchUserFolders&) = delete;
    ScratchUserFolders& operator= (const ScratchUserFolders&) = delete;

    static constexpr const char* markVariable = "KARVELON_TEST_PROCESS_MARK";

private:
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("karvelon-test-user", "");
};

} // namespace karvelon::test
