// Platform tick count and sleep, and the seam that lets tests drive them.
#include "platform/time.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
uint32_t fake_now = 0;
std::vector<uint32_t> fake_sleeps;
uint32_t fake_ticks() { return fake_now; }
void fake_sleep(uint32_t ms) { fake_sleeps.push_back(ms); }
}  // namespace

TEST(PlatformTime, HooksReplaceAndRestore) {
    fake_now = 0xFFFFFFFFu;
    platform_time_set_hooks(fake_ticks, fake_sleep);
    EXPECT_EQ(platform_get_ticks(), 0xFFFFFFFFu);
    platform_sleep(5000);
    EXPECT_EQ(fake_sleeps, (std::vector<uint32_t>{5000}));
    platform_time_set_hooks(nullptr, nullptr);
    // The real clock again: two readings a short sleep apart move forwards.
    uint32_t a = platform_get_ticks();
    platform_sleep(0);
    uint32_t b = platform_get_ticks();
    EXPECT_LE(b - a, 1000u);
    EXPECT_EQ(fake_sleeps.size(), 1u);
}

TEST(PlatformTime, RealSleepWaitsAtLeastAsAsked) {
    // Only a lower bound: the scheduler may add any delay.
    uint32_t a = platform_get_ticks();
    platform_sleep(20);
    uint32_t b = platform_get_ticks();
    EXPECT_GE(b - a, 19u);
}
