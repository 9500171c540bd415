// The image record, colour packing and the create / copy / clear / free operations.
#include "image/image.h"
#include "image/loader.h"

#include <cstdlib>
#include <cstring>

// ---- State ------------------------------------------------------------------

uint32_t image_id_counter = 0;

// ---- Internal helpers ---------------------------------------------------------

// The largest side next_power_of_two can round: beyond it the texture side would not fit the
// record and the buffer would be smaller than the picture.
static const uint32_t IMAGE_SIDE_LIMIT = 1u << 30;

static size_t image_byte_size(const Image* image) {
    return static_cast<size_t>(image->texture_width) * image->texture_height * image->bytes_per_pixel;
}

// ---- Public functions -----------------------------------------------------------

uint32_t colour_pack(int r, int g, int b, int a, uint32_t pixel_type) {
    uint32_t ur = static_cast<uint32_t>(r) & 0xFF;
    uint32_t ug = static_cast<uint32_t>(g) & 0xFF;
    uint32_t ub = static_cast<uint32_t>(b) & 0xFF;
    uint32_t ua = static_cast<uint32_t>(a) & 0xFF;
    switch (pixel_type) {
    case GL_UNSIGNED_SHORT_5_6_5:
        return (ur >> 3) << 11 | (ug >> 2) << 5 | (ub >> 3);
    case GL_UNSIGNED_SHORT_5_5_5_1:
        return (ur >> 3) << 11 | (ug >> 3) << 6 | (ub >> 3) << 1 | (ua >> 7);
    case GL_UNSIGNED_SHORT_4_4_4_4:
        return (ur >> 4) << 12 | (ug >> 4) << 8 | (ub >> 4) << 4 | (ua >> 4);
    default:
        return ur | ug << 8 | ub << 16 | ua << 24;
    }
}

int next_power_of_two(int n) {
    unsigned int v = static_cast<unsigned int>(n);
    int bits = 0;
    while (v) {
        v >>= 1;
        ++bits;
    }
    long long p = 1LL << bits;
    if (p == 2LL * n) p >>= 1;
    return static_cast<int>(p);
}

Image* image_create(uint32_t width, uint32_t height, uint32_t pixel_type) {
    if (width > IMAGE_SIDE_LIMIT || height > IMAGE_SIDE_LIMIT) return nullptr;
    const size_t bytes = static_cast<size_t>(next_power_of_two(static_cast<int>(width))) *
                         static_cast<size_t>(next_power_of_two(static_cast<int>(height))) *
                         image_bytes_per_pixel(pixel_type);
    uint8_t* data = static_cast<uint8_t*>(calloc(1, bytes));
    if (!data) return nullptr;
    // The same record the decoders build; it takes the id only once everything is allocated.
    return image_build(data, width, height, pixel_type);
}

Image* image_create_filled(uint32_t width, uint32_t height, uint32_t colour, uint32_t pixel_type) {
    Image* image = image_create(width, height, pixel_type);
    if (!image) return nullptr;
    const size_t bpp = image->bytes_per_pixel;
    const size_t count = static_cast<size_t>(image->texture_width) * image->texture_height;
    if (bpp == 4) {
        memcpy(image->data, &colour, 4);
    } else {
        uint16_t c16 = static_cast<uint16_t>(colour & 0xFFFF);
        memcpy(image->data, &c16, 2);
    }
    // Doubling copies: the filled prefix is copied onto the pixels that follow it.
    size_t filled = 1;
    while (filled * 2 <= count) {
        memcpy(image->data + filled * bpp, image->data, filled * bpp);
        filled *= 2;
    }
    if (count > filled) memcpy(image->data + filled * bpp, image->data, (count - filled) * bpp);
    return image;
}

Image* image_clone(const Image* src) {
    if (!src) return nullptr;
    Image* image = static_cast<Image*>(malloc(sizeof(Image)));
    if (!image) return nullptr;
    *image = *src;
    const size_t bytes = image_byte_size(src);
    image->data = static_cast<uint8_t*>(malloc(bytes ? bytes : 1));
    if (!image->data) {
        free(image);
        return nullptr;
    }
    if (src->data) memcpy(image->data, src->data, bytes);
    else memset(image->data, 0, bytes);
    image->id = image_id_counter++;
    return image;
}

void image_clear(Image* image) {
    if (!image) return;
    if (image->data) memset(image->data, 0, image_byte_size(image));
    image->modified = 1;
}

void image_free(Image* image) {
    if (!image) return;
    free(image->data);
    free(image);
}
