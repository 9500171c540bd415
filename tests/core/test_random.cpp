// rand_range.
#include "core/random.h"

#include <gtest/gtest.h>

struct SeedCase {
    uint32_t seed;
    int32_t expected[5];
};

TEST(Random, KnownSequences) {
    const SeedCase cases[] = {
        {1, {79, 8, 87, 81, 43}},
        {0, {58, 5, 53, 94, 25}},
    };
    for (const SeedCase& c : cases) {
        rand_seed(c.seed);
        for (int i = 0; i < 5; i++) EXPECT_EQ(rand_range(0, 99), c.expected[i]) << "seed " << c.seed;
    }
}

TEST(Random, Ranges) {
    rand_seed(12345);
    for (int i = 0; i < 1000; i++) EXPECT_EQ(rand_range(5, 5), 5);
    for (int i = 0; i < 10000; i++) {
        int32_t v = rand_range(0, 99);
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 99);
        int32_t w = rand_range(-3, 3);
        EXPECT_GE(w, -3);
        EXPECT_LE(w, 3);
    }
}

TEST(Random, OffsetByLowerBound) {
    rand_seed(1);
    EXPECT_EQ(rand_range(100, 199), 179);
}
