/*
 * Checks that the built VST3 bundle, scanned and loaded through JUCE's VST3 hosting, shows hosts a
 * stable identity. SetUp in HostedPluginTest fills `description` from the scan, and tests that
 * need a live plug-in create one from that description. Some values are read from the scan and
 * others from an instance, and both must agree. Beyond name, vendor, version and category, the
 * tests cover the unique ID, the bundle's module info, the MIDI, tail and editor answers, the
 * latency reported before any prepare call, and which bus layouts are accepted.
 */
#include "tests/host/HostedPlugin.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

namespace karvelon::test
{

using HostedIdentityTest = HostedPluginTest;

TEST_F (HostedIdentityTest, ScanListsOneEffectWithItsNameVendorVersionAndCategory)
{
    // These fields come from the scan alone, while the channel counts below are read from a
    // created instance.
    EXPECT_EQ (description.name, "KARVELON");
    EXPECT_EQ (description.manufacturerName, "Dravo Audio");
    EXPECT_EQ (description.version, "1.0.0");
    EXPECT_EQ (description.category, "Fx");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);

    auto plugin = createInstance();
    ASSERT_NE (plugin, nullptr);
    const auto live = plugin->getPluginDescription();
    // A fresh instance's description reflects its current layout, so this checks the default of
    // two channels in and two out.
    EXPECT_EQ (live.numInputChannels, 2) << "stereo by default";
    EXPECT_EQ (live.numOutputChannels, 2);
}

TEST_F (HostedIdentityTest, UniqueIdComesFromTheComponentClassId)
{
    // The audio component's class ID is 0xABCDEF01, 0x9182FAEB, then "Kavo" and "DrKa"; JUCE's
    // host derives the unique ID from it, so equal IDs across builds mean one identity for hosts.
    const juce::String classIdText = description.createIdentifierString();
    // Only the format and name prefix is fixed here; the rest of the identifier string is not
    // checked.
    EXPECT_TRUE (classIdText.startsWith ("VST3-KARVELON-")) << classIdText;
    auto again = createInstance();
    ASSERT_NE (again, nullptr);
    // A second, separate instance must give the scan's ID, so the ID depends on the class and not
    // on the instance.
    EXPECT_EQ (again->getPluginDescription().uniqueId, description.uniqueId);
    EXPECT_NE (description.uniqueId, 0);
}

TEST_F (HostedIdentityTest, ModuleInfoNamesBothClassesWithTheirIds)
{
    // Resolved against builtBundle(), so an installed copy named by the environment variable is
    // checked the same way.
    const auto info = builtBundle().getChildFile ("Contents/Resources/moduleinfo.json");
    ASSERT_TRUE (info.existsAsFile());
    const auto text = info.loadFileAsString();
    // The IDs are matched as literal JSON text, including the space after each colon, so
    // reformatted JSON fails even with the same IDs.
    EXPECT_TRUE (text.contains ("\"CID\": \"ABCDEF019182FAEB4B61766F44724B61\""));
    EXPECT_TRUE (text.contains ("\"CID\": \"ABCDEF011234ABCD4B61766F44724B61\""));
    EXPECT_TRUE (text.contains ("\"Vendor\": \"Dravo Audio\""));
    // The binary's path assumes the x86_64 Linux layout inside the bundle.
    EXPECT_TRUE (builtBundle().getChildFile ("Contents/x86_64-linux/KARVELON.so").existsAsFile());
}

TEST_F (HostedIdentityTest, AnswersNoMidiNoTailAndHasAnEditor)
{
    auto plugin = createInstance();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "KARVELON");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    // An exact comparison with 0.0 is intended, since any nonzero tail would be a failure.
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (plugin->hasEditor());
}

// JUCE's host asks for the latency only when it prepares, so ask the component's processor
// interface directly, as a host that shows latency before playback does.
TEST_F (HostedIdentityTest, ReportsSeventyEightSamplesBeforePrepare)
{
    auto plugin = createInstance();
    ASSERT_NE (plugin, nullptr);

    // Only the VST3 visit is overridden, so `found` stays false if the instance is of another
    // format.
    struct LatencyReader : juce::ExtensionsVisitor
    {
        Steinberg::uint32 latency = 0;
        bool found = false;
        void visitVST3Client (const VST3Client& client) override
        {
            Steinberg::Vst::IAudioProcessor* processor = nullptr;
            auto* component = client.getIComponentPtr();
            // A successful queryInterface adds a reference, which is released once the latency has
            // been read.
            if (component != nullptr
                && component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)) == Steinberg::kResultOk
                && processor != nullptr)
            {
                latency = processor->getLatencySamples();
                found = true;
                processor->release();
            }
        }
    } reader;
    plugin->getExtensions (reader);
    ASSERT_TRUE (reader.found);
    // 78 is the figure for createInstance's default of 48 kHz, as the rate table for the latency
    // tests also gives.
    EXPECT_EQ (reader.latency, 78u);
}

// Each layout has one input and one output bus, and a layout is accepted only when both sides are
// mono or both are stereo.
TEST_F (HostedIdentityTest, AcceptsMonoAndStereoOnlyWithMatchingSides)
{
    auto plugin = createInstance();
    ASSERT_NE (plugin, nullptr);
    using Set = juce::AudioChannelSet;
    struct Case { const char* what; Set in, out; bool accepted; };
    const Case cases[] = {
        { "mono/mono", Set::mono(), Set::mono(), true },
        { "stereo/stereo", Set::stereo(), Set::stereo(), true },
        { "mono/stereo", Set::mono(), Set::stereo(), false },
        { "stereo/mono", Set::stereo(), Set::mono(), false },
        { "5.1/5.1", Set::create5point1(), Set::create5point1(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted) << c.what;
    }
}

} // namespace karvelon::test
