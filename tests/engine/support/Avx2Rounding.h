#pragma once

namespace karvelon
{

// Whether this build's fused AVX2 code is known to round otherwise than the plain code somewhere,
// which the path tests use to see that the AVX2 code, not the plain code under its name, ran. The
// release build (GCC) does; clang's sanitizer builds (at -O1) were seen giving modes B and C the
// same bits on both paths, so there the tests hold the paths to their bound only.
#if defined(__clang__)
inline constexpr bool avx2RoundsOtherwiseThanPlain = false;
#else
inline constexpr bool avx2RoundsOtherwiseThanPlain = true;
#endif

} // namespace karvelon
