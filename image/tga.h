// Truevision TGA: 24- and 32-bit decoding, raw or run-length, and writing.
#pragma once
#include "image/loader.h"

#include <cstddef>
#include <cstdint>

// The last 18 bytes of a TGA 2.0 file: "TRUEVISION-XFILE." and a NUL.
extern const uint8_t TGA_SIGNATURE[18];

// The six loaders image_load_tga, image_load_tga_keyed, image_load_tga_stream,
// image_load_tga_stream_keyed, image_load_tga_memory and image_load_tga_memory_keyed are
// declared in image/loader.h.

// Expands run-length packets into raw pixel bytes for pixel sizes of 8, 16, 24 and 32 bits
// (others leave dst untouched). Reads no byte past src_length and writes none past
// dst_length; stops when either is used up.
void tga_rle_decode(const uint8_t* src, size_t src_length, uint8_t* dst, size_t dst_length,
                    int bits_per_pixel);

// Encodes one row of raw pixels (length bytes) into packets; no packet spans two rows.
// Stops before a packet that would not fit into capacity. Returns the bytes written.
size_t tga_rle_encode(const uint8_t* row, size_t length, uint8_t* dst, size_t capacity,
                      int bits_per_pixel);

// Writes the top-left width x height pixels, top row first, as 24-bit TGA, or 32-bit when
// with_alpha is non-zero; run-length encoded when run_length is non-zero. 1 on success, 0 on
// failure (null or empty image, unopenable path, no memory, a side above 65535, a short write
// or a failed close).
int image_save_tga(const Image* image, const char* path, uint8_t with_alpha, uint8_t run_length);
