// Millisecond timer that can be started, stopped, paused and resumed.
#pragma once
#include <cstdint>

// The operations live in the record itself, in this slot order.
struct Timer {
    uint32_t (*get_ticks)(Timer* timer);
    void (*start)(Timer* timer);
    void (*stop)(Timer* timer);
    void (*pause)(Timer* timer);
    void (*unpause)(Timer* timer);
    uint8_t (*is_started)(Timer* timer);
    uint8_t (*is_paused)(Timer* timer);
    uint32_t start_ticks;
    uint32_t paused_ticks;
    uint8_t paused;
    uint8_t started;
};

Timer* timer_create(void);
void timer_free(Timer* timer);
