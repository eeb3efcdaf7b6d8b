/*
 * Checks planLatency(sampleRate, oversampler latency) against a table of expected results. The
 * result holds two fractional path delays, an integer base latency, the rounded oversampler
 * latency, their total, and an alignment delay split into integer and fractional parts. In every
 * table row, base is the larger path rounded up and total is base plus 61. The alignment parts
 * together equal base minus path1; at 44100 Hz, 20 - 17.522625 = 2.477375 gives 2 and 0.477375.
 */
#include "engine/LatencyPlan.h"

#include <gtest/gtest.h>

namespace karvelon
{
namespace
{
struct LatencyCase
{
    // path1 and path2 are compared within 1e-9 and alignFrac within 1e-6; base, total and alignInt
    // must match exactly.
    double sampleRate, path1, path2;
    int32_t base, total, alignInt;
    double alignFrac;
};

inline void PrintTo (const LatencyCase& c, std::ostream* os) { *os << c.sampleRate << " Hz"; }

class LatencyPlanTest : public ::testing::TestWithParam<LatencyCase> {};

// With the oversampler's 61 samples, as hosts see it at the common rates.
TEST_P (LatencyPlanTest, MatchesTheLatencyTable)
{
    const auto& c = GetParam();
    const auto plan = planLatency (c.sampleRate, 61.0);
    EXPECT_NEAR (plan.path1, c.path1, 1e-9);
    EXPECT_NEAR (plan.path2, c.path2, 1e-9);
    EXPECT_EQ (plan.baseLatency, c.base);
    EXPECT_EQ (plan.oversamplerLatency, 61);
    EXPECT_EQ (plan.totalLatency, c.total);
    EXPECT_EQ (plan.alignDelayInt, c.alignInt);
    EXPECT_NEAR (plan.alignDelayFrac, c.alignFrac, 1e-6);
}

INSTANTIATE_TEST_SUITE_P (CommonRates, LatencyPlanTest,
                          ::testing::Values (LatencyCase { 44100, 17.522625, 19.585875, 20, 81, 2, 0.477375 },
                                             LatencyCase { 48000, 16.46, 16.42, 17, 78, 0, 0.54 },
                                             LatencyCase { 88200, 16.84525, 16.77175, 17, 78, 0, 0.15475 },
                                             LatencyCase { 96000, 16.92, 16.84, 17, 78, 0, 0.08 },
                                             LatencyCase { 176400, 17.6905, 17.5435, 18, 79, 0, 0.3095 },
                                             LatencyCase { 192000, 17.84, 17.68, 18, 79, 0, 0.16 }));

TEST (LatencyPlan, RatesMatchTheExtrasTableWithinHalfAHertz)
{
    EXPECT_NEAR (planLatency (44100.4, 61.0).path1, 16.0 + 0.46 * 44100.4 / 48000.0 + 1.1, 1e-12);
    EXPECT_NEAR (planLatency (44100.6, 61.0).path1, 16.0 + 0.46 * 44100.6 / 48000.0, 1e-12);
    EXPECT_NEAR (planLatency (44100.5, 61.0).path2, 16.0 + 0.42 * 44100.5 / 48000.0 + 3.2, 1e-12);
    EXPECT_NEAR (planLatency (44099.5, 61.0).path2, 16.0 + 0.42 * 44099.5 / 48000.0 + 3.2, 1e-12);
}

// 60.5 rounds up to 61. At 8000 Hz path1 is about 16.08, yet base is still 17. At 384000 Hz path1
// is 16 + 0.46 * 8 = 19.68, which rounds up to 20.
TEST (LatencyPlan, RoundsTheOversamplerLatencyHalfAwayFromZeroAndNeverGoesBelowSeventeen)
{
    EXPECT_EQ (planLatency (48000.0, 60.5).oversamplerLatency, 61);
    EXPECT_EQ (planLatency (48000.0, 0.0).totalLatency, 17);
    EXPECT_EQ (planLatency (8000.0, 0.0).baseLatency, 17);
    EXPECT_EQ (planLatency (384000.0, 61.0).baseLatency, 20); // path 1 = 19.68
}

} // namespace
} // namespace karvelon
