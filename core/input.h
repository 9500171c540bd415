// The window procedure, the message pump and the application's key and mouse callbacks.
#pragma once
#include <cstdint>

#include "core/app.h"
#include "platform/window.h"  // virtual-key and message codes

#define MOUSE_LEFT_DOWN 1
#define MOUSE_LEFT_UP 2
#define MOUSE_RIGHT_DOWN 3
#define MOUSE_RIGHT_UP 4
#define MOUSE_MIDDLE_DOWN 5
#define MOUSE_MIDDLE_UP 6

// A virtual-key code.
typedef int (*KeyCallback)(int32_t key);
// An event code and the logical position.
typedef int (*MouseButtonCallback)(int32_t event, int32_t x, int32_t y);
typedef int (*MouseMotionCallback)(int32_t x, int32_t y);
// x and y 0 to 255, 128 at rest.
typedef int (*AnalogCallback)(int32_t x, int32_t y);

struct Rect {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
};

extern int32_t left_button_down;
extern int32_t drag_only;
extern uint8_t arrow_left;
extern uint8_t arrow_right;
extern uint8_t arrow_up;
extern uint8_t arrow_down;
extern int32_t arrow_changed;

// The engine's window procedure: Win32 message codes, handled ones return 0.
intptr_t window_proc(uint32_t message, uintptr_t wParam, intptr_t lParam);

// Sets the arrow flag of an arrow key to value: 1 for an arrow key, else 0 and no change.
int32_t arrow_update(int32_t key, uint8_t value);
// Client position packed in lParam to logical units, by the registered ScreenConfig
// (ScreenConfig's own when none is registered yet).
void mouse_scale(intptr_t lParam, int32_t* x, int32_t* y);

// Takes and handles at most one window message; WM_QUIT ends the process with status 0.
void input_pump(void);

// Null arguments keep the current callbacks. The third argument is not read.
void input_set_key_callbacks(KeyCallback key_down, KeyCallback key_up, void* unused);
void input_set_mouse_callbacks(MouseButtonCallback button, MouseMotionCallback motion);
void input_set_analog_callback(AnalogCallback analog);
// 1: motion is reported only while the left button is down; anything else: always.
void input_set_drag_only(int32_t value);

// Back to the state at program start: default callbacks, no scaling record, all flags 0.
void input_reset(void);

// 1 when (x, y) lies strictly inside the rectangle, edges excluded.
uint8_t rect_contains(const Rect* rect, int32_t x, int32_t y);
