// Untextured shapes: one glDrawArrays each from the shared client arrays.
#include "render/primitives.h"

#include "core/app.h"
#include "render/render_state.h"

// ---- Internal helpers --------------------------------------------------------------------

// The frame every flat-coloured shape shares: texturing off and the current colour saved
// around one draw of the vertices (xs[i], ys[i]).
static void flat_shape(GLenum mode, const float* xs, const float* ys, uint32_t count,
                       uint32_t colour, uint32_t type) {
    glDisable(GL_TEXTURE_2D);
    glPushAttrib(GL_CURRENT_BIT);
    render_reserve_positions(count);
    if (position_array && count > 0) {
        for (uint32_t i = 0; i < count; ++i) {
            position_array[i * 2] = xs[i];
            position_array[i * 2 + 1] = ys[i];
        }
        colour_unpack(colour, type);
        glColor4ub(unpacked_colour.r, unpacked_colour.g, unpacked_colour.b, unpacked_colour.a);
        glDrawArrays(mode, 0, (GLsizei)count);
    }
    glPopAttrib();
    glEnable(GL_TEXTURE_2D);
}

// A fan with one colour per vertex, all packed in one type; no current colour is set.
static void gradient_shape(const float* xs, const float* ys, uint32_t count,
                           const uint32_t* colours, uint32_t type) {
    glDisable(GL_TEXTURE_2D);
    glPushAttrib(GL_CURRENT_BIT);
    glEnableClientState(GL_COLOR_ARRAY);
    render_reserve_positions(count);
    render_reserve_colours(count);
    if (position_array && colour_array && count > 0) {
        for (uint32_t i = 0; i < count; ++i) {
            position_array[i * 2] = xs[i];
            position_array[i * 2 + 1] = ys[i];
            colour_unpack(colours[i], type);
            colour_array[i * 4] = unpacked_colour.r;
            colour_array[i * 4 + 1] = unpacked_colour.g;
            colour_array[i * 4 + 2] = unpacked_colour.b;
            colour_array[i * 4 + 3] = unpacked_colour.a;
        }
        glDrawArrays(GL_TRIANGLE_FAN, 0, (GLsizei)count);
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glPopAttrib();
    glEnable(GL_TEXTURE_2D);
}

// Corners top-left, bottom-left, bottom-right, top-right, as the image quads have them.
static void rect_corners(float x, float y, float w, float h, float xs[4], float ys[4]) {
    xs[0] = x;
    ys[0] = y;
    xs[1] = x;
    ys[1] = y + h;
    xs[2] = x + w;
    ys[2] = y + h;
    xs[3] = x + w;
    ys[3] = y;
}

// 360 vertices, one per degree from the rightmost point, clockwise on the screen.
static void ellipse_shape(GLenum mode, float cx, float cy, float rx, float ry, uint32_t colour,
                          uint32_t type) {
    float xs[360], ys[360];
    for (uint32_t i = 0; i < 360; ++i) {
        xs[i] = cx + rx * cos_table[i];
        ys[i] = cy + ry * sin_table[i];
    }
    flat_shape(mode, xs, ys, 360, colour, type);
}

// ---- Points, lines, rectangles -----------------------------------------------------------

void draw_point(float x, float y, uint32_t colour, uint32_t type) {
    flat_shape(GL_POINTS, &x, &y, 1, colour, type);
}

void draw_line(float x1, float y1, float x2, float y2, uint32_t colour, uint32_t type) {
    const float xs[2] = {x1, x2}, ys[2] = {y1, y2};
    flat_shape(GL_LINES, xs, ys, 2, colour, type);
}

void draw_rect(float x, float y, float w, float h, uint32_t colour, uint32_t type) {
    float xs[4], ys[4];
    rect_corners(x, y, w, h, xs, ys);
    flat_shape(GL_LINE_LOOP, xs, ys, 4, colour, type);
}

void fill_rect(float x, float y, float w, float h, uint32_t colour, uint32_t type) {
    float xs[4], ys[4];
    rect_corners(x, y, w, h, xs, ys);
    flat_shape(GL_TRIANGLE_FAN, xs, ys, 4, colour, type);
}

void draw_rect_corners(float x1, float y1, float x2, float y2, uint32_t colour, uint32_t type) {
    draw_rect(x1, y1, x2 - x1, y2 - y1, colour, type);
}

void fill_rect_corners(float x1, float y1, float x2, float y2, uint32_t colour, uint32_t type) {
    fill_rect(x1, y1, x2 - x1, y2 - y1, colour, type);
}

void fill_rect_gradient(float x, float y, float w, float h, uint32_t c0, uint32_t c1, uint32_t c2,
                        uint32_t c3, uint32_t type) {
    const uint32_t colours[4] = {c0, c1, c2, c3};
    float xs[4], ys[4];
    rect_corners(x, y, w, h, xs, ys);
    gradient_shape(xs, ys, 4, colours, type);
}

// ---- Circles and ellipses ----------------------------------------------------------------

void draw_circle(float cx, float cy, float r, uint32_t colour, uint32_t type) {
    ellipse_shape(GL_LINE_LOOP, cx, cy, r, r, colour, type);
}

void fill_circle(float cx, float cy, float r, uint32_t colour, uint32_t type) {
    ellipse_shape(GL_TRIANGLE_FAN, cx, cy, r, r, colour, type);
}

void draw_ellipse(float cx, float cy, float rx, float ry, uint32_t colour, uint32_t type) {
    ellipse_shape(GL_LINE_LOOP, cx, cy, rx, ry, colour, type);
}

void fill_ellipse(float cx, float cy, float rx, float ry, uint32_t colour, uint32_t type) {
    ellipse_shape(GL_TRIANGLE_FAN, cx, cy, rx, ry, colour, type);
}

// ---- Polygons ----------------------------------------------------------------------------

void draw_polygon(const float* xs, const float* ys, uint32_t count, uint32_t colour, uint32_t type) {
    flat_shape(GL_LINE_LOOP, xs, ys, count, colour, type);
}

void fill_polygon(const float* xs, const float* ys, uint32_t count, uint32_t colour, uint32_t type) {
    flat_shape(GL_TRIANGLE_FAN, xs, ys, count, colour, type);
}

void fill_polygon_gradient(const float* xs, const float* ys, uint32_t count, const uint32_t* colours,
                           uint32_t type) {
    gradient_shape(xs, ys, count, colours, type);
}
