#include "tools/soak/AutomationSoak.h"
#include "tools/soak/FadingPeak.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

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
    EXPECT_GE (result.clickCheckedShare(), soak::Result::minimumClickCheckedShare);
    // The run must have exercised what it claims to check.
    EXPECT_GT (result.changes, 100u);
    EXPECT_GT (result.bypassSamplesChecked, 100000u);
    EXPECT_GT (result.clickChecks, 100u);
    EXPECT_GT (result.extremeScenes, 0u);
    EXPECT_GT (result.episodesNotClickChecked, 0u); // extreme samples did arrive
}

// The output bound's reference against its definition, summed out sample by sample: a magnitude
// counts in full for `latency` samples and then with weight exp (-(age - latency) / timeConstant).
// It may never fall below that (the bound would fail a correct plug-in) nor exceed it by more than
// what the latency's fade is worth (the bound would go slack).
TEST (AutomationSoak, InputMemoryHoldsThroughTheLatencyThenFades)
{
    constexpr int64_t latency = 78;
    constexpr double timeConstant = 300.0;
    std::mt19937_64 random (7);
    std::vector<double> magnitudes (3000);
    for (auto& m : magnitudes)
        m = std::uniform_real_distribution<double> (0.0, 1.0) (random) < 0.01 ? 1.0e6 : std::uniform_real_distribution<double> (0.0, 1.5) (random);

    soak::FadingPeak memory (latency, timeConstant);
    const double latencyFade = std::exp (static_cast<double> (latency) / timeConstant);
    for (size_t n = 0; n < magnitudes.size(); ++n)
    {
        double expected = 0.0;
        for (size_t m = 0; m <= n; ++m)
        {
            const auto age = static_cast<double> (n - m);
            expected = std::max (expected, magnitudes[m] * std::exp (-std::max (0.0, age - latency) / timeConstant));
        }
        const double reference = memory.push (magnitudes[n]);
        ASSERT_GE (reference, expected * (1.0 - 1e-12)) << "sample " << n;
        ASSERT_LE (reference, expected * latencyFade * (1.0 + 1e-12)) << "sample " << n;
    }
}

} // namespace karvelon::test
