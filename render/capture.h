// Rendered pixels into images: window captures, screenshots and off-screen rendering into an
// image's texture.
#pragma once
#include <GL/glew.h>
#include <cstdint>

#include "image/image.h"

// The framebuffer object shared by every off-screen render; 0 until the first
// render_target_begin, and again after the window closed.
extern GLuint render_target_fbo;

// The whole window (ScreenConfig's width x height pixels) as a new 8-bit RGBA image, top row
// first. Leaves GL_UNPACK_ALIGNMENT and GL_PACK_ALIGNMENT at 1. Null on failure.
Image* screen_capture(void);
// Captures the window and saves it: 32-bit run-length TGA when the text after the name's last
// '.' is exactly "tga", RGBA PNG otherwise. A null name writes nothing; the capture is freed
// either way.
void screen_save(const char* name);
// A w x h image of the window rectangle at (x, y) in window pixels, origin bottom-left; its
// row 0 is the rectangle's bottom row. The whole texture-sized block from (x, y) is read, so
// the margin beyond w x h holds the window's pixels that lie there; every pixel of the block
// outside the window stays 0. Null for a negative w or h or a failed creation.
Image* screen_capture_rect(int32_t x, int32_t y, int32_t w, int32_t h);
// Reads the texture_width x texture_height block of window pixels at (x, y) into the image's
// buffer as screen_capture_rect does (clamped to the window, the rest untouched), sets
// modified. Writes only within texture_width x texture_height x 4 bytes of an 8-bit image;
// other pixel types are left alone.
void screen_read_block(Image* image, int32_t x, int32_t y);

// Draws after this go into the image's texture instead of the window, in target coordinates
// from the image's top-left pixel, y down. clear non-zero clears it to clear_color first.
// 1 when begun; 0 for a null image or a GL without framebuffer objects (nothing changed then).
int render_target_begin(Image* image, uint8_t clear);
// Back to the window: viewport, projection and blend equation restored.
void render_target_end(void);
// Deletes render_target_fbo; window_close calls it while the context is still current.
void render_target_release(void);
