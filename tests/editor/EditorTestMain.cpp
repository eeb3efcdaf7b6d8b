#include "tests/support/ScratchUserFolders.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

// JUCE's web view runs WebKit in a helper process. In a plug-in the helper loads the plug-in's
// module; a test binary cannot be loaded that way, so it runs as its own helper, the way JUCE's
// stand-alone applications do.
extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

namespace
{
juce::JUCEApplicationBase* noApplication() { return nullptr; }
} // namespace

int main (int argc, char** argv)
{
    if (argc >= 2 && juce::String (argv[1]) == "--juce-gtkwebkitfork-child")
        return juce_gtkWebkitMain (argc, argv);

    // Makes JUCE start the helper from this executable instead of a temporary copy of a module.
    juce::JUCEApplicationBase::createInstance = &noApplication;

    ::testing::InitGoogleTest (&argc, argv);
    const karvelon::test::ScratchUserFolders userFolders;
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
