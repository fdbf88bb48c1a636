// The Park-Miller generator of the game and the C run-time style generator of the scrambling.
#include "app/RandomNumbers.h"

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

TEST(RandomNumbers, CrtGeneratorSequence) {
    // The well-known first draws of the C run time's generator after seeding with 1 and 0.
    CrtRandom one(1);
    EXPECT_EQ(one.Next(), 41);
    EXPECT_EQ(one.Next(), 18467);
    EXPECT_EQ(one.Next(), 6334);
    EXPECT_EQ(one.Next(), 26500);
    CrtRandom zero(0);
    EXPECT_EQ(zero.Next(), 38);
    EXPECT_EQ(zero.Next(), 7719);
    // Reseeding restarts the sequence; the state wraps modulo 2^32.
    one.Seed(1);
    EXPECT_EQ(one.Next(), 41);
    CrtRandom top(0xFFFFFFFFu);
    EXPECT_EQ(top.State(), 0xFFFFFFFFu);
    EXPECT_EQ(top.Next(), static_cast<int>(((0xFFFFFFFFu * 214013u + 2531011u) >> 16) & 0x7FFF));
}
