// Format recognition, the generic loaders and saving by extension.
#include "image/image_io.h"

#include "image/bmp.h"
#include "image/jpeg.h"
#include "image/png.h"
#include "image/tga.h"
#include "io/stream.h"

#include <cstring>

// ---- Internal helpers -------------------------------------------------------------------

enum { IMAGE_HEADER_BYTES = 12 };

// Each format's memory and path loaders, plain and keyed, indexed by ImageFormat.
struct FormatLoaders {
    Image* (*memory)(const void* data, int size, uint32_t pixel_type);
    Image* (*memory_keyed)(const void* data, int size, uint32_t pixel_type, uint32_t colour_key);
    Image* (*path)(const char* path, uint32_t pixel_type);
    Image* (*path_keyed)(const char* path, uint32_t pixel_type, uint32_t colour_key);
};

static const FormatLoaders format_loaders[] = {
    {nullptr, nullptr, nullptr, nullptr},  // IMAGE_FORMAT_UNKNOWN
    {image_load_png_memory, image_load_png_memory_keyed, image_load_png, image_load_png_keyed},
    {image_load_bmp_memory, image_load_bmp_memory_keyed, image_load_bmp, image_load_bmp_keyed},
    {image_load_jpeg_memory, image_load_jpeg_memory_keyed, image_load_jpeg, image_load_jpeg_keyed},
    {image_load_tga_memory, image_load_tga_memory_keyed, image_load_tga, image_load_tga_keyed},
};

static Image* generic_decode(const void* data, int size, uint32_t pixel_type, int keyed,
                             uint32_t colour_key) {
    if (!data || size < IMAGE_HEADER_BYTES) return nullptr;
    const FormatLoaders& f =
        format_loaders[image_detect_format(static_cast<const uint8_t*>(data), static_cast<size_t>(size))];
    if (!f.memory) return nullptr;
    return keyed ? f.memory_keyed(data, size, pixel_type, colour_key) : f.memory(data, size, pixel_type);
}

// Reads the first bytes of the file and hands the path to the recognised format's loader,
// which opens the file again.
static Image* generic_load_path(const char* path, uint32_t pixel_type, int keyed,
                                uint32_t colour_key) {
    if (!path) return nullptr;
    int handle = stream_open(path, 0);
    if (handle == 0) return nullptr;
    // A file shorter than the header leaves zeros at its end.
    uint8_t header[IMAGE_HEADER_BYTES];
    memset(header, 0, sizeof(header));
    stream_read(header, IMAGE_HEADER_BYTES, 1, handle);
    stream_close(handle);
    const FormatLoaders& f = format_loaders[image_detect_format(header, sizeof(header))];
    if (!f.path) return nullptr;
    return keyed ? f.path_keyed(path, pixel_type, colour_key) : f.path(path, pixel_type);
}

// ---- Public functions -------------------------------------------------------------------

ImageFormat image_detect_format(const uint8_t* header, size_t length) {
    if (!header) return IMAGE_FORMAT_UNKNOWN;
    uint8_t h[IMAGE_HEADER_BYTES];
    memset(h, 0, sizeof(h));
    memcpy(h, header, length < sizeof(h) ? length : sizeof(h));
    if (h[0] == 0x89 && h[1] == 'P' && h[2] == 'N' && h[3] == 'G') return IMAGE_FORMAT_PNG;
    if (h[0] == 'B' && h[1] == 'M') return IMAGE_FORMAT_BMP;
    // Byte 6 starts the "Exif" or "JFIF" identifier after the first marker segment's header.
    if (h[6] == 'E' || (h[6] == 'J' && h[7] == 'F' && h[8] == 'I')) return IMAGE_FORMAT_JPEG;
    if (h[2] == 2 || h[2] == 10) return IMAGE_FORMAT_TGA;
    return IMAGE_FORMAT_UNKNOWN;
}

Image* image_load(const char* path, uint32_t pixel_type) {
    return generic_load_path(path, pixel_type, 0, 0);
}

Image* image_load_keyed(const char* path, uint32_t pixel_type, uint32_t colour_key) {
    return generic_load_path(path, pixel_type, 1, colour_key);
}

Image* image_load_stream(int handle, int size, int close_after, uint32_t pixel_type) {
    return image_load_stream_with(handle, size, close_after, pixel_type, 0, 0, generic_decode);
}

Image* image_load_stream_keyed(int handle, int size, int close_after, uint32_t pixel_type,
                               uint32_t colour_key) {
    return image_load_stream_with(handle, size, close_after, pixel_type, 1, colour_key,
                                  generic_decode);
}

Image* image_load_memory(const void* data, int size, uint32_t pixel_type) {
    return generic_decode(data, size, pixel_type, 0, 0);
}

Image* image_load_memory_keyed(const void* data, int size, uint32_t pixel_type,
                               uint32_t colour_key) {
    return generic_decode(data, size, pixel_type, 1, colour_key);
}

int image_save(const Image* image, const char* path, uint8_t with_alpha, uint8_t run_length) {
    const char* dot = path ? strrchr(path, '.') : nullptr;
    if (dot && strcmp(dot + 1, "tga") == 0) {
        return image_save_tga(image, path, with_alpha, run_length);
    }
    return image_save_png(image, path, with_alpha);
}
