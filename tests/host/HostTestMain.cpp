#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

// Hosting needs JUCE's message machinery for the whole run, as in a real host.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
