// CPU blits, fills and mirroring.
#include "imageops/imageops.h"

#include "support/pixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

uint32_t get_px(const Image* im, uint32_t x, uint32_t y) { return support::stored_pixel(im, x, y); }

void set_px(Image* im, uint32_t x, uint32_t y, uint32_t v) { support::set_stored_pixel(im, x, y, v); }

// Every texture pixel, margin included, gets a distinct value; `opaque` sets the alpha bits.
void fill_pattern(Image* im, uint32_t seed) {
    for (uint32_t y = 0; y < im->texture_height; ++y)
        for (uint32_t x = 0; x < im->texture_width; ++x) {
            uint32_t v = seed + y * 97 + x * 13;
            if (im->pixel_type == GL_UNSIGNED_BYTE) v = (v * 2654435761u) | 0xFF000000u;
            else if (im->pixel_type == GL_UNSIGNED_SHORT_4_4_4_4) v = (v << 4) | 0xF;
            else if (im->pixel_type == GL_UNSIGNED_SHORT_5_5_5_1) v = (v << 1) | 1;
            set_px(im, x, y, v & (im->bytes_per_pixel == 2 ? 0xFFFF : 0xFFFFFFFF));
        }
}

std::vector<uint32_t> snapshot(const Image* im) {
    std::vector<uint32_t> v;
    for (uint32_t y = 0; y < im->texture_height; ++y)
        for (uint32_t x = 0; x < im->texture_width; ++x) v.push_back(get_px(im, x, y));
    return v;
}

struct Blit {
    const char* name;
    int sx, sy, w, h, dx, dy, flags;
};

// Where source pixel (sx + c, sy + r) lands without clipping; clipping keeps exactly the
// pairs whose both ends lie inside their image.
void expect_blit(const Image* src, const Image* dst, const std::vector<uint32_t>& before, const Blit& b,
                 bool blend, uint8_t alpha) {
    std::vector<uint32_t> expected = before;
    for (int r = 0; r < b.h; ++r)
        for (int c = 0; c < b.w; ++c) {
            const int sx = b.sx + c, sy = b.sy + r;
            const int dx = b.dx + ((b.flags & IMAGE_FLIP_H) ? b.w - 1 - c : c);
            const int dy = b.dy + ((b.flags & IMAGE_FLIP_V) ? b.h - 1 - r : r);
            if (sx < 0 || sy < 0 || sx >= static_cast<int>(src->width) || sy >= static_cast<int>(src->height)) continue;
            if (dx < 0 || dy < 0 || dx >= static_cast<int>(dst->width) || dy >= static_cast<int>(dst->height)) continue;
            uint32_t& d = expected[dy * dst->texture_width + dx];
            d = blend ? blend_pixel(d, get_px(src, sx, sy), alpha, dst->pixel_type) : get_px(src, sx, sy);
        }
    EXPECT_EQ(snapshot(dst), expected) << b.name;
}

const Blit kBlits[] = {
    {"inside", 1, 1, 4, 3, 2, 2, 0},
    {"inside hflip", 1, 1, 4, 3, 2, 2, IMAGE_FLIP_H},
    {"inside vflip", 1, 1, 4, 3, 2, 2, IMAGE_FLIP_V},
    {"inside both flips", 1, 1, 4, 3, 2, 2, IMAGE_FLIP_H | IMAGE_FLIP_V},
    {"dst left", 0, 0, 10, 5, -3, 1, 0},
    {"dst left hflip", 0, 0, 10, 5, -3, 1, IMAGE_FLIP_H},
    {"dst top vflip", 2, 0, 5, 7, 1, -4, IMAGE_FLIP_V},
    {"dst right hflip", 0, 0, 10, 4, 6, 0, IMAGE_FLIP_H},
    {"dst bottom vflip", 0, 0, 6, 7, 0, 5, IMAGE_FLIP_V},
    {"dst bottom right both", 3, 2, 7, 5, 9, 6, IMAGE_FLIP_H | IMAGE_FLIP_V},
    {"src left hflip", -4, 0, 8, 3, 2, 2, IMAGE_FLIP_H},
    {"src top vflip", 0, -2, 5, 6, 3, 1, IMAGE_FLIP_V},
    {"src left top", -3, -2, 6, 5, 1, 1, 0},
    {"src right bottom", 7, 4, 8, 8, 0, 0, 0},
    {"src right bottom both", 7, 4, 8, 8, 0, 0, IMAGE_FLIP_H | IMAGE_FLIP_V},
    {"every side", -2, -2, 20, 20, -5, -3, 0},
    {"every side flipped", -2, -2, 20, 20, -5, -3, IMAGE_FLIP_H | IMAGE_FLIP_V},
    {"src and dst negative hflip", -2, 1, 9, 3, -3, 0, IMAGE_FLIP_H},
    {"off to the right", 0, 0, 4, 4, 13, 0, 0},
    {"off below", 0, 0, 4, 4, 0, 9, IMAGE_FLIP_V},
    {"src beyond", 10, 0, 4, 4, 0, 0, 0},
    {"zero width", 0, 0, 0, 4, 0, 0, 0},
};

const uint32_t kTypes[] = {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT_4_4_4_4, GL_UNSIGNED_SHORT_5_5_5_1,
                           GL_UNSIGNED_SHORT_5_6_5};

TEST(ImageOpsBlit, CopyRectClipsAndFlipsLikeTheUnclippedMapping) {
    for (uint32_t type : kTypes)
        for (const Blit& b : kBlits) {
            Image* src = image_create(10, 7, type);
            Image* dst = image_create(13, 9, type);
            fill_pattern(src, 1000);
            fill_pattern(dst, 7);
            std::vector<uint32_t> before = snapshot(dst);
            image_copy_rect(src, dst, b.sx, b.sy, b.w, b.h, b.dx, b.dy, b.flags);
            SCOPED_TRACE(type);
            expect_blit(src, dst, before, b, false, 0);
            EXPECT_EQ(dst->modified, 1) << b.name;
            image_free(src);
            image_free(dst);
        }
}

TEST(ImageOpsBlit, BlendRectClipsAndFlipsLikeTheUnclippedMapping) {
    for (uint32_t type : kTypes)
        for (const Blit& b : kBlits) {
            Image* src = image_create(10, 7, type);
            Image* dst = image_create(13, 9, type);
            fill_pattern(src, 1000);
            fill_pattern(dst, 7);
            std::vector<uint32_t> before = snapshot(dst);
            image_blend_rect(src, dst, b.sx, b.sy, b.w, b.h, b.dx, b.dy, 150, b.flags);
            SCOPED_TRACE(type);
            expect_blit(src, dst, before, b, true, 150);
            EXPECT_EQ(dst->modified, b.w > 0 ? 1 : 0) << b.name;
            image_free(src);
            image_free(dst);
        }
}

// The flipped source's visible columns keep their mirrored places when the destination cuts them.
TEST(ImageOpsBlit, HorizontalFlipCutAtEitherDestinationEdge) {
    Image* src = image_create(10, 1, GL_UNSIGNED_BYTE);
    for (uint32_t x = 0; x < 10; ++x) set_px(src, x, 0, 0xFF000000u | x);
    Image* dst = image_create(20, 1, GL_UNSIGNED_BYTE);
    image_copy_rect(src, dst, 0, 0, 10, 1, -3, 0, IMAGE_FLIP_H);
    for (uint32_t x = 0; x <= 6; ++x) EXPECT_EQ(get_px(dst, x, 0), 0xFF000000u | (6 - x));
    EXPECT_EQ(get_px(dst, 7, 0), 0u);

    image_clear(dst);
    image_copy_rect(src, dst, 0, 0, 10, 1, 20 - 7, 0, IMAGE_FLIP_H);
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(get_px(dst, 13 + i, 0), 0xFF000000u | (9 - i));
    EXPECT_EQ(get_px(dst, 12, 0), 0u);
    image_free(src);
    image_free(dst);
}

TEST(ImageOpsBlit, WholeImageBlendAndCopyClipAtEverySide) {
    const int offsets[][2] = {{-3, -2}, {5, 4}, {0, 0}, {-9, 0}, {12, 8}, {-10, -7}};
    for (uint32_t type : kTypes)
        for (const auto& o : offsets) {
            Image* src = image_create(10, 7, type);
            Image* dst = image_create(13, 9, type);
            fill_pattern(src, 500);
            fill_pattern(dst, 3);
            Blit b = {"whole", 0, 0, 10, 7, o[0], o[1], 0};
            std::vector<uint32_t> before = snapshot(dst);
            image_copy(src, dst, o[0], o[1]);
            expect_blit(src, dst, before, b, false, 0);
            fill_pattern(dst, 3);
            image_blend(src, dst, o[0], o[1], 77);
            expect_blit(src, dst, before, b, true, 77);
            image_free(src);
            image_free(dst);
        }
}

// ---- blend arithmetic ----

struct BlendCase {
    uint32_t type;
    uint32_t d, s;
    uint8_t alpha;
    uint32_t expected;
};

TEST(ImageOpsBlend, PixelArithmeticPerType) {
    const BlendCase cases[] = {
        // 255 of 256: a full-strength blend does not copy exactly.
        {GL_UNSIGNED_BYTE, 0x00000000, 0xFFFFFFFF, 255, 0xFEFEFEFE},
        {GL_UNSIGNED_BYTE, 0x00000064, 0xFF0000C8, 128, 0x7F000095},
        {GL_UNSIGNED_SHORT_4_4_4_4, 0x1234, 0xABCF, 255, 0xABCF},
        {GL_UNSIGNED_SHORT_4_4_4_4, 0x1234, 0xABCF, 240, 0xABCF},
        {GL_UNSIGNED_SHORT_4_4_4_4, 0xF00F, 0x0F0F, 128, 0x780F},
        {GL_UNSIGNED_SHORT_5_5_5_1, 0xFFFE, 0x0001, 100, 0x9CE6},  // keeps dst alpha bit
        {GL_UNSIGNED_SHORT_5_5_5_1, 0xFFFE, 0x0001, 200, 0x318D},  // takes src alpha bit
        {GL_UNSIGNED_SHORT_5_5_5_1, 0xFFFF, 0xFFFF, 128, 0xFFFF},
        {GL_UNSIGNED_SHORT_5_6_5, 0x0000, 0xFFFF, 255, 0xF7DE},
        {GL_UNSIGNED_SHORT_5_6_5, 0xF800, 0x07FF, 128, 0x7BEF},
        {GL_UNSIGNED_SHORT_5_6_5, 0xFFFF, 0xFFFF, 4, 0xF7FE},
    };
    for (const BlendCase& c : cases)
        EXPECT_EQ(blend_pixel(c.d, c.s, c.alpha, c.type), c.expected)
            << std::hex << c.type << " d=" << c.d << " s=" << c.s << " a=" << std::dec << int(c.alpha);
}

TEST(ImageOpsBlend, TransparentSourcePixelsLeaveTheDestination) {
    struct Case {
        uint32_t type, transparent, dst;
    } cases[] = {
        {GL_UNSIGNED_SHORT_4_4_4_4, 0xFFF0, 0x1234},
        {GL_UNSIGNED_SHORT_5_5_5_1, 0xFFFE, 0x1235},
        {GL_UNSIGNED_BYTE, 0x00FFFFFF, 0x11223344},
    };
    for (const Case& c : cases) {
        Image* src = image_create_filled(2, 2, c.transparent, c.type);
        Image* dst = image_create_filled(2, 2, c.dst, c.type);
        image_blend_rect(src, dst, 0, 0, 2, 2, 0, 0, 255, 0);
        image_blend(src, dst, 0, 0, 255);
        EXPECT_EQ(get_px(dst, 1, 1), c.dst) << std::hex << c.type;
        EXPECT_EQ(dst->modified, 1);
        image_free(src);
        image_free(dst);
    }
    // 5_6_5 has no alpha: a black source still blends.
    Image* src = image_create(1, 1, GL_UNSIGNED_SHORT_5_6_5);
    Image* dst = image_create_filled(1, 1, 0xFFFF, GL_UNSIGNED_SHORT_5_6_5);
    image_blend(src, dst, 0, 0, 255);
    EXPECT_EQ(get_px(dst, 0, 0), blend_pixel(0xFFFF, 0, 255, GL_UNSIGNED_SHORT_5_6_5));
    EXPECT_NE(get_px(dst, 0, 0), 0xFFFFu);
    image_free(src);
    image_free(dst);
}

TEST(ImageOpsBlend, ModifiedFlagFollowsTheEarlyChecks) {
    Image* src = image_create_filled(4, 4, 0xFFFFFFFF, GL_UNSIGNED_BYTE);
    Image* dst = image_create(4, 4, GL_UNSIGNED_BYTE);
    std::vector<uint32_t> before = snapshot(dst);

    image_blend_rect(src, dst, 0, 0, 4, 4, 0, 0, 0, 0);
    image_blend_rect(src, dst, 0, 0, 0, 4, 0, 0, 255, 0);
    image_blend_rect(src, dst, 0, 0, 4, -1, 0, 0, 255, 0);
    image_blend(src, dst, 0, 0, 0);
    EXPECT_EQ(dst->modified, 0);
    EXPECT_EQ(snapshot(dst), before);

    // Set before clipping, even when nothing is left to draw.
    image_blend_rect(src, dst, 0, 0, 4, 4, 100, 100, 255, 0);
    EXPECT_EQ(dst->modified, 1);
    dst->modified = 0;
    image_blend(src, dst, 100, 0, 9);
    EXPECT_EQ(dst->modified, 1);
    dst->modified = 0;
    image_copy_rect(src, dst, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(dst->modified, 1);
    dst->modified = 0;
    image_copy(src, dst, 50, 50);
    EXPECT_EQ(dst->modified, 1);
    dst->modified = 0;
    image_copy_pixels(nullptr, dst, 50, 50, 1, 1);
    EXPECT_EQ(dst->modified, 1);
    EXPECT_EQ(snapshot(dst), before);
    image_free(src);
    image_free(dst);
}

// Reading a 2-byte source with 4-byte pixels would run past its buffer.
TEST(ImageOpsBlit, DifferentPixelTypesChangeNothing) {
    Image* src = image_create_filled(8, 8, 0xFFFF, GL_UNSIGNED_SHORT_4_4_4_4);
    Image* dst = image_create(8, 8, GL_UNSIGNED_BYTE);
    image_copy(src, dst, 0, 0);
    image_blend(src, dst, 0, 0, 255);
    image_copy_rect(src, dst, 0, 0, 8, 8, 0, 0, IMAGE_FLIP_H);
    image_blend_rect(src, dst, 0, 0, 8, 8, 0, 0, 255, IMAGE_FLIP_V);
    for (uint32_t v : snapshot(dst)) ASSERT_EQ(v, 0u);
    image_free(src);
    image_free(dst);
}

// ---- raw pixel copy ----

TEST(ImageOpsCopyPixels, ClipsWithTheArrayRowLength) {
    uint16_t pixels[4 * 3];
    for (int i = 0; i < 12; ++i) pixels[i] = static_cast<uint16_t>(0x100 + i);
    const struct {
        int dx, dy;
    } cases[] = {{0, 0}, {-2, -1}, {4, 3}, {-1, 4}, {6, 0}, {-4, 0}, {0, -3}};
    for (const auto& c : cases) {
        Image* dst = image_create(6, 5, GL_UNSIGNED_SHORT_5_6_5);
        fill_pattern(dst, 9);
        std::vector<uint32_t> expected = snapshot(dst);
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 4; ++col) {
                int x = c.dx + col, y = c.dy + r;
                if (x >= 0 && y >= 0 && x < 6 && y < 5) expected[y * dst->texture_width + x] = pixels[r * 4 + col];
            }
        image_copy_pixels(pixels, dst, c.dx, c.dy, 4, 3);
        EXPECT_EQ(snapshot(dst), expected) << c.dx << "," << c.dy;
        image_free(dst);
    }
}

// ---- fill ----

TEST(ImageOpsFill, ClearsACanvasAndClipsEachSide) {
    Image* canvas = image_create_filled(512, 512, 0xABCD, GL_UNSIGNED_SHORT_4_4_4_4);
    image_fill_rect(canvas, 0, 0, 512, 512, 0);
    for (uint32_t v : snapshot(canvas)) ASSERT_EQ(v, 0u);
    EXPECT_EQ(canvas->modified, 1);
    image_free(canvas);

    const struct {
        int x, y, w, h;
    } cases[] = {{-10, 0, 20, 2}, {3, -4, 2, 6}, {5, 4, 10, 10}, {-3, -3, 30, 30}, {2, 1, 1, 1}};
    for (const auto& c : cases) {
        Image* im = image_create(7, 5, GL_UNSIGNED_BYTE);
        fill_pattern(im, 1);
        std::vector<uint32_t> expected = snapshot(im);
        for (int y = c.y; y < c.y + c.h; ++y)
            for (int x = c.x; x < c.x + c.w; ++x)
                if (x >= 0 && y >= 0 && x < 7 && y < 5) expected[y * im->texture_width + x] = 0x80112233;
        image_fill_rect(im, c.x, c.y, c.w, c.h, 0x80112233);
        EXPECT_EQ(snapshot(im), expected) << c.x << "," << c.y << " " << c.w << "x" << c.h;
        image_free(im);
    }
}

TEST(ImageOpsFill, EmptyAfterClippingLeavesModifiedClear) {
    Image* im = image_create(8, 8, GL_UNSIGNED_SHORT_5_5_5_1);
    image_fill_rect(im, 8, 0, 4, 4, 0xFFFF);
    image_fill_rect(im, -5, 0, 5, 4, 0xFFFF);
    image_fill_rect(im, 0, 0, 0, 4, 0xFFFF);
    image_fill_rect(im, 0, 2, 4, -2, 0xFFFF);
    EXPECT_EQ(im->modified, 0);
    for (uint32_t v : snapshot(im)) ASSERT_EQ(v, 0u);
    image_free(im);
}

// ---- mirroring ----

TEST(ImageOpsFlip, VerticalSwapsPictureRowsOnly) {
    Image* im = image_create(3, 3, GL_UNSIGNED_BYTE);  // 4 x 4 texture
    fill_pattern(im, 1);
    std::vector<uint32_t> before = snapshot(im);
    ASSERT_EQ(image_flip_vertical(im), 1);
    EXPECT_EQ(im->modified, 1);
    for (uint32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(get_px(im, x, 0), before[2 * 4 + x]);
        EXPECT_EQ(get_px(im, x, 1), before[1 * 4 + x]);
        EXPECT_EQ(get_px(im, x, 2), before[0 * 4 + x]);
        EXPECT_EQ(get_px(im, x, 3), before[3 * 4 + x]);
    }
    image_free(im);
}

TEST(ImageOpsFlip, HorizontalReversesPictureColumnsOfEveryTextureRow) {
    Image* im = image_create(5, 3, GL_UNSIGNED_SHORT_4_4_4_4);  // 8 x 4 texture
    fill_pattern(im, 1);
    std::vector<uint32_t> before = snapshot(im);
    ASSERT_EQ(image_flip_horizontal(im), 1);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(get_px(im, x, y), before[y * 8 + 4 - x]);
        for (uint32_t x = 5; x < 8; ++x) EXPECT_EQ(get_px(im, x, y), before[y * 8 + x]);
    }
    image_free(im);
}

TEST(ImageOpsFlip, NullImageFails) {
    EXPECT_EQ(image_flip_horizontal(nullptr), 0);
    EXPECT_EQ(image_flip_vertical(nullptr), 0);
}

}  // namespace
