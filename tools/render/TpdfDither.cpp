/*
 * Turns float samples into dithered fixed-point codes: quantise draws two values per sample from
 * nextUniform's splitmix64 state, so the output depends on the seed and on the order of calls.
 */
#include "tools/render/TpdfDither.h"

#include <cmath>

namespace karvelon::render
{

double TpdfDither::nextUniform()
{
    // splitmix64: fast, and its outputs pass the usual statistical tests, which is all dither needs.
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    // The top 53 bits scaled by 2^-53 fill a double's mantissa exactly, giving a value in [0, 1).
    return static_cast<double> (z >> 11) * 0x1.0p-53;
}

std::int64_t TpdfDither::quantise (const float* samples, std::int32_t* leftJustified, int count, int bits)
{
    const double scale = std::ldexp (1.0, bits - 1);
    const double lowest = -scale, highest = scale - 1.0;
    // For 16 bits: scale is 32768, codes run from -32768 to 32767, and the shift is 16.
    const int shift = 32 - bits;
    std::int64_t clipped = 0;

    for (int i = 0; i < count; ++i)
    {
        const double sample = std::isfinite (samples[i]) ? static_cast<double> (samples[i]) : 0.0;
        if (sample > 1.0 || sample < -1.0)
            ++clipped;
        const double dither = nextUniform() + nextUniform() - 1.0;
        const double level = std::floor (sample * scale + dither + 0.5);
        const auto code = static_cast<std::int32_t> (std::min (highest, std::max (lowest, level)));
        // Shifting as unsigned keeps negative codes well defined; their two's-complement bits land
        // in the top `bits` bits.
        leftJustified[i] = static_cast<std::int32_t> (static_cast<std::uint32_t> (code) << shift);
    }
    return clipped;
}

} // namespace karvelon::render
