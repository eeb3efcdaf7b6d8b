#include "engine/core/curves/TransferCurve.h"
#include "engine/core/tables/CurveTables.h"
#include "tests/engine/support/SameBits.h"
#include "tests/engine/support/SimdPathName.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace karvelon
{
namespace
{
struct Source
{
    const char* name;
    const CurveSource& tables;
    double end; // X, the outermost knot
};

const Source aOdd { "A odd", tables::modeAOddCurveSource, 1.9966780682802199 };
const Source aEven { "A even", tables::modeAEvenCurveSource, 1.9966780682802199 };
const Source modeC { "C", tables::modeCCurveSource, 2.0026959569639167 };
const Source* const allSources[] = { &aOdd, &aEven, &modeC };

TransferCurve built (const Source& source, double x)
{
    TransferCurve curve;
    curve.build (source.tables, x);
    return curve;
}

double axisFirst (const Source& s) { return s.tables.axis[0]; }
double axisLast (const Source& s) { return s.tables.axis[CurveSource::axisSize - 1]; }

// Drives from the first to the last row, `perRow` steps to a row (landing on every row).
std::vector<double> fineDrives (const Source& s, int perRow = 10)
{
    std::vector<double> drives;
    const int steps = perRow * (CurveSource::axisSize - 1);
    for (int k = 0; k <= steps; ++k)
        drives.push_back (axisFirst (s) + (axisLast (s) - axisFirst (s)) * k / steps);
    return drives;
}

TEST (TransferCurveTables, KnotsFollowTheSinhRule)
{
    for (const Source* s : allSources)
    {
        const double* t = s->tables.knots;
        for (int k = 0; k <= 3; ++k)
        {
            EXPECT_EQ (t[k], -s->end) << s->name;
            EXPECT_EQ (t[86 - k], s->end) << s->name;
        }
        for (int k = 3; k <= 83; ++k)
            EXPECT_NEAR (t[k], s->end * std::sinh (0.1 * (k - 43)) / std::sinh (4.0), 1e-13) << s->name << " knot " << k;
        EXPECT_EQ (t[43], 0.0) << s->name;
    }
}

TEST (TransferCurveTables, AxesAreEvenlySpaced)
{
    for (int k = 0; k < CurveSource::axisSize; ++k)
    {
        EXPECT_DOUBLE_EQ (tables::modeADriveAxis[k], 5.0 * k);
        EXPECT_DOUBLE_EQ (tables::modeCGainAxis[k], -15.0 + 1.5 * k);
    }
}

struct TellingRow
{
    const Source* source;
    int row;
    double points[4]; // points 0, 40, 41 and 81
};

TEST (TransferCurveTables, TellingRowsAndTheCurvesBuiltOnThem)
{
    const TellingRow rows[] = {
        { &aOdd, 0, { -2.1280, -0.0078, 0.0078, 2.1280 } },
        { &aOdd, 10, { -2.4932, -0.0094, 0.0094, 2.4932 } },
        { &aOdd, 20, { -0.2850, -0.0201, 0.0201, 0.2850 } },
        { &aEven, 0, { 0.0, 0.0, 0.0, 0.0 } },
        { &aEven, 20, { -0.0219, -0.0004, -0.0004, -0.2541 } },
        { &modeC, 0, { -0.4654, -0.0020, 0.0020, 0.4559 } },
        { &modeC, 20, { -0.8170, -0.0645, 0.0634, 0.5236 } },
    };
    const int points[] = { 0, 40, 41, 81 };
    const int coefficients[] = { 0, 40, 42, 82 }; // the centre coefficient is not stored

    for (const auto& r : rows)
    {
        const TransferCurve curve = built (*r.source, r.source->tables.axis[r.row]);
        for (int p = 0; p < 4; ++p)
        {
            const double stored = r.source->tables.control[points[p] + CurveSource::pointCount * r.row];
            EXPECT_NEAR (stored, r.points[p], 5e-5) << r.source->name << " row " << r.row << " point " << points[p];
            EXPECT_NEAR (curve.coeffs[coefficients[p]], stored, 1e-15) << r.source->name << " row " << r.row;
        }
        // The ends of a clamped spline are its end coefficients.
        EXPECT_NEAR (curve.evaluate (-r.source->end), r.points[0], 5e-5) << r.source->name;
        EXPECT_NEAR (curve.evaluate (r.source->end), r.points[3], 5e-5) << r.source->name;
    }
}

TEST (TransferCurveTables, OddSourceIsPointSymmetric)
{
    for (int row = 0; row < CurveSource::axisSize; ++row)
    {
        const double* p = tables::modeAOddControl + CurveSource::pointCount * row;
        for (int i = 0; i < CurveSource::pointCount; ++i)
            EXPECT_NEAR (p[i], -p[81 - i], 6e-6) << "row " << row << " point " << i;
    }
    for (double drive : { 0.0, 37.5, 100.0 })
    {
        const TransferCurve curve = built (aOdd, drive);
        for (double x = 0.0; x < 3.0; x += 0.0137)
        {
            // Beyond the ends the two slopes come from one-sided differences, good to about 1e-9.
            const double tolerance = x <= aOdd.end ? 1e-12 : 1e-8;
            EXPECT_NEAR (curve.evaluate (-x), -curve.evaluate (x), tolerance) << drive << " " << x;
        }
    }
}

TEST (TransferCurve, PassesThroughTheOriginAtEveryDrive)
{
    for (const Source* s : allSources)
    {
        std::vector<double> drives = fineDrives (*s);
        drives.push_back (axisFirst (*s) - 3.0); // beyond the axis the rows are extrapolated
        drives.push_back (axisLast (*s) + 3.0);
        for (double drive : drives)
        {
            const TransferCurve curve = built (*s, drive);
            EXPECT_NEAR (curve.evaluate (0.0), 0.0, 1e-12) << s->name << " at " << drive;
            EXPECT_NEAR (curve.splineValue (0.0), 0.0, 1e-12) << s->name << " at " << drive;
        }
    }
}

TEST (TransferCurve, FastPathMatchesDeBoorEverywhereInside)
{
    std::mt19937_64 random (20240611);
    for (const Source* s : allSources)
    {
        std::uniform_real_distribution<double> inside (-s->end, s->end);
        const double span = axisLast (*s) - axisFirst (*s);
        for (double fraction : { 0.0, 0.1234, 0.5, 0.77, 1.0 })
        {
            const double drive = axisFirst (*s) + fraction * span;
            const TransferCurve curve = built (*s, drive);

            std::vector<double> xs;
            for (int k = 3; k <= 83; ++k)
            {
                const double t = s->tables.knots[k];
                xs.insert (xs.end(), { t, std::nextafter (t, -10.0), std::nextafter (t, 10.0) });
            }
            for (int j = 0; j < TransferCurve::fineIndexSize; ++j) // the index slice boundaries
                xs.push_back (j / curve.fineIndexScale + curve.xMin);
            for (int n = 0; n < 4000; ++n)
                xs.push_back (inside (random));

            for (double x : xs)
            {
                if (x < -s->end || x > s->end)
                    continue;
                EXPECT_NEAR (curve.evaluate (x), curve.splineValue (x), 1e-12) << s->name << " drive " << drive << " x " << x;
            }
        }
    }
}

// The knot interval that holds x, by a plain walk along the knots: what the index must lead to.
int knotIntervalOf (const double* t, double x)
{
    int i = TransferCurve::firstInterval;
    while (i < TransferCurve::lastInterval && t[i + 1] <= x)
        ++i;
    return i;
}

// Inputs that try an interval search: every knot and just either side of it, every slice edge
// of the index and just either side of it, and points anywhere inside.
std::vector<double> searchProbes (const TransferCurve& curve, const double* t, uint64_t seed)
{
    std::vector<double> xs;
    for (int k = 3; k <= 83; ++k)
        xs.insert (xs.end(), { t[k], std::nextafter (t[k], -10.0), std::nextafter (t[k], 10.0) });
    for (int j = 0; j < TransferCurve::fineIndexSize; ++j)
    {
        const double edge = j / curve.fineIndexScale + curve.xMin;
        xs.insert (xs.end(), { edge, std::nextafter (edge, -10.0), std::nextafter (edge, 10.0) });
    }
    std::mt19937_64 random (seed);
    std::uniform_real_distribution<double> inside (t[3], t[83]);
    for (int n = 0; n < 20000; ++n)
        xs.push_back (inside (random));
    return xs;
}

// Next to a knot the neighbouring interval's cubic is off by far less than the comparison with
// de Boor's algorithm can see, so the interval is checked by itself: the one that holds x.
TEST (TransferCurve, FindsTheIntervalThatHoldsTheInput)
{
    for (const Source* s : allSources)
    {
        const TransferCurve curve = built (*s, axisFirst (*s));
        const double* t = s->tables.knots;
        int checked = 0;
        for (double x : searchProbes (curve, t, 77))
        {
            if (! (x > curve.xMin && x < curve.xMax))
                continue;
            ASSERT_EQ (curve.interval (x), knotIntervalOf (t, x)) << s->name << " x " << x;
            ++checked;
        }
        EXPECT_GT (checked, 25000) << s->name;
    }
}

TEST (TransferCurve, ContinuesAsStraightLinesBeyondTheEnds)
{
    for (const Source* s : allSources)
    {
        for (double drive : { axisFirst (*s), 0.5 * (axisFirst (*s) + axisLast (*s)), axisLast (*s) })
        {
            const TransferCurve curve = built (*s, drive);
            for (double side : { -1.0, 1.0 })
            {
                const double x0 = side * s->end;
                EXPECT_NEAR (curve.evaluate (x0), curve.splineValue (x0), 1e-12) << s->name;

                // The slope beyond matches the spline's own slope at its end ...
                const double h = 1e-5;
                const double splineSlope = (curve.splineValue (x0) - curve.splineValue (x0 - side * h)) / h * side;
                const double lineSlope = (curve.evaluate (x0 + side * 0.5) - curve.evaluate (x0)) / 0.5 * side;
                EXPECT_NEAR (lineSlope, splineSlope, 1e-4 * (1.0 + std::abs (splineSlope))) << s->name << " " << drive;

                // ... and stays a straight line, however far out.
                for (double far : { 1.0, 10.0, 1e6 })
                    EXPECT_NEAR (curve.evaluate (x0 + side * far) - curve.evaluate (x0),
                                 side * far * lineSlope, 1e-9 * (1.0 + far)) << s->name << " " << far;
            }
        }
    }
}

// evaluate and the block paths find a sample's cubic through the index (interval): for every
// source it must give the knot interval that holds the sample, and a curve rebuilt from a source
// on other knots must index those knots, not the old ones.
TEST (TransferCurve, IndexFollowsTheKnotVector)
{
    TransferCurve curve;
    for (const Source* s : { &aOdd, &modeC, &aEven, &modeC, &aOdd })
    {
        curve.build (s->tables, 0.5 * (axisFirst (*s) + axisLast (*s)));
        const TransferCurve fresh = built (*s, 0.5 * (axisFirst (*s) + axisLast (*s)));
        EXPECT_EQ (std::memcmp (curve.fineIndex, fresh.fineIndex, sizeof (curve.fineIndex)), 0) << s->name;
        EXPECT_EQ (curve.fineIndexScale, fresh.fineIndexScale) << s->name;
        for (double x : searchProbes (fresh, s->tables.knots, 78))
        {
            if (! (x > fresh.xMin && x < fresh.xMax))
                continue;
            ASSERT_EQ (curve.interval (x), knotIntervalOf (s->tables.knots, x)) << s->name << " x " << x;
        }
        for (double x = -s->end; x <= s->end; x += 0.01)
            EXPECT_EQ (curve.evaluate (x), fresh.evaluate (x)) << s->name;
    }
}

TEST (TransferCurve, BuildsAndEvaluatesWithoutAllocating)
{
    // Both run on the audio thread: a configuration change rebuilds, every sample evaluates.
    TransferCurve curve;
    double sum = 0.0;
    uint64_t allocations = 0;
    {
        const test::ScopedAllocationCount count;
        for (const Source* s : allSources)
        {
            for (double drive : { axisFirst (*s), axisLast (*s) })
            {
                curve.build (s->tables, drive);
                for (double x = -3.0; x <= 3.0; x += 0.01)
                    sum += curve.evaluate (x);
            }
        }
        allocations = count.allocations();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (std::isfinite (sum));
}

TEST (TransferCurve, NonFiniteValuesStayContained)
{
    TransferCurve curve = built (aOdd, 50.0);
    EXPECT_TRUE (std::isnan (curve.evaluate (std::nan (""))));
    EXPECT_FALSE (std::isnan (curve.evaluate (HUGE_VAL)));
    EXPECT_FALSE (std::isnan (curve.evaluate (-HUGE_VAL)));

    // A NaN drive poisons this build only; the next build is as good as a fresh one.
    curve.build (aOdd.tables, std::nan (""));
    EXPECT_TRUE (std::isnan (curve.evaluate (0.3)));
    curve.build (aOdd.tables, 50.0);
    const TransferCurve fresh = built (aOdd, 50.0);
    for (double x = -2.5; x <= 2.5; x += 0.05)
        EXPECT_EQ (curve.evaluate (x), fresh.evaluate (x));

    // An unbuilt curve is silent.
    const TransferCurve empty;
    EXPECT_EQ (empty.evaluate (0.7), 0.0);
}

class TransferCurvePath : public testing::TestWithParam<SimdPath>
{
protected:
    void SetUp() override
    {
        if (! isSimdPathSupported (GetParam()))
            GTEST_SKIP() << "this processor cannot run the " << nameOf (GetParam()) << " path";
    }
};

// Every block path (four samples at a time with AVX2) gives exactly what evaluate gives, sample
// for sample, and so does the default block path: inside, on the knots, at and beyond the ends,
// for non-finite input, and for block lengths that leave a remainder or span more than one of its
// stretches.
TEST_P (TransferCurvePath, GivesExactlyWhatEvaluateGives)
{
    std::mt19937 random (11);
    std::uniform_real_distribution<float> wide (-3.0f, 3.0f);
    for (const Source* source : allSources)
        for (double drive : { axisFirst (*source), 0.5 * (axisFirst (*source) + axisLast (*source)), axisLast (*source) })
        {
            const TransferCurve curve = built (*source, drive);
            std::vector<float> in;
            for (int k = 0; k < CurveSource::knotCount; ++k)
                in.push_back (static_cast<float> (source->tables.knots[k]));
            for (float special : { 0.0f, -0.0f, 1e-40f, -1e-40f, std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                                   static_cast<float> (curve.xMin), static_cast<float> (curve.xMax) })
                in.push_back (special);
            while (in.size() < 1000)
                in.push_back (wide (random));
            std::shuffle (in.begin(), in.end(), random);

            for (int n : { 1, 3, 4, 7, 256, 259, 600, 1000 })
            {
                std::vector<double> onPath (static_cast<size_t> (n)), byDefault (static_cast<size_t> (n));
                curve.evaluateBlockOn (GetParam(), in.data(), onPath.data(), n);
                curve.evaluateBlock (in.data(), byDefault.data(), n);
                for (int k = 0; k < n; ++k)
                {
                    const double expected = curve.evaluate (in[static_cast<size_t> (k)]);
                    ASSERT_TRUE (sameBits (onPath[static_cast<size_t> (k)], expected))
                        << source->name << " drive " << drive << " x " << in[static_cast<size_t> (k)] << " (sample " << k
                        << " of " << n << "): " << onPath[static_cast<size_t> (k)] << " against " << expected;
                    ASSERT_TRUE (sameBits (byDefault[static_cast<size_t> (k)], expected));
                }
            }
        }

    // An unbuilt curve is silent on the block path too.
    const TransferCurve empty;
    const float x[5] = { 0.7f, -0.2f, 3.0f, 0.0f, 1.0f };
    double y[5];
    empty.evaluateBlockOn (GetParam(), x, y, 5);
    for (double v : y)
        EXPECT_EQ (v, 0.0);
}

INSTANTIATE_TEST_SUITE_P (Paths, TransferCurvePath, testing::Values (SimdPath::scalar, SimdPath::sse2, SimdPath::avx2),
                          [] (const testing::TestParamInfo<SimdPath>& pathInfo) { return nameOf (pathInfo.param); });

struct TellingValue
{
    const Source* source;
    double drive;
    double x;
    double expected;
    double tolerance; // half a unit in the last digit given
};

TEST (TransferCurve, TellingValuesToTheDigitsGiven)
{
    const TellingValue values[] = {
        { &aOdd, 0.0, 0.5, 0.5295, 5e-5 },   { &aOdd, 0.0, 1.0, 1.0591, 5e-5 },   { &aOdd, 100.0, 0.1, 0.248, 5e-4 },
        { &aOdd, 100.0, 0.5, 0.431, 5e-4 },  { &aOdd, 100.0, 1.0, 0.385, 5e-4 },  { &aEven, 100.0, 0.1, -0.079, 5e-4 },
        { &modeC, 0.0, -1.0, -0.662, 5e-4 }, { &modeC, 0.0, 1.0, 0.502, 5e-4 },
    };
    for (const auto& v : values)
        EXPECT_NEAR (built (*v.source, v.drive).evaluate (v.x), v.expected, v.tolerance)
            << v.source->name << " drive " << v.drive << " x " << v.x;

    // Odd at drive 0 is a line of slope about 1.059 (+0.5 dB).
    const TransferCurve cleanOdd = built (aOdd, 0.0);
    for (int k = 1; k <= 100; ++k)
    {
        const double x = 0.01 * k;
        EXPECT_NEAR (cleanOdd.evaluate (x) / x, 1.059, 5e-4) << x;
    }

    // Even is silent at drive 0 and settles at about -0.254 from 0.5 up at drive 100.
    const TransferCurve cleanEven = built (aEven, 0.0);
    const TransferCurve hardEven = built (aEven, 100.0);
    int settledChecked = 0;
    for (int k = 0; 0.01 * k <= aEven.end; ++k)
    {
        const double x = 0.01 * k;
        EXPECT_LE (std::abs (cleanEven.evaluate (x)), 1e-4) << x;
        if (k >= 50)
        {
            EXPECT_NEAR (hardEven.evaluate (x), -0.254, 5e-4) << x;
            ++settledChecked;
        }
    }
    EXPECT_EQ (settledChecked, 150);

    // The C curve is asymmetric: its negative half reaches further.
    const TransferCurve c = built (modeC, 0.0);
    for (double x = 0.2; x <= 2.0; x += 0.2)
        EXPECT_GT (-c.evaluate (-x), c.evaluate (x)) << x;

    // The knot grid is dense near 0 and coarse at the ends.
    EXPECT_NEAR (tables::modeAKnots[44], 0.00733, 5e-6);
    EXPECT_NEAR (tables::modeAKnots[82], 1.8065, 5e-5);
}

// Gain relative to the small-signal gain at x: 1 for a clean curve, falling as it saturates.
double saturationRatio (const TransferCurve& curve, double x)
{
    const double h = 1e-6;
    const double smallSignalSlope = (curve.evaluate (h) - curve.evaluate (-h)) / (2.0 * h);
    return curve.evaluate (x) / (x * smallSignalSlope);
}

TEST (TransferCurve, SaturationGrowsSteadilyWithDrive)
{
    // Each measure below may only move one way as the drive rises, checked on twenty steps per
    // table row: this also keeps every curve between its neighbouring rows, with no overshoot.
    // Odd: the gain at every level, relative to the small-signal gain, only ever falls (its
    // output at a fixed input rises and then falls as it folds over, so that is not a measure).
    // Even: the even-order part grows at every input. C: one stage driven harder, so its output
    // grows in size at every input and its positive half compresses more.
    struct Measure
    {
        const Source* source;
        double (*measure) (const TransferCurve&, double x);
        double direction; // +1: may only grow with drive, -1: may only fall
        double xFrom;
        double tolerance;
    };
    // The rows are read with PCHIP, which is only second-order accurate in its end intervals: there
    // the C ratio wobbles by up to 3e-5 (0.0003 dB), which nobody hears.
    const Measure measures[] = {
        { &aOdd, saturationRatio, -1.0, 0.02, 1e-9 },
        { &aEven, [] (const TransferCurve& c, double x) { return c.evaluate (x); }, -1.0, 0.0, 1e-9 },
        { &modeC, [] (const TransferCurve& c, double x) { return c.evaluate (x); }, 1.0, 0.0, 1e-9 },
        { &modeC, [] (const TransferCurve& c, double x) { return -c.evaluate (-x); }, 1.0, 0.0, 1e-9 },
        { &modeC, saturationRatio, -1.0, 0.02, 1e-4 },
    };
    for (const auto& m : measures)
    {
        const std::vector<double> drives = fineDrives (*m.source, 20);
        std::vector<double> previous;
        for (double drive : drives)
        {
            const TransferCurve curve = built (*m.source, drive);
            std::vector<double> current;
            for (double x = m.xFrom; x <= m.source->end; x += 0.01)
                current.push_back (m.measure (curve, x));
            for (std::size_t k = 0; k < previous.size(); ++k)
                EXPECT_GE (m.direction * (current[k] - previous[k]), -m.tolerance)
                    << m.source->name << " x " << m.xFrom + 0.01 * static_cast<double> (k) << " drive " << drive;
            previous = current;
        }
    }
}

// How often the curve changes direction on [from, to], ignoring steps flatter than 1e-9.
int turns (const TransferCurve& curve, double from, double to)
{
    int count = 0;
    int direction = 0;
    double previous = curve.evaluate (from);
    for (int k = 1; k <= 4000; ++k)
    {
        const double y = curve.evaluate (from + (to - from) * k / 4000.0);
        const double step = y - previous;
        previous = y;
        if (std::abs (step) <= 1e-9)
            continue;
        const int d = step > 0.0 ? 1 : -1;
        if (direction != 0 && d != direction)
            ++count;
        direction = d;
    }
    return count;
}

TEST (TransferCurve, HasNoWiggles)
{
    // Odd: rises, and when it folds back it does so once. Even: falls steadily on x >= 0.
    // C: rises steadily everywhere.
    for (const Source* s : allSources)
    {
        for (double drive : fineDrives (*s))
        {
            const TransferCurve curve = built (*s, drive);
            const int allowed = s == &aOdd ? 1 : 0;
            const double from = s == &modeC ? -s->end : 0.0;
            EXPECT_LE (turns (curve, from, s->end), allowed) << s->name << " at " << drive;
        }
    }
}

} // namespace
} // namespace karvelon
