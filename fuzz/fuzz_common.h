// Shared by the image harnesses: picks the pixel type and keying from the input's size, so
// that no byte of the picture itself is spent on the choice and seed files stay valid.
#pragma once
#include "image/image.h"
#include "image/loader.h"

#include <cstddef>
#include <cstdint>

static const uint32_t FUZZ_PIXEL_TYPES[4] = {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT_4_4_4_4,
                                             GL_UNSIGNED_SHORT_5_5_5_1, GL_UNSIGNED_SHORT_5_6_5};

// Where the pixel reads go, so the compiler keeps them.
static volatile uint32_t fuzz_sink;

// Run-length TGA may end early by design, so an 18-byte header alone makes the decoder fill a
// picture of up to 16384 x 16384 pixels: over a second per input (kept as
// tests/fuzz_regressions/tga/timeout-rle-huge-sides). Past that finding, such headers are
// skipped so the fuzzer spends its time elsewhere.
static inline int fuzz_tga_too_big(const uint8_t* data, size_t size) {
    if (size < 18) return 0;
    const uint32_t width = data[12] | data[13] << 8, height = data[14] | data[15] << 8;
    return (uint64_t)width * height > (1u << 20);
}

// libjpeg makes up missing scan data, so a 500-byte JPEG declaring 16384 x 16384 decodes in full
// (about 5 s in the normal build). Past that finding, frames over 2^20 pixels are skipped too.
static inline int fuzz_jpeg_too_big(const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 9 <= size; i++) {
        if (data[i] != 0xFF) continue;
        const uint8_t m = data[i + 1];
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            const uint32_t height = data[i + 5] << 8 | data[i + 6], width = data[i + 7] << 8 | data[i + 8];
            if ((uint64_t)width * height > (1u << 20)) return 1;
        }
    }
    return 0;
}

typedef Image* (*FuzzPlainLoader)(const void* data, int size, uint32_t pixel_type);
typedef Image* (*FuzzKeyedLoader)(const void* data, int size, uint32_t pixel_type,
                                  uint32_t colour_key);

// Decodes through the plain or keyed loader and reads the buffer's first and last bytes, so
// that a record whose sides disagree with its buffer shows up under the address sanitizer.
// Only those: touching every page of a 16384-sided picture would make the harness the cost.
static inline void fuzz_decode(const uint8_t* data, size_t size, FuzzPlainLoader plain,
                               FuzzKeyedLoader keyed) {
    if (size > 0x7FFFFFFF) return;
    const uint32_t pixel_type = FUZZ_PIXEL_TYPES[size & 3];
    Image* image = (size & 4) ? keyed(data, (int)size, pixel_type, 0xFF000000u)
                              : plain(data, (int)size, pixel_type);
    if (!image) return;
    if (image->width == 0 || image->height == 0 || image->width > image->texture_width ||
        image->height > image->texture_height || !image->data)
        __builtin_trap();
    uint32_t sum = 0;
    uint8_t rgba[4];
    image_get_pixel_rgba(image, image->width - 1, image->height - 1, rgba);
    sum += rgba[0];
    const size_t bytes = (size_t)image->texture_width * image->texture_height * image->bytes_per_pixel;
    sum += image->data[0];
    sum += image->data[bytes - 1];
    fuzz_sink = sum;
    image_free(image);
}
