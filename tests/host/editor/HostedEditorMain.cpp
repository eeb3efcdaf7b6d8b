#include "tests/support/ScratchUserFolders.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

// What the web view writes (its helper copies, WebKit's data and cache folders) lands in scratch
// folders, so the tests can see exactly what is left behind.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const karvelon::test::ScratchUserFolders userFolders;
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
