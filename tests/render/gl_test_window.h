// A real 480 x 320 engine window for drawing tests, and pixel read-back in logical coordinates.
#pragma once
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdlib>

#include "core/window.h"
#include "image/image.h"
#include "render/render_state.h"

struct Pixel {
    int r, g, b;
};

// The back buffer's pixel at logical (x, y), y downwards (GL's rows run bottom-up).
inline Pixel read_pixel(int x, int y) {
    unsigned char px[4] = {0, 0, 0, 0};
    glReadPixels(x, 319 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return {px[0], px[1], px[2]};
}

inline ::testing::AssertionResult pixel_near(int x, int y, Pixel want, int tolerance = 2) {
    Pixel got = read_pixel(x, y);
    if (abs(got.r - want.r) <= tolerance && abs(got.g - want.g) <= tolerance &&
        abs(got.b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << got.r << ", "
                                         << got.g << ", " << got.b << "), want (" << want.r << ", "
                                         << want.g << ", " << want.b << ")";
}

const Pixel BLACK = {0, 0, 0};
const Pixel RED = {255, 0, 0};
const Pixel GREEN = {0, 255, 0};
const Pixel BLUE = {0, 0, 255};
const Pixel WHITE = {255, 255, 255};

inline void set_rgba(Image* img, uint32_t x, uint32_t y, Pixel c, int a = 255) {
    uint8_t* p = img->data + (y * img->texture_width + x) * 4;
    p[0] = (uint8_t)c.r;
    p[1] = (uint8_t)c.g;
    p[2] = (uint8_t)c.b;
    p[3] = (uint8_t)a;
}

// An 8-bit image whose quadrants are red (top left), green (top right), blue (bottom left)
// and white (bottom right), sampled nearest so that edges stay sharp.
inline Image* quadrant_image(uint32_t w, uint32_t h) {
    Image* img = image_create(w, h, GL_UNSIGNED_BYTE);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            int right = x >= w / 2, bottom = y >= h / 2;
            set_rgba(img, x, y, bottom ? (right ? WHITE : BLUE) : (right ? GREEN : RED));
        }
    img->filter = 1;
    return img;
}

// Opens the engine once per test program; every test starts from a black frame.
class GlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (getenv("DISPLAY")) engine_init(ENGINE_INIT_VIDEO);
    }
    static void TearDownTestSuite() {
        engine_quit();
        platform_clear_messages();
    }
    void SetUp() override {
        if (!getenv("DISPLAY") || !main_window) GTEST_SKIP() << "no X display";
        render_reset_clip();
        render_reset_blend_func();
        render_reset_blend_equation();
        set_clear_color(0, 0, 0, 255);
        scene_begin(1);
        glColor4f(1, 1, 1, 1);
    }
};
