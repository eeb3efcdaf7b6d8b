/*
 * Checks what a VST3 host sees of the eight parameters, with each one found by name through
 * parameterNamed, which returns nullptr for an unknown name. The tests cover the parameters'
 * order, defaults and texts on loading, normalised host values shown in user units, the host
 * bypass switch acting on the plug-in's own Bypass, and state passed from one instance into a new
 * one.
 */
#include "tests/host/HostedPlugin.h"

namespace karvelon::test
{

using HostedParameterTest = HostedPluginTest;

TEST_F (HostedParameterTest, HostSeesTheEightParametersWithDefaultsAndTexts)
{
    auto plugin = createInstance();
    ASSERT_NE (plugin, nullptr);

    struct Expected { const char* name; float defaultValue; const char* text; };
    // Defaults are normalised 0..1 values, while texts are in user units: Output's default lies
    // two thirds up its range yet reads 0.00.
    const Expected expected[] = {
        { "Mode", 0.0f, "A" }, { "Drive", 0.0f, "0.00" }, { "Follow", 0.0f, "0.00" }, { "Mix", 1.0f, "100.00" },
        { "Output", 2.0f / 3.0f, "0.00" }, { "Bypass", 0.0f, "Off" }, { "A Type", 0.0f, "Odd" },
        { "B Sensitivity", 0.5f, "Normal" },
    };

    const auto& params = plugin->getParameters();
    // The host may list more than eight parameters, so only the first eight are checked, by index,
    // which makes their order part of the contract.
    ASSERT_GE (params.size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (params[i]->getName (100), expected[i].name);
        EXPECT_NEAR (params[i]->getDefaultValue(), expected[i].defaultValue, 1e-6f);
        // On a fresh instance, the current value must equal the default.
        EXPECT_NEAR (params[i]->getValue(), expected[i].defaultValue, 1e-6f);
        EXPECT_EQ (params[i]->getCurrentValueAsText(), expected[i].text);
    }
}

TEST_F (HostedParameterTest, HostValuesAreSnappedAndShownInUserUnits)
{
    auto plugin = createInstance();
    ASSERT_NE (plugin, nullptr);
    auto* drive = parameterNamed (*plugin, "Drive");
    auto* output = parameterNamed (*plugin, "Output");
    auto* mode = parameterNamed (*plugin, "Mode");
    ASSERT_TRUE (drive != nullptr && output != nullptr && mode != nullptr);

    drive->setValueNotifyingHost (1.0f / 3.0f);
    // A third of the way up, Drive reads 33.33, shown with two decimals.
    EXPECT_EQ (drive->getCurrentValueAsText(), "33.33");
    output->setValueNotifyingHost (0.5f);
    EXPECT_EQ (output->getCurrentValueAsText(), "-6.00");
    mode->setValueNotifyingHost (0.5f);
    // The middle value 0.5 selects choice B.
    EXPECT_EQ (mode->getCurrentValueAsText(), "B");
}

TEST_F (HostedParameterTest, HostBypassSwitchIsTheBypassParameter)
{
    auto plugin = createInstance();
    ASSERT_NE (plugin, nullptr);
    auto* hostBypass = plugin->getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);
    EXPECT_EQ (hostBypass->getName (100), "Bypass");

    hostBypass->setValueNotifyingHost (1.0f);
    // Moving the host's switch must show in the parameter found by name, exactly at 1.0.
    EXPECT_EQ (parameterNamed (*plugin, "Bypass")->getValue(), 1.0f);
    EXPECT_EQ (hostBypass->getCurrentValueAsText(), "On");
}

TEST_F (HostedParameterTest, StateSavedThroughTheHostRestoresIntoANewInstance)
{
    auto first = createInstance();
    ASSERT_NE (first, nullptr);
    // Every parameter is moved off its default, Bypass included, so a restore that leaves any one
    // at its default fails.
    const std::pair<const char*, float> settings[] = {
        { "Mode", 1.0f }, { "Drive", 0.6125f }, { "Follow", 0.4f }, { "Mix", 0.755f },
        { "Output", 0.25f }, { "Bypass", 1.0f }, { "A Type", 1.0f }, { "B Sensitivity", 1.0f },
    };
    for (const auto& [name, value] : settings)
        parameterNamed (*first, name)->setValueNotifyingHost (value);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    EXPECT_GT (state.getSize(), 0u);

    auto second = createInstance();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    // The 1e-4 tolerance allows for rounding of values on their way through the saved state.
    for (const auto& [name, value] : settings)
        EXPECT_NEAR (parameterNamed (*second, name)->getValue(), value, 1e-4f) << name;
}

} // namespace karvelon::test
