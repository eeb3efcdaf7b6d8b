/*
 * Checks that a setting a mode ignores really is ignored. Two runners start from the same
 * settings; after 5000 samples of seeded noise one of them gets new aType and cSens values while
 * the other keeps the old ones. The test then needs two things: the engine is still in
 * TransitionState::Idle after the change, and every output sample is bit-for-bit equal to the
 * unchanged run. Each case gives a mode and the aType and cSens values before and after the
 * change.
 */
#include "tests/engine/support/EngineRunner.h"

#include <gtest/gtest.h>

namespace karvelon::test
{
namespace
{
// One parameter case. Only aType and cSens differ between before and after; settingsOf fixes the
// rest.
struct IgnoredChange
{
    const char* name;
    EngineMode mode;
    int32_t aType, cSens;       // before the change
    int32_t newAType, newCSens; // after it
};

// Lets gtest print a failing case by its name instead of as raw bytes.
void PrintTo (const IgnoredChange& c, std::ostream* os) { *os << c.name; }

EngineSettings settingsOf (EngineMode mode, int32_t aType, int32_t cSens)
{
    EngineSettings s;
    s.mode = static_cast<int32_t> (mode);
    s.aType = aType;
    s.cSens = cSens;
    // Every case uses the same drive, so the changed field is the only difference between the two
    // runners.
    s.drive = 70.0;
    return s;
}
} // namespace

class IgnoredSettingTest : public ::testing::TestWithParam<IgnoredChange> {};

// The variant means something only in mode A and the sensitivity only in mode B: changing either
// in another mode starts no transition and leaves every output sample exactly as it was.
TEST_P (IgnoredSettingTest, ChangesNothingInAModeThatDoesNotUseIt)
{
    const auto& c = GetParam();
    const auto input = seededNoise (20000, 41, 0.7f);
    const size_t change = 5000;

    // The runners are built the same way. unchanged gives the reference, and changed gets the new
    // values between its two run calls.
    EngineRunner unchanged (settingsOf (c.mode, c.aType, c.cSens)), changed (settingsOf (c.mode, c.aType, c.cSens));
    const auto expected = unchanged.run (input);

    std::vector<float> head (input.begin(), input.begin() + change), tail (input.begin() + change, input.end());
    auto out = changed.run (head);
    changed.settings.aType = c.newAType;
    changed.settings.cSens = c.newCSens;
    const auto rest = changed.run (tail);
    // Idle here means the change started neither a retune nor a warm-up.
    EXPECT_EQ (changed.engine.getTransitionState(), TransitionState::Idle);
    out.insert (out.end(), rest.begin(), rest.end());

    // ASSERT_EQ on floats demands exact equality with no tolerance, and it stops at the first
    // sample that differs.
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (out[i], expected[i]) << "sample " << i;
}

// The gtest names come from the name field. For example, SensitivityInModeAOdd keeps aType 0 and
// moves cSens from 1 to 0, and BothInModeC changes both fields at once.
INSTANTIATE_TEST_SUITE_P (
    EveryModeThatIgnoresIt, IgnoredSettingTest,
    ::testing::Values (IgnoredChange { "ATypeInModeB", EngineMode::B, 0, 1, 1, 1 },
                       IgnoredChange { "ATypeBackInModeB", EngineMode::B, 1, 2, 0, 2 },
                       IgnoredChange { "ATypeInModeC", EngineMode::C, 0, 1, 1, 1 },
                       IgnoredChange { "SensitivityInModeAOdd", EngineMode::A, 0, 1, 0, 0 },
                       IgnoredChange { "SensitivityInModeAEven", EngineMode::A, 1, 1, 1, 2 },
                       IgnoredChange { "SensitivityInModeC", EngineMode::C, 0, 1, 0, 2 },
                       IgnoredChange { "BothInModeC", EngineMode::C, 1, 0, 0, 2 }),
    [] (const auto& changeCase) { return std::string (changeCase.param.name); });

} // namespace karvelon::test
