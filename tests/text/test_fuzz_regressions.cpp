// Every input the fuzzers found once for the charset converters and the font's text walk,
// replayed in the harness's input format (tests/fuzz_regressions/charset/ and font/). The
// test asks that each call returns and writes nothing past its output; the sanitizer build
// of the harnesses (fuzz/run.sh) reads the same files and catches more.
#include "image/image.h"
#include "text/charset.h"
#include "text/font.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const FONT_PATH = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

using support::regression_files;
typedef support::RegressionFile Case;

int s16(const uint8_t* p) {
    return static_cast<int16_t>(p[0] | p[1] << 8);
}

// Input: converter selector, signed 16-bit output capacity in bytes, then the text.
TEST(FuzzRegressions, CharsetConvertersReturnOnEveryKeptInput) {
    const std::vector<Case> cases = regression_files("charset");
    EXPECT_FALSE(cases.empty());
    const size_t guard = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes.size() < 3) continue;
        const int capacity = s16(&c.bytes[1]);
        const std::vector<uint8_t> src(c.bytes.begin() + 3, c.bytes.end());
        const int src_len = static_cast<int>(src.size());
        const size_t room = static_cast<size_t>(std::max(capacity, 0));
        // Even-sized so the 16-bit outputs are aligned; the guard starts at the capacity.
        std::vector<uint16_t> out((room + guard + 1) / 2, 0xA5A5);
        uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
        switch (c.bytes[0] & 3) {
        case 0: gbk_to_ucs2(src.data(), out.data(), src_len, capacity); break;
        case 1: utf8_to_ucs2(src.data(), out.data(), src_len, capacity); break;
        case 2: utf8_to_gbk(src.data(), dst, src_len, capacity); break;
        default: gbk_to_utf8(src.data(), dst, src_len, capacity); break;
        }
        for (size_t i = room; i < room + guard; ++i) ASSERT_EQ(0xA5, dst[i]) << "byte " << i;
    }
}

// Input: x, y, box width (signed 16-bit each), size, flags (charset, bold, oblique,
// spacing), then the text; drawn into a 64 x 64 4444 picture and a 40 x 24 one.
TEST(FuzzRegressions, FontTextWalkReturnsOnEveryKeptInput) {
    const std::vector<Case> cases = regression_files("font");
    EXPECT_FALSE(cases.empty());
    Font* font = font_create(FONT_PATH, 12, GL_UNSIGNED_SHORT_4_4_4_4);
    if (!font) GTEST_SKIP() << "no font at " << FONT_PATH;
    font_set_colour(font, 0xF00F);
    Image* square = image_create(64, 64, GL_UNSIGNED_SHORT_4_4_4_4);
    Image* narrow = image_create(40, 24, GL_UNSIGNED_SHORT_4_4_4_4);
    ASSERT_TRUE(square && narrow);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes.size() < 8) continue;
        const uint8_t* d = c.bytes.data();
        const int x = s16(d), y = s16(d + 2), width = s16(d + 4);
        const int flags = d[7];
        const std::string text(c.bytes.begin() + 8, c.bytes.end());
        const int length = static_cast<int>(text.size());
        font_set_charset((flags & 1) ? FONT_CHARSET_UTF8 : FONT_CHARSET_GBK);
        font_set_attr(font, 0, (flags & 2) ? FONT_ATTR_BOLD_ON : FONT_ATTR_BOLD_OFF);
        font_set_attr(font, 0, (flags & 4) ? FONT_ATTR_OBLIQUE_ON : FONT_ATTR_OBLIQUE_OFF);
        font_set_attr(font, ((flags >> 3) & 7) - 3, FONT_ATTR_SPACING);
        font_set_attr(font, d[6] % 40, FONT_ATTR_SIZE);
        int w = 0, h = 0, top = 0;
        font_measure(font, text.data(), length, &w, &h, &top);
        font_text_box_height(font, text.data(), length, width);
        image_clear(square);
        font_draw_text_box(font, text.data(), length, square, x, y, width, 64, 0);
        image_clear(narrow);
        font_draw_text_box(font, text.data(), length, narrow, x, y, width, 24, 0);
        // Drawing stays inside the picture's sides, not just inside its texture buffer.
        const uint16_t* px = reinterpret_cast<const uint16_t*>(narrow->data);
        for (uint32_t row = 0; row < narrow->texture_height; ++row)
            for (uint32_t col = 0; col < narrow->texture_width; ++col)
                if (row >= narrow->height || col >= narrow->width) {
                    ASSERT_EQ(0, px[row * narrow->texture_width + col]) << row << "," << col;
                }
    }
    font_set_charset(FONT_CHARSET_GBK);
    image_free(square);
    image_free(narrow);
    font_destroy(font);
}

}  // namespace
