#include "tools/soak/AutomationSoak.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

namespace karvelon::test
{

// A few minutes of audio of the seeded soak (the karvelon-soak command runs the same for an hour):
// every output sample finite and bounded, nothing allocated on the audio thread, bypass nulls
// against the delayed input, and no change clicks beyond what its settings do on their own.
TEST (AutomationSoak, ShortSeededRunPassesEveryCheck)
{
    juce::ScopedJuceInitialiser_GUI juce;
    soak::Options options;
    options.seed = 2026;
    options.audioSeconds = 120.0;
    const auto result = soak::run (options);
    const auto summary = soak::describe (options, result);
    RecordProperty ("summary", summary);
    std::cout << summary << "\n";

    EXPECT_TRUE (result.passed()) << summary;
    EXPECT_EQ (result.allocations, 0u);
    EXPECT_EQ (result.releases, 0u);
    EXPECT_LE (result.worstBoundRatio, soak::Result::outputBoundFactor);
    EXPECT_LE (result.worstClickRatio, 1.0);
    // The run must have exercised what it claims to check.
    EXPECT_GT (result.changes, 100u);
    EXPECT_GT (result.bypassSamplesChecked, 100000u);
    EXPECT_GT (result.clickChecks, 100u);
}

} // namespace karvelon::test
