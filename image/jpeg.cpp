// JPEG decoding from memory, on libjpeg.
#include "image/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

// ---- Types ------------------------------------------------------------------------------

// libjpeg's standard error manager with a place to jump back to on a fatal error.
struct JpegErrorJump {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// ---- libjpeg callbacks ------------------------------------------------------------------

static void jpeg_error_jump(j_common_ptr cinfo) {
    JpegErrorJump* err = reinterpret_cast<JpegErrorJump*>(cinfo->err);
    longjmp(err->jump, 1);
}

// Warnings (and trace messages) are dropped: the decode goes on and nothing is printed.
static void jpeg_silent_message(j_common_ptr) {}

// ---- Decoding ---------------------------------------------------------------------------

// Widens one pixel of the decoder's output to 8-bit R, G, B. Four-component output is CMYK
// (YCCK files arrive converted to CMYK); files with an Adobe marker store it inverted,
// as the editors that write such markers do.
static inline void jpeg_pixel_rgb(const uint8_t* p, int components, int inverted, int* r, int* g,
                                  int* b) {
    if (components == 3) {
        *r = p[0];
        *g = p[1];
        *b = p[2];
        return;
    }
    int c = p[0], m = p[1], y = p[2], k = p[3];
    if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
    }
    // Here c, m, y, k are the amounts of light let through (255 = none of the ink).
    *r = c * k / 255;
    *g = m * k / 255;
    *b = y * k / 255;
}

static Image* jpeg_decode(const void* data, int size, uint32_t pixel_type, int keyed,
                          uint32_t colour_key) {
    if (!data || size <= 0) return nullptr;

    jpeg_decompress_struct cinfo;
    JpegErrorJump err;
    memset(&cinfo, 0, sizeof(cinfo));
    memset(&err, 0, sizeof(err));
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_error_jump;
    err.mgr.output_message = jpeg_silent_message;

    // Written after setjmp, read after a longjmp: volatile keeps them out of registers.
    uint8_t* volatile row = nullptr;
    uint8_t* volatile pixels = nullptr;

    if (setjmp(err.jump)) {
        free(row);
        free(pixels);
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }

    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, static_cast<unsigned char*>(const_cast<void*>(data)),
                 static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // Refuse huge pictures before the library allocates anything for them.
    if (!image_dimensions_ok(cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    jpeg_start_decompress(&cinfo);

    const int components = cinfo.output_components;
    const int cmyk = components == 4 && cinfo.out_color_space == JCS_CMYK;
    if (!(components == 3 && cinfo.out_color_space == JCS_RGB) && !cmyk) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    const int inverted = cmyk && cinfo.saw_Adobe_marker;
    const uint32_t width = cinfo.output_width;
    const uint32_t height = cinfo.output_height;

    uint32_t texture_width = 0;
    pixels = image_alloc_pixels(width, height, pixel_type, &texture_width, nullptr);
    size_t row_bytes = 0;
    if (pixels && image_size_mul(width, components, 1, &row_bytes)) {
        row = static_cast<uint8_t*>(malloc(row_bytes));
    }
    if (!pixels || !row) {
        free(row);
        free(pixels);
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }

    while (cinfo.output_scanline < height) {
        const uint32_t y = cinfo.output_scanline;
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
        for (uint32_t x = 0; x < width; ++x) {
            int r, g, b;
            jpeg_pixel_rgb(row + static_cast<size_t>(x) * components, components, inverted, &r, &g,
                           &b);
            image_store_pixel(pixels, texture_width, x, y, r, g, b, 255, pixel_type, keyed,
                              colour_key);
        }
    }

    free(row);
    row = nullptr;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    uint8_t* done = pixels;
    pixels = nullptr;
    return image_build(done, width, height, pixel_type);
}

IMAGE_DEFINE_FORMAT_WRAPPERS(jpeg, jpeg_decode)
