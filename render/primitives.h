// Untextured shapes with a flat colour or one colour per vertex. Colours are packed in the
// given pixel type; coordinates are logical units in the current model-view space.
#pragma once
#include <cstdint>

void draw_point(float x, float y, uint32_t colour, uint32_t type);
void draw_line(float x1, float y1, float x2, float y2, uint32_t colour, uint32_t type);
void draw_rect(float x, float y, float w, float h, uint32_t colour, uint32_t type);
void fill_rect(float x, float y, float w, float h, uint32_t colour, uint32_t type);
void draw_rect_corners(float x1, float y1, float x2, float y2, uint32_t colour, uint32_t type);
void fill_rect_corners(float x1, float y1, float x2, float y2, uint32_t colour, uint32_t type);
// colours: top-left, bottom-left, bottom-right, top-right.
void fill_rect_gradient(float x, float y, float w, float h, uint32_t c0, uint32_t c1, uint32_t c2,
                        uint32_t c3, uint32_t type);
void draw_circle(float cx, float cy, float r, uint32_t colour, uint32_t type);
void fill_circle(float cx, float cy, float r, uint32_t colour, uint32_t type);
void draw_ellipse(float cx, float cy, float rx, float ry, uint32_t colour, uint32_t type);
void fill_ellipse(float cx, float cy, float rx, float ry, uint32_t colour, uint32_t type);
void draw_polygon(const float* xs, const float* ys, uint32_t count, uint32_t colour, uint32_t type);
void fill_polygon(const float* xs, const float* ys, uint32_t count, uint32_t colour, uint32_t type);
void fill_polygon_gradient(const float* xs, const float* ys, uint32_t count, const uint32_t* colours,
                           uint32_t type);
