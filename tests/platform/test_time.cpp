// Platform tick count and sleep, and the seam that lets tests drive them.
#include "platform/time.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
const uint32_t FAKE_NOW = 0xFFFFFFFFu;
std::vector<uint32_t> fake_sleeps;
uint32_t fake_ticks() { return FAKE_NOW; }
void fake_sleep(uint32_t ms) { fake_sleeps.push_back(ms); }
}  // namespace

TEST(PlatformTime, HooksReplaceAndRestore) {
    platform_time_set_hooks(fake_ticks, fake_sleep);
    EXPECT_EQ(platform_get_ticks(), FAKE_NOW);
    platform_sleep(5000);  // recorded, not slept
    EXPECT_EQ(fake_sleeps, (std::vector<uint32_t>{5000}));

    platform_time_set_hooks(nullptr, nullptr);
    platform_sleep(0);
    EXPECT_EQ(fake_sleeps.size(), 1u) << "the real sleep is back";
    EXPECT_NE(platform_get_ticks(), FAKE_NOW) << "the real clock is back";
}
