// The image layer's start and end, its lookup tables, and the layer's Mersenne Twister.
#include "unit/ImageLayerTestUtil.h"
#include "MdImageLayer.h"
#include "MdMersenneTwister.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

// Checks the image layer through its global state: the started flag, the lookup tables a start
// fills and the generator's arrays. Each test that starts the layer first ends one left running by
// another suite, since a second start is refused, and ends its own before returning. The tables
// are read only between start and end. The generator test needs no started layer; seeding alone
// fills its outputs.
TEST(ImageLayer, StartAndEndOnce) {
    EndImageLayerLeftRunning();
    ASSERT_EQ(IsBaseImageLayerInitialised(), 0);
    EXPECT_EQ(TerminateBaseImageLayer(), -1);
    ASSERT_EQ(InitBaseImageLayer(), 0);
    EXPECT_EQ(IsBaseImageLayerInitialised(), 1);
    EXPECT_EQ(PlatformLoadersLast, 1);
    // A built table holds 3 * 3 / 255 = 0 here, so 99 survives only if the refused start leaves
    // the table alone; the later successful start must bring back 0.
    AlphaMultiplyTable[3][3] = 99;
    EXPECT_EQ(InitBaseImageLayer(), -1); // and changes nothing
    EXPECT_EQ(AlphaMultiplyTable[3][3], 99);
    EXPECT_EQ(TerminateBaseImageLayer(), 0);
    EXPECT_EQ(IsBaseImageLayerInitialised(), 0);
    EXPECT_EQ(PlatformLoadersLast, 1); // stays
    ASSERT_EQ(InitBaseImageLayer(), 0);
    EXPECT_EQ(AlphaMultiplyTable[3][3], 0);
    EXPECT_EQ(TerminateBaseImageLayer(), 0);
}

TEST(ImageLayer, LookupTables) {
    EndImageLayerLeftRunning();
    ASSERT_EQ(InitBaseImageLayer(), 0);
    struct Clamp {
        int index, value;
    } clamps[] = {{-512, 0}, {-1, 0}, {0, 0}, {128, 128}, {255, 255}, {256, 255}, {767, 255}};
    for (const Clamp &c : clamps) EXPECT_EQ(ClampToByte(c.index), c.value) << c.index;
    // Entries are fixed-point products: luma 235 gives (235 - 16) * 19070 = 4176330, and chroma is
    // centred on 128, so V = 0 gives -128 * 26148 = -3346944.
    struct Yuv {
        int table, index, value;
    } yuv[] = {
        {YUV_RED_FROM_V, 0, -3346944}, {YUV_GREEN_FROM_U, 0, 819968}, {YUV_GREEN_FROM_V, 255, -1691640},
        {YUV_BLUE_FROM_U, 128, 0},     {YUV_LUMA, 16, 0},             {YUV_LUMA, 235, 4176330},
    };
    for (const Yuv &y : yuv) EXPECT_EQ(YuvToRgbTables[y.table][y.index], y.value) << y.table << " " << y.index;
    // Both tables truncate: 200 * 100 / 255 gives 78 and 64 * 255 / 128 gives 127. Division is
    // capped at 255, and a zero divisor j yields 0.
    struct Alpha {
        int i, j, multiply, divide;
    } alpha[] = {{255, 255, 255, 255}, {128, 128, 64, 255}, {64, 128, 32, 127}, {200, 100, 78, 255}, {5, 0, 0, 0}, {0, 7, 0, 0}};
    for (const Alpha &a : alpha) {
        EXPECT_EQ(AlphaMultiplyTable[a.i][a.j], a.multiply) << a.i << "," << a.j;
        EXPECT_EQ(AlphaDivideTable[a.i][a.j], a.divide) << a.i << "," << a.j;
    }
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) ASSERT_EQ(AlphaMultiplyTable[i][j], AlphaMultiplyTable[j][i]);
    EXPECT_EQ(TerminateBaseImageLayer(), 0);
}

TEST(ImageLayer, MersenneTwisterMatchesTheReferenceGenerator) {
    for (uint32_t seed : {0u, 1u, 4357u, 123456789u, 0xFFFFFFFFu}) {
        SeedMersenneTwister(seed);
        EXPECT_EQ(g_MersenneTwister.seeded, 1);
        EXPECT_EQ(g_MersenneTwister.readIndex, 0);
        // std::mt19937 loaded with the same 1998-seeded state gives the same 624 numbers.
        uint32_t state[624];
        FillMersenneTwisterSeedState(seed, state);
        std::stringstream text;
        for (uint32_t word : state) text << word << ' ';
        text << 624; // the read position: twist before the first number
        std::mt19937 reference;
        text >> reference;
        ASSERT_FALSE(text.fail());
        for (int i = 0; i < 624; ++i) ASSERT_EQ(g_MersenneTwister.outputs[i], reference()) << seed << " output " << i;
        // The state array has one word beyond the 624, which must repeat the first.
        EXPECT_EQ(g_MersenneTwister.state[624], g_MersenneTwister.state[0]);
    }
    // The 1998 seeding of 4357 starts its state with these words.
    uint32_t state[624];
    FillMersenneTwisterSeedState(4357, state);
    // The high half comes from the seed, the low half from the next congruential step: 0 |
    // (300933634 >> 16) = 4591.
    EXPECT_EQ(state[0], (4357u & 0xFFFF0000u) | ((69069u * 4357u + 1) >> 16));
    SeedMersenneTwister(99);
    const uint32_t first = g_MersenneTwister.outputs[0];
    SeedMersenneTwister(99);
    EXPECT_EQ(g_MersenneTwister.outputs[0], first);
}
