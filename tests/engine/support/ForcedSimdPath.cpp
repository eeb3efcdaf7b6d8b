#include "tests/engine/support/ForcedSimdPath.h"

#include <algorithm>

// The linker sends every call of karvelon::bestSimdPath() from the other objects here (its
// --wrap option, on the mangled name), and this calls the engine's own as __real_.
extern "C" karvelon::SimdPath __real__ZN8karvelon12bestSimdPathEv() noexcept;
extern "C" karvelon::SimdPath __wrap__ZN8karvelon12bestSimdPathEv() noexcept;

namespace karvelon::test
{
namespace
{
// -1 while nothing is forced. Tests run on one thread.
int forcedPath = -1;
} // namespace

SimdPath detectedBestSimdPath() noexcept
{
    return __real__ZN8karvelon12bestSimdPathEv();
}

ScopedForcedSimdPath::ScopedForcedSimdPath (SimdPath path) noexcept
    : previous (forcedPath)
{
    forcedPath = std::min (static_cast<int> (path), static_cast<int> (detectedBestSimdPath()));
}

ScopedForcedSimdPath::~ScopedForcedSimdPath()
{
    forcedPath = previous;
}

} // namespace karvelon::test

extern "C" karvelon::SimdPath __wrap__ZN8karvelon12bestSimdPathEv() noexcept
{
    using karvelon::test::forcedPath;
    return forcedPath >= 0 ? static_cast<karvelon::SimdPath> (forcedPath) : __real__ZN8karvelon12bestSimdPathEv();
}
