// The LV2 build against the VST3 build, both loaded through JUCE's hosting as a host loads them:
// the same parameters, latency and sound, so that neither format is a second product.
#include "tests/host/HostedPlugin.h"
#include "tests/host/ImpulseLatency.h"

#include <cstdlib>
#include <map>
#include <random>

namespace karvelon::test
{
namespace
{
// The built KARVELON.lv2 folder.
juce::File builtLv2Bundle() { return juce::File (KARVELON_LV2_BUNDLE_DIR); }

constexpr int parameterCount = 8;
} // namespace

// Holds one VST3 and one LV2 instance. JUCE's LV2 host also reads the bundles in ~/.lv2, where an
// installed copy of an older build would answer to the same URI, so home is a scratch folder here.
class HostedLv2Test : public HostedPluginTest
{
protected:
    juce::File home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("karvelon-lv2-home", "");
    std::unique_ptr<juce::LV2PluginFormat> lv2Format;
    juce::PluginDescription lv2Description;

    void SetUp() override
    {
        HostedPluginTest::SetUp();
        ASSERT_TRUE (home.createDirectory());
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ASSERT_TRUE (builtLv2Bundle().getChildFile ("manifest.ttl").existsAsFile()) << builtLv2Bundle().getFullPathName();

        lv2Format = std::make_unique<juce::LV2PluginFormat>();
        juce::OwnedArray<juce::PluginDescription> found;
        lv2Format->findAllTypesForFile (found, builtLv2Bundle().getFullPathName());
        ASSERT_EQ (found.size(), 1) << "the LV2 bundle lists one plug-in";
        lv2Description = *found[0];
    }

    void TearDown() override
    {
        lv2Format.reset();
        home.deleteRecursively();
    }

    std::unique_ptr<juce::AudioPluginInstance> createLv2Instance (double sampleRate = 48000.0, int blockSize = 512)
    {
        juce::String error;
        auto instance = lv2Format->createInstanceFromDescription (lv2Description, sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }
};

TEST_F (HostedLv2Test, ScanListsOneDistortionEffectUnderItsFixedUri)
{
    EXPECT_EQ (lv2Description.fileOrIdentifier, "https://www.dravoaudio.com/plugins/karvelon");
    EXPECT_EQ (lv2Description.name, description.name);
    EXPECT_EQ (lv2Description.manufacturerName, description.manufacturerName);
    EXPECT_EQ (lv2Description.category, "Distortion Plugin");
    EXPECT_FALSE (lv2Description.isInstrument);
    EXPECT_EQ (lv2Description.numInputChannels, 2);
    EXPECT_EQ (lv2Description.numOutputChannels, 2);

    auto plugin = createLv2Instance();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "KARVELON");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());
}

// What a host shows of each parameter: its name, its steps and choice labels, its default and the
// texts at both ends of its range (the range in the units the user sees).
TEST_F (HostedLv2Test, ParametersAreTheVst3sWithTheSameNamesRangesDefaultsAndChoices)
{
    auto vst3 = createInstance();
    auto lv2 = createLv2Instance();
    ASSERT_TRUE (vst3 != nullptr && lv2 != nullptr);

    // LV2 parameters carry no order of their own (JUCE's host lists them by URI), so they are
    // matched by name. The host adds its own bypass switch, on the plug-in's lv2:enabled port.
    const auto* hostBypass = lv2->getBypassParameter();
    ASSERT_NE (hostBypass, nullptr) << "the lv2:enabled port is the host's bypass switch";
    std::map<juce::String, juce::AudioProcessorParameter*> published;
    for (auto* p : lv2->getParameters())
        if (p != hostBypass)
            published.emplace (p->getName (100), p);
    ASSERT_EQ (published.size(), static_cast<size_t> (parameterCount));

    const auto& expected = vst3->getParameters();
    ASSERT_GE (expected.size(), parameterCount);
    // Texts are the host's own for LV2 (from the range in the bundle, without the VST3's two
    // decimals), so numbers are compared as numbers and choices by their labels.
    auto textAt = [] (juce::AudioProcessorParameter& p, float value) { return p.getText (value, 100); };
    for (int i = 0; i < parameterCount; ++i)
    {
        auto& want = *expected[i];
        SCOPED_TRACE (want.getName (100).toStdString());
        ASSERT_EQ (published.count (want.getName (100)), 1u);
        auto& got = *published.at (want.getName (100));
        EXPECT_NEAR (got.getDefaultValue(), want.getDefaultValue(), 1e-6f);
        EXPECT_NEAR (got.getValue(), want.getValue(), 1e-6f);
        EXPECT_EQ (got.isDiscrete(), want.isDiscrete());
        if (want.isDiscrete())
        {
            ASSERT_EQ (got.getNumSteps(), want.getNumSteps());
            for (int step = 0; step < want.getNumSteps(); ++step)
            {
                const float value = static_cast<float> (step) / static_cast<float> (want.getNumSteps() - 1);
                EXPECT_EQ (textAt (got, value), textAt (want, value)) << "choice " << step;
            }
        }
        else
        {
            // The range's ends and the default, in the units the user sees.
            for (const float value : { 0.0f, 1.0f, want.getDefaultValue() })
                EXPECT_DOUBLE_EQ (textAt (got, value).getDoubleValue(), textAt (want, value).getDoubleValue())
                    << "at normalised " << value << " (" << textAt (want, value) << ")";
        }
    }
}

class HostedLv2LatencyTest : public HostedLv2Test, public ::testing::WithParamInterface<RateCase> {};

// The latency port must carry what the VST3 reports at the same rate, and the dry signal must
// arrive exactly then.
TEST_P (HostedLv2LatencyTest, LatencyPortReportsTheVst3sLatencyAndTheSignalArrivesThen)
{
    auto plugin = createLv2Instance (GetParam().sampleRate, 256);
    ASSERT_NE (plugin, nullptr);
    parameterNamed (*plugin, "Mix")->setValueNotifyingHost (0.0f);

    const auto impulse = sendImpulse (*plugin, GetParam().sampleRate);
    EXPECT_EQ (impulse.latencyAfterProcessing, GetParam().latency);
    EXPECT_EQ (impulse.position, GetParam().latency);
}

INSTANTIATE_TEST_SUITE_P (CommonRates, HostedLv2LatencyTest,
                          ::testing::Values (RateCase { 44100, 81 }, RateCase { 48000, 78 }, RateCase { 96000, 78 },
                                             RateCase { 192000, 79 }));

namespace
{
// Host-normalised values by parameter name.
using Settings = std::map<std::string, float>;

struct RenderCase
{
    const char* name;
    Settings initial;
    // Changes a host makes between blocks while the file plays: block index, then settings.
    std::vector<std::pair<int, Settings>> changes;
};
void PrintTo (const RenderCase& c, std::ostream* os) { *os << c.name; }

constexpr float modeA = 0.0f, modeB = 0.5f, modeC = 1.0f;
constexpr int renderBlock = 512;
constexpr int renderBlocks = 150; // 1.6 s at 48 kHz

// A seeded mix of tones, noise bursts and silence, loud enough to drive every mode hard.
juce::AudioBuffer<float> testSignal()
{
    const int length = renderBlock * renderBlocks;
    juce::AudioBuffer<float> signal (2, length);
    std::mt19937 random (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int i = 0; i < length; ++i)
    {
        const float t = static_cast<float> (i) / 48000.0f;
        const bool burst = (i / 4800) % 3 == 1;
        const bool silent = (i / 9600) % 5 == 4;
        for (int ch = 0; ch < 2; ++ch)
        {
            const float tone = 0.6f * std::sin (juce::MathConstants<float>::twoPi * (220.0f + 110.0f * static_cast<float> (ch)) * t);
            signal.setSample (ch, i, silent ? 0.0f : tone + (burst ? 0.3f * noise (random) : 0.0f));
        }
    }
    return signal;
}

void apply (juce::AudioPluginInstance& plugin, const Settings& settings)
{
    for (const auto& [name, value] : settings)
    {
        // "Bypass" is switched the way hosts switch it: the VST3's bypass parameter is the
        // plug-in's own; an LV2 host has its lv2:enabled port. "Bypass parameter" is the plug-in's
        // own parameter in both, as the page's button and automation move it.
        const bool hostSwitch = juce::String (name) == "Bypass";
        const juce::String parameterName = juce::String (name) == "Bypass parameter" ? juce::String ("Bypass") : juce::String (name);
        // JUCE's LV2 host names its switch "Bypass" too, so the plug-in's own is the other one.
        juce::AudioProcessorParameter* parameter = hostSwitch ? plugin.getBypassParameter() : nullptr;
        for (auto* p : plugin.getParameters())
            if (parameter == nullptr && p != plugin.getBypassParameter() && p->getName (100) == parameterName)
                parameter = p;
        if (parameter == nullptr && ! hostSwitch && plugin.getBypassParameter() != nullptr
            && plugin.getBypassParameter()->getName (100) == parameterName)
            parameter = plugin.getBypassParameter(); // the VST3's own bypass parameter is the host's
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (value);
    }
}

juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const RenderCase& c, const juce::AudioBuffer<float>& input)
{
    apply (plugin, c.initial);
    plugin.prepareToPlay (48000.0, renderBlock);
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    for (int b = 0; b < renderBlocks; ++b)
    {
        for (const auto& [atBlock, settings] : c.changes)
            if (atBlock == b)
                apply (plugin, settings);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, b * renderBlock, renderBlock);
        plugin.processBlock (block, midi);
    }
    plugin.releaseResources();
    return output;
}
} // namespace

class HostedLv2RenderTest : public HostedLv2Test, public ::testing::WithParamInterface<RenderCase> {};

// Both builds are the same processor: the same input and the same host actions at the same blocks
// must give the same output, sample for sample (both hosts align the output the same way, so the
// latency need not be taken out here).
TEST_P (HostedLv2RenderTest, OutputEqualsTheVst3sSampleForSample)
{
    auto vst3 = createInstance (48000.0, renderBlock);
    auto lv2 = createLv2Instance (48000.0, renderBlock);
    ASSERT_TRUE (vst3 != nullptr && lv2 != nullptr);

    const auto input = testSignal();
    const auto expected = render (*vst3, GetParam(), input);
    const auto actual = render (*lv2, GetParam(), input);

    double largestDifference = 0.0, largestSample = 0.0;
    int firstDifferent = -1;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const double difference = std::abs (static_cast<double> (actual.getSample (ch, i)) - expected.getSample (ch, i));
            largestSample = std::max (largestSample, static_cast<double> (std::abs (expected.getSample (ch, i))));
            if (difference > largestDifference)
                largestDifference = difference;
            if (difference > 1e-6 && firstDifferent < 0)
                firstDifferent = i;
        }
    EXPECT_GT (largestSample, 0.1) << "the render must carry signal to compare";
    EXPECT_LE (largestDifference, 1e-6) << "first differing sample " << firstDifferent;
}

INSTANTIATE_TEST_SUITE_P (
    Settings, HostedLv2RenderTest,
    ::testing::Values (
        RenderCase { "ModeAOdd", { { "Mode", modeA }, { "A Type", 0.0f }, { "Drive", 0.6f } }, {} },
        RenderCase { "ModeAEven", { { "Mode", modeA }, { "A Type", 1.0f }, { "Drive", 0.8f }, { "Follow", 0.5f } }, {} },
        RenderCase { "ModeBSoft", { { "Mode", modeB }, { "B Sensitivity", 0.0f }, { "Drive", 0.6f } }, {} },
        RenderCase { "ModeBHigh", { { "Mode", modeB }, { "B Sensitivity", 1.0f }, { "Drive", 0.6f }, { "Output", 0.5f } }, {} },
        RenderCase { "ModeC", { { "Mode", modeC }, { "Drive", 0.6f }, { "Mix", 0.7f } }, {} },
        RenderCase { "Mix0", { { "Mode", modeB }, { "Drive", 1.0f }, { "Mix", 0.0f } }, {} },
        // An LV2 host's bypass reaches the plug-in when it runs, not before (see apply), so it is
        // switched while playing.
        RenderCase { "BypassSwitchedWhilePlaying",
                     { { "Mode", modeC }, { "Drive", 1.0f } },
                     { { 10, { { "Bypass", 1.0f } } }, { 80, { { "Bypass", 0.0f } } } } },
        // The plug-in's own Bypass parameter (the page's button) works in LV2 too: JUCE's LV2
        // client would otherwise overwrite it from the host's switch at every block.
        RenderCase { "BypassParameterSwitchedWhilePlaying",
                     { { "Mode", modeB }, { "Drive", 0.8f } },
                     { { 10, { { "Bypass parameter", 1.0f } } }, { 80, { { "Bypass parameter", 0.0f } } } } },
        RenderCase { "ModeAndDriveChangesWhilePlaying",
                     { { "Mode", modeA }, { "Drive", 0.3f } },
                     { { 30, { { "Mode", modeC } } },
                       { 60, { { "Drive", 0.9f }, { "Follow", 1.0f } } },
                       { 90, { { "Mode", modeB }, { "B Sensitivity", 0.0f } } },
                       { 120, { { "Bypass", 1.0f } } } } }));

} // namespace karvelon::test
