#pragma once

namespace karvelon::ParameterIds
{
// The program's vocabulary: host parameters, state entries, page relays and gesture targets all use
// these, case-sensitively.
inline constexpr const char* mode = "mode";
inline constexpr const char* drive = "drive";
inline constexpr const char* follow = "follow";
inline constexpr const char* mix = "mix";
inline constexpr const char* output = "output";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* aType = "aType";
inline constexpr const char* cSens = "cSens";

// Layout order, which is also the order hosts enumerate them in.
inline constexpr const char* all[] = { mode, drive, follow, mix, output, bypass, aType, cSens };
inline constexpr int count = 8;

// Raised when the meaning of a stored parameter changes.
inline constexpr int versionHint = 2;
} // namespace karvelon::ParameterIds
