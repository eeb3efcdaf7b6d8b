#include "tests/host/HostedPlugin.h"
#include "tests/host/ImpulseLatency.h"

namespace karvelon::test
{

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

        plugin->setBusesLayout ({ { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::stereo() } });
        const auto impulse = sendImpulse (*plugin, GetParam().sampleRate);
        EXPECT_EQ (impulse.latencyAfterPrepare, GetParam().latency) << setting;
        EXPECT_EQ (impulse.position, GetParam().latency) << setting;
    }
}

INSTANTIATE_TEST_SUITE_P (CommonRates, HostedLatencyTest,
                          ::testing::Values (RateCase { 44100, 81 }, RateCase { 48000, 78 }, RateCase { 88200, 78 },
                                             RateCase { 96000, 78 }, RateCase { 176400, 79 }, RateCase { 192000, 79 }));

} // namespace karvelon::test
