/*
 * Checks the eight parameters a host enumerates against the expectedParameters table, in order,
 * then how each kind holds values: floats snap to a 0.01 step and limit at their ends, choices
 * keep whole indices and show their labels, and lookup by id is case sensitive. Values go in
 * through the fixture's set and come back through get and through each parameter's text.
 */
#include "tests/processor/ProcessorFixture.h"

#include "processor/ParameterIds.h"

namespace karvelon::test
{
namespace
{
struct ExpectedParameter
{
    const char* id;
    const char* name;
    const char* defaultText;
    // Default position on the host's 0 to 1 scale, while start, end and interval are in the
    // parameter's own units; output's 2/3 is 0 dB within -24 to 12, since (0 + 24) / 36 = 2/3, and
    // cSens's 0.5 is index 1 of 0 to 2.
    float defaultNormalised;
    float start, end, interval;
};

// What a host sees of a new instance, in enumeration order.
const ExpectedParameter expectedParameters[] = {
    { "mode", "Mode", "A", 0.0f, 0.0f, 2.0f, 1.0f },
    { "drive", "Drive", "0.00", 0.0f, 0.0f, 100.0f, 0.01f },
    { "follow", "Follow", "0.00", 0.0f, 0.0f, 100.0f, 0.01f },
    { "mix", "Mix", "100.00", 1.0f, 0.0f, 100.0f, 0.01f },
    { "output", "Output", "0.00", 2.0f / 3.0f, -24.0f, 12.0f, 0.01f },
    { "bypass", "Bypass", "Off", 0.0f, 0.0f, 1.0f, 1.0f },
    { "aType", "A Type", "Odd", 0.0f, 0.0f, 1.0f, 1.0f },
    { "cSens", "B Sensitivity", "Normal", 0.5f, 0.0f, 2.0f, 1.0f },
};
} // namespace

using ParameterSetTest = ProcessorTest;

TEST_F (ParameterSetTest, ListsTheEightParametersInOrderWithNamesDefaultsAndTexts)
{
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 8);

    for (int i = 0; i < 8; ++i)
    {
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.id);
        // Each entry must be a ranged parameter for its range and value text to be read, and i
        // walks params and the table together, so their orders must match.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), expected.id);
        EXPECT_EQ (p->getVersionHint(), 2);
        EXPECT_EQ (p->getName (100), expected.name);
        EXPECT_EQ (p->getCurrentValueAsText(), expected.defaultText);
        EXPECT_FLOAT_EQ (p->getDefaultValue(), expected.defaultNormalised);
        EXPECT_FLOAT_EQ (p->getValue(), expected.defaultNormalised);
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        const auto& range = p->getNormalisableRange();
        EXPECT_EQ (range.start, expected.start);
        EXPECT_EQ (range.end, expected.end);
        EXPECT_EQ (range.interval, expected.interval);
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);
    }
}

TEST_F (ParameterSetTest, FloatRangesSnapToTheHundredthAndLimitAtTheirEnds)
{
    struct Case { const char* id; float setTo; float held; const char* text; };
    // A third of 100 is held as 33.33 and shown with two decimals; follow at 250 and mix at -5 are
    // limited to their range ends.
    const Case cases[] = {
        { "drive", 100.0f / 3.0f, 33.33f, "33.33" },
        { "follow", 250.0f, 100.0f, "100.00" },
        { "mix", -5.0f, 0.0f, "0.00" },
        { "output", -24.0f, -24.0f, "-24.00" },
        { "output", 12.0f, 12.0f, "12.00" },
        { "output", -6.5f, -6.5f, "-6.50" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " " + std::to_string (c.setTo));
        set (c.id, c.setTo);
        EXPECT_NEAR (get (c.id), c.held, 1e-4f);
        EXPECT_EQ (parameter (c.id).getCurrentValueAsText(), c.text);
    }
}

TEST_F (ParameterSetTest, OutputAtHalfTravelIsMinusSixDecibels)
{
    // Half travel of -24 to 12 is -24 + 0.5 * 36 = -6.
    parameter ("output").setValueNotifyingHost (0.5f);
    EXPECT_FLOAT_EQ (get ("output"), -6.0f);
    EXPECT_EQ (parameter ("output").getCurrentValueAsText(), "-6.00");
}

TEST_F (ParameterSetTest, ChoicesHoldWholeIndicesAndShowTheirLabels)
{
    struct Case { const char* id; int index; const char* label; };
    const Case cases[] = {
        { "mode", 1, "B" }, { "mode", 2, "C" }, { "aType", 1, "Even" }, { "cSens", 0, "Soft" }, { "cSens", 2, "High" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        set (c.id, static_cast<float> (c.index));
        EXPECT_EQ (get (c.id), static_cast<float> (c.index));
        EXPECT_EQ (parameter (c.id).getCurrentValueAsText(), c.label);
    }

    // Typed text goes through the same range: a label selects its index.
    auto& mode = parameter ("mode");
    // Label C is index 2, the top of 0 to 2, so its normalised value is 1.
    EXPECT_FLOAT_EQ (mode.getValueForText ("C"), 1.0f);
}

TEST_F (ParameterSetTest, IdsAreCaseSensitive)
{
    EXPECT_NE (processor.valueTreeState.getParameter ("aType"), nullptr);
    EXPECT_EQ (processor.valueTreeState.getParameter ("atype"), nullptr);
    EXPECT_EQ (processor.valueTreeState.getParameter ("csens"), nullptr);
}

} // namespace karvelon::test
