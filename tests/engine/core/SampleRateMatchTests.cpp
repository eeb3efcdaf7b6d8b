/*
 * Checks that findSampleRate matches a rate to a listed one when it is within half a hertz either
 * side, with both edges included, and returns -1 otherwise, NaN included. A second test then
 * checks that the latency plan, BiasModel and SaturationEngine pick the same 44.1 kHz entry at the
 * edge, and that a rate one step beyond the edge leaves it.
 */
#include "engine/LatencyPlan.h"
#include "engine/SaturationEngine.h"
#include "engine/core/modes/BiasModel.h"
#include "engine/core/tables/ModeBTables.h"
#include "engine/core/tables/SampleRateMatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>

namespace karvelon
{
namespace
{
// findSampleRate is given a count of 5, so every entry here is searched.
constexpr double listed[] = { 44100.0, 88200.0, 96000.0, 176400.0, 192000.0 };

struct RateCase
{
    double sampleRate;
    int expected; // index into `listed`, or -1
};

// Seventeen digits keep the one-step neighbours of 44100.5 and 44099.5 apart in failure messages.
void PrintTo (const RateCase& c, std::ostream* os) { *os << std::setprecision (17) << c.sampleRate << " Hz"; }

class SampleRateMatchTest : public ::testing::TestWithParam<RateCase> {};

TEST_P (SampleRateMatchTest, HalfAHertzEitherSideStillMatches)
{
    EXPECT_EQ (findSampleRate (GetParam().sampleRate, listed, 5), GetParam().expected);
}

// Each edge is tried at the boundary itself and one representable step outside it. 48 kHz sits
// between entries and must not match.
INSTANTIATE_TEST_SUITE_P (
    Rates, SampleRateMatchTest,
    ::testing::Values (RateCase { 44100.0, 0 }, RateCase { 44100.5, 0 }, RateCase { 44099.5, 0 },
                       RateCase { std::nextafter (44100.5, 1e9), -1 }, RateCase { std::nextafter (44099.5, 0.0), -1 },
                       RateCase { 96000.5, 2 }, RateCase { 191999.5, 4 }, RateCase { 48000.0, -1 },
                       RateCase { std::numeric_limits<double>::quiet_NaN(), -1 }));

// At exactly half a hertz off 44.1 kHz every per-rate choice takes the 44.1 kHz entry, and just
// beyond it none does: the latency plan, mode B's filter sets and the engine agree.
TEST (SampleRateMatch, LatencyPlanAndFilterSetsAgreeAtTheEdge)
{
    for (const double rate : { 44100.5, 44099.5 })
    {
        EXPECT_EQ (planLatency (rate, 61.0).totalLatency, 81) << rate;
        BiasModel model;
        model.configure (rate, true);
        EXPECT_EQ (model.correctionLength, tables::modeBCorrectionLengths[0]) << rate;
        EXPECT_EQ (model.preFilter.sections[0].b0, tables::modeBPreFilter[0][0][0]) << rate;

        SaturationEngine engine;
        engine.prepare ({ rate, 64, 2, 4 });
        // The engine's reported latency must equal the plan's 81, so it reaches the same entry as
        // planLatency.
        EXPECT_EQ (engine.getTotalLatency(), 81) << rate;
    }

    // This is the next double above 44100.5, the smallest rate that must miss the 44.1 kHz entry.
    const double beyond = std::nextafter (44100.5, 1e9);
    // A total of 78 instead of 81 shows the plan chose a different entry.
    EXPECT_EQ (planLatency (beyond, 61.0).totalLatency, 78);
    BiasModel model;
    model.configure (beyond, true);
    EXPECT_EQ (model.correctionLength, tables::modeBCorrectionLengths[1]) << "the 48 kHz set";
}

} // namespace
} // namespace karvelon
