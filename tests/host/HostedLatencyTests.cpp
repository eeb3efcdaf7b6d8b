#include "tests/host/HostedPlugin.h"

namespace karvelon::test
{
namespace
{
struct RateCase { double sampleRate; int latency; };
void PrintTo (const RateCase& c, std::ostream* os) { *os << c.sampleRate << " Hz"; }

// Where an impulse at sample 0 comes out, processing in host blocks of 256.
int impulsePosition (juce::AudioPluginInstance& plugin, double sampleRate, int& reportedLatency)
{
    plugin.setBusesLayout ({ { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::stereo() } });
    plugin.prepareToPlay (sampleRate, 256);
    reportedLatency = plugin.getLatencySamples();

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, 256);
    int found = -1;
    for (int start = 0; start < 1024; start += 256)
    {
        block.clear();
        if (start == 0)
        {
            block.setSample (0, 0, 1.0f);
            block.setSample (1, 0, 1.0f);
        }
        plugin.processBlock (block, midi);
        for (int i = 0; i < 256; ++i)
            if (found < 0 && std::abs (block.getSample (0, i)) > 0.5f)
                found = start + i;
    }
    plugin.releaseResources();
    return found;
}
} // namespace

class HostedLatencyTest : public HostedPluginTest, public ::testing::WithParamInterface<RateCase> {};

// Hosts line tracks up by the latency the plug-in reports; the signal must arrive exactly then,
// with the dry path alone (mix 0) and bypassed.
TEST_P (HostedLatencyTest, ImpulseArrivesExactlyAtTheReportedLatency)
{
    for (const char* setting : { "Mix", "Bypass" })
    {
        auto plugin = createInstance (GetParam().sampleRate, 256);
        ASSERT_NE (plugin, nullptr);
        parameterNamed (*plugin, setting)->setValueNotifyingHost (std::string (setting) == "Mix" ? 0.0f : 1.0f);

        int reported = -1;
        const int position = impulsePosition (*plugin, GetParam().sampleRate, reported);
        EXPECT_EQ (reported, GetParam().latency) << setting;
        EXPECT_EQ (position, GetParam().latency) << setting;
    }
}

INSTANTIATE_TEST_SUITE_P (CommonRates, HostedLatencyTest,
                          ::testing::Values (RateCase { 44100, 81 }, RateCase { 48000, 78 }, RateCase { 88200, 78 },
                                             RateCase { 96000, 78 }, RateCase { 176400, 79 }, RateCase { 192000, 79 }));

} // namespace karvelon::test
