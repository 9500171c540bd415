// Random integers from a linear congruential generator seeded with the time.
#pragma once
#include <cstdint>

// An integer from lo to hi inclusive (hi >= lo). The first call seeds with time().
int32_t rand_range(int32_t lo, int32_t hi);

// Sets the generator state and marks it seeded, so tests get a known sequence.
void rand_seed(uint32_t state);
