#include "tests/engine/support/EngineRunner.h"

#include <gtest/gtest.h>

#include <string>

namespace karvelon::test
{
namespace
{
struct Jump
{
    int32_t sensitivity;
    double from, to;
};

void PrintTo (const Jump& j, std::ostream* os) { *os << "sensitivity " << j.sensitivity << ", drive " << j.from << " to " << j.to; }

const char* const sensitivityNames[] = { "Soft", "Normal", "High" };
} // namespace

class ModeBDriveJumpTest : public ::testing::TestWithParam<Jump> {};

// A preset or a restored state can move the drive across most of its range in one step. Retuned
// in place, mode B's bias states stay charged for the old input gain and the output steps up to
// 3.6 times harder than either setting does alone; a large jump therefore warms up a fresh slot
// and crossfades, and is then no harder than the settings around it (the measure every mode and
// variant switch passes).
TEST_P (ModeBDriveJumpTest, LargeJumpCrossfadesWithoutAClick)
{
    const auto& jump = GetParam();
    const size_t change = 4800, length = change + 7200 + 480 + 4800;
    const std::vector<float> signals[] = { musicLike (length), sine (length, 150.0, 0.7), seededNoise (length, 4, 0.3f),
                                           sine (length, 60.0, 0.1) };
    for (const auto& input : signals)
    {
        EngineRunner fromOnly (modeBSettings (jump.sensitivity, jump.from)), toOnly (modeBSettings (jump.sensitivity, jump.to)),
            switching (modeBSettings (jump.sensitivity, jump.from));
        const double allowed = std::max (largestStep (fromOnly.run (input), 2400, length), largestStep (toOnly.run (input), 2400, length));

        std::vector<float> head (input.begin(), input.begin() + change), tail (input.begin() + change, input.end());
        auto out = switching.run (head);
        switching.settings.drive = jump.to;
        const auto firstBlock = switching.run (std::vector<float> (tail.begin(), tail.begin() + 512));
        EXPECT_EQ (switching.engine.getTransitionState(), TransitionState::WarmUp);
        const auto rest = switching.run (std::vector<float> (tail.begin() + 512, tail.end()));
        out.insert (out.end(), firstBlock.begin(), firstBlock.end());
        out.insert (out.end(), rest.begin(), rest.end());
        EXPECT_EQ (switching.engine.getActiveSettings().drive, jump.to) << "the jump has been taken over";

        const double seen = largestStep (out, change, length);
        EXPECT_LE (seen, allowed * 1.05) << "step " << seen << " against " << allowed;
    }
}

INSTANTIATE_TEST_SUITE_P (SensitivitiesAndJumps, ModeBDriveJumpTest,
                          ::testing::Values (Jump { 0, 0.0, 100.0 }, Jump { 0, 100.0, 0.0 }, Jump { 0, 30.0, 90.0 },
                                             Jump { 1, 0.0, 100.0 }, Jump { 1, 100.0, 0.0 }, Jump { 1, 30.0, 90.0 },
                                             Jump { 2, 0.0, 100.0 }, Jump { 2, 100.0, 0.0 }, Jump { 2, 30.0, 90.0 }),
                          [] (const ::testing::TestParamInfo<Jump>& jumpInfo) {
                              const auto& j = jumpInfo.param;
                              return std::string (sensitivityNames[j.sensitivity]) + "_" + std::to_string (static_cast<int> (j.from))
                                     + "_to_" + std::to_string (static_cast<int> (j.to));
                          });

// Up to a change of 20 the drive retunes in place, as in the other modes (measured within 1.05
// times the settings' own steps); beyond it mode B crossfades. Modes A and C always retune.
TEST (ModeBDriveJumps, ChangesBeyondTwentyCrossfadeOnlyInModeB)
{
    struct Case
    {
        const char* what;
        EngineSettings from;
        double to;
        TransitionState expected;
    };
    const Case cases[] = {
        { "B up by 20", modeBSettings (1, 40.0), 60.0, TransitionState::Retune },
        { "B down by 20", modeBSettings (2, 60.0), 40.0, TransitionState::Retune },
        { "B up by 20.001", modeBSettings (1, 40.0), 60.001, TransitionState::WarmUp },
        { "B down by 21", modeBSettings (0, 100.0), 79.0, TransitionState::WarmUp },
        { "A up by 100", modeASettings (0, 0.0), 100.0, TransitionState::Retune },
        { "C down by 100", [] { EngineSettings s; s.mode = static_cast<int32_t> (EngineMode::C); s.drive = 100.0; return s; }(), 0.0,
          TransitionState::Retune },
    };
    const auto input = seededNoise (1024, 7);
    for (const auto& c : cases)
    {
        EngineRunner runner (c.from);
        runner.run (input);
        runner.settings.drive = c.to;
        runner.run (std::vector<float> (input.begin(), input.begin() + 16));
        EXPECT_EQ (runner.engine.getTransitionState(), c.expected) << c.what;
    }
}

} // namespace karvelon::test
