// Random integers from a linear congruential generator.
#include "core/random.h"

#include <ctime>

// ---- State -------------------------------------------------------------------------------

static uint32_t rand_state = 0;
static bool rand_seeded = false;

// ---- Public functions --------------------------------------------------------------------

void rand_seed(uint32_t state) {
    rand_state = state;
    rand_seeded = true;
}

int32_t rand_range(int32_t lo, int32_t hi) {
    if (!rand_seeded) rand_seed((uint32_t)time(nullptr));
    rand_state = rand_state * 214013u + 2531011u;
    int32_t s = (int32_t)rand_state;
    // Arithmetic shift: both operands share the sign bit, so v is never negative.
    int32_t v = (s >> 15) ^ s;
    return lo + (int32_t)((int64_t)v % ((int64_t)hi - lo + 1));
}
