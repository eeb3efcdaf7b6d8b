#pragma once

namespace karvelon
{

// Level of a meter for silence, for a non-finite peak and for a channel the block does not have.
inline constexpr float meterFloorDb = -300.0f;

// Largest absolute sample of a block, in dBFS, never below the floor and never non-finite.
float peakLevelDb (const float* samples, int numSamples) noexcept;

} // namespace karvelon
