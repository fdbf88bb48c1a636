// The Park-Miller generator of the game's random numbers.
#include "data/ParkMillerRandom.h"

#include <gtest/gtest.h>

TEST(RandomNumbers, ParkMillerSequenceFromOne) {
    EXPECT_EQ(RandomParkMiller(2, 1), 1u);
    EXPECT_EQ(RandomParkMiller(0), 16807u);
    EXPECT_EQ(RandomParkMiller(0), 282475249u);
    EXPECT_EQ(RandomParkMiller(0), 1622650073u);
}

TEST(RandomNumbers, ParkMillerDrawsAgainAboveTwoBillion) {
    RandomParkMiller(2, 2147483646u);
    EXPECT_EQ(RandomParkMiller(0), 1865008398u);  // 2,147,466,840 was above the limit
}

TEST(RandomNumbers, ParkMillerReadAndSeedModes) {
    RandomParkMiller(2, 12345);
    EXPECT_EQ(RandomParkMiller(1), 12345u);
    EXPECT_EQ(RandomParkMiller(7), 12345u);  // any other mode reads too
    EXPECT_EQ(RandomParkMiller(1), 12345u);
    // A zero seed is replaced by the tick count, and that is what mode 1 reads afterwards.
    const uint32_t seeded = RandomParkMiller(2, 0);
    EXPECT_NE(seeded, 0u);
    EXPECT_EQ(RandomParkMiller(1), seeded);
    // A state that is a multiple of the modulus would step to 0: it is reseeded instead.
    RandomParkMiller(2, 2147483647u);
    EXPECT_NE(RandomParkMiller(0), 0u);
}

TEST(RandomNumbers, ParkMillerStaysInRange) {
    RandomParkMiller(2, 0xFFFFFFFFu);
    for (int i = 0; i < 100000; ++i) {
        const uint32_t r = RandomParkMiller(0);
        ASSERT_GE(r, 1u);
        ASSERT_LE(r, 2000000000u);
    }
}
