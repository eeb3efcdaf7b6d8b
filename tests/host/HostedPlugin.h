#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace karvelon::test
{

// The bundle around the built module: KARVELON.vst3/Contents/x86_64-linux/KARVELON.so, or the one
// KARVELON_TEST_VST3_BUNDLE names (an installed copy, for tests run on a user's system).
inline juce::File builtBundle()
{
    if (const auto* installed = std::getenv ("KARVELON_TEST_VST3_BUNDLE"); installed != nullptr && *installed != 0)
        return juce::File (installed);
    return juce::File (KARVELON_TEST_BINARY_DIR).getParentDirectory().getParentDirectory();
}

// Scans the built bundle and creates instances from it through JUCE's VST3 hosting.
class HostedPluginTest : public ::testing::Test
{
protected:
    juce::VST3PluginFormat format;
    juce::PluginDescription description;

    void SetUp() override
    {
        ASSERT_TRUE (builtBundle().isDirectory()) << builtBundle().getFullPathName();
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, builtBundle().getFullPathName());
        ASSERT_EQ (found.size(), 1) << "the bundle lists one effect";
        description = *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate = 48000.0, int blockSize = 512)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    static juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* p : instance.getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }
};

} // namespace karvelon::test
