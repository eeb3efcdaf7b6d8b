#include "engine/core/curves/TransferCurve.h"
#include "engine/core/filters/FractionalDelayFir.h"
#include "engine/core/modes/ModeB.h"
#include "engine/core/modes/ModeC.h"
#include "engine/core/modes/TransientKernel.h"
#include "engine/core/oversampling/HalfBandKernels.h"
#include "engine/core/simd/SimdPath.h"

#include "tests/engine/support/SimdPathName.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace karvelon
{
namespace
{
constexpr SimdPath allPaths[] = { SimdPath::scalar, SimdPath::sse2, SimdPath::avx2 };

// The instruction sets the kernel reports for this processor, from /proc/cpuinfo: a source the
// path detection does not read.
std::set<std::string> processorFlags()
{
    std::ifstream cpuinfo ("/proc/cpuinfo");
    std::string line;
    while (std::getline (cpuinfo, line))
        if (line.rfind ("flags", 0) == 0)
        {
            std::istringstream words (line.substr (line.find (':') + 1));
            return { std::istream_iterator<std::string> (words), std::istream_iterator<std::string>() };
        }
    return {};
}

// A path is supported exactly where the processor has its instructions (AVX2 code needs FMA too,
// and on x86-64 it is always built), and the best path is the highest of those: a processor with
// AVX2 and FMA takes the AVX2 code, one without never does.
TEST (SimdPath, TheProcessorsInstructionSetsDecideWhichPathsAreSupported)
{
    const auto flags = processorFlags();
    ASSERT_FALSE (flags.empty()) << "no flags line in /proc/cpuinfo";
    const bool hasSse2 = flags.count ("sse2") == 1;
    const bool hasAvx2 = flags.count ("avx2") == 1 && flags.count ("fma") == 1;
#if defined(__x86_64__)
    const SimdPath expectedBest = hasAvx2 ? SimdPath::avx2 : SimdPath::sse2;
    EXPECT_TRUE (hasSse2) << "SSE2 is the x86-64 baseline";
#else
    const SimdPath expectedBest = SimdPath::scalar;
#endif
    EXPECT_EQ (bestSimdPath(), expectedBest);
    EXPECT_TRUE (isSimdPathSupported (SimdPath::scalar));
#if defined(__x86_64__)
    EXPECT_EQ (isSimdPathSupported (SimdPath::sse2), hasSse2);
    EXPECT_EQ (isSimdPathSupported (SimdPath::avx2), hasAvx2);
#else
    EXPECT_FALSE (isSimdPathSupported (SimdPath::sse2));
    EXPECT_FALSE (isSimdPathSupported (SimdPath::avx2));
#endif
    EXPECT_FALSE (isSimdPathSupported (static_cast<SimdPath> (-1)));
    EXPECT_FALSE (isSimdPathSupported (static_cast<SimdPath> (simdPathCount)));
}

// Entries stand for a component's code; their values name the path they were built for.
constexpr int scalarCode = 0;
constexpr int sse2Code = 1;
constexpr int avx2Code = 2;

TEST (PathTable, APathWithoutCodeOfItsOwnRunsTheNearestPathBelow)
{
    constexpr PathTable<int> table { { &scalarCode, nullptr, &avx2Code } };
    EXPECT_TRUE (table.isBuilt (SimdPath::scalar));
    EXPECT_FALSE (table.isBuilt (SimdPath::sse2));
    EXPECT_TRUE (table.isBuilt (SimdPath::avx2));

    constexpr PathTable<int> withoutAvx2 { { &scalarCode, &sse2Code, nullptr } };
    constexpr PathTable<int> scalarOnly { { &scalarCode, nullptr, nullptr } };
    for (const SimdPath path : allPaths)
    {
        if (! isSimdPathSupported (path))
            continue;
        EXPECT_EQ (table[path], path == SimdPath::avx2 ? avx2Code : scalarCode) << nameOf (path);
        EXPECT_EQ (withoutAvx2[path], path == SimdPath::scalar ? scalarCode : sse2Code) << nameOf (path);
        EXPECT_EQ (scalarOnly[path], scalarCode) << nameOf (path);
    }
    EXPECT_EQ (scalarOnly.best(), scalarCode);
}

TEST (PathTable, APathTheProcessorCannotRunRunsTheBestItCan)
{
    constexpr PathTable<int> table { { &scalarCode, &sse2Code, &avx2Code } };
    const int best = static_cast<int> (bestSimdPath());
    EXPECT_EQ (table.best(), best);
    for (const SimdPath path : allPaths)
        EXPECT_EQ (table[path], isSimdPathSupported (path) ? static_cast<int> (path) : best) << nameOf (path);
    for (const auto outside : { static_cast<SimdPath> (-1), static_cast<SimdPath> (simdPathCount) })
    {
        EXPECT_FALSE (table.isBuilt (outside));
        EXPECT_EQ (table[outside], best);
    }
}

// Each component that picks AVX2 code at run time, with what it says of its own build.
struct Component
{
    const char* name;
    bool (*isPathBuilt) (SimdPath path) noexcept;
};

void PrintTo (const Component& component, std::ostream* os) { *os << component.name; }

class ComponentPaths : public testing::TestWithParam<Component>
{
};

// The AVX2 code is a build condition, not a guess: on x86-64 every component has it whatever the
// compiler, so the comparisons of each path with the plain one skip only on a processor that
// lacks the instructions, never because the code is missing.
TEST_P (ComponentPaths, Avx2CodeIsBuiltOnX86_64)
{
    EXPECT_TRUE (GetParam().isPathBuilt (SimdPath::scalar));
#if defined(__x86_64__)
    EXPECT_TRUE (GetParam().isPathBuilt (SimdPath::avx2));
#else
    EXPECT_FALSE (GetParam().isPathBuilt (SimdPath::avx2));
#endif
}

INSTANTIATE_TEST_SUITE_P (Components, ComponentPaths,
                          testing::Values (Component { "halfBandKernels", isHalfBandPathBuilt },
                                           Component { "fractionalDelay", FractionalDelayFir::isPathBuilt },
                                           Component { "transientKernel", TransientKernel::isPathBuilt },
                                           Component { "transferCurve", TransferCurve::isPathBuilt },
                                           Component { "modeB", isModeBPathBuilt },
                                           Component { "modeC", isModeCPathBuilt }),
                          [] (const testing::TestParamInfo<Component>& componentInfo)
                          { return std::string (componentInfo.param.name); });

} // namespace
} // namespace karvelon
