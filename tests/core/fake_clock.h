// A clock that tests drive by hand through the platform time seam; sleeps advance it.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/time.h"

namespace fake_clock {

inline uint32_t now = 0;
inline std::vector<uint32_t> sleeps;

inline uint32_t get_ticks() { return now; }
inline void sleep(uint32_t ms) {
    sleeps.push_back(ms);
    now += ms;
}

inline void install(uint32_t start) {
    now = start;
    sleeps.clear();
    platform_time_set_hooks(get_ticks, sleep);
}

inline void remove() { platform_time_set_hooks(nullptr, nullptr); }

}  // namespace fake_clock
