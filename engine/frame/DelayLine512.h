#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace karvelon
{

// A circular delay of up to 511 samples, sized at compile time so that it never allocates. It keeps
// floats: whatever goes through one is a float before it comes in (an input sample) or once it
// comes out (a branch's output), so double storage would only double its memory and cache
// footprint.
struct DelayLine512
{
    static constexpr uint64_t size = 512;
    static constexpr uint64_t mask = size - 1;

    std::array<float, size> values {};
    uint64_t writePos = 0;

    // Stores `value` as a float and returns the value pushed `delay` samples earlier (with 0,
    // `value` itself as stored). The delay is limited to [0, 511].
    float pushAndRead (double value, int32_t delay) noexcept
    {
        const uint64_t d = limited (delay);
        values[writePos] = static_cast<float> (value);
        const float out = values[(writePos - d) & mask];
        writePos = (writePos + 1) & mask;
        return out;
    }

    // pushAndRead for each of n samples, out[i] the result of pushing in[i]: the same values, a block
    // at a time (at most three copies where the sample loop takes a store, a load and a wrap per
    // sample). out may be in itself.
    void process (const float* in, float* out, int32_t n, int32_t delay) noexcept
    {
        if (n <= 0)
            return;
        const uint64_t d = limited (delay);
        const auto count = static_cast<uint64_t> (n);

        // The older samples a block reads must not be the ones it writes over.
        if (d + count > size)
        {
            for (int32_t i = 0; i < n; ++i)
                out[i] = pushAndRead (in[i], static_cast<int32_t> (d));
            return;
        }

        const uint64_t start = writePos;
        copyIn (in, start, count);
        const uint64_t fromIn = count > d ? count - d : 0;
        std::memmove (out + (count - fromIn), in, fromIn * sizeof (float));
        copyOut ((start - d) & mask, out, count - fromIn);
        writePos = (start + count) & mask;
    }

    void fill (double value) noexcept
    {
        values.fill (static_cast<float> (value));
        writePos = 0;
    }

private:
    // The delay held to [0, 511].
    static uint64_t limited (int32_t delay) noexcept
    {
        return delay <= 0 ? 0 : (delay >= static_cast<int32_t> (mask) ? mask : static_cast<uint64_t> (delay));
    }

    // count samples into the ring from position `at`, wrapping at its end.
    void copyIn (const float* from, uint64_t at, uint64_t count) noexcept
    {
        const uint64_t first = count < size - at ? count : size - at;
        std::memcpy (values.data() + at, from, first * sizeof (float));
        std::memcpy (values.data(), from + first, (count - first) * sizeof (float));
    }

    // count samples out of the ring from position `at`, wrapping at its end.
    void copyOut (uint64_t at, float* to, uint64_t count) const noexcept
    {
        const uint64_t first = count < size - at ? count : size - at;
        std::memcpy (to, values.data() + at, first * sizeof (float));
        std::memcpy (to + first, values.data(), (count - first) * sizeof (float));
    }
};

} // namespace karvelon
