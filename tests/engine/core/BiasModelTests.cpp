#include "engine/core/modes/BiasModel.h"
#include "engine/core/tables/ModeBTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace karvelon
{
namespace
{
BiasModel configured (double sampleRate)
{
    BiasModel model;
    model.configure (sampleRate, true);
    return model;
}

// Runs n samples of a constant level through the model; returns the last output.
double hold (BiasModel& model, double level, int n, double gain)
{
    double out = 0.0;
    for (int i = 0; i < n; ++i)
        out = model.process (level, gain);
    return out;
}

TEST (BiasModel, SilenceFromClearedStateIsExactlyZero)
{
    for (double fs : { 44100.0, 48000.0, 192000.0, 32000.0 })
    {
        BiasModel model = configured (fs);
        for (int i = 0; i < 20000; ++i)
            ASSERT_EQ (model.process (0.0, 6.18), 0.0) << fs << " Hz, sample " << i;
        EXPECT_EQ (model.fastBias, 0.0);
        EXPECT_EQ (model.slowBias, 0.0);
    }
}

// Below the threshold only the curve's output moves the states: for a positive output the fast
// state goes negative and the slow one positive, mirrored for a negative one.
TEST (BiasModel, SmallSignalChargesOnlyThroughTheCurve)
{
    for (double sign : { 1.0, -1.0 })
    {
        BiasModel model = configured (48000.0);
        // 0.03 times a pre-filter gain near 1 stays well under the 0.068 threshold for 1 ms.
        hold (model, sign * 0.03, 48, 1.0);
        EXPECT_LT (sign * model.fastBias, 0.0);
        EXPECT_GT (sign * model.slowBias, 0.0);
        // Both are charged by the same curve output alone, so they keep the ratio of its two
        // weights and rates.
        const double ratio = -(3.0164301134278277 * model.slowRate) / (0.49089262355402585 * model.fastRate);
        EXPECT_NEAR (model.slowBias / model.fastBias, ratio, 0.01 * std::abs (ratio));
    }
}

// Beyond the threshold the excursion itself charges the states, the fast one with it and the slow
// one against it. Both levels keep the curve's input clamped at its end, so the curve's pull is
// the same and only the excursion differs.
TEST (BiasModel, LargeExcursionsChargeTheStatesAgainstEachOther)
{
    for (double sign : { 1.0, -1.0 })
    {
        BiasModel moderate = configured (48000.0);
        BiasModel strong = configured (48000.0);
        hold (moderate, sign * 2.5, 48, 1.0);
        hold (strong, sign * 5.0, 48, 1.0);
        EXPECT_GT (sign * moderate.fastBias, 0.0);
        EXPECT_GT (sign * strong.fastBias, sign * moderate.fastBias);
        EXPECT_LT (sign * strong.slowBias, sign * moderate.slowBias);
    }
}

// After a loud burst the states settle back to rest within seconds, at every rate.
TEST (BiasModel, BiasStatesReturnToRestAfterTheSignalStops)
{
    for (double fs : { 44100.0, 96000.0, 192000.0 })
    {
        BiasModel model = configured (fs);
        std::mt19937 random (7);
        std::uniform_real_distribution<double> noise (-1.0, 1.0);
        double peak = 0.0;
        for (int i = 0; i < static_cast<int> (fs); ++i)
        {
            model.process (noise (random), 6.18);
            peak = std::max (peak, std::abs (model.fastBias) + std::abs (model.slowBias));
        }
        EXPECT_GT (peak, 0.05) << fs << " Hz";
        hold (model, 0.0, static_cast<int> (20.0 * fs), 6.18);
        EXPECT_LT (std::abs (model.fastBias) + std::abs (model.slowBias), 1e-3 * peak) << fs << " Hz";
    }
}

struct RateCase
{
    double sampleRate;
    double tableRate; // the set it must use
};
class BiasModelRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P (BiasModelRateTest, UsesTheSetOfTheMatchingRateOrElseFortyEightKilohertz)
{
    const BiasModel model = configured (GetParam().sampleRate);
    int k = 0;
    while (tables::modeBSampleRates[k] != GetParam().tableRate)
        ++k;

    EXPECT_EQ (model.preFilter.count, 5u);
    EXPECT_EQ (model.postFilter.count, 2u);
    EXPECT_EQ (model.preFilter.sections[2].b1, tables::modeBPreFilter[k][2][1]);
    EXPECT_EQ (model.postFilter.sections[0].a1, tables::modeBPostFilter[k][0][4]);
    ASSERT_EQ (model.correctionLength, tables::modeBCorrectionLengths[k]);
    for (uint64_t i = 0; i < BiasModel::maxCorrectionTaps; ++i)
        EXPECT_EQ (model.correctionTaps[i], i < model.correctionLength ? tables::modeBCorrectionTaps[k][i] : 0.0) << "tap " << i;

    // Time constants of 0.26 s and 2 s at the actual rate, whichever set it uses.
    const double fs = GetParam().sampleRate;
    EXPECT_NEAR (-1.0 / (fs * std::log (1.0 - model.fastRate)), 0.26109141165921773, 1e-9);
    EXPECT_NEAR (-1.0 / (fs * std::log (1.0 - model.slowRate)), 2.0, 1e-8);
}

INSTANTIATE_TEST_SUITE_P (Rates, BiasModelRateTest,
                          ::testing::Values (RateCase { 44100.0, 44100.0 }, RateCase { 48000.0, 48000.0 },
                                             RateCase { 88200.0, 88200.0 }, RateCase { 96000.0, 96000.0 },
                                             RateCase { 176400.0, 176400.0 }, RateCase { 192000.0, 192000.0 },
                                             RateCase { 48000.4, 48000.0 }, RateCase { 96000.45, 96000.0 },
                                             RateCase { 44100.6, 48000.0 }, RateCase { 32000.0, 48000.0 },
                                             RateCase { 22050.0, 48000.0 }));

TEST (BiasModel, ReconfiguringKeepsStatesUnlessToldAndResetKeepsCoefficients)
{
    BiasModel model = configured (48000.0);
    hold (model, 0.5, 300, 1.0);
    const BiasModel charged = model;

    model.configure (48000.0, false);
    EXPECT_EQ (model.fastBias, charged.fastBias);
    EXPECT_EQ (model.slowBias, charged.slowBias);
    EXPECT_EQ (model.preFilter.sections[0].s1, charged.preFilter.sections[0].s1);
    EXPECT_EQ (model.correctionHistory, charged.correctionHistory);
    EXPECT_EQ (model.correctionPos, charged.correctionPos);

    model.reset();
    const BiasModel fresh = configured (48000.0);
    EXPECT_EQ (model.fastBias, 0.0);
    EXPECT_EQ (model.slowBias, 0.0);
    EXPECT_EQ (model.correctionPos, 0u);
    EXPECT_EQ (model.correctionTaps, fresh.correctionTaps);
    EXPECT_EQ (model.preFilter.sections[4].a2, fresh.preFilter.sections[4].a2);
    // Cleared, it continues exactly like a fresh model.
    BiasModel reference = fresh;
    for (int i = 0; i < 1000; ++i)
    {
        const double x = std::sin (0.01 * i);
        ASSERT_EQ (model.process (x, 2.0), reference.process (x, 2.0)) << "sample " << i;
    }

    model.configure (48000.0, true);
    EXPECT_EQ (model.fastBias, 0.0);
    EXPECT_EQ (model.preFilter.sections[0].s1, 0.0);
    EXPECT_EQ (model.postFilter.sections[1].s1, 0.0);
}

// The correction FIR sees the pre-filter's output in order, across the wrap of its ring: with
// distinct taps and the bias states held at rest, the curve's input is the convolution.
TEST (BiasModel, CorrectionRingConvolvesInOrderAcrossItsWrap)
{
    BiasModel model = configured (44100.0); // 15 taps
    model.fastRate = model.slowRate = 0.0;
    for (uint64_t k = 0; k < model.correctionLength; ++k)
        model.correctionTaps[k] = 1.0 + 0.25 * static_cast<double> (k);
    model.postFilter.count = 0; // a pass-through: the output is the curve's

    SectionCascade pre = model.preFilter;
    std::mt19937 random (3);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    std::vector<double> filtered;
    // A tiny gain keeps the curve on its slope at 0, so its output is 2.1904 times its input.
    const double gain = 1e-9;
    for (int i = 0; i < 200; ++i)
    {
        const double x = noise (random);
        filtered.push_back (pre.process (x));
        double expected = 0.0;
        for (uint64_t k = 0; k < model.correctionLength && k < filtered.size(); ++k)
            expected += model.correctionTaps[k] * filtered[filtered.size() - 1 - k];
        const double out = model.process (x, gain);
        ASSERT_NEAR (out / (2.1904 * gain), expected, 1e-6 * std::max (1.0, std::abs (expected))) << "sample " << i;
    }
}

struct PoisonCase
{
    const char* name;
    void (*poison) (BiasModel&, double);
    bool fails;
};
void PrintTo (const PoisonCase& c, std::ostream* os) { *os << c.name; }

class BiasModelFiniteTest : public ::testing::TestWithParam<PoisonCase> {};

TEST_P (BiasModelFiniteTest, FlagsExactlyTheStatesInUse)
{
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity() };
    for (double value : bad)
    {
        BiasModel model = configured (48000.0);
        hold (model, 0.3, 100, 1.0);
        EXPECT_TRUE (statesFinite (model));
        GetParam().poison (model, value);
        EXPECT_EQ (statesFinite (model), ! GetParam().fails) << value;
    }
    BiasModel model = configured (48000.0);
    GetParam().poison (model, std::numeric_limits<double>::denorm_min());
    EXPECT_TRUE (statesFinite (model)) << "a subnormal value passes";
}

INSTANTIATE_TEST_SUITE_P (
    States, BiasModelFiniteTest,
    ::testing::Values (PoisonCase { "fastBias", [] (BiasModel& m, double v) { m.fastBias = v; }, true },
                       PoisonCase { "slowBias", [] (BiasModel& m, double v) { m.slowBias = v; }, true },
                       PoisonCase { "preFilter", [] (BiasModel& m, double v) { m.preFilter.sections[4].s2 = v; }, true },
                       PoisonCase { "postFilter", [] (BiasModel& m, double v) { m.postFilter.sections[0].s1 = v; }, true },
                       PoisonCase { "lastHistoryInUse", [] (BiasModel& m, double v) { m.correctionHistory[m.correctionLength - 1] = v; }, true },
                       PoisonCase { "historyPastLength", [] (BiasModel& m, double v) { m.correctionHistory[m.correctionLength] = v; }, false },
                       PoisonCase { "unusedSection", [] (BiasModel& m, double v) { m.postFilter.sections[3].s1 = v; }, false }),
    [] (const ::testing::TestParamInfo<PoisonCase>& param) { return std::string (param.param.name); });

} // namespace
} // namespace karvelon
