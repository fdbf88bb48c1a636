// Whole-image utilities: premultiplied alpha, flips, circles and the half-size reduction.
#include "MdBaseImage.h"
#include "MdBaseImageUtil.h"
#include "MdImageLayer.h"
#include "unit/ImageTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Rows as text: '#' where the byte is set, '.' elsewhere (one byte a pixel).
std::string AsText(const TestImage &img) {
    std::string s;
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) s += *img.At(x, y) ? '#' : '.';
        s += '\n';
    }
    return s;
}

using Image = TestImage;
void Grey(Image *img, int w, int h) {
    ASSERT_EQ(AllocBaseImagePalette8(w, h, img, 0), 0);
    std::memset(img->pixels, 0, size_t(img->pitch) * h);
}

} // namespace

TEST(ImageUtil, PremultiplyUsesTheMultiplyTable) {
    InitBaseImageLayer();
    Image img;
    ASSERT_EQ(AllocBaseImageARGB32(2, 1, &img), 0);
    img.Set(0, 0, 0x80C86432u); // (200, 100, 50) alpha 128
    img.Set(1, 0, 0x00FFFFFFu);
    ASSERT_EQ(PremultiplyBaseImageAlpha(&img), 0);
    EXPECT_EQ(img.Code(0, 0), 0x80643219u);
    EXPECT_EQ(img.Code(1, 0), 0u);
    // Without alpha nothing happens; another alpha format becomes ARGB32 first.
    Image rgb;
    ASSERT_EQ(AllocBaseImageRGB24(1, 1, &rgb), 0);
    rgb.Set(0, 0, 0x123456);
    ASSERT_EQ(PremultiplyBaseImageAlpha(&rgb), 0);
    EXPECT_EQ(rgb.Code(0, 0), 0x123456u);
    COLOR_FORMAT a4;
    InitColorDataFromMasks(&a4, 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
    Image small;
    ASSERT_EQ(AllocBaseImageWithColorData(1, 1, &a4, &small), 0);
    small.Set(0, 0, 0x8F84);
    ASSERT_EQ(PremultiplyBaseImageAlpha(&small), 0);
    EXPECT_EQ(small.colorFormat.bitDepth, 32);
    // Widened to 0x88, 0xFF, 0x88, 0x44, then each colour times 0x88 / 255.
    EXPECT_EQ(small.Code(0, 0), 0x88884824u);
    TerminateBaseImageLayer();
}

TEST(ImageUtil, FlipsInPlace) {
    Image img;
    ASSERT_EQ(AllocBaseImageRGB24(3, 2, &img), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) img.Set(x, y, uint32_t(0x100000 * y + x));
    ASSERT_EQ(FlipBaseImageHorizontally(&img), 0);
    EXPECT_EQ(img.Code(0, 0), 2u);
    EXPECT_EQ(img.Code(1, 0), 1u);
    EXPECT_EQ(img.Code(2, 1), 0x100000u);
    ASSERT_EQ(FlipBaseImageVertically(&img), 0);
    EXPECT_EQ(img.Code(0, 0), 0x100002u);
    EXPECT_EQ(img.Code(0, 1), 2u);

    Image narrow;
    ASSERT_EQ(AllocBaseImageARGB32(1, 2, &narrow), 0);
    narrow.Set(0, 0, 7);
    EXPECT_EQ(FlipBaseImageHorizontally(&narrow), 0);
    EXPECT_EQ(narrow.Code(0, 0), 7u);
    Image empty;
    ASSERT_EQ(AllocBaseImageARGB32(0, 2, &empty), 0);
    EXPECT_EQ(FlipBaseImageHorizontally(&empty), -1);
    // Block-compressed data is refused by both flips.
    Image dxt;
    dxt.colorFormat.formatCode = 1;
    dxt.width = dxt.height = 4;
    EXPECT_EQ(FlipBaseImageHorizontally(&dxt), -1);
    EXPECT_EQ(FlipBaseImageVertically(&dxt), -1);
}

TEST(ImageUtil, CirclesOutlinedAndFilled) {
    struct Case {
        int radius, fill;
        const char *picture;
    } cases[] = {
        {0, 0, ".....\n.....\n..#..\n.....\n.....\n"},
        {1, 1, ".....\n..#..\n.###.\n..#..\n.....\n"},
        {1, 0, ".....\n..#..\n.#.#.\n..#..\n.....\n"},
        {2, 0, ".###.\n#...#\n#...#\n#...#\n.###.\n"},
        {2, 1, ".###.\n#####\n#####\n#####\n.###.\n"},
    };
    for (const Case &c : cases) {
        Image img;
        Grey(&img, 5, 5);
        ASSERT_EQ(DrawCircleOnBaseImage(&img, 2, 2, c.radius, 255, 255, 255, 255, c.fill), 0);
        EXPECT_EQ(AsText(img), c.picture) << c.radius << " fill " << c.fill;
    }
    // Points and rows outside the image are skipped; the colour is packed in the image's format.
    Image corner;
    ASSERT_EQ(AllocBaseImageARGB32(3, 3, &corner), 0);
    std::memset(corner.pixels, 0, size_t(corner.pitch) * 3);
    ASSERT_EQ(DrawCircleOnBaseImage(&corner, 0, 0, 2, 1, 2, 3, 4, 1), 0);
    EXPECT_EQ(corner.Code(0, 0), 0x04010203u);
    EXPECT_EQ(corner.Code(2, 0), 0x04010203u);
    EXPECT_EQ(corner.Code(2, 2), 0u);
    Image none;
    EXPECT_EQ(DrawCircleOnBaseImage(&none, 0, 0, 2, 1, 2, 3, 4, 1), -1);
}

TEST(ImageUtil, DownsampleAveragesEachChannel) {
    COLOR_FORMAT argb, r565;
    InitColorDataARGB32(&argb);
    InitColorDataR5G6B5(&r565);
    // A 2 x 2 ARGB32 block with red 255, 254, 0, 0 gives red 127.
    const uint32_t src[4] = {0xFFFF0000u, 0x01FE0000u, 0x00000010u, 0x00000001u};
    uint32_t dst[2] = {0xDEADBEEFu, 0xDEADBEEFu};
    ASSERT_EQ(DownsampleHalfBlt(&argb, dst, 8, src, 8, 1, 0, 0, 0, 2, 2), 0);
    EXPECT_EQ(dst[1], 0x407F0004u);
    EXPECT_EQ(dst[0], 0xDEADBEEFu);
    // A side of 1 pairs along the other; bits outside the channels become 0.
    COLOR_FORMAT x1555;
    InitColorDataFromMasks(&x1555, 16, 0x7C00, 0x03E0, 0x001F, 0);
    const uint16_t row[4] = {0x801F, 0x8001, 0x0400, 0x0C00};
    uint16_t out[2] = {0, 0};
    ASSERT_EQ(DownsampleHalfBlt(&x1555, out, 4, row, 8, 0, 0, 0, 0, 4, 1), 0);
    EXPECT_EQ(out[0], 0x0010);
    EXPECT_EQ(out[1], 0x0800);
    const uint16_t column[2] = {0xF800, 0x0800};
    uint16_t one = 0;
    ASSERT_EQ(DownsampleHalfBlt(&r565, &one, 2, column, 2, 0, 0, 0, 0, 1, 2), 0);
    EXPECT_EQ(one, 0x8000);
    ASSERT_EQ(DownsampleHalfBlt(&r565, &one, 2, column, 2, 0, 0, 0, 1, 1, 1), 0); // 1 x 1 copies
    EXPECT_EQ(one, 0x0800);
    // Odd sides and other formats are refused; a 1 x 1 rectangle of another format writes nothing.
    EXPECT_EQ(DownsampleHalfBlt(&argb, dst, 8, src, 8, 0, 0, 0, 0, 3, 2), -1);
    COLOR_FORMAT rgb24;
    InitColorDataRGB24(&rgb24);
    EXPECT_EQ(DownsampleHalfBlt(&rgb24, dst, 8, src, 8, 0, 0, 0, 0, 2, 2), -1);
    EXPECT_EQ(DownsampleHalfBlt(&rgb24, dst, 8, src, 8, 0, 0, 0, 0, 1, 1), 0);
    EXPECT_EQ(dst[0], 0xDEADBEEFu);
}
