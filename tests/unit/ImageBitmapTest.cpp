// Bitmap descriptions and base images: the portable directions (top-down bitmaps of 16 to 32 bits
// into images, images into DIB headers and bits).
#include "MdBaseImage.h"
#include "MdBitmapConvert.h"
#include "MdMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Checks the two conversions between DIB descriptions and base images through their return codes:
// 0 lends the caller's pixels, 1 hands out a new copy, -1 refuses. Bitmaps enter with a header
// built here and a plain byte buffer, and the resulting image is read back for size, pitch and
// colour masks. In the other direction, allocated images fill one header and bits pointer that
// successive calls reuse. A copy has to be released before the next call overwrites the pointer,
// while lent pixels are released only with their owner.
MD_BITMAPINFO Header(int width, int height, int bits, uint32_t compression) {
    MD_BITMAPINFO info{};
    info.header.size = 40;
    info.header.width = width;
    info.header.height = height;
    info.header.planes = 1;
    info.header.bitCount = uint16_t(bits);
    info.header.compression = compression;
    return info;
}

struct Image : BASEIMAGE {
    // Clears the base part, so fields a conversion does not set read as 0 or null instead of stack
    // contents.
    Image() { std::memset(static_cast<BASEIMAGE *>(this), 0, sizeof(BASEIMAGE)); }
};

} // namespace

TEST(ImageBitmap, TopDownBitmapsBecomeImagesDirectly) {
    // 64 bytes cover the largest case: two rows of 12 bytes.
    std::vector<uint8_t> bits(64, 0x5A);
    struct Case {
        int bits;
        uint32_t compression, r, g, b;
        uint32_t redMask, unusedMask;
        // The pitch is the row size rounded up to 4 bytes: 3 pixels of 2 bytes make 6, so 8; of 3
        // bytes make 9, so 12.
        int redShift, greenShift, bytes, pitch;
    } cases[] = {
        {16, MD_BI_BITFIELDS, 0xF800, 0x07E0, 0x001F, 0xF800, 0, 11, 5, 2, 8},
        {16, MD_BI_RGB, 0, 0, 0, 0x7C00, 0x8000, 10, 5, 2, 8},
        {24, MD_BI_RGB, 0, 0, 0, 0xFF0000, 0, 16, 8, 3, 12},
        {32, MD_BI_BITFIELDS, 0xFF0000, 0xFF00, 0xFF, 0xFF0000, 0xFF000000u, 16, 8, 4, 12},
        {32, MD_BI_BITFIELDS, 0xFF, 0, 0xFF0000, 0xFF, 0xFF00FF00u, 0, 0, 4, 12}, // an empty mask
    };
    for (const Case &c : cases) {
        // The negative height marks the first row in memory as the top one; the image reports it
        // as 2.
        MD_BITMAPINFO info = Header(3, -2, c.bits, c.compression);
        // With bit fields the first three colour entries hold the channel masks. The plain RGB
        // cases put zeros there and still expect the standard masks, such as 0x7C00 for 16-bit
        // red.
        info.colors[0] = c.r;
        info.colors[1] = c.g;
        info.colors[2] = c.b;
        Image img;
        // Result 0 means the image borrows the vector's memory, so img is not freed.
        ASSERT_EQ(ConvertBitmapToBaseImage(&info, bits.data(), &img, 0), 0) << c.bits;
        EXPECT_EQ(img.pixels, bits.data());
        EXPECT_EQ(img.width, 3);
        EXPECT_EQ(img.height, 2);
        EXPECT_EQ(img.pitch, c.pitch);
        EXPECT_EQ(img.colorFormat.bytesPerPixel, c.bytes);
        EXPECT_EQ(img.colorFormat.redMask, c.redMask);
        EXPECT_EQ(img.colorFormat.redShift, c.redShift);
        EXPECT_EQ(img.colorFormat.greenShift, c.greenShift);
        EXPECT_EQ(img.colorFormat.unusedMask, c.unusedMask);
        EXPECT_EQ(img.colorFormat.alphaMask, 0u);
        // With the copy flag the image owns a copy.
        Image copy;
        ASSERT_EQ(ConvertBitmapToBaseImage(&info, bits.data(), &copy, 1), 1);
        EXPECT_NE(copy.pixels, bits.data());
        EXPECT_EQ(std::memcmp(copy.pixels, bits.data(), size_t(c.pitch) * 2), 0);
        FreeBaseImagePixels(&copy);
    }
    // A top-down 32-bit RGB bitmap is refused.
    MD_BITMAPINFO rgb32 = Header(3, -2, 32, MD_BI_RGB);
    Image img;
    EXPECT_EQ(ConvertBitmapToBaseImage(&rgb32, bits.data(), &img, 0), -1);
#ifndef _WIN32
    // Without GDI other bitmaps cannot be drawn.
    rgb32.header.height = 2;
    // The positive height makes the bitmap bottom-up.
    EXPECT_EQ(ConvertBitmapToBaseImage(&rgb32, bits.data(), &img, 0), -1);
#endif
}

TEST(ImageBitmap, ImagesBecomeTopDownDibs) {
    // A 24-bit RGB image whose pitch is already width x 3 rounded to 4 hands out its own pixels.
    Image rgb;
    ASSERT_EQ(AllocBaseImageRGB24(3, 2, &rgb), 0);
    std::memset(rgb.pixels, 0x33, 24);
    MD_BITMAPINFO info{};
    void *bits = nullptr;
    ASSERT_EQ(ConvertBaseImageToBitmap(&rgb, &info, &bits, 0, 0), 0);
    EXPECT_EQ(bits, rgb.pixels);
    EXPECT_EQ(info.header.size, 40u);
    EXPECT_EQ(info.header.height, -2);
    EXPECT_EQ(info.header.bitCount, 24);
    EXPECT_EQ(info.header.compression, uint32_t(MD_BI_RGB));
    // The copy flag, or another pitch, copies.
    ASSERT_EQ(ConvertBaseImageToBitmap(&rgb, &info, &bits, 1, 0), 1);
    // Compares 9 bytes of each 12-byte row, leaving out the 3 bytes of padding.
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(std::memcmp(static_cast<uint8_t *>(bits) + 12 * y, static_cast<uint8_t *>(rgb.pixels) + 12 * y, 9), 0);
    FreeLibMemory(bits);
    rgb.pitch = 12;
    // Two pixels need 6 bytes, rounded to 8, so the pitch of 12 no longer fits and the rows are
    // repacked. Byte 8 of the result is then the start of the second row.
    rgb.width = 2;
    ASSERT_EQ(ConvertBaseImageToBitmap(&rgb, &info, &bits, 0, 0), 1);
    EXPECT_EQ(static_cast<uint8_t *>(bits)[8], 0x33);
    FreeLibMemory(bits);
    rgb.width = 3;
    FreeBaseImagePixels(&rgb);

    // Other formats are converted into 24-bit RGB.
    Image argb;
    ASSERT_EQ(AllocBaseImageARGB32(2, 1, &argb), 0);
    const uint32_t px[2] = {0x80102030u, 0xFFA0B0C0u};
    std::memcpy(argb.pixels, px, 8);
    ASSERT_EQ(ConvertBaseImageToBitmap(&argb, &info, &bits, 0, 0), 1);
    // Blue comes first and alpha is dropped: 0x80102030 becomes 30 20 10.
    const uint8_t want[6] = {0x30, 0x20, 0x10, 0xC0, 0xB0, 0xA0};
    EXPECT_EQ(std::memcmp(bits, want, 6), 0);
    FreeLibMemory(bits);
    FreeBaseImagePixels(&argb);

    // An 8-bit image keeps its palette unless 24 bits are forced.
    Image pal;
    ASSERT_EQ(AllocBaseImagePalette8(5, 2, &pal, 0), 0);
    std::memset(pal.pixels, 7, size_t(pal.pitch) * 2);
    ASSERT_EQ(ConvertBaseImageToBitmap(&pal, &info, &bits, 0, 0), 0);
    EXPECT_EQ(info.header.bitCount, 8);
    EXPECT_EQ(info.colors[7], pal.colorFormat.palette[7]);
    EXPECT_EQ(bits, pal.pixels);
    // The last argument forces 24 bits, so the pixels are looked up in the palette and the result
    // is a copy to free.
    ASSERT_EQ(ConvertBaseImageToBitmap(&pal, &info, &bits, 0, 1), 1);
    EXPECT_EQ(info.header.bitCount, 24);
    const uint32_t e = pal.colorFormat.palette[7];
    EXPECT_EQ(static_cast<uint8_t *>(bits)[2], uint8_t(e >> 16));
    FreeLibMemory(bits);
    FreeBaseImagePixels(&pal);

    Image dxt;
    // A nonzero format code alone is enough for refusal; this image has no pixels at all.
    dxt.colorFormat.formatCode = 1;
    EXPECT_EQ(ConvertBaseImageToBitmap(&dxt, &info, &bits, 0, 0), -1);
}
