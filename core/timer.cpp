// Millisecond timer on the platform tick count.
#include "core/timer.h"

#include <cstdlib>
#include <cstring>

#include "platform/time.h"

// ---- Operations --------------------------------------------------------------------------
// Every subtraction is unsigned 32-bit, so a wrap of the tick counter does no harm.

static uint32_t timer_get_ticks(Timer* t) {
    if (!t->started) return 0;
    if (t->paused) return t->paused_ticks;
    return platform_get_ticks() - t->start_ticks;
}

static void timer_start(Timer* t) {
    t->started = 1;
    t->paused = 0;
    t->start_ticks = platform_get_ticks();
}

static void timer_stop(Timer* t) {
    t->started = 0;
    t->paused = 0;
}

static void timer_pause(Timer* t) {
    if (t->started && !t->paused) {
        t->paused = 1;
        t->paused_ticks = platform_get_ticks() - t->start_ticks;
    }
}

// The time spent paused disappears from the count.
static void timer_unpause(Timer* t) {
    if (t->paused) {
        t->paused = 0;
        t->start_ticks = platform_get_ticks() - t->paused_ticks;
        t->paused_ticks = 0;
    }
}

static uint8_t timer_is_started(Timer* t) { return t->started; }

static uint8_t timer_is_paused(Timer* t) { return t->paused; }

// ---- Public functions --------------------------------------------------------------------

Timer* timer_create(void) {
    Timer* t = static_cast<Timer*>(malloc(sizeof(Timer)));
    memset(t, 0, sizeof(Timer));
    t->get_ticks = timer_get_ticks;
    t->start = timer_start;
    t->stop = timer_stop;
    t->pause = timer_pause;
    t->unpause = timer_unpause;
    t->is_started = timer_is_started;
    t->is_paused = timer_is_paused;
    return t;
}

void timer_free(Timer* timer) { free(timer); }
