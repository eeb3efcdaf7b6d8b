#pragma once

#include <array>
#include <cstdint>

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
        const uint64_t d = delay <= 0 ? 0 : (delay >= static_cast<int32_t> (mask) ? mask : static_cast<uint64_t> (delay));
        values[writePos] = static_cast<float> (value);
        const float out = values[(writePos - d) & mask];
        writePos = (writePos + 1) & mask;
        return out;
    }

    void fill (double value) noexcept
    {
        values.fill (static_cast<float> (value));
        writePos = 0;
    }
};

} // namespace karvelon
