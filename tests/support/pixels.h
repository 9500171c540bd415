// Stored pixel values of an Image, whatever its pixel size (4 bytes for GL_UNSIGNED_BYTE,
// 2 for the packed types), for tests that check or plant exact values.
#pragma once
#include "image/image.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace support {

// The value at (x, y) of the texture buffer, margin included.
inline uint32_t stored_pixel(const Image* image, uint32_t x, uint32_t y) {
    const uint8_t* p = image->data + (size_t(y) * image->texture_width + x) * image->bytes_per_pixel;
    if (image->bytes_per_pixel == 4) {
        uint32_t v;
        memcpy(&v, p, 4);
        return v;
    }
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

inline void set_stored_pixel(Image* image, uint32_t x, uint32_t y, uint32_t value) {
    uint8_t* p = image->data + (size_t(y) * image->texture_width + x) * image->bytes_per_pixel;
    if (image->bytes_per_pixel == 4) {
        memcpy(p, &value, 4);
    } else {
        uint16_t v16 = static_cast<uint16_t>(value);
        memcpy(p, &v16, 2);
    }
}

}  // namespace support
