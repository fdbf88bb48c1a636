// Base images: allocation, views, data sizes, single pixels, blits, clears and fills.
#include "MdBaseImage.h"
#include "MdMemory.h"
#include "unit/ImageTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using Image = TestImage;

// Each allocator returns 0 on success and fills in the whole record. Rows are padded to a multiple
// of 4 bytes: three RGB24 pixels take 9 bytes, so the pitch is 12. A width of 0 is accepted too,
// with pitch 0 and a non-null pixel pointer.
TEST(ImageBaseImage, AllocatorsSetPitchFormatAndLevels) {
    struct Case {
        int (*alloc)(int, int, BASEIMAGE *);
        int width, pitch, bytes;
    } cases[] = {
        {AllocBaseImageRGB24, 3, 12, 3}, {AllocBaseImageXRGB32, 3, 12, 4}, {AllocBaseImageARGB32, 1, 4, 4},
        {AllocBaseImageARGBF32, 3, 48, 16}, {AllocBaseImageRGB24, 0, 0, 3},
    };
    for (const Case &c : cases) {
        Image img;
        // A stale level count shows that the allocator resets the record rather than keeping what
        // the caller left there.
        img.mipCount = 5;
        ASSERT_EQ(c.alloc(c.width, 2, &img), 0);
        EXPECT_EQ(img.pitch, c.pitch);
        EXPECT_EQ(img.colorFormat.bytesPerPixel, c.bytes);
        EXPECT_EQ(img.mipCount, 0);
        EXPECT_EQ(img.faceCount, 0);
        EXPECT_NE(img.pixels, nullptr);
    }
    Image pal;
    ASSERT_EQ(AllocBaseImagePalette8(5, 2, &pal, 1), 0);
    EXPECT_EQ(pal.pitch, 8);
    EXPECT_EQ(pal.colorFormat.alphaMask, 0xFF000000u);
    COLOR_FORMAT f;
    InitColorDataFromMasks(&f, 16, 0xF800, 0x07E0, 0x1F, 0);
    // One marked entry proves that the palette travels with the caller's format, even for a 16-bit
    // image.
    f.palette[5] = 0x123;
    Image with;
    ASSERT_EQ(AllocBaseImageWithColorData(3, 1, &f, &with), 0);
    EXPECT_EQ(with.pitch, 8);
    EXPECT_EQ(with.colorFormat.palette[5], 0x123u);
    Image bad;
    EXPECT_EQ(AllocBaseImageARGB32(-1, 2, &bad), -1);
    EXPECT_EQ(bad.pixels, nullptr);
    // The pitch is 2^22 bytes and there are 2^12 rows, so the size is 2^34. Cut to 32 bits that
    // would be 0 and pass for a tiny image, so the size check needs wider arithmetic.
    EXPECT_EQ(AllocBaseImageARGB32(1 << 20, 1 << 12, &bad), -1); // 16 GB
    EXPECT_EQ(bad.pixels, nullptr);

    Image cleared;
    cleared.width = 7;
    cleared.colorFormat.bitDepth = 9;
    EXPECT_EQ(FreeBaseImagePixels(&cleared), 0); // no pixels: the record is still cleared
    EXPECT_EQ(cleared.width, 0);
    EXPECT_EQ(cleared.colorFormat.bitDepth, 0);
}

// Views take left, top, right and bottom, with right and bottom exclusive, and must be non-empty
// and lie inside the parent.
TEST(ImageBaseImage, ViewsDataSizesAndPaletteIndices) {
    Image img;
    ASSERT_EQ(AllocBaseImageXRGB32(6, 4, &img), 0);
    BASEIMAGE view;
    EXPECT_EQ(MakeSubBaseImageView(&img, 2, 1, 2, 3, &view), -1); // right equals left
    EXPECT_EQ(MakeSubBaseImageView(&img, 2, 1, 7, 3, &view), -1);
    EXPECT_EQ(MakeSubBaseImageView(&img, -1, 1, 3, 3, &view), -1);
    ASSERT_EQ(MakeSubBaseImageView(&img, 2, 1, 5, 3, &view), 0); // mip count 0 counts as one level
    EXPECT_EQ(view.width, 3);
    EXPECT_EQ(view.height, 2);
    // A view shares the parent's buffer, so its rows are still 24 bytes apart although it is only
    // 3 pixels wide.
    EXPECT_EQ(view.pitch, img.pitch);
    EXPECT_EQ(view.pixels, img.At(2, 1));
    img.mipCount = 2;
    // An image with more than one mip level cannot be viewed, even with a valid rectangle.
    EXPECT_EQ(MakeSubBaseImageView(&img, 2, 1, 5, 3, &view), -1);
    img.mipCount = 0;

    // Code 0 counts pitch times height, and each further level is a quarter of the one before: 96,
    // 24, 6. Codes 1, 3 and 5 count 4x4 blocks of 8, 16 and 16 bytes, so 6x6 rounds up to 2x2
    // blocks. The huge mip count gives 16,000,000,048 bytes, which needs a 64-bit sum. Code 8 has
    // no known size and yields -1.
    struct Size {
        int code, width, height, pitch, mips;
        int64_t bytes;
    } sizes[] = {
        {0, 6, 4, 24, 0, 96},    {0, 6, 4, 24, 3, 96 + 24 + 6},
        {1, 6, 6, 0, 0, 4 * 8},  {5, 6, 6, 0, 0, 4 * 16},
        {1, 16, 16, 0, 5, 128 + 32 + 8 + 8 + 8},   // never below one block
        {3, 8, 8, 0, 1000000000, 64 + 999999999LL * 16},
        {8, 4, 4, 0, 0, -1},
    };
    for (const Size &s : sizes) {
        // No pixels are attached: the size comes from the header fields alone.
        BASEIMAGE b{};
        b.colorFormat.formatCode = uint8_t(s.code);
        b.width = s.width;
        b.height = s.height;
        b.pitch = s.pitch;
        b.mipCount = s.mips;
        EXPECT_EQ(GetBaseImageDataSize(&b), s.bytes) << s.code << " " << s.mips;
    }

    Image pal;
    ASSERT_EQ(AllocBaseImagePalette8(3, 2, &pal, 0), 0);
    // The pitch is 4 for a width of 3, so this also zeroes the padding byte that is set next.
    std::memset(pal.pixels, 0, size_t(pal.pitch) * 2);
    pal.At(2, 1)[1] = 250; // beyond the width: not counted
    pal.At(1, 1)[0] = 17;
    EXPECT_EQ(GetMaxPaletteIndexUsed(&pal), 17);
    pal.At(0, 0)[0] = 255;
    EXPECT_EQ(GetMaxPaletteIndexUsed(&pal), 255);
    // A 32-bit image holds no palette indices, so the answer is -1 rather than 0, which would be a
    // real index.
    EXPECT_EQ(GetMaxPaletteIndexUsed(&img), -1);
}

TEST(ImageBaseImage, SinglePixelsInEveryForm) {
    COLOR_FORMAT format565{};
    InitColorDataR5G6B5(&format565);
    Image r565;
    ASSERT_EQ(AllocBaseImageWithColorData(2, 1, &format565, &r565), 0);
    std::memset(r565.pixels, 0xFF, 4);
    // ReadBaseImagePixelARGB puts each channel's bits at the top of its byte.
    EXPECT_EQ(ReadBaseImagePixelARGB(&r565, 0, 0), 0x00F8FCF8u);
    int r, g, b, a;
    ASSERT_EQ(ReadBaseImagePixel(&r565, 1, 0, &r, &g, &b, &a), 0);
    // Here the 5-bit maximum 31 is scaled to the full 255, unlike the 0xF8 above. With no alpha
    // bits in the format, alpha reads as 0.
    EXPECT_EQ(r, 255);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(ReadBaseImagePixel(&r565, 2, 0, &r, &g, &b, &a), -1);
    EXPECT_EQ(ReadBaseImagePixel(&r565, -1, 0, &r, &g, &b, &a), -1);
    ASSERT_EQ(WriteBaseImagePixel(&r565, 1, 0, 16, 32, 64, 0), 0);
    // 16 becomes 2 of 31, 32 becomes 8 of 63 and 64 becomes 8 of 31, giving 0x1108.
    EXPECT_EQ(r565.Code(1, 0), uint32_t(2 << 11 | 8 << 5 | 8));
    EXPECT_EQ(WriteBaseImagePixel(&r565, 0, 1, 0, 0, 0, 0), -1);

    Image pal;
    ASSERT_EQ(AllocBaseImagePalette8(1, 1, &pal, 1), 0);
    pal.colorFormat.palette[4] = 0x80102030;
    ASSERT_EQ(WriteBaseImagePixel(&pal, 0, 0, 0x10, 0x20, 0x30, 0), 0);
    // The write stores the index of the matching palette entry. Entry 4 is chosen although its
    // alpha is 0x80 and the caller passed 0; the read then returns the entry's own alpha.
    EXPECT_EQ(pal.Code(0, 0), 4u);
    ASSERT_EQ(ReadBaseImagePixel(&pal, 0, 0, &r, &g, &b, &a), 0);
    EXPECT_EQ(a, 0x80);

    // Float pixels: value x 255 truncated; writes store value / 255.
    Image fl;
    ASSERT_EQ(AllocBaseImageARGBF32(1, 1, &fl), 0);
    const float values[4] = {0.5f, 2.0f, -0.25f, 1.0e20f};
    std::memcpy(fl.pixels, values, 16);
    ASSERT_EQ(ReadBaseImagePixel(&fl, 0, 0, &r, &g, &b, &a), 0);
    // 0.5 gives 127.5 and becomes 127, and -0.25 gives -63.75 and becomes -63, so truncation is
    // toward zero. Values outside 0 to 255 are not clamped.
    EXPECT_EQ(r, 127);
    EXPECT_EQ(g, 510);
    EXPECT_EQ(b, -63);
    EXPECT_EQ(a, INT32_MAX); // out of the int range: saturated, not undefined
    ASSERT_EQ(WriteBaseImagePixel(&fl, 0, 0, 51, 0, 255, 510), 0);
    float back[4];
    std::memcpy(back, fl.pixels, 16);
    EXPECT_EQ(back[0], 51.0f / 255.0f);
    EXPECT_EQ(back[3], 2.0f);
    Image half;
    COLOR_FORMAT hf;
    InitColorDataFromMasks(&hf, 0, 0, 0, 0, 0, 2, 16, 1);
    ASSERT_EQ(AllocBaseImageWithColorData(1, 1, &hf, &half), 0);
    ASSERT_EQ(WriteBaseImagePixel(&half, 0, 0, 255, 0, 0, 0), 0);
    // 255 / 255 is 1.0, which is 0x3C00 as a half float.
    EXPECT_EQ(half.Code(0, 0), 0x3C00u);
    // The marker value shows which outputs the read leaves untouched.
    r = g = b = a = -5;
    ASSERT_EQ(ReadBaseImagePixel(&half, 0, 0, &r, &g, &b, &a), 0);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(b, -5); // the format has two channels
    Image twoBytes;
    COLOR_FORMAT two;
    InitColorDataFromMasks(&two, 0, 0, 0, 0, 0, 2, 8, 0);
    ASSERT_EQ(AllocBaseImageWithColorData(1, 1, &two, &twoBytes), 0);
    ASSERT_EQ(WriteBaseImagePixel(&twoBytes, 0, 0, 0x12, 0x34, 0, 0), 0);
    // Red goes to the first byte and green to the second, so the little-endian code has them
    // swapped.
    EXPECT_EQ(twoBytes.Code(0, 0), 0x3412u);
    ASSERT_EQ(ReadBaseImagePixel(&twoBytes, 0, 0, &r, &g, &b, &a), 0);
    EXPECT_EQ(r, 0); // no channel masks: reads 0 instead of dividing by zero

    // A block-compressed image is expanded before the access.
    Image dxt;
    InitColorDataARGB32(&dxt.colorFormat);
    dxt.colorFormat.formatCode = 1;
    dxt.colorFormat.bitDepth = 4;
    dxt.width = dxt.height = 4;
    // At 4 bits a pixel, 4x4 pixels fill one 8-byte block. Expansion needs a larger buffer than
    // this one.
    dxt.pixels = AllocLibMemory(8, "test", __LINE__);
    // Both endpoints are 0xF800 in little-endian order, and the zero index bits select the first
    // endpoint for all 16 pixels.
    const uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0}; // all pixels pure red
    std::memcpy(dxt.pixels, block, 8);
    ASSERT_EQ(ReadBaseImagePixel(&dxt, 3, 3, &r, &g, &b, &a), 0);
    // Even a read changes the image: it stays uncompressed afterwards, so earlier pixel pointers
    // must not be reused.
    EXPECT_EQ(dxt.colorFormat.formatCode, 0);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(a, 255);
}

TEST(ImageBaseImage, BlitsClipToBothImages) {
    Image src, dst;
    ASSERT_EQ(AllocBaseImageXRGB32(4, 3, &src), 0);
    ASSERT_EQ(AllocBaseImageARGB32(6, 5, &dst), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            // Each source pixel encodes its own position, so a shifted copy is noticed. The 0xAA
            // in the unused byte must not reach the destination, where alpha becomes 0xFF.
            const uint32_t v = 0xAA000000u | uint32_t(y << 8 | x);
            std::memcpy(src.At(x, y), &v, 4);
        }
    // Clipping one side moves the other along. In the third case, a destination of -2, -1 drops
    // two columns and one row, so copying starts at source 2, 1 and 2x2 pixels remain. In the
    // fourth, the source allows 3x2 pixels but the destination has room for only 2x2.
    struct Case {
        int sx, sy, w, h, dx, dy;
        int left, top, right, bottom; // the written destination rectangle
        int firstX, firstY;           // the source pixel at its top-left
    } cases[] = {
        {0, 0, 4, 3, 1, 1, 1, 1, 5, 4, 0, 0},
        {-3, 0, 4, 3, 0, 0, 3, 0, 4, 3, 0, 0},  // three pixels further right, three narrower
        {0, 0, 4, 3, -2, -1, 0, 0, 2, 2, 2, 1},
        {1, 1, 10, 10, 4, 3, 4, 3, 6, 5, 1, 1},
        {0, 0, 4, 3, 6, 0, 0, 0, 0, 0, 0, 0},   // nothing left
    };
    for (const Case &c : cases) {
        std::memset(dst.pixels, 0, size_t(dst.pitch) * dst.height);
        // A blit that is clipped away completely still returns 0.
        EXPECT_EQ(BltBaseImageRect(c.sx, c.sy, c.w, c.h, c.dx, c.dy, &src, &dst), 0);
        for (int y = 0; y < dst.height; ++y)
            for (int x = 0; x < dst.width; ++x) {
                const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                const uint32_t want = inside ? 0xFF000000u | uint32_t((c.firstY + y - c.top) << 8 | (c.firstX + x - c.left)) : 0;
                EXPECT_EQ(dst.Code(x, y), want) << c.sx << "," << c.dx << " at " << x << "," << y;
            }
    }
    std::memset(dst.pixels, 0, size_t(dst.pitch) * dst.height);
    // The whole source is placed at the last destination pixel, so only source pixel 0, 0 fits.
    EXPECT_EQ(BltBaseImageAt(5, 4, &src, &dst), 0);
    EXPECT_EQ(dst.Code(5, 4), 0xFF000000u);
    EXPECT_EQ(dst.Code(4, 4), 0u);
}

TEST(ImageBaseImage, ClearsAndFills) {
    Image img;
    ASSERT_EQ(AllocBaseImageRGB24(10, 2, &img), 0);
    std::memset(img.pixels, 0x55, size_t(img.pitch) * 2);
    EXPECT_EQ(ClearBaseImageRect(&img, -2, 0, 5, 1), 0); // pixels 0 to 2
    EXPECT_EQ(img.Code(2, 0), 0u);
    EXPECT_EQ(img.Code(3, 0), 0x555555u);
    EXPECT_EQ(img.Code(0, 1), 0x555555u);
    // A start at or past the right or bottom edge, or a size of zero or less, is an error. A
    // negative start is not: it is clipped.
    struct Refused {
        int x, y, w, h;
    } refused[] = {{10, 0, 1, 1}, {0, 2, 1, 1}, {0, 0, 0, 1}, {0, 0, 1, -1}};
    for (const Refused &r : refused) {
        EXPECT_EQ(ClearBaseImageRect(&img, r.x, r.y, r.w, r.h), -1);
        EXPECT_EQ(FillBaseImageRect(&img, r.x, r.y, r.w, r.h, 1, 2, 3, 4), -1);
    }
    EXPECT_EQ(ClearBaseImageRect(&img, -20, 0, 5, 1), 0); // nothing remains: nothing happens
    // The oversized rectangle is cut to pixels 8 and 9 of row 1.
    EXPECT_EQ(FillBaseImageRect(&img, 8, 1, 100, 100, 0x12, 0x34, 0x56, 0), 0);
    EXPECT_EQ(img.Code(7, 1), 0x555555u);
    EXPECT_EQ(img.Code(9, 1), 0x123456u);
    EXPECT_EQ(PaintWholeBaseImage(&img, 1, 2, 3, 0), 0);
    EXPECT_EQ(img.Code(0, 0), 0x010203u);

    Image pal;
    ASSERT_EQ(AllocBaseImagePalette8(3, 1, &pal, 0), 0);
    EXPECT_EQ(FillBaseImageRect(&pal, 0, 0, 3, 1, 77, 0, 0, 0), 0); // one byte a pixel: the red argument
    EXPECT_EQ(pal.Code(2, 0), 77u);
    Image dxt;
    // Unlike single-pixel access, clears and fills refuse a block-compressed image instead of
    // expanding it. No pixel buffer is set up here, so the refusal has to come before any pixel is
    // touched.
    dxt.colorFormat.formatCode = 1;
    dxt.width = dxt.height = 8;
    EXPECT_EQ(ClearBaseImageRect(&dxt, 0, 0, 8, 8), -1);
    EXPECT_EQ(PaintWholeBaseImage(&dxt, 0, 0, 0, 0), -1);
}
