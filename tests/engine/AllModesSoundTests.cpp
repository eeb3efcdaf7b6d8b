#include "tests/engine/support/Voices.h"
#include "tests/engine/support/EngineRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>

namespace karvelon::test
{
namespace
{

EngineSettings settingsFor (const Voice& voice, double drive)
{
    EngineSettings s;
    s.mode = voice.mode;
    s.aType = voice.aType;
    s.cSens = voice.cSens;
    s.drive = drive;
    return s;
}
} // namespace

class AllModesTest : public ::testing::TestWithParam<Voice> {};

TEST_P (AllModesTest, HugeInputsGiveFiniteBoundedOutput)
{
    std::vector<float> input (8192);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (i / 50) % 2 == 0 ? 1e6f : -1e6f;
    for (double drive : { 0.0, 50.0, 100.0 })
    {
        EngineRunner runner (settingsFor (GetParam(), drive));
        const auto output = runner.run (input);
        for (float s : output)
            ASSERT_TRUE (std::isfinite (s) && std::abs (s) < 1e8f) << GetParam().name << " drive " << drive << ": " << s;
    }
}

// The output gain of each mode follows its drive, so turning drive up changes the character more
// than the level. The spread measured here is stated in the message.
TEST_P (AllModesTest, LoudnessStaysRoughlyCompensatedAcrossTheDriveRange)
{
    const auto input = musicLike (48000);
    const double inputRms = rms (input, 9600, 48000);
    double lowest = 1e9, highest = -1e9;
    for (double drive = 0.0; drive <= 100.0; drive += 10.0)
    {
        EngineRunner runner (settingsFor (GetParam(), drive));
        const auto output = runner.run (input);
        const double gainDb = decibels (rms (output, 9600, 48000) / inputRms);
        lowest = std::min (lowest, gainDb);
        highest = std::max (highest, gainDb);
    }
    RecordProperty ("loudness_spread_db", std::to_string (highest - lowest));
    std::cout << "[ measured ] " << GetParam().name << ": level from " << lowest << " to " << highest << " dB\n";
    // Mode C's drive is a gain into its curve, and the curve's rows at the ends of the range fix
    // its small-signal slope, so its level moves more with drive than the other modes' do.
    const double allowedSpread = GetParam().mode == static_cast<int32_t> (EngineMode::C) ? 24.0 : 12.0;
    EXPECT_LT (highest - lowest, allowedSpread) << GetParam().name << ": level from " << lowest << " to " << highest << " dB";
    EXPECT_GT (lowest, -18.0) << GetParam().name;
    EXPECT_LT (highest, 12.0) << GetParam().name;
}

// Sweeping drive retunes the running slot block by block; that must not step harder than the
// settings it passes through do on their own.
TEST_P (AllModesTest, DriveSweepRetunesWithoutClicks)
{
    const size_t block = 480, blocks = 60;
    const auto input = sine (block * blocks, 180.0, 0.5);
    EngineRunner sweeping (settingsFor (GetParam(), 0.0));
    std::vector<float> output;
    double allowed = 0.0;
    for (size_t b = 0; b < blocks; ++b)
    {
        const double drive = 100.0 * static_cast<double> (b) / (blocks - 1);
        sweeping.settings.drive = drive;
        std::vector<float> chunk (input.begin() + static_cast<long> (b * block), input.begin() + static_cast<long> ((b + 1) * block));
        const auto part = sweeping.run (chunk, block);
        output.insert (output.end(), part.begin(), part.end());

        if (b % 6 == 0)
        {
            EngineRunner steady (settingsFor (GetParam(), drive));
            const auto steadyOut = steady.run (input);
            allowed = std::max (allowed, largestStep (steadyOut, 9600, input.size()));
        }
    }
    EngineRunner last (settingsFor (GetParam(), 100.0));
    allowed = std::max (allowed, largestStep (last.run (input), 9600, input.size()));

    const double seen = largestStep (output, 9600, output.size());
    EXPECT_LE (seen, allowed * 1.1) << GetParam().name << ": step " << seen << " against " << allowed;
}

INSTANTIATE_TEST_SUITE_P (Voices, AllModesTest, ::testing::ValuesIn (voices),
                          [] (const ::testing::TestParamInfo<Voice>& voiceInfo) { return testNameOf (voiceInfo.param); });

// Jumping straight from one end of the drive range to the other is click-free: a retune in modes
// A and C; in mode B, whose bias states would take tenths of a second to settle after a retune,
// a warm-up and crossfade.
TEST_P (AllModesTest, DriveJumpsAreClickFree)
{
    const size_t change = 4800, length = 4800 + 7200 + 480 + 4800;
    const auto input = musicLike (length);
    for (const auto& [from, to] : { std::pair { 0.0, 100.0 }, std::pair { 100.0, 0.0 }, std::pair { 20.0, 70.0 },
                                    std::pair { 70.0, 20.0 } })
    {
        const double margin = 1.05;
        EngineRunner fromOnly (settingsFor (GetParam(), from)), toOnly (settingsFor (GetParam(), to)),
            switching (settingsFor (GetParam(), from));
        const double allowed = std::max (largestStep (fromOnly.run (input), 2400, length), largestStep (toOnly.run (input), 2400, length));
        std::vector<float> head (input.begin(), input.begin() + change), tail (input.begin() + change, input.end());
        auto out = switching.run (head);
        switching.settings.drive = to;
        const auto rest = switching.run (tail);
        out.insert (out.end(), rest.begin(), rest.end());
        const double seen = largestStep (out, change, length);
        EXPECT_LE (seen, allowed * margin) << GetParam().name << " drive " << from << " to " << to << ": step " << seen
                                         << " against " << allowed;
    }
}

// Switching between any two voices goes through warm-up and crossfade without a click.
TEST (AllModesTransitions, EverySwitchBetweenVoicesIsClickFree)
{
    const size_t change = 4800, length = 4800 + 7200 + 480 + 4800;
    const auto input = musicLike (length);
    for (const auto& from : voices)
        for (const auto& to : voices)
        {
            if (&from == &to)
                continue;
            EngineRunner fromOnly (settingsFor (from, 60.0)), toOnly (settingsFor (to, 60.0)), switching (settingsFor (from, 60.0));
            const double allowed = std::max (largestStep (fromOnly.run (input), 2400, length),
                                             largestStep (toOnly.run (input), 2400, length));
            std::vector<float> head (input.begin(), input.begin() + change), tail (input.begin() + change, input.end());
            auto out = switching.run (head);
            switching.settings = settingsFor (to, 60.0);
            const auto rest = switching.run (tail);
            out.insert (out.end(), rest.begin(), rest.end());

            const double seen = largestStep (out, change, length);
            EXPECT_LE (seen, allowed * 1.05) << from.name << " to " << to.name << ": step " << seen << " against " << allowed;
        }
}

} // namespace karvelon::test
