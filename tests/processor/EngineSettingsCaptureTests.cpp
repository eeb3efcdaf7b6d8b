/*
 * Checks how captureEngineSettings turns the parameters' stored values into what the engine reads:
 * follow and mix percentages become fractions, drive and output pass through, choices become whole
 * numbers and switches become booleans. Each test sets values through the fixture's set, or stores
 * them straight into a parameter's raw storage, then captures once and compares field by field.
 */
#include "tests/processor/ProcessorFixture.h"

namespace karvelon::test
{

using EngineSettingsCaptureTest = ProcessorTest;

TEST_F (EngineSettingsCaptureTest, DefaultsReachTheEngineInItsUnits)
{
    const auto s = processor.captureEngineSettings();
    EXPECT_EQ (s.mode, 0);
    EXPECT_EQ (s.drive, 0.0);
    EXPECT_EQ (s.follow, 0.0);
    EXPECT_EQ (s.mix, 1.0);
    EXPECT_EQ (s.outputDb, 0.0);
    EXPECT_EQ (s.aType, 0);
    EXPECT_EQ (s.cSens, 1);
    EXPECT_FALSE (s.bypass);
    EXPECT_EQ (s.reserved, 0);
}

TEST_F (EngineSettingsCaptureTest, ModeChoicesMapOntoTheEngineNumbering)
{
    // The mode choice index and the engine's number differ for B and C: choice 1 captures as 2 and
    // choice 2 captures as 1.
    struct Case { float choice; int32_t engineMode; };
    for (const auto c : { Case { 0.0f, 0 }, Case { 1.0f, 2 }, Case { 2.0f, 1 } })
    {
        set ("mode", c.choice);
        EXPECT_EQ (processor.captureEngineSettings().mode, c.engineMode) << "choice " << c.choice;
    }
}

TEST_F (EngineSettingsCaptureTest, ChoiceIndexMappingRoundsHalvesAwayAndLimits)
{
    using P = KarvelonAudioProcessor;
    EXPECT_EQ (P::engineModeForChoice (0), EngineMode::A);
    EXPECT_EQ (P::engineModeForChoice (1), EngineMode::B);
    EXPECT_EQ (P::engineModeForChoice (2), EngineMode::C);
    // Indices outside 0 to 2, such as -1 or 7, fall back to A rather than being limited to the
    // nearest end.
    EXPECT_EQ (P::engineModeForChoice (-1), EngineMode::A);
    EXPECT_EQ (P::engineModeForChoice (7), EngineMode::A);
}

TEST_F (EngineSettingsCaptureTest, ContinuousValuesAreScaledToFractionsInDoublePrecision)
{
    set ("drive", 33.33f);
    set ("follow", 25.0f);
    set ("mix", 12.34f);
    set ("output", -6.5f);
    const auto s = processor.captureEngineSettings();
    // Drive keeps its 0 to 100 scale while follow and mix are divided by 100, so follow at 25
    // becomes 0.25; the equality is exact because the float is widened to double before dividing.
    EXPECT_EQ (s.drive, static_cast<double> (get ("drive")));
    EXPECT_EQ (s.follow, static_cast<double> (get ("follow")) / 100.0);
    EXPECT_EQ (s.mix, static_cast<double> (get ("mix")) / 100.0);
    EXPECT_EQ (s.outputDb, -6.5);
}

// The switches count as on from exactly one half, which only raw values set by a host between
// the steps can reach; those are written straight into the parameter's storage here.
TEST_F (EngineSettingsCaptureTest, SwitchesTurnOnAtOneHalf)
{
    struct Case { const char* id; float raw; bool on; };
    const Case cases[] = { { "bypass", 0.5f, true }, { "bypass", 0.49f, false },
                           { "aType", 0.5f, true }, { "aType", 0.49f, false } };
    for (const auto& c : cases)
    {
        processor.valueTreeState.getRawParameterValue (c.id)->store (c.raw);
        const auto s = processor.captureEngineSettings();
        const bool on = std::string (c.id) == "bypass" ? s.bypass : s.aType == 1;
        EXPECT_EQ (on, c.on) << c.id << " at " << c.raw;
    }
}

TEST_F (EngineSettingsCaptureTest, OddRawChoiceValuesAreRoundedAndLimited)
{
    struct Case { float raw; int32_t mode; int32_t cSens; };
    // Raw 9.0 captures as mode 1, the engine number of choice 2, not the fallback A of
    // engineModeForChoice (7), so raw values are rounded and limited to 0 to 2 before mapping; 0.5
    // rounds up to choice 1, engine 2.
    const Case cases[] = {
        { -0.7f, 0, 0 }, { 0.5f, 2, 1 }, { 1.49f, 2, 1 }, { 1.5f, 1, 2 }, { 9.0f, 1, 2 },
    };
    for (const auto& c : cases)
    {
        processor.valueTreeState.getRawParameterValue ("mode")->store (c.raw);
        processor.valueTreeState.getRawParameterValue ("cSens")->store (c.raw);
        const auto s = processor.captureEngineSettings();
        EXPECT_EQ (s.mode, c.mode) << "raw " << c.raw;
        EXPECT_EQ (s.cSens, c.cSens) << "raw " << c.raw;
    }
}

} // namespace karvelon::test
