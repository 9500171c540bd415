// The image record, colour packing and the shared decoding helpers.
#include "image/image.h"
#include "image/loader.h"

#include "image/fixtures/fixture_tools.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

using fixture::raw_pixel;

TEST(ColourPack, PacksEachTypeByTruncation) {
    struct Case {
        int r, g, b, a;
        uint32_t type;
        uint32_t expected;
    } cases[] = {
        {255, 0, 0, 255, GL_UNSIGNED_SHORT_5_6_5, 0xF800},
        {0, 0, 0, 255, GL_UNSIGNED_BYTE, 0xFF000000},
        {255, 255, 255, 127, GL_UNSIGNED_SHORT_5_5_5_1, 0xFFFE},
        {17, 34, 51, 68, GL_UNSIGNED_SHORT_4_4_4_4, 0x1234},
        {7, 3, 7, 255, GL_UNSIGNED_SHORT_5_6_5, 0x0000},  // truncated, never rounded
        {0, 4, 0, 0, GL_UNSIGNED_SHORT_5_6_5, 0x0020},
        {255, 255, 255, 0, GL_UNSIGNED_SHORT_5_6_5, 0xFFFF},  // alpha dropped
        {0x112, 0x134, 0x156, 0x178, GL_UNSIGNED_BYTE, 0x78563412},  // low 8 bits only
        {1, 2, 3, 4, 0x1234, 0x04030201},  // unknown type: byte layout
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colour_pack(c.r, c.g, c.b, c.a, c.type), c.expected)
            << c.r << "," << c.g << "," << c.b << "," << c.a << " type " << std::hex << c.type;
    }
}

TEST(NextPowerOfTwo, RoundsUp) {
    const int cases[][2] = {{0, 1},     {1, 1},     {2, 2},       {3, 4},         {480, 512},
                            {512, 512}, {513, 1024}, {16384, 16384}, {1 << 30, 1 << 30}};
    for (const auto& c : cases) EXPECT_EQ(next_power_of_two(c[0]), c[1]) << c[0];
}

TEST(ImageCreate, FieldsOf480x320Bytes) {
    Image* image = image_create(480, 320, GL_UNSIGNED_BYTE);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 480u);
    EXPECT_EQ(image->height, 320u);
    EXPECT_EQ(image->texture_width, 512u);
    EXPECT_EQ(image->texture_height, 512u);
    EXPECT_EQ(image->bytes_per_pixel, 4);
    EXPECT_EQ(image->pixel_type, uint32_t(GL_UNSIGNED_BYTE));
    EXPECT_FLOAT_EQ(image->center_x, 240.0f);
    EXPECT_FLOAT_EQ(image->center_y, 160.0f);
    EXPECT_EQ(image->colour, 0xFFFFFFFFu);
    EXPECT_EQ(image->modified, 0);
    EXPECT_EQ(image->filter, 0);
    std::vector<uint8_t> zero(512 * 512 * 4, 0);
    EXPECT_EQ(memcmp(image->data, zero.data(), zero.size()), 0);
    image_free(image);
}

TEST(ImageCreate, SixteenBitTypesAndTinySizes) {
    Image* a = image_create(512, 512, GL_UNSIGNED_SHORT_4_4_4_4);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->texture_width, 512u);
    EXPECT_EQ(a->bytes_per_pixel, 2);
    EXPECT_EQ(a->colour, 0xFFFFu);
    image_free(a);

    Image* b = image_create(5, 1, GL_UNSIGNED_SHORT_5_6_5);
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->center_x, 2.5f);
    EXPECT_EQ(b->colour, 0xFFFFu);
    image_free(b);

    Image* c = image_create(0, 0, GL_UNSIGNED_BYTE);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->texture_width, 1u);
    EXPECT_EQ(c->texture_height, 1u);
    EXPECT_EQ(raw_pixel(c, 0, 0), 0u);
    image_free(c);
}

// A side past next_power_of_two's range would round to a texture narrower than the picture
// (a 2^31-wide image got texture_width 0), so every later pixel write would leave the buffer.
TEST(ImageCreate, RefusesSidesBeyondTheTextureRange) {
    const uint32_t before = image_id_counter;
    const uint32_t sides[][2] = {{0x80000000u, 1}, {1, 0x80000000u}, {(1u << 30) + 1, 1},
                                 {0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const auto& s : sides)
        EXPECT_EQ(image_create(s[0], s[1], GL_UNSIGNED_SHORT_5_6_5), nullptr) << s[0] << "x" << s[1];
    EXPECT_EQ(image_create_filled(0x80000000u, 1, 0x1234, GL_UNSIGNED_BYTE), nullptr);
    EXPECT_EQ(image_create_filled(0xFFFFFFFFu, 0xFFFFFFFFu, 0x1234, GL_UNSIGNED_BYTE), nullptr);
    EXPECT_EQ(image_id_counter, before);
}

TEST(ImageCreate, IdsAreConsecutiveAndCloneTakesTheNext) {
    Image* a = image_create(4, 4, GL_UNSIGNED_BYTE);
    Image* b = image_create(4, 4, GL_UNSIGNED_BYTE);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->id, a->id + 1);
    EXPECT_EQ(image_id_counter, b->id + 1);

    a->data[5] = 0x42;
    a->modified = 1;
    a->filter = 1;
    a->colour = 0x11223344;
    Image* c = image_clone(a);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->id, b->id + 1);
    EXPECT_NE(c->data, a->data);
    EXPECT_EQ(c->data[5], 0x42);
    EXPECT_EQ(c->modified, 1);
    EXPECT_EQ(c->filter, 1);
    EXPECT_EQ(c->colour, 0x11223344u);
    EXPECT_EQ(c->texture_width, a->texture_width);
    c->data[5] = 0x99;
    EXPECT_EQ(a->data[5], 0x42);
    const uint32_t last_id = c->id;
    image_free(a);
    image_free(b);
    image_free(c);
    // Freed ids are not given out again.
    Image* d = image_create(1, 1, GL_UNSIGNED_BYTE);
    ASSERT_NE(d, nullptr);
    EXPECT_GT(d->id, last_id);
    image_free(d);
}

TEST(ImageCreateFilled, FillsEveryTexturePixelMarginIncluded) {
    Image* a = image_create_filled(3, 5, 0x1234, GL_UNSIGNED_SHORT_4_4_4_4);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->texture_width, 4u);
    EXPECT_EQ(a->texture_height, 8u);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(raw_pixel(a, x, y), 0x1234u) << x << "," << y;
    image_free(a);

    // Only the low 16 bits go into a 16-bit pixel.
    Image* b = image_create_filled(1, 1, 0xABCD1234, GL_UNSIGNED_SHORT_5_6_5);
    EXPECT_EQ(raw_pixel(b, 0, 0), 0x1234u);
    image_free(b);

    Image* c = image_create_filled(600, 3, 0x80FF0102, GL_UNSIGNED_BYTE);
    ASSERT_NE(c, nullptr);
    for (uint32_t y = 0; y < c->texture_height; ++y)
        for (uint32_t x = 0; x < c->texture_width; ++x)
            ASSERT_EQ(raw_pixel(c, x, y), 0x80FF0102u) << x << "," << y;
    image_free(c);
}

TEST(ImageClear, ZeroesAllAndMarksModified) {
    Image* a = image_create_filled(3, 3, 0xFFFF, GL_UNSIGNED_SHORT_5_5_5_1);
    ASSERT_NE(a, nullptr);
    image_clear(a);
    EXPECT_EQ(a->modified, 1);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(raw_pixel(a, x, y), 0u);
    image_free(a);
    image_free(nullptr);  // does nothing
}

// ---- Shared decoding helpers ----

TEST(LoaderHelpers, SizeMulRejectsNegativeAndOverflow) {
    size_t out = 7;
    EXPECT_TRUE(image_size_mul(16384, 16384, 4, &out));
    EXPECT_EQ(out, size_t(1) << 30);
    EXPECT_TRUE(image_size_mul(0, 123456789, 99, &out));
    EXPECT_EQ(out, 0u);
    out = 7;
    EXPECT_FALSE(image_size_mul(-1, 4, 4, &out));
    EXPECT_FALSE(image_size_mul(4, -1, 4, &out));
    EXPECT_FALSE(image_size_mul(4, 4, -1, &out));
    EXPECT_FALSE(image_size_mul(65536, 65536, 1, &out));
    EXPECT_FALSE(image_size_mul(INT_MAX, 2, 1, &out));
    EXPECT_FALSE(image_size_mul(LLONG_MAX, LLONG_MAX, LLONG_MAX, &out));
    EXPECT_EQ(out, 7u);  // untouched on failure
    EXPECT_TRUE(image_size_mul(INT_MAX, 1, 1, &out));
}

TEST(LoaderHelpers, DimensionsAreCapped) {
    EXPECT_TRUE(image_dimensions_ok(1, 1));
    EXPECT_TRUE(image_dimensions_ok(IMAGE_MAX_SIDE, IMAGE_MAX_SIDE));
    EXPECT_FALSE(image_dimensions_ok(0, 5));
    EXPECT_FALSE(image_dimensions_ok(5, 0));
    EXPECT_FALSE(image_dimensions_ok(-3, 5));
    EXPECT_FALSE(image_dimensions_ok(IMAGE_MAX_SIDE + 1, 1));
    EXPECT_FALSE(image_dimensions_ok(1, 4294967295LL));
    uint32_t tw = 0, th = 0;
    EXPECT_EQ(image_alloc_pixels(IMAGE_MAX_SIDE + 1, 1, GL_UNSIGNED_BYTE, &tw, &th), nullptr);
    uint8_t* p = image_alloc_pixels(600, 400, GL_UNSIGNED_SHORT_5_6_5, &tw, &th);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tw, 1024u);
    EXPECT_EQ(th, 512u);
    free(p);
}

TEST(LoaderHelpers, StorePixelAppliesTheKeyOnEightBitValues) {
    const uint32_t key = 0xFF000000;
    struct Case {
        int r, g, b, a;
        uint32_t type;
        int keyed;
        uint32_t key;
        uint32_t expected;
    } cases[] = {
        {0, 0, 0, 255, GL_UNSIGNED_BYTE, 1, key, 0x00000000},
        {1, 0, 0, 255, GL_UNSIGNED_BYTE, 1, key, 0xFF000001},
        {0, 0, 0, 255, GL_UNSIGNED_BYTE, 0, key, 0xFF000000},
        {0, 0, 0, 255, GL_UNSIGNED_BYTE, 1, 0x00000000, 0xFF000000},  // key 0 never matches
        // (1, 0, 0) packs to the same 4-bit value as black but keeps its alpha.
        {1, 0, 0, 255, GL_UNSIGNED_SHORT_4_4_4_4, 1, key, 0x000F},
        {0, 0, 0, 255, GL_UNSIGNED_SHORT_4_4_4_4, 1, key, 0x0000},
        {0, 0, 0, 255, GL_UNSIGNED_SHORT_5_5_5_1, 1, key, 0x0000},
        {7, 0, 0, 255, GL_UNSIGNED_SHORT_5_5_5_1, 1, key, 0x0001},
        {0, 0, 0, 255, GL_UNSIGNED_SHORT_5_6_5, 1, key, 0x0000},
        {255, 255, 255, 255, GL_UNSIGNED_SHORT_5_6_5, 1, 0xFFFFFFFF, 0xFFFF},  // no alpha: no effect
        {10, 20, 30, 40, GL_UNSIGNED_BYTE, 1, 0xFF1E140A, 0x001E140A},
        {9, 9, 9, 255, 0x1234, 0, 0, 0x0000},  // unknown type: left 0
    };
    for (const Case& c : cases) {
        uint8_t buffer[4 * 4 * 4];
        memset(buffer, 0, sizeof(buffer));
        image_store_pixel(buffer, 4, 1, 2, c.r, c.g, c.b, c.a, c.type, c.keyed, c.key);
        uint32_t got = 0;
        int bpp = c.type == GL_UNSIGNED_BYTE ? 4 : 2;
        memcpy(&got, buffer + (2 * 4 + 1) * bpp, bpp);
        EXPECT_EQ(got, c.expected) << c.r << "," << c.g << "," << c.b << " type " << std::hex
                                   << c.type;
        // Nothing else was touched.
        int nonzero = 0;
        for (size_t i = 0; i < sizeof(buffer); ++i) nonzero += buffer[i] != 0;
        EXPECT_LE(nonzero, bpp);
    }
}

TEST(LoaderHelpers, BuildTakesTheNextIdOnlyOnSuccess) {
    uint32_t before = image_id_counter;
    EXPECT_EQ(image_build(nullptr, 3, 3, GL_UNSIGNED_BYTE), nullptr);
    EXPECT_EQ(image_id_counter, before);
    uint8_t* p = image_alloc_pixels(5, 3, GL_UNSIGNED_SHORT_4_4_4_4, nullptr, nullptr);
    Image* image = image_build(p, 5, 3, GL_UNSIGNED_SHORT_4_4_4_4);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->id, before);
    EXPECT_EQ(image_id_counter, before + 1);
    EXPECT_EQ(image->texture_width, 8u);
    EXPECT_EQ(image->texture_height, 4u);
    EXPECT_EQ(image->bytes_per_pixel, 2);
    EXPECT_FLOAT_EQ(image->center_x, 2.5f);
    EXPECT_FLOAT_EQ(image->center_y, 1.5f);
    EXPECT_EQ(image->colour, 0xFFFFu);
    EXPECT_EQ(image->modified, 0);
    image_free(image);
}

TEST(LoaderHelpers, WideningInvertsColourPack) {
    struct Case {
        uint32_t value, type;
        uint8_t r, g, b, a;
    } cases[] = {
        {0x1234, GL_UNSIGNED_SHORT_4_4_4_4, 17, 34, 51, 68},
        {0xF800, GL_UNSIGNED_SHORT_5_6_5, 255, 0, 0, 255},
        {0x0020, GL_UNSIGNED_SHORT_5_6_5, 0, 4, 0, 255},  // 1 * 255 / 63
        {0x0843, GL_UNSIGNED_SHORT_5_5_5_1, 8, 8, 8, 255},
        {0x0842, GL_UNSIGNED_SHORT_5_5_5_1, 8, 8, 8, 0},
        {0x80402010, GL_UNSIGNED_BYTE, 0x10, 0x20, 0x40, 0x80},
    };
    for (const Case& c : cases) {
        uint8_t rgba[4];
        image_widen_colour(c.value, c.type, rgba);
        EXPECT_EQ(rgba[0], c.r);
        EXPECT_EQ(rgba[1], c.g);
        EXPECT_EQ(rgba[2], c.b);
        EXPECT_EQ(rgba[3], c.a) << std::hex << c.value;
    }
    // Every 4-4-4-4 value survives widening and packing again.
    for (uint32_t v = 0; v < 0x10000; ++v) {
        uint8_t rgba[4];
        image_widen_colour(v, GL_UNSIGNED_SHORT_4_4_4_4, rgba);
        ASSERT_EQ(colour_pack(rgba[0], rgba[1], rgba[2], rgba[3], GL_UNSIGNED_SHORT_4_4_4_4), v);
        image_widen_colour(v, GL_UNSIGNED_SHORT_5_6_5, rgba);
        ASSERT_EQ(colour_pack(rgba[0], rgba[1], rgba[2], rgba[3], GL_UNSIGNED_SHORT_5_6_5), v);
        image_widen_colour(v, GL_UNSIGNED_SHORT_5_5_5_1, rgba);
        ASSERT_EQ(colour_pack(rgba[0], rgba[1], rgba[2], rgba[3], GL_UNSIGNED_SHORT_5_5_5_1), v);
    }
}

}  // namespace
