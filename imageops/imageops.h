// Software image operations: blending, copying, mirroring and filling pixels on the CPU.
#pragma once
#include "image/image.h"

#include <cstdint>

// Flip flags of image_blend_rect and image_copy_rect.
enum {
    IMAGE_FLIP_H = 1,  // mirror the copied rectangle left to right
    IMAGE_FLIP_V = 2   // mirror it top to bottom
};

// Blends one pixel value s over d with weight alpha in the given pixel type.
uint32_t blend_pixel(uint32_t d, uint32_t s, uint8_t alpha, uint32_t pixel_type);

void image_blend_rect(const Image* src, Image* dst, int sx, int sy, int w, int h, int dx, int dy,
                      uint8_t alpha, int flags);
void image_blend(const Image* src, Image* dst, int dx, int dy, uint8_t alpha);
void image_copy_rect(const Image* src, Image* dst, int sx, int sy, int w, int h, int dx, int dy,
                     int flags);
void image_copy(const Image* src, Image* dst, int dx, int dy);
// pixels: h rows of w pixels in dst's bytes_per_pixel, rows w pixels apart.
void image_copy_pixels(const void* pixels, Image* dst, int dx, int dy, int w, int h);
int image_flip_horizontal(Image* image);
int image_flip_vertical(Image* image);
// value: the low 16 bits are used in 2-byte images.
void image_fill_rect(Image* image, int x, int y, int w, int h, uint32_t value);
