#pragma once

#include <cstdint>

namespace karvelon::render
{

// Reduces float samples to a fixed-point size with TPDF dither: the sum of two independent uniform
// values, a triangle of ±1 LSB peak, is added before rounding. Its error is then a steady,
// signal-independent noise (0.5 LSB rms) with no mean, where plain rounding or truncation leaves
// distortion that follows the signal, and a tone quieter than half an LSB would vanish.
// Deterministic for a seed, so a render is repeatable.
class TpdfDither
{
public:
    explicit TpdfDither (std::uint64_t seed) : state (seed) {}

    // Writes `count` samples as `bits`-bit integers (16 or 24), left-justified in 32 bits as JUCE's
    // integer writers take them. Samples beyond full scale are limited to it; non-finite ones
    // become 0. Returns how many samples were above full scale.
    std::int64_t quantise (const float* samples, std::int32_t* leftJustified, int count, int bits);

private:
    double nextUniform(); // [0, 1)

    std::uint64_t state;
};

} // namespace karvelon::render
