/*
 * Reads an image's pixel size from its header bytes without decoding, for PNG and the three WebP
 * chunk kinds; any other data, or too few bytes, gives no value.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace karvelon::test
{

// Pixel size read from a PNG or WebP header (lossy, lossless or extended), as a decoder sees it.
inline std::optional<std::pair<int, int>> imagePixelSize (const std::vector<std::byte>& data)
{
    auto byte = [&] (size_t i) { return (uint32_t) std::to_integer<uint8_t> (data[i]); };
    auto tag = [&] (size_t at, const char* text)
    {
        return data.size() >= at + 4 && std::string (reinterpret_cast<const char*> (data.data()) + at, 4) == text;
    };

    // PNG keeps width and height as big-endian 32-bit fields in bytes 16 to 23.
    if (data.size() >= 24 && byte (0) == 0x89 && byte (1) == (uint32_t) 'P' && byte (2) == (uint32_t) 'N' && byte (3) == (uint32_t) 'G')
        return std::pair { (int) (byte (16) << 24 | byte (17) << 16 | byte (18) << 8 | byte (19)),
                           (int) (byte (20) << 24 | byte (21) << 16 | byte (22) << 8 | byte (23)) };

    // 30 bytes cover byte 29, the furthest that any WebP branch reads.
    if (data.size() < 30 || ! tag (0, "RIFF") || ! tag (8, "WEBP"))
        return std::nullopt;

    // VP8X stores the canvas size less one, in 24 bits, little-endian.
    if (tag (12, "VP8X"))
        return std::pair { (int) (1 + (byte (24) | byte (25) << 8 | byte (26) << 16)),
                           (int) (1 + (byte (27) | byte (28) << 8 | byte (29) << 16)) };
    if (tag (12, "VP8L"))
    {
        // In VP8L, 14 bits hold the width less one, then 14 the height less one; a 192-pixel side
        // is stored as 191.
        const auto bits = byte (21) | byte (22) << 8 | byte (23) << 16 | byte (24) << 24;
        return std::pair { (int) (1 + (bits & 0x3fff)), (int) (1 + ((bits >> 14) & 0x3fff)) };
    }
    // In VP8 the top two bits of each 16-bit field are masked off.
    if (tag (12, "VP8 "))
        return std::pair { (int) ((byte (26) | byte (27) << 8) & 0x3fff), (int) ((byte (28) | byte (29) << 8) & 0x3fff) };

    return std::nullopt;
}

} // namespace karvelon::test
