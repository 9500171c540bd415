// Untextured shapes: one glDrawArrays each from the shared client arrays.
#include "render/primitives.h"

#include "core/app.h"
#include "render/render_state.h"

// ---- Internal helpers --------------------------------------------------------------------

// The frame every flat-coloured shape shares; the vertices are already in position_array.
static void draw_flat(GLenum mode, uint32_t count, uint32_t colour, uint32_t type) {
    colour_unpack(colour, type);
    glColor4ub(unpacked_colour.r, unpacked_colour.g, unpacked_colour.b, unpacked_colour.a);
    glDrawArrays(mode, 0, (GLsizei)count);
}

static void begin_shape(void) {
    glDisable(GL_TEXTURE_2D);
    glPushAttrib(GL_CURRENT_BIT);
}

static void end_shape(void) {
    glPopAttrib();
    glEnable(GL_TEXTURE_2D);
}

static void set_vertex(uint32_t i, float x, float y) {
    position_array[i * 2] = x;
    position_array[i * 2 + 1] = y;
}

static void rect_shape(GLenum mode, float x, float y, float w, float h, uint32_t colour,
                       uint32_t type) {
    begin_shape();
    render_reserve_positions(4);
    if (position_array) {
        set_vertex(0, x, y);
        set_vertex(1, x, y + h);
        set_vertex(2, x + w, y + h);
        set_vertex(3, x + w, y);
        draw_flat(mode, 4, colour, type);
    }
    end_shape();
}

// 360 vertices, one per degree from the rightmost point, clockwise on the screen.
static void ellipse_shape(GLenum mode, float cx, float cy, float rx, float ry, uint32_t colour,
                          uint32_t type) {
    begin_shape();
    render_reserve_positions(360);
    if (position_array) {
        for (uint32_t i = 0; i < 360; ++i)
            set_vertex(i, cx + rx * cos_table[i], cy + ry * sin_table[i]);
        draw_flat(mode, 360, colour, type);
    }
    end_shape();
}

static void polygon_shape(GLenum mode, const float* xs, const float* ys, uint32_t count,
                          uint32_t colour, uint32_t type) {
    begin_shape();
    render_reserve_positions(count);
    if (position_array && count > 0) {
        for (uint32_t i = 0; i < count; ++i) set_vertex(i, xs[i], ys[i]);
        draw_flat(mode, count, colour, type);
    }
    end_shape();
}

// Per-vertex colours, all packed in one type; the vertices are in position_array.
static void draw_gradient(uint32_t count, const uint32_t* colours, uint32_t type) {
    for (uint32_t i = 0; i < count; ++i) {
        colour_unpack(colours[i], type);
        colour_array[i * 4] = unpacked_colour.r;
        colour_array[i * 4 + 1] = unpacked_colour.g;
        colour_array[i * 4 + 2] = unpacked_colour.b;
        colour_array[i * 4 + 3] = unpacked_colour.a;
    }
    glDrawArrays(GL_TRIANGLE_FAN, 0, (GLsizei)count);
}

// ---- Points, lines, rectangles -----------------------------------------------------------

void draw_point(float x, float y, uint32_t colour, uint32_t type) {
    begin_shape();
    render_reserve_positions(1);
    if (position_array) {
        set_vertex(0, x, y);
        draw_flat(GL_POINTS, 1, colour, type);
    }
    end_shape();
}

void draw_line(float x1, float y1, float x2, float y2, uint32_t colour, uint32_t type) {
    begin_shape();
    render_reserve_positions(2);
    if (position_array) {
        set_vertex(0, x1, y1);
        set_vertex(1, x2, y2);
        draw_flat(GL_LINES, 2, colour, type);
    }
    end_shape();
}

void draw_rect(float x, float y, float w, float h, uint32_t colour, uint32_t type) {
    rect_shape(GL_LINE_LOOP, x, y, w, h, colour, type);
}

void fill_rect(float x, float y, float w, float h, uint32_t colour, uint32_t type) {
    rect_shape(GL_TRIANGLE_FAN, x, y, w, h, colour, type);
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
    glDisable(GL_TEXTURE_2D);
    glPushAttrib(GL_CURRENT_BIT);
    glEnableClientState(GL_COLOR_ARRAY);
    render_reserve_positions(4);
    render_reserve_colours(4);
    if (position_array && colour_array) {
        set_vertex(0, x, y);
        set_vertex(1, x, y + h);
        set_vertex(2, x + w, y + h);
        set_vertex(3, x + w, y);
        draw_gradient(4, colours, type);
    }
    glDisableClientState(GL_COLOR_ARRAY);
    end_shape();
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
    polygon_shape(GL_LINE_LOOP, xs, ys, count, colour, type);
}

void fill_polygon(const float* xs, const float* ys, uint32_t count, uint32_t colour, uint32_t type) {
    polygon_shape(GL_TRIANGLE_FAN, xs, ys, count, colour, type);
}

void fill_polygon_gradient(const float* xs, const float* ys, uint32_t count, const uint32_t* colours,
                           uint32_t type) {
    glDisable(GL_TEXTURE_2D);
    glPushAttrib(GL_CURRENT_BIT);
    glEnableClientState(GL_COLOR_ARRAY);
    render_reserve_positions(count);
    render_reserve_colours(count);
    if (position_array && colour_array && count > 0) {
        for (uint32_t i = 0; i < count; ++i) set_vertex(i, xs[i], ys[i]);
        draw_gradient(count, colours, type);
    }
    glDisableClientState(GL_COLOR_ARRAY);
    end_shape();
}
