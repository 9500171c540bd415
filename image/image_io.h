// The front door for pictures whose format the caller does not name: recognition from the
// first bytes, generic loaders from a path, a stream or memory, and saving by extension.
#pragma once
#include "image/loader.h"

// Formats told apart by image_detect_format.
enum ImageFormat {
    IMAGE_FORMAT_UNKNOWN = 0,
    IMAGE_FORMAT_PNG,
    IMAGE_FORMAT_BMP,
    IMAGE_FORMAT_JPEG,
    IMAGE_FORMAT_TGA,
};

// Recognises the format from the first 12 bytes of the data (shorter data are read as if
// padded with zeros). Tests, first match wins: 0x89 "PNG"; "BM"; byte 6 'E' or bytes 6-8
// "JFI"; byte 2 equal to 2 or 10 (raw or run-length true-colour TGA).
ImageFormat image_detect_format(const uint8_t* header, size_t length);

Image* image_load(const char* path, uint32_t pixel_type);
Image* image_load_keyed(const char* path, uint32_t pixel_type, uint32_t colour_key);
Image* image_load_stream(int handle, int size, int close_after, uint32_t pixel_type);
Image* image_load_stream_keyed(int handle, int size, int close_after, uint32_t pixel_type,
                               uint32_t colour_key);
Image* image_load_memory(const void* data, int size, uint32_t pixel_type);
Image* image_load_memory_keyed(const void* data, int size, uint32_t pixel_type,
                               uint32_t colour_key);

// Writes TGA when the text after the path's last '.' is exactly "tga", PNG otherwise
// (run_length then unused). Returns the writer's result: 1 on success, 0 on failure.
int image_save(const Image* image, const char* path, uint8_t with_alpha, uint8_t run_length);
