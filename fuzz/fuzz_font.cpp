// The font's text walk over arbitrary bytes: measuring, box height and drawing a box into a
// small image at a chosen place. Input: 8 bytes of settings, then the text.
//   0-1 x, 2-3 y, 4-5 box width (signed 16-bit), 6 size, 7 flags (charset, bold, oblique).
// A second picture narrower than its texture checks that drawing stays inside the picture's
// sides, not just inside the buffer.
#include "image/image.h"
#include "text/font.h"

#include <cstdint>
#include <cstdlib>

static const char* FONT_PATH = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

static Font* fuzz_font;
static Image* square;  // 64 x 64, buffer exactly its sides
static Image* narrow;  // 40 x 24 in a 64 x 32 texture

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_font = font_create(FONT_PATH, 12, GL_UNSIGNED_SHORT_4_4_4_4);
    if (!fuzz_font) abort();
    font_set_colour(fuzz_font, 0xF00F);
    square = image_create(64, 64, GL_UNSIGNED_SHORT_4_4_4_4);
    narrow = image_create(40, 24, GL_UNSIGNED_SHORT_4_4_4_4);
    if (!square || !narrow || narrow->texture_width != 64 || narrow->texture_height != 32) abort();
    return 0;
}

static int s16(const uint8_t* p) {
    return (int16_t)(p[0] | p[1] << 8);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > 4096) return 0;
    const int x = s16(data), y = s16(data + 2), width = s16(data + 4);
    const int point_size = data[6] % 40;
    const int flags = data[7];
    const char* text = (const char*)data + 8;
    const int length = (int)size - 8;

    font_set_charset((flags & 1) ? FONT_CHARSET_UTF8 : FONT_CHARSET_GBK);
    font_set_attr(fuzz_font, 0, (flags & 2) ? FONT_ATTR_BOLD_ON : FONT_ATTR_BOLD_OFF);
    font_set_attr(fuzz_font, 0, (flags & 4) ? FONT_ATTR_OBLIQUE_ON : FONT_ATTR_OBLIQUE_OFF);
    font_set_attr(fuzz_font, ((flags >> 3) & 7) - 3, FONT_ATTR_SPACING);
    font_set_attr(fuzz_font, point_size, FONT_ATTR_SIZE);

    int w = 0, h = 0, top = 0;
    font_measure(fuzz_font, text, length, &w, &h, &top);
    font_text_box_height(fuzz_font, text, length, width);

    image_clear(square);
    font_draw_text_box(fuzz_font, text, length, square, x, y, width, 64, 0);

    image_clear(narrow);
    font_draw_text_box(fuzz_font, text, length, narrow, x, y, width, 24, 0);
    const uint16_t* px = (const uint16_t*)narrow->data;
    for (uint32_t row = 0; row < narrow->texture_height; row++)
        for (uint32_t col = 0; col < narrow->texture_width; col++)
            if ((row >= narrow->height || col >= narrow->width) && px[row * 64 + col] != 0)
                __builtin_trap();
    return 0;
}
