#pragma once

#include <cstdint>

namespace karvelon
{

// Strict UTF-8: every multi-byte sequence has a lead byte and exactly the continuation bytes it
// announces, all inside the text. The framework's own check lets through sequences its XML
// parser then walks differently, out past the end of the text.
inline bool isStrictUtf8 (const char* text, int numBytes) noexcept
{
    for (int i = 0; i < numBytes;)
    {
        const auto lead = static_cast<uint8_t> (text[i]);
        const int extra = lead < 0x80 ? 0 : (lead >= 0xc2 && lead <= 0xdf ? 1 : (lead >= 0xe0 && lead <= 0xef ? 2 : (lead >= 0xf0 && lead <= 0xf4 ? 3 : -1)));
        if (extra < 0 || numBytes - i <= extra)
            return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<uint8_t> (text[i + k]) & 0xc0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

} // namespace karvelon
