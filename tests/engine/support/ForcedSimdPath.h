#pragma once

#include "engine/core/simd/SimdPath.h"

namespace karvelon::test
{

// While one lives, every part of the engine that asks for the best path is told `path` instead (or
// the real best path, where `path` is above it): the engine tests are linked with bestSimdPath
// wrapped (tests/CMakeLists.txt), and the wrapper answers with the forced path while one is set.
// Components that keep a path from their preparation, such as the oversampler, must be prepared
// inside the scope.
class ScopedForcedSimdPath
{
public:
    explicit ScopedForcedSimdPath (SimdPath path) noexcept;
    ~ScopedForcedSimdPath();

    ScopedForcedSimdPath (const ScopedForcedSimdPath&) = delete;
    ScopedForcedSimdPath& operator= (const ScopedForcedSimdPath&) = delete;

private:
    int previous;
};

// The path the processor and build really allow, whatever is forced.
SimdPath detectedBestSimdPath() noexcept;

} // namespace karvelon::test
