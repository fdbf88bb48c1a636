// Block-compressed images (DXT1 to DXT5) expanded into 32-bit ARGB.
#include "MdBaseImage.h"
#include "MdCompressedImage.h"
#include "MdMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// R5G6B5 colours and their expansions (c x 255 / 31 or 63).
constexpr uint16_t kRed = 0xF800, kGreen64 = 16 << 5, kBlack = 0;

void PutColourBlock(uint8_t *p, uint16_t c0, uint16_t c1, uint32_t indices) {
    p[0] = uint8_t(c0);
    p[1] = uint8_t(c0 >> 8);
    p[2] = uint8_t(c1);
    p[3] = uint8_t(c1 >> 8);
    for (int i = 0; i < 4; ++i) p[4 + i] = uint8_t(indices >> (8 * i));
}

std::vector<uint32_t> Decode(int code, const std::vector<uint8_t> &block) {
    std::vector<uint32_t> out(16);
    EXPECT_EQ(DecodeCompressedBlock(code, block.data(), out.data()), 0);
    return out;
}

} // namespace

TEST(ImageCompressed, ColourTables) {
    // Colour 0 above colour 1: four colours at thirds.
    std::vector<uint8_t> four(8);
    PutColourBlock(four.data(), kRed, kBlack, 0xE4); // pixels 0..3 take entries 0..3
    auto p = Decode(1, four);
    EXPECT_EQ(p[0], 0xFFFF0000u);
    EXPECT_EQ(p[1], 0xFF000000u);
    EXPECT_EQ(p[2], 0xFFAA0000u);
    EXPECT_EQ(p[3], 0xFF550000u);
    EXPECT_EQ(p[4], 0xFFFF0000u);
    // DXT1 with colour 0 = colour 1: three colours; index 3 is the average with alpha 0.
    std::vector<uint8_t> three(8);
    PutColourBlock(three.data(), kBlack, kRed, 0xE4);
    p = Decode(1, three);
    EXPECT_EQ(p[2], 0xFF7F0000u);
    EXPECT_EQ(p[3], 0x007F0000u);
    PutColourBlock(three.data(), kRed, kRed, 0xFF);
    p = Decode(1, three);
    EXPECT_EQ(p[0], 0x00FF0000u);
    // The same colours in a DXT3 block always use four colours.
    std::vector<uint8_t> dxt3(16, 0xFF);
    PutColourBlock(dxt3.data() + 8, kBlack, kRed, 0xE4);
    p = Decode(3, dxt3);
    EXPECT_EQ(p[2], 0xFF550000u);
    EXPECT_EQ(p[3], 0xFFAA0000u);
    // 4-bit alphas times 17, pixel i at bits 4i.
    dxt3[0] = 0x21;
    dxt3[7] = 0xF0;
    p = Decode(3, dxt3);
    EXPECT_EQ(p[0] >> 24, 17u);
    EXPECT_EQ(p[1] >> 24, 34u);
    EXPECT_EQ(p[14] >> 24, 0u);
    EXPECT_EQ(p[15] >> 24, 255u);
}

TEST(ImageCompressed, InterpolatedAlphaTables) {
    struct Case {
        uint8_t a0, a1;
        uint32_t table[8];
    } cases[] = {
        {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},           // six alphas, then 0 and 255
        {255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},          // eight alphas in sevenths
        {200, 200, {200, 200, 200, 200, 200, 200, 0, 255}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> block(16);
        block[0] = c.a0;
        block[1] = c.a1;
        // Pixels 0..7 take indices 0..7, pixels 8..15 the same in the second group.
        uint32_t indices = 0;
        for (uint32_t i = 0; i < 8; ++i) indices |= i << (3 * i);
        for (int g = 0; g < 2; ++g)
            for (int b = 0; b < 3; ++b) block[2 + 3 * g + b] = uint8_t(indices >> (8 * b));
        PutColourBlock(block.data() + 8, 0xFFFF, 0xFFFF, 0);
        const auto p = Decode(5, block);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i] >> 24, c.table[i % 8]) << int(c.a0) << "," << int(c.a1) << " pixel " << i;
    }
}

TEST(ImageCompressed, PremultipliedBlocksAreMadeStraight) {
    // DXT2: c x 255 / A, limited to 255; alpha 0 gives black.
    std::vector<uint8_t> dxt2(16);
    dxt2[0] = 0x08; // pixel 0 alpha 8 x 17 = 136, pixel 1 alpha 0
    dxt2[1] = 0x01; // pixel 2 alpha 17
    PutColourBlock(dxt2.data() + 8, uint16_t(kRed | kGreen64), kBlack, 0);
    auto p = Decode(2, dxt2);
    EXPECT_EQ(p[0], 0x88FF7800u); // green 64 x 255 / 136 = 120, red limited
    EXPECT_EQ(p[1], 0u);
    EXPECT_EQ(p[2], 0x11FFFF00u); // 64 x 255 / 17 = 960, limited
    // DXT4: alpha 0 keeps the decoded colour.
    std::vector<uint8_t> dxt4(16);
    dxt4[0] = 0;
    dxt4[1] = 128; // a0 <= a1: index 0 is alpha 0, index 1 alpha 128
    dxt4[2] = 0x08; // pixel 0 index 0, pixel 1 index 1
    PutColourBlock(dxt4.data() + 8, kGreen64, kGreen64, 0);
    p = Decode(4, dxt4);
    EXPECT_EQ(p[0], 0x00004000u);
    EXPECT_EQ(p[1], 0x80007F00u); // 64 x 255 / 128 = 127
}

TEST(ImageCompressed, ExpansionInPlace) {
    // A 6 x 6 DXT1 image: 2 x 2 blocks, a pitch of 32 bytes and 8 rows; width and height stay.
    BASEIMAGE img{};
    InitColorDataARGB32(&img.colorFormat);
    img.colorFormat.formatCode = 1;
    img.colorFormat.bitDepth = 4;
    img.width = img.height = 6;
    img.mipCount = 3;
    const int64_t bytes = GetBaseImageDataSize(&img);
    ASSERT_EQ(bytes, 32 + 8 + 8);
    img.pixels = AllocLibMemory(size_t(bytes), "test", __LINE__);
    std::memset(img.pixels, 0, size_t(bytes));
    // Block 3 (bottom right) is red.
    PutColourBlock(static_cast<uint8_t *>(img.pixels) + 24, kRed, kBlack, 0);
    ASSERT_EQ(ExpandCompressedBaseImage(&img, 1), 0);
    EXPECT_EQ(img.pitch, 32);
    EXPECT_EQ(img.width, 6);
    EXPECT_EQ(img.height, 6);
    EXPECT_EQ(img.mipCount, 1); // only the top level is left
    EXPECT_EQ(img.colorFormat.formatCode, 0);
    EXPECT_EQ(img.colorFormat.bitDepth, 32);
    uint32_t pixel;
    std::memcpy(&pixel, static_cast<uint8_t *>(img.pixels) + 7 * 32 + 7 * 4, 4);
    EXPECT_EQ(pixel, 0xFFFF0000u);
    std::memcpy(&pixel, static_cast<uint8_t *>(img.pixels) + 3 * 32 + 3 * 4, 4);
    EXPECT_EQ(pixel, 0xFF000000u);
    // Plain pixels: nothing to do.
    void *before = img.pixels;
    EXPECT_EQ(ExpandCompressedBaseImage(&img, 1), 0);
    EXPECT_EQ(img.pixels, before);
    FreeBaseImagePixels(&img);

    // A cube map: the top level of each of the six faces, faces one after another with their levels.
    BASEIMAGE cube{};
    InitColorDataARGB32(&cube.colorFormat);
    cube.colorFormat.formatCode = 5;
    cube.width = cube.height = 8;
    cube.mipCount = 2;
    cube.faceCount = 6;
    const int64_t face = GetBaseImageDataSize(&cube);
    ASSERT_EQ(face, 64 + 16);
    cube.pixels = AllocLibMemory(size_t(face * 6), "test", __LINE__);
    std::memset(cube.pixels, 0, size_t(face * 6));
    for (int f = 0; f < 6; ++f) static_cast<uint8_t *>(cube.pixels)[f * face] = uint8_t(10 * (f + 1)); // alpha 0 of block 0
    ASSERT_EQ(ExpandCompressedBaseImage(&cube, 1), 0);
    EXPECT_EQ(cube.faceCount, 6);
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(static_cast<uint8_t *>(cube.pixels)[f * 8 * 32 + 3], 10 * (f + 1)) << "face " << f;
    FreeBaseImagePixels(&cube);

    // BC7 is never expanded; nor are images without a size.
    BASEIMAGE bc7{};
    bc7.colorFormat.formatCode = 6;
    bc7.width = bc7.height = 4;
    uint8_t blocks[16] = {};
    bc7.pixels = blocks;
    EXPECT_EQ(ExpandCompressedBaseImage(&bc7, 0), -1);
    EXPECT_EQ(bc7.pixels, blocks);
    bc7.colorFormat.formatCode = 1;
    bc7.width = 0;
    EXPECT_EQ(ExpandCompressedBaseImage(&bc7, 0), -1);
}
