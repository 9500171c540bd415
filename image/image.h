// The engine's picture: pixels in main memory, padded to power-of-two texture sides.
#pragma once
#include <GL/glew.h>
#include <cstdint>

struct Image {
    uint32_t width;
    uint32_t height;
    uint32_t texture_width;   // row length of data, in pixels
    uint32_t texture_height;  // rows in data
    uint8_t bytes_per_pixel;
    uint32_t pixel_type;      // GL_UNSIGNED_BYTE or one of the three packed 16-bit types
    uint8_t* data;
    float center_x;
    float center_y;
    uint32_t id;              // texture cache key, never reused
    uint8_t modified;         // pixels changed since the last upload
    uint32_t colour;          // tint, packed in pixel_type
    uint8_t filter;           // 1: nearest, else linear
};

extern uint32_t image_id_counter;

uint32_t colour_pack(int r, int g, int b, int a, uint32_t pixel_type);
int next_power_of_two(int n);

Image* image_create(uint32_t width, uint32_t height, uint32_t pixel_type);
Image* image_create_filled(uint32_t width, uint32_t height, uint32_t colour, uint32_t pixel_type);
Image* image_clone(const Image* src);
void image_clear(Image* image);
void image_free(Image* image);
