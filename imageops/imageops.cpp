// Software image operations: blends, copies, mirroring and fills on an image's pixel buffer.
#include "imageops/imageops.h"

#include <cstdlib>
#include <cstring>

// ---- Types ----------------------------------------------------------------------

// A source rectangle and its destination corner; 64-bit so that clipping sums of
// extreme arguments cannot overflow.
struct BlitRect {
    long long sx, sy, w, h, dx, dy;
};

// ---- Internal helpers ---------------------------------------------------------

// Clips r against both images' sizes. The order matters: a cut on one side of the
// destination removes source pixels from the side a flip maps there. Returns 0 when
// nothing is left.
static int blit_clip(BlitRect* r, long long src_w, long long src_h, long long dst_w, long long dst_h,
                     int hflip, int vflip) {
    if (r->dx < 0) {
        r->w += r->dx;
        if (!hflip) r->sx -= r->dx;
        r->dx = 0;
    }
    if (r->dy < 0) {
        r->h += r->dy;
        if (!vflip) r->sy -= r->dy;
        r->dy = 0;
    }
    if (r->sx < 0) {
        r->w += r->sx;
        if (!hflip) r->dx -= r->sx;
        r->sx = 0;
    }
    if (r->sy < 0) {
        r->h += r->sy;
        if (!vflip) r->dy -= r->sy;
        r->sy = 0;
    }
    if (r->sx + r->w > src_w) {
        if (hflip) r->dx += r->sx + r->w - src_w;
        r->w = src_w - r->sx;
    }
    if (r->sy + r->h > src_h) {
        if (vflip) r->dy += r->sy + r->h - src_h;
        r->h = src_h - r->sy;
    }
    if (r->dx + r->w > dst_w) {
        if (hflip) r->sx += r->dx + r->w - dst_w;
        r->w = dst_w - r->dx;
    }
    if (r->dy + r->h > dst_h) {
        if (vflip) r->sy += r->dy + r->h - dst_h;
        r->h = dst_h - r->dy;
    }
    return r->w > 0 && r->h > 0;
}

// A source without bounds: only the destination clips (whole-image blits, fills).
static const long long UNBOUNDED = 1LL << 40;

static inline uint32_t pixel_get(const uint8_t* p, int bpp) {
    if (bpp == 2) {
        uint16_t v;
        memcpy(&v, p, 2);
        return v;
    }
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

static inline void pixel_put(uint8_t* p, int bpp, uint32_t v) {
    if (bpp == 2) {
        uint16_t v16 = static_cast<uint16_t>(v);
        memcpy(p, &v16, 2);
    } else {
        memcpy(p, &v, 4);
    }
}

static inline int pixel_transparent(uint32_t s, uint32_t pixel_type) {
    switch (pixel_type) {
    case GL_UNSIGNED_SHORT_4_4_4_4: return (s & 0xF) == 0;
    case GL_UNSIGNED_SHORT_5_5_5_1: return (s & 1) == 0;
    case GL_UNSIGNED_SHORT_5_6_5: return 0;
    default: return (s >> 24) == 0;
    }
}

// Reading one image's pixels with another's layout could run past the smaller buffer.
static int blit_compatible(const Image* src, const Image* dst) {
    return src->pixel_type == dst->pixel_type && src->bytes_per_pixel == dst->bytes_per_pixel;
}

// The pixel type decides the blend; the 8-bit RGBA rule needs 4-byte pixels.
static int blend_supported(const Image* dst) {
    switch (dst->pixel_type) {
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_5_6_5: return dst->bytes_per_pixel == 2;
    default: return dst->bytes_per_pixel == 4;
    }
}

static void blit_blend(const Image* src, Image* dst, const BlitRect* r, uint8_t alpha, int hflip,
                       int vflip) {
    if (!blit_compatible(src, dst) || !blend_supported(dst)) return;
    const int bpp = dst->bytes_per_pixel;
    const uint32_t type = dst->pixel_type;
    for (long long row = 0; row < r->h; ++row) {
        const long long drow = vflip ? r->dy + r->h - 1 - row : r->dy + row;
        const uint8_t* s = src->data + ((r->sy + row) * src->texture_width + r->sx) * bpp;
        uint8_t* drow_base = dst->data + drow * dst->texture_width * bpp;
        for (long long col = 0; col < r->w; ++col, s += bpp) {
            const uint32_t sv = pixel_get(s, bpp);
            if (pixel_transparent(sv, type)) continue;
            const long long dcol = hflip ? r->dx + r->w - 1 - col : r->dx + col;
            uint8_t* d = drow_base + dcol * bpp;
            pixel_put(d, bpp, blend_pixel(pixel_get(d, bpp), sv, alpha, type));
        }
    }
}

static void blit_copy(const Image* src, Image* dst, const BlitRect* r, int hflip, int vflip) {
    if (!blit_compatible(src, dst)) return;
    const int bpp = dst->bytes_per_pixel == 2 ? 2 : 4;
    for (long long row = 0; row < r->h; ++row) {
        const long long drow = vflip ? r->dy + r->h - 1 - row : r->dy + row;
        const uint8_t* s = src->data + ((r->sy + row) * src->texture_width + r->sx) * bpp;
        uint8_t* d = dst->data + (drow * dst->texture_width + r->dx) * bpp;
        if (!hflip) {
            memmove(d, s, static_cast<size_t>(r->w) * bpp);
            continue;
        }
        for (long long col = 0; col < r->w; ++col)
            memcpy(d + (r->w - 1 - col) * bpp, s + col * bpp, bpp);
    }
}

// ---- Public functions -----------------------------------------------------------

uint32_t blend_pixel(uint32_t d, uint32_t s, uint8_t alpha, uint32_t pixel_type) {
    switch (pixel_type) {
    case GL_UNSIGNED_SHORT_4_4_4_4: {
        const uint32_t a = alpha >> 4;
        uint32_t out = 0;
        for (int shift = 0; shift < 16; shift += 4) {
            const uint32_t dc = (d >> shift) & 0xF, sc = (s >> shift) & 0xF;
            out |= ((dc * (15 - a) + sc * a) / 15) << shift;
        }
        return out;
    }
    case GL_UNSIGNED_SHORT_5_5_5_1: {
        const uint32_t a = alpha >> 3;
        uint32_t out = a > 15 ? (s & 1) : (d & 1);
        for (int shift = 1; shift < 16; shift += 5) {
            const uint32_t dc = (d >> shift) & 0x1F, sc = (s >> shift) & 0x1F;
            out |= ((dc * (32 - a) + sc * a) >> 5) << shift;
        }
        return out;
    }
    case GL_UNSIGNED_SHORT_5_6_5: {
        const uint32_t a6 = alpha >> 2;
        const uint32_t as = alpha >> 3;
        const uint32_t ad = (64 - a6) >> 1;
        const uint32_t g = ((((d >> 5) & 0x3F) * (64 - a6) + ((s >> 5) & 0x3F) * a6) >> 6) & 0x3F;
        const uint32_t rb = (((d >> 11) & 0x1F) * ad + ((s >> 11) & 0x1F) * as) >> 5;
        const uint32_t bb = ((d & 0x1F) * ad + (s & 0x1F) * as) >> 5;
        return (rb & 0x1F) << 11 | g << 5 | (bb & 0x1F);
    }
    default: {
        const uint32_t a = alpha;
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t dc = (d >> shift) & 0xFF, sc = (s >> shift) & 0xFF;
            out |= ((dc * (255 - a) + sc * a) >> 8) << shift;
        }
        return out;
    }
    }
}

void image_blend_rect(const Image* src, Image* dst, int sx, int sy, int w, int h, int dx, int dy,
                      uint8_t alpha, int flags) {
    if (alpha == 0 || w <= 0 || h <= 0) return;
    dst->modified = 1;
    const int hflip = (flags & IMAGE_FLIP_H) != 0;
    const int vflip = (flags & IMAGE_FLIP_V) != 0;
    BlitRect r = {sx, sy, w, h, dx, dy};
    if (!blit_clip(&r, src->width, src->height, dst->width, dst->height, hflip, vflip)) return;
    blit_blend(src, dst, &r, alpha, hflip, vflip);
}

void image_blend(const Image* src, Image* dst, int dx, int dy, uint8_t alpha) {
    if (alpha == 0) return;
    dst->modified = 1;
    BlitRect r = {0, 0, src->width, src->height, dx, dy};
    if (!blit_clip(&r, UNBOUNDED, UNBOUNDED, dst->width, dst->height, 0, 0)) return;
    blit_blend(src, dst, &r, alpha, 0, 0);
}

void image_copy_rect(const Image* src, Image* dst, int sx, int sy, int w, int h, int dx, int dy,
                     int flags) {
    dst->modified = 1;
    if (w < 1 || h <= 0) return;
    const int hflip = (flags & IMAGE_FLIP_H) != 0;
    const int vflip = (flags & IMAGE_FLIP_V) != 0;
    BlitRect r = {sx, sy, w, h, dx, dy};
    if (!blit_clip(&r, src->width, src->height, dst->width, dst->height, hflip, vflip)) return;
    blit_copy(src, dst, &r, hflip, vflip);
}

void image_copy(const Image* src, Image* dst, int dx, int dy) {
    dst->modified = 1;
    BlitRect r = {0, 0, src->width, src->height, dx, dy};
    if (!blit_clip(&r, UNBOUNDED, UNBOUNDED, dst->width, dst->height, 0, 0)) return;
    blit_copy(src, dst, &r, 0, 0);
}

void image_copy_pixels(const void* pixels, Image* dst, int dx, int dy, int w, int h) {
    dst->modified = 1;
    const int bpp = dst->bytes_per_pixel == 2 ? 2 : 4;
    const long long stride = static_cast<long long>(w) * bpp;
    // The skipped part is kept as an offset: a pointer moved past the array before the
    // emptiness check would already be undefined.
    long long skip = 0;
    long long cw = w, ch = h, x = dx, y = dy;
    if (x < 0) {
        skip += -x * bpp;
        cw += x;
        x = 0;
    }
    if (y < 0) {
        skip += -y * stride;
        ch += y;
        y = 0;
    }
    if (cw > static_cast<long long>(dst->width) - x) cw = static_cast<long long>(dst->width) - x;
    if (ch > static_cast<long long>(dst->height) - y) ch = static_cast<long long>(dst->height) - y;
    if (cw <= 0 || ch <= 0) return;
    const uint8_t* s = static_cast<const uint8_t*>(pixels) + skip;
    for (long long row = 0; row < ch; ++row) {
        uint8_t* d = dst->data + ((y + row) * dst->texture_width + x) * bpp;
        memcpy(d, s + row * stride, static_cast<size_t>(cw) * bpp);
    }
}

int image_flip_horizontal(Image* image) {
    if (!image) return 0;
    image->modified = 1;
    const int bpp = image->bytes_per_pixel == 2 ? 2 : 4;
    const size_t span = static_cast<size_t>(image->width) * bpp;
    uint8_t* scratch = static_cast<uint8_t*>(malloc(span ? span : 1));
    if (!scratch) return 0;
    for (uint32_t row = 0; row < image->texture_height; ++row) {
        uint8_t* p = image->data + static_cast<size_t>(row) * image->texture_width * bpp;
        memcpy(scratch, p, span);
        for (uint32_t x = 0; x < image->width; ++x)
            memcpy(p + static_cast<size_t>(x) * bpp, scratch + (image->width - 1 - x) * static_cast<size_t>(bpp), bpp);
    }
    free(scratch);
    return 1;
}

int image_flip_vertical(Image* image) {
    if (!image) return 0;
    image->modified = 1;
    const size_t row_bytes = static_cast<size_t>(image->texture_width) * image->bytes_per_pixel;
    uint8_t* scratch = static_cast<uint8_t*>(malloc(row_bytes ? row_bytes : 1));
    if (!scratch) return 0;
    for (uint32_t i = 0; i < image->height / 2; ++i) {
        uint8_t* a = image->data + static_cast<size_t>(i) * row_bytes;
        uint8_t* b = image->data + static_cast<size_t>(image->height - 1 - i) * row_bytes;
        memcpy(scratch, a, row_bytes);
        memcpy(a, b, row_bytes);
        memcpy(b, scratch, row_bytes);
    }
    free(scratch);
    return 1;
}

void image_fill_rect(Image* image, int x, int y, int w, int h, uint32_t value) {
    BlitRect r = {0, 0, w, h, x, y};
    if (!blit_clip(&r, UNBOUNDED, UNBOUNDED, image->width, image->height, 0, 0)) return;
    image->modified = 1;
    const int bpp = image->bytes_per_pixel == 2 ? 2 : 4;
    const size_t row_bytes = static_cast<size_t>(image->texture_width) * bpp;
    uint8_t* first = image->data + r.dy * row_bytes + r.dx * bpp;
    for (long long c = 0; c < r.w; ++c) pixel_put(first + c * bpp, bpp, value);
    const size_t span = static_cast<size_t>(r.w) * bpp;
    for (long long row = 1; row < r.h; ++row) memcpy(first + row * row_bytes, first, span);
}
