// Window captures, screenshots and off-screen rendering, read back from a real window.
#include "gl_test_window.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/image_io.h"
#include "render/capture.h"
#include "render/draw.h"
#include "render/primitives.h"

int app_register(void) { return 0; }

namespace {

const uint32_t RGBA8 = GL_UNSIGNED_BYTE;

uint32_t pack8(Pixel c, int a = 255) { return colour_pack(c.r, c.g, c.b, a, RGBA8); }

// The whole back buffer as GL returns it: 480 x 320, bottom row first, rows packed.
std::vector<uint8_t> read_window() {
    std::vector<uint8_t> px(480 * 320 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, 480, 320, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

const uint8_t* window_px(const std::vector<uint8_t>& win, int x, int gl_row) {
    return &win[(static_cast<size_t>(gl_row) * 480 + x) * 4];
}

const uint8_t* image_px(const Image* img, uint32_t x, uint32_t y) {
    return img->data + (static_cast<size_t>(y) * img->texture_width + x) * 4;
}

// A frame whose every row differs: a red top row, a blue bottom row, a green box and a
// vertical gradient, so a flipped or shifted capture cannot match.
void draw_test_frame() {
    for (int y = 0; y < 320; y += 8)
        fill_rect(200, (float)y, 40, 8, pack8({y * 255 / 320, 64, 255 - y * 255 / 320}), RGBA8);
    fill_rect(0, 0, 480, 1, pack8(RED), RGBA8);
    fill_rect(0, 319, 480, 1, pack8(BLUE), RGBA8);
    fill_rect(10, 20, 30, 40, pack8(GREEN), RGBA8);
}

class CaptureTest : public GlTest {
protected:
    std::string dir;
    void SetUp() override {
        GlTest::SetUp();
        char tmpl[] = "/tmp/vt_capture_XXXXXX";
        if (mkdtemp(tmpl)) dir = tmpl;
    }
    void TearDown() override {
        if (!dir.empty()) {
            for (const char* f : {"shot.tga", "shot.png", "shot.TGA", "shot"})
                remove((dir + "/" + f).c_str());
            rmdir(dir.c_str());
        }
    }
};

// ---- screen_capture ------------------------------------------------------------------------

TEST_F(CaptureTest, CaptureHoldsTheFrameTopRowFirst) {
    draw_test_frame();
    std::vector<uint8_t> win = read_window();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);

    Image* img = screen_capture();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, 480u);
    EXPECT_EQ(img->height, 320u);
    EXPECT_EQ(img->texture_width, 512u);
    EXPECT_EQ(img->texture_height, 512u);
    EXPECT_EQ(img->pixel_type, RGBA8);
    EXPECT_EQ(img->modified, 1);

    // Image row y is window row 319 - y (GL counts from the bottom), rows 2048 bytes apart.
    size_t mismatches = 0;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 480; ++x)
            if (memcmp(image_px(img, x, y), window_px(win, x, 319 - y), 4) != 0) ++mismatches;
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(image_px(img, 0, 0)[0], 255);   // red top row
    EXPECT_EQ(image_px(img, 0, 319)[2], 255); // blue bottom row
    EXPECT_EQ(image_px(img, 10, 20)[1], 255); // the green box's corner
    EXPECT_EQ(img->data[1 * 2048 + 10 * 4], win[318 * 1920 + 10 * 4]);

    // The margin stays as image_create left it.
    for (int y = 0; y < 320; ++y)
        for (int x = 480; x < 512; ++x) ASSERT_EQ(image_px(img, x, y)[3], 0) << x << "," << y;
    for (size_t k = 320 * 2048; k < 512 * 2048; ++k) ASSERT_EQ(img->data[k], 0) << k;

    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 1);
    image_free(img);
}

// ---- screen_save ---------------------------------------------------------------------------

TEST_F(CaptureTest, ScreenshotsLoadBackWithTheSamePixels) {
    ASSERT_FALSE(dir.empty());
    draw_test_frame();
    Image* expected = screen_capture();
    ASSERT_NE(expected, nullptr);

    struct Case {
        const char* name;
        const uint8_t* magic;
        size_t magic_len;
    };
    const uint8_t png_magic[] = {0x89, 'P', 'N', 'G'};
    // TGA header: no id, no colour map, type 10 (run-length true colour).
    const uint8_t tga_magic[] = {0, 0, 10};
    const Case cases[] = {
        {"shot.tga", tga_magic, sizeof tga_magic},
        {"shot.png", png_magic, sizeof png_magic},
        {"shot.TGA", png_magic, sizeof png_magic},
        {"shot", png_magic, sizeof png_magic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/" + c.name;
        screen_save(path.c_str());
        FILE* f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        uint8_t head[26] = {};
        size_t got = fread(head, 1, sizeof head, f);
        fclose(f);
        ASSERT_EQ(got, sizeof head);
        EXPECT_EQ(memcmp(head, c.magic, c.magic_len), 0);
        // Saved with alpha: 32-bit TGA, RGBA PNG (IHDR colour type 6).
        if (c.magic == tga_magic) {
            EXPECT_EQ(head[16], 32);
        } else {
            EXPECT_EQ(head[25], 6);
        }

        Image* loaded = image_load(path.c_str(), RGBA8);
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->width, 480u);
        ASSERT_EQ(loaded->height, 320u);
        size_t mismatches = 0;
        for (uint32_t y = 0; y < 320; ++y)
            for (uint32_t x = 0; x < 480; ++x)
                if (memcmp(image_px(loaded, x, y), image_px(expected, x, y), 4) != 0) ++mismatches;
        EXPECT_EQ(mismatches, 0u);
        image_free(loaded);
    }
    // A null name writes nothing and does not fail.
    screen_save(nullptr);
    image_free(expected);
}

// ---- screen_capture_rect -------------------------------------------------------------------

TEST_F(CaptureTest, RectCaptureIsBottomUpAndReadsTheWholeBlock) {
    draw_test_frame();
    fill_rect(0, 300, 100, 20, pack8(GREEN), RGBA8);  // window rows 0-19 from the bottom
    fill_rect(0, 319, 100, 1, pack8(WHITE), RGBA8);   // window bottom row
    std::vector<uint8_t> win = read_window();

    Image* img = screen_capture_rect(0, 0, 100, 50);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, 100u);
    EXPECT_EQ(img->height, 50u);
    EXPECT_EQ(img->texture_width, 128u);
    EXPECT_EQ(img->texture_height, 64u);
    EXPECT_EQ(img->modified, 1);
    EXPECT_EQ(img->pixel_type, RGBA8);
    // Not flipped: row 0 is the window's bottom row.
    EXPECT_EQ(memcmp(image_px(img, 5, 0), "\xff\xff\xff\xff", 4), 0);
    EXPECT_EQ(image_px(img, 5, 1)[0], 0);
    EXPECT_EQ(image_px(img, 5, 1)[1], 255);
    // The whole 128 x 64 block is the window's, margin included.
    size_t mismatches = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
            if (memcmp(image_px(img, x, y), window_px(win, x, y), 4) != 0) ++mismatches;
    EXPECT_EQ(mismatches, 0u);
    image_free(img);

    // Offset rectangle: its corner is window pixel (x, y).
    img = screen_capture_rect(205, 100, 20, 10);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(memcmp(image_px(img, 0, 0), window_px(win, 205, 100), 4), 0);
    EXPECT_EQ(memcmp(image_px(img, 3, 7), window_px(win, 208, 107), 4), 0);
    image_free(img);
}

TEST_F(CaptureTest, RectCaptureRejectsNegativeSizes) {
    const int32_t cases[][4] = {{0, 0, -1, 10}, {0, 0, 10, -1}, {-1, -1, -1, -1}};
    for (const auto& c : cases) EXPECT_EQ(screen_capture_rect(c[0], c[1], c[2], c[3]), nullptr);
    Image* empty = screen_capture_rect(-5, -5, 0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->texture_width, 1u);
    image_free(empty);
}

// Blocks that reach past the window's edges, read with hostile pack state left by someone
// else, into buffers followed by a guard region: nothing may land outside the block, the part
// outside the window keeps its old bytes, and the caller's pack state comes back.
TEST_F(CaptureTest, RectReadStaysInsideTheBufferAndTheWindow) {
    fill_rect(0, 0, 480, 320, pack8({40, 80, 120}), RGBA8);
    std::vector<uint8_t> win = read_window();

    struct Case {
        int32_t x, y;
        uint32_t w, h;
    };
    const Case cases[] = {
        {470, 310, 16, 16},   // top-right corner: most of the block is off the window
        {-5, -7, 16, 16},     // bottom-left: starts before the window
        {0, 0, 1, 2},         // one pixel wide: 4-byte rows that an 8-byte alignment pads
        {-1000, 5000, 8, 8},  // entirely off the window
        {100, 100, 33, 3},    // inside, texture wider than the rectangle
    };
    // Large enough to hold everything a read with the hostile row length could write.
    const size_t GUARD = 128 * 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        Image* img = image_create(c.w, c.h, RGBA8);
        ASSERT_NE(img, nullptr);
        const size_t size = static_cast<size_t>(img->texture_width) * img->texture_height * 4;
        // Same record over a larger allocation, the excess filled with a pattern.
        uint8_t* big = static_cast<uint8_t*>(malloc(size + GUARD));
        memset(big, 0x5A, size + GUARD);
        free(img->data);
        img->data = big;

        glPixelStorei(GL_PACK_ROW_LENGTH, 1000);
        glPixelStorei(GL_PACK_SKIP_ROWS, 7);
        glPixelStorei(GL_PACK_SKIP_PIXELS, 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 8);
        screen_read_block(img, c.x, c.y);
        GLint row_length = 0, skip_rows = 0, skip_pixels = 0;
        glGetIntegerv(GL_PACK_ROW_LENGTH, &row_length);
        glGetIntegerv(GL_PACK_SKIP_ROWS, &skip_rows);
        glGetIntegerv(GL_PACK_SKIP_PIXELS, &skip_pixels);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_SKIP_ROWS, 0);
        glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
        EXPECT_EQ(row_length, 1000);
        EXPECT_EQ(skip_rows, 7);
        EXPECT_EQ(skip_pixels, 3);
        EXPECT_EQ(img->modified, 1);

        size_t guard_hit = 0;
        for (size_t k = size; k < size + GUARD; ++k) guard_hit += big[k] != 0x5A;
        EXPECT_EQ(guard_hit, 0u);
        size_t wrong = 0;
        for (int64_t by = 0; by < img->texture_height; ++by)
            for (int64_t bx = 0; bx < img->texture_width; ++bx) {
                int64_t wx = c.x + bx, wy = c.y + by;
                const uint8_t* p = image_px(img, (uint32_t)bx, (uint32_t)by);
                bool inside = wx >= 0 && wx < 480 && wy >= 0 && wy < 320;
                if (inside ? memcmp(p, window_px(win, (int)wx, (int)wy), 4) != 0
                           : memcmp(p, "\x5a\x5a\x5a\x5a", 4) != 0)
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0u);
        image_free(img);
    }

    // Through the public call the part off the window is zero, as image_create made it.
    Image* img = screen_capture_rect(470, 310, 16, 16);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(image_px(img, 5, 5)[0], 40);
    EXPECT_EQ(memcmp(image_px(img, 10, 5), "\0\0\0\0", 4), 0);
    EXPECT_EQ(memcmp(image_px(img, 5, 10), "\0\0\0\0", 4), 0);
    image_free(img);
}

// ---- Off-screen rendering ------------------------------------------------------------------

TEST_F(CaptureTest, TargetDrawingShowsInTheImagesCorners) {
    // 200 x 100 in a 256 x 128 texture: only the image's part of the texture is the target.
    Image* img = image_create(200, 100, RGBA8);
    ASSERT_NE(img, nullptr);
    img->filter = 1;
    set_clear_color(0, 0, 255, 255);
    ASSERT_EQ(render_target_begin(img, 1), 1);
    EXPECT_NE(render_target_fbo, 0u);
    EXPECT_EQ(render_target_release_hook, &render_target_release);
    GLint value = 0;
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &value);
    EXPECT_EQ(value, GL_MAX);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &value);
    EXPECT_EQ(value, GL_FUNC_ADD);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 200);
    EXPECT_EQ(viewport[3], 100);
    // The blend reset inside a target keeps the alpha maximum.
    render_reset_blend_equation();
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &value);
    EXPECT_EQ(value, GL_MAX);

    fill_rect(0, 0, 10, 10, pack8(RED), RGBA8);
    fill_rect(190, 90, 10, 10, pack8(GREEN), RGBA8);
    render_target_end();

    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &value);
    EXPECT_EQ(value, GL_FUNC_ADD);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 480);
    EXPECT_EQ(viewport[3], 320);
    // Only the texture got the drawing.
    EXPECT_EQ(img->data[0], 0);
    EXPECT_EQ(img->modified, 0);

    set_clear_color(0, 0, 0, 255);
    scene_begin(1);
    draw_image(img, 100, 50);
    EXPECT_TRUE(pixel_near(105, 55, RED));    // top-left corner
    EXPECT_TRUE(pixel_near(295, 145, GREEN)); // bottom-right corner
    EXPECT_TRUE(pixel_near(115, 65, BLUE));   // cleared
    EXPECT_TRUE(pixel_near(105, 145, BLUE));
    EXPECT_TRUE(pixel_near(295, 55, BLUE));
    EXPECT_TRUE(pixel_near(99, 55, BLACK));   // the window's projection is back
    EXPECT_TRUE(pixel_near(305, 155, BLACK));
    // Drawn on the window again: the window drawing lands where it should.
    fill_rect(400, 300, 5, 5, pack8(WHITE), RGBA8);
    EXPECT_TRUE(pixel_near(402, 302, WHITE));
    image_free(img);
}

TEST_F(CaptureTest, TargetWithoutClearKeepsTheImagesPixels) {
    Image* img = image_create_filled(64, 64, pack8(GREEN), RGBA8);
    ASSERT_NE(img, nullptr);
    img->filter = 1;
    ASSERT_EQ(render_target_begin(img, 0), 1);
    fill_rect(32, 32, 32, 32, pack8(RED), RGBA8);
    render_target_end();
    draw_image(img, 0, 0);
    EXPECT_TRUE(pixel_near(10, 10, GREEN));
    EXPECT_TRUE(pixel_near(40, 40, RED));
    // Marking the image modified brings its own pixels back at the next draw.
    img->modified = 1;
    draw_image(img, 0, 0);
    EXPECT_TRUE(pixel_near(40, 40, GREEN));
    image_free(img);
}

TEST_F(CaptureTest, TargetBeginRefusesNullImageAndMissingFramebuffers) {
    EXPECT_EQ(render_target_begin(nullptr, 1), 0);
    GLint value = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &value);
    EXPECT_EQ(value, 0);

    // A GL without EXT_framebuffer_object: GLEW leaves its entry points null.
    PFNGLGENFRAMEBUFFERSEXTPROC gen = __glewGenFramebuffersEXT;
    PFNGLBINDFRAMEBUFFEREXTPROC bind = __glewBindFramebufferEXT;
    PFNGLFRAMEBUFFERTEXTURE2DEXTPROC attach = __glewFramebufferTexture2DEXT;
    PFNGLDELETEFRAMEBUFFERSEXTPROC del = __glewDeleteFramebuffersEXT;
    __glewGenFramebuffersEXT = nullptr;
    __glewBindFramebufferEXT = nullptr;
    __glewFramebufferTexture2DEXT = nullptr;
    __glewDeleteFramebuffersEXT = nullptr;
    Image* img = image_create(32, 32, RGBA8);
    img->modified = 1;
    uint32_t uploads = texture_upload_count;
    int begun = render_target_begin(img, 1);
    __glewGenFramebuffersEXT = gen;
    __glewBindFramebufferEXT = bind;
    __glewFramebufferTexture2DEXT = attach;
    __glewDeleteFramebuffersEXT = del;
    EXPECT_EQ(begun, 0);
    EXPECT_EQ(img->modified, 1);
    EXPECT_EQ(texture_upload_count, uploads);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &value);
    EXPECT_EQ(value, GL_FUNC_ADD);
    image_free(img);
}

// Runs last in this program: closes and reopens the window.
TEST_F(CaptureTest, ZzClosingTheWindowDropsTheFramebufferAndReopeningMakesANewOne) {
    Image* img = image_create(16, 16, RGBA8);
    ASSERT_EQ(render_target_begin(img, 1), 1);
    render_target_end();
    ASSERT_NE(render_target_fbo, 0u);
    engine_quit();
    EXPECT_EQ(render_target_fbo, 0u);

    engine_init(ENGINE_INIT_VIDEO);
    ASSERT_NE(main_window, nullptr);
    set_clear_color(255, 0, 0, 255);
    ASSERT_EQ(render_target_begin(img, 1), 1);
    EXPECT_NE(render_target_fbo, 0u);
    render_target_end();
    set_clear_color(0, 0, 0, 255);
    scene_begin(1);
    draw_image(img, 0, 0);
    EXPECT_TRUE(pixel_near(8, 8, RED));
    image_free(img);
}

}  // namespace
