// The drawing colours of the screen: packed and unpacked by the one colour-code packing, in the
// software screen's format (R5G6B5 or XRGB32) or as 32-bit XRGB while hardware draws.
#include "MdGfx.h"
#include "MdMemImg.h"

#include <gtest/gtest.h>

namespace {

// Restores the screen format and the hardware flag after each case.
class ImageScreenColor : public ::testing::Test {
protected:
    void SetUp() override {
        format_ = MemImgScreenFormat;
        hardware_ = g_GraphicsState.hardwareActive;
    }
    void TearDown() override {
        MemImgScreenFormat = format_;
        g_GraphicsState.hardwareActive = hardware_;
    }
    int32_t format_ = 0, hardware_ = 0;
};

} // namespace

TEST_F(ImageScreenColor, PackedAndUnpackedInTheScreenFormat) {
    struct Case {
        int screenFormat, hardware;
        int r, g, b;
        uint32_t packed;
        int ur, ug, ub; // unpacked again
    } cases[] = {
        {0, 0, 255, 255, 255, 0xFFFF, 255, 255, 255},
        {0, 0, 7, 3, 7, 0x0000, 0, 0, 0},               // the low bits fall away
        {0, 0, 132, 130, 132, 0x8410, 131, 129, 131},   // 16 x 255 / 31, 32 x 255 / 63
        {1, 0, 1, 2, 3, 0xFF010203u, 1, 2, 3},          // the top byte through the unused mask
        {0, 1, 1, 2, 3, 0xFF010203u, 1, 2, 3},          // hardware: 32-bit whatever the screen
    };
    for (const Case &c : cases) {
        MemImgScreenFormat = c.screenFormat;
        g_GraphicsState.hardwareActive = c.hardware;
        EXPECT_EQ(PackScreenColor(c.r, c.g, c.b), c.packed) << c.r << "," << c.g << "," << c.b;
        int r = -1, g = -1, b = -1;
        EXPECT_EQ(UnpackScreenColor(c.packed, &r, &g, &b), 0);
        EXPECT_EQ(r, c.ur);
        EXPECT_EQ(g, c.ug);
        EXPECT_EQ(b, c.ub);
    }
    EXPECT_EQ(UnpackScreenColor(0xFFFF, nullptr, nullptr, nullptr), 0);
}
