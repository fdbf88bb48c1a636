// MEMIMG records, views, copies, fills, run tables and the renderer's lookup tables.
#include "MemImgTestUtil.h"

#include "MdMemImgKernelPath.h"
#include "MdMemory.h"

using namespace memimg_test;

// Reads the tables as plain data. A product entry is row * column / 255 with the fraction dropped,
// so row 255 and column 255 both return the other factor, and 200 * 1 / 255 gives 0. The later
// blocks change renderer globals and leave them changed; ResetRenderer puts the blend mode, its
// parameter and the border table back.
TEST(MemImgTables, EntriesOfTheMultiplyDifferenceAndBorderTables) {
    ResetRenderer();
    for (int v = 0; v < 256; ++v) EXPECT_EQ(MemImgMulTable[255][v], v);
    for (int c = 0; c < 256; ++c) EXPECT_EQ(MemImgMulTable[c][255], c);
    struct { int row, col, value; } mul[] = {{128, 255, 128}, {1, 254, 0}, {200, 1, 0}, {0, 255, 0}};
    for (auto &m : mul) EXPECT_EQ(MemImgMulTable[m.row][m.col], m.value) << m.row << "," << m.col;
    // The column is a signed difference plus 255, so 0 stands for -255, 255 for 0 and 510 for
    // +255. Quotients are cut toward zero: column 254 is a difference of -1, and 128 * -1 / 255
    // must give 0 where rounding down would give -1.
    struct { int row, col, value; } diff[] = {{128, 0, -128}, {128, 510, 128}, {1, 256, 0}, {255, 255 + 7, 7}, {128, 254, 0}};
    for (auto &d : diff) EXPECT_EQ(MemImgDiffTable[d.row][d.col], d.value) << d.row << "," << d.col;
    // The other pieces' names are the same tables, not copies.
    EXPECT_EQ(&MemImgProductTable[0][0], &MemImgMulTable[0][0]);
    EXPECT_EQ(&MemImgSignedProductTable[0][0], &MemImgDiffTable[0][0]);
    EXPECT_EQ(&MemImgBlendGraphTable[0], &MemImgBorderTable[0]);

    MemImgSetBorderTable(0, 255);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(MemImgBorderTable[i], 255);
    MemImgSetBlendBorder(255, 255);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(MemImgBorderTable[i], i == 255 ? 1 : 0) << i;
    // The formula reduces to 256 i - 32640. Entry 127 is -128 and clamps to 0, entry 128 is
    // exactly 128, and entry 129 is 384 and clamps to 255, so the step has a single middle value.
    MemImgSetBlendGraphParam(128, 0); // a hard step: 256 i + 256 - 257 * 128, clamped
    for (int i = 0; i < 256; ++i) EXPECT_EQ(MemImgBorderTable[i], std::min(255, std::max(0, 256 * i + 256 - 257 * 128))) << i;
    EXPECT_EQ(MemImgSetBlendMode(7, 300), 0);
    EXPECT_EQ(MemImgBlendMode, 7);
    EXPECT_EQ(MemImgBlendParam, 300); // stored unchecked
}

TEST(MemImgRecords, SetUpComputesPitchShiftAndPixelSize) {
    // Every expected pitch is a multiple of 16. A pitch of 16 does not always bring a shift of 4:
    // in these rows the shift is set only when the smallest power of two that holds the row's
    // bytes equals the pitch. Six 16-bit pixels take 12 bytes and give 4, while four take 8 bytes
    // and give -1. Formats 2 and 3 drop a requested palette or alpha, and alpha without a palette
    // makes format 0 use 4 bytes per pixel.
    struct Case { int width, format, palette, alpha, pitch, shift, bpp, hasPalette, hasAlpha; } cases[] = {
        {6, 0, 0, 0, 16, 4, 2, 0, 0},   {4, 0, 0, 0, 16, -1, 2, 0, 0}, {512, 0, 0, 0, 1024, 10, 2, 0, 0},
        {640, 0, 0, 0, 1280, -1, 2, 0, 0}, {5, 2, 1, 1, 16, -1, 1, 0, 0}, {3, 0, 0, 1, 16, 4, 4, 0, 1},
        {7, 1, 1, 1, 16, -1, 1, 1, 0},  {4, 1, 0, 1, 16, 4, 4, 0, 1},  {3, 3, 1, 0, 16, -1, 2, 0, 0},
    };
    for (const Case &c : cases) {
        MEMIMG img{};
        // The -1 after the height asks set-up to work out the pitch itself; a positive value there
        // is taken as the pitch in bytes.
        ASSERT_EQ(MemImgSetUp(&img, c.width, 3, -1, 0, c.format, c.palette, c.alpha, 0, nullptr), 0);
        EXPECT_EQ(img.base->pitch, c.pitch) << c.width;
        EXPECT_EQ(img.base->pitchShift, c.shift) << c.width;
        EXPECT_EQ(img.base->colorFormat->bytesPerPixel, c.bpp) << c.width;
        EXPECT_EQ(img.base->hasPalette, c.hasPalette);
        EXPECT_EQ(img.base->hasAlpha, c.hasAlpha);
        EXPECT_EQ(img.base->palette != nullptr, c.hasPalette != 0);
        // The record that was set up holds the first reference itself, so one release is enough to
        // free an image without views.
        EXPECT_EQ(img.base->refCount, 1);
        EXPECT_EQ(img.base->useColorKey, 1);
        EXPECT_EQ(MemImgIsValid(&img), 1);
        // A second set-up of a set-up record is refused and changes nothing.
        MEMIMG_BASE *base = img.base;
        EXPECT_EQ(MemImgSetUp(&img, 10, 10, -1, 0, 1, 0, 0, 0, nullptr), -1);
        EXPECT_EQ(img.base, base);
        MemImgRelease(&img);
        EXPECT_EQ(MemImgIsValid(&img), 0);
        MemImgRelease(&img); // releasing twice does nothing
    }
}

TEST(MemImgRecords, SetUpRefusesImpossibleSizesAndFormats) {
    // One record serves all the refused calls. A refusal has to leave it unset, or the set-ups
    // further down would fail as second set-ups.
    MEMIMG img{};
    EXPECT_EQ(MemImgSetUp(&img, -1, 3, -1, 0, 1, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(MemImgSetUp(&img, 3, -1, -1, 0, 1, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(MemImgSetUp(&img, 3, 3, -1, 0, 4, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(MemImgSetUp(&img, 8, 3, 4, 0, 1, 0, 0, 0, nullptr), -1);        // pitch below the row
    // Each dimension fits an int, but the row size in bytes and the total size do not, so the size
    // check must not wrap around.
    EXPECT_EQ(MemImgSetUp(&img, 0x7FFFFFF0, 0x7FFFFFF0, -1, 0, 1, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(MemImgIsValid(&img), 0);
    EXPECT_EQ(MemImgGetColorData(4, 0, 0), nullptr);
    EXPECT_EQ(MemImgGetColorData(-1, 0, 0), nullptr);
    // An external buffer is used and not freed; extras bring a run table.
    std::vector<uint8_t> buffer(64 * 4);
    ASSERT_EQ(MemImgSetUp(&img, 4, 4, 64, 0, 1, 0, 0, 1, buffer.data()), 0);
    EXPECT_EQ(img.pixels, buffer.data());
    EXPECT_EQ(img.base->pixelsNotOwned, 1);
    // With a pitch given by the caller the shift follows that pitch: 64 is 2 to the power 6,
    // although the row itself needs only 4 * 4 = 16 bytes.
    EXPECT_EQ(img.base->pitchShift, 6);
    EXPECT_NE(img.base->runTable, nullptr);
    // The release empties the record, which lets the next set-up reuse it; the buffer stays with
    // the vector.
    MemImgRelease(&img);
    ASSERT_EQ(MemImgSetUpScreenFormat(&img, 5, 5, -1), 0);
    EXPECT_EQ(img.base->formatIndex, MemImgScreenFormat);
    MemImgRelease(&img);
}

TEST(MemImgRecords, ViewsShareTheBaseAndCountReferences) {
    // The count is compared with its value at the start, because other live allocations may
    // already be included in it.
    const int liveBefore = GetLibAllocCount();
    MEMIMG img{}, view{}, inner{}, refused{};
    ASSERT_EQ(MemImgSetUp(&img, 10, 8, -1, 0, 1, 0, 0, 0, nullptr), 0);
    MemImgMakeView(&view, &img, 4, 2, 6, 6); // x + width equal to the width is accepted
    ASSERT_EQ(MemImgIsValid(&view), 1);
    // A view holds no pixels of its own. Its pointer is the parent's moved by x * 4 bytes and y
    // rows of the shared pitch.
    EXPECT_EQ(view.pixels, img.pixels + 4 * 4 + 2 * img.base->pitch);
    MemImgMakeView(&refused, &img, 5, 2, 6, 6); // one pixel more is refused
    EXPECT_EQ(MemImgIsValid(&refused), 0);
    MemImgMakeView(&refused, &img, -1, 0, 1, 1);
    EXPECT_EQ(MemImgIsValid(&refused), 0);
    // The position is relative to the view it is made from: 4 + 1 = 5 across and 2 + 1 = 3 down in
    // the first image.
    MemImgMakeView(&inner, &view, 1, 1, 2, 2); // offsets add up
    EXPECT_EQ(inner.pixels, img.pixels + 5 * 4 + 3 * img.base->pitch);
    // The image, the view and the inner view hold one reference each; the refused views must not
    // have added any.
    EXPECT_EQ(img.base->refCount, 3);
    MemImgRelease(&inner);
    MemImgRelease(&view);
    EXPECT_EQ(img.base->refCount, 1);
    MemImgRelease(&img);
    EXPECT_EQ(img.base, nullptr);
    // Releasing the last record gave everything back to the memory manager.
    EXPECT_EQ(GetLibAllocCount(), liveBefore);
    // A palette and the extras bring further allocations, so this checks that the last release
    // also returns those and not just the pixels.
    MEMIMG pal{};
    ASSERT_EQ(MemImgSetUp(&pal, 9, 9, -1, 0, 1, 1, 0, 1, nullptr), 0);
    EXPECT_GT(GetLibAllocCount(), liveBefore);
    MemImgRelease(&pal);
    EXPECT_EQ(GetLibAllocCount(), liveBefore);
}

TEST(MemImgRecords, FillRectClipsAndIgnoresReversedRectangles) {
    // 16- and 32-bit surfaces; values whose bytes are alike (a byte fill) and unlike, with bits
    // above the pixel's size.
    struct Case {
        int fmt;
        uint32_t value, pixel;
    };
    // A 16-bit surface keeps the low half of the value, so 0xFFFF0000 must write 0. The choice of
    // a byte fill has to look at the bytes that are stored: 0x12347777 has unlike bytes as a
    // whole, but its stored half is 0x7777.
    const Case cases[] = {{0, 0xABCD, 0xABCD},           {0, 0x12347777, 0x7777}, {0, 0xFFFF0000, 0},
                          {1, 0x00123456, 0x00123456}, {1, 0x7F7F7F7F, 0x7F7F7F7F}, {1, 0xFFFFFFFF, 0xFFFFFFFF}};
    for (const Case &c : cases) {
        Surface s(8, 6, c.fmt);
        s.Fill(0x5A5A5A5A & (c.fmt == 0 ? 0xFFFF : 0xFFFFFFFF));
        const uint32_t old = s.Get(0, 0);
        MD_RECT reversed = {5, 1, 2, 4};
        MemImgFillRect(&s.view, &reversed, c.value);
        for (uint32_t v : s.Snapshot()) EXPECT_EQ(v, old);
        // The overlap with the 8 x 6 view is columns 0 to 2 and rows 2 to 5. The left edge of -3
        // reaches across the 3-pixel guard, so a fill clipped to the base instead of the view
        // would damage the frame.
        MD_RECT partly = {-3, 2, 3, 100};
        MemImgFillRect(&s.view, &partly, c.value);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(s.Get(x, y), (y >= 2 && x < 3) ? c.pixel : old) << std::hex << c.value << " at " << std::dec << x << "," << y;
        MemImgFillRect(&s.view, nullptr, c.value);
        for (uint32_t v : s.Snapshot()) EXPECT_EQ(v, c.pixel) << std::hex << c.value;
        EXPECT_TRUE(s.GuardIntact());
    }
}

namespace {

// Returns a 32-bit source without an alpha mask whose pixels live in the caller's vector. The
// vector must outlive the image, and anything that may move its storage calls for setting the
// pixel pointer again.
BASEIMAGE MakeXrgb(int w, int h, std::vector<uint32_t> &pixels) {
    BASEIMAGE b{};
    InitColorDataFromMasks(&b.colorFormat, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    pixels.resize(size_t(w) * h);
    b.width = w;
    b.height = h;
    b.pitch = w * 4;
    b.pixels = pixels.data();
    return b;
}

} // namespace

TEST(MemImgCopies, BaseImageCopyBuildsTheRunTableOnlyForTheWholeImage) {
    MEMIMG img{};
    ASSERT_EQ(MemImgSetUp(&img, 70, 2, -1, 0x00FF00FFu, 1, 0, 0, 1, nullptr), 0);
    std::vector<uint32_t> px;
    BASEIMAGE src = MakeXrgb(70, 2, px);
    // Each row starts with three pixels of the key colour, and the other pixels hold their own
    // index, so a copied value tells which source pixel it came from.
    for (int i = 0; i < 140; ++i) px[i] = i % 70 < 3 ? 0x00FF00FFu : 0x00000001u * i;
    ASSERT_GE(MemImgCopyFromBaseImage(&src, nullptr, &img, 0, 0, 70, 2, 0, 0, 1), 0);
    EXPECT_EQ(img.base->runTableValid, 1);
    EXPECT_EQ(img.base->useColorKey, 1);
    // The top two bits of a run byte are its class and the low six its length minus one, so a run
    // covers at most 64 pixels. 0x02 is 3 key pixels, 0x7F is 64 drawn ones and 0x42 is 3 more,
    // which makes 70; 0xC0 ends the row.
    const uint8_t expected[] = {0x02, 0x7F, 0x42, 0xC0, 0x02, 0x7F, 0x42, 0xC0};
    EXPECT_EQ(std::memcmp(img.base->runTable, expected, sizeof(expected)), 0);
    EXPECT_EQ(*reinterpret_cast<uint32_t *>(img.pixels + 4), 0x00FF00FFu);
    EXPECT_EQ(*reinterpret_cast<uint32_t *>(img.pixels + 4 * 5), 5u);
    // A part of the image clears the flags and does not rebuild them.
    ASSERT_GE(MemImgCopyFromBaseImage(&src, nullptr, &img, 0, 0, 10, 1, 0, 0, 0), 0);
    EXPECT_EQ(img.base->runTableValid, 0);
    EXPECT_EQ(img.base->premultValid, 0);
    EXPECT_EQ(img.base->useColorKey, 0);
    // Coordinates outside the source or the destination copy only the overlap.
    ASSERT_GE(MemImgCopyFromBaseImage(&src, nullptr, &img, -5, 0, 100, 100, 60, 1, 0), 0);
    EXPECT_EQ(*reinterpret_cast<uint32_t *>(img.pixels + img.base->pitch + 4 * 64), 134u);
    EXPECT_EQ(*reinterpret_cast<uint32_t *>(img.pixels + img.base->pitch + 4 * 65), 0x00FF00FFu);
    EXPECT_EQ(*reinterpret_cast<uint32_t *>(img.pixels + img.base->pitch + 4 * 69), 4u);
    MemImgRelease(&img);
}

TEST(MemImgCopies, AlphaRunClassesAndPremultipliedCopy) {
    MEMIMG img{};
    ASSERT_EQ(MemImgSetUp(&img, 5, 1, -1, 0, 1, 0, 1, 1, nullptr), 0);
    BASEIMAGE src{};
    InitColorDataFromMasks(&src.colorFormat, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    // The alphas are 0, 255, 255, 128 and 0, which gives one clear pixel, two opaque, one partly
    // transparent and one clear. Opaque black must count as opaque: the class comes from the alpha
    // and not from the colour.
    uint32_t px[5] = {0x00112233, 0xFF112233, 0xFF000000, 0x80FF8040, 0x00000000};
    src.width = 5;
    src.height = 1;
    src.pitch = 20;
    src.pixels = px;
    ASSERT_GE(MemImgCopyFromBaseImage(&src, nullptr, &img, 0, 0, 5, 1, 0, 0, 0), 0);
    // 0x41 is class 1 with a length of two and 0x80 is class 2 with a length of one. The two clear
    // runs are both 0x00, and 0xC0 closes the row.
    const uint8_t expected[] = {0x00, 0x41, 0x80, 0x00, 0xC0};
    EXPECT_EQ(std::memcmp(img.base->runTable, expected, sizeof(expected)), 0);
    EXPECT_EQ(img.base->premultValid, 1);
    // Each channel becomes channel * alpha / 256, rounded down, and the alpha stays: 255 * 128 /
    // 256 = 127 (0x7F), 128 gives 0x40 and 64 gives 0x20. Dividing by 255 as the product table
    // does would give 0x80 for the first.
    EXPECT_EQ(reinterpret_cast<uint32_t *>(img.premultPixels)[3], 0x807F4020u);
    MemImgRelease(&img);
}

TEST(MemImgCopies, PaletteEntriesConvertToTheImageFormat) {
    MEMIMG img{};
    ASSERT_EQ(MemImgSetUp(&img, 4, 1, -1, 3, 0, 1, 0, 0, nullptr), 0);
    BASEIMAGE src{};
    InitColorDataFromMasks(&src.colorFormat, 8, 0xFF0000, 0xFF00, 0xFF, 0);
    src.colorFormat.palette[2] = 0x00FF8010;
    // The highest index used is 7, which the copy returns, and the palette count is one more. The
    // pixels stay indices; only the palette entries are converted.
    uint8_t px[4] = {0, 2, 7, 1};
    src.width = 4;
    src.height = 1;
    src.pitch = 4;
    src.pixels = px;
    const int r = MemImgCopyFromBaseImage(&src, nullptr, &img, 0, 0, 4, 1, 0, 0, 1);
    EXPECT_EQ(r, 7);
    EXPECT_EQ(img.base->paletteCount, 8);
    // The entry (255, 128, 16) becomes 31, 32 and 2 in 5-6-5, which packs to 0xF800 + 0x0400 +
    // 0x0002.
    EXPECT_EQ(static_cast<uint16_t *>(img.base->palette)[2], 0xFC02);
    EXPECT_EQ(std::memcmp(img.base->palette, img.base->paletteCopy, 512), 0);
    EXPECT_EQ(img.pixels[2], 7);
    MemImgRelease(&img);
}

TEST(MemImgCopies, SingleChannelImagesTakeTheRedChannel) {
    MEMIMG img{};
    ASSERT_EQ(MemImgSetUp(&img, 3, 1, -1, 0, 2, 0, 0, 0, nullptr), 0);
    std::vector<uint32_t> px;
    BASEIMAGE src = MakeXrgb(3, 1, px);
    // The last pixel has full green and blue but no red, so a grey average would not give 0. The
    // pointer is taken again afterwards because the assignment may replace the vector's storage.
    px = {0x00102030, 0x00FF0000, 0x0000FFFF};
    src.pixels = px.data();
    MemImgCopyFromBaseImage(&src, nullptr, &img, 0, 0, 3, 1, 0, 0, 0);
    EXPECT_EQ(img.pixels[0], 0x10);
    EXPECT_EQ(img.pixels[1], 0xFF);
    EXPECT_EQ(img.pixels[2], 0x00);
    MemImgRelease(&img);
}

TEST(MemImgCopies, CopyRectConvertsBetweenImagesAndClips) {
    Surface a(4, 4, 1), b(4, 4, 0);
    a.Fill(0x00FF8040);
    b.Fill(0);
    // The 2 x 2 part moved to (3, -1) would cover columns 3 and 4 and rows -1 and 0, so only (3,
    // 0) lies inside. Column 4 is already the guard.
    MD_RECT r = {1, 1, 3, 3};
    MemImgCopyRect(&b.view, &a.view, &r, 3, -1);
    EXPECT_EQ(b.Get(3, 0), 0xFC08u); // 5-6-5 of (255, 128, 64)
    EXPECT_EQ(b.Get(2, 0), 0u);
    EXPECT_EQ(b.Get(3, 1), 0u);
    EXPECT_TRUE(b.GuardIntact());
    MemImgCopyRect(&b.view, &a.view, nullptr, 0, 0);
    for (uint32_t v : b.Snapshot()) EXPECT_EQ(v, 0xFC08u);
}

TEST(MemImgKernelPaths, TheBestAvailablePathIsTheDefaultAndMissingPathsAreRefused) {
    EXPECT_TRUE(MemImgKernelPathAvailable(MemImgKernelPath::kScalar));
#if defined(__SSE2__)
    // The suites run per available path: an SSE2 build must offer both.
    EXPECT_TRUE(MemImgKernelPathAvailable(MemImgKernelPath::kSse2));
#endif
    const MemImgKernelPath best = MemImgBestKernelPath();
    EXPECT_TRUE(MemImgKernelPathAvailable(best));
    // Paths are ordered by preference, so the best one is the highest that is available and
    // everything above it must be refused.
    for (int i = int(best) + 1; i < kMemImgKernelPathCount; ++i) EXPECT_FALSE(MemImgKernelPathAvailable(MemImgKernelPath(i)));
    EXPECT_EQ(MemImgGetKernelPath(), best);
    // These are the values just below and just above the valid range. A refused choice must leave
    // the current path in place.
    for (const int bad : {-1, kMemImgKernelPathCount}) {
        EXPECT_FALSE(MemImgKernelPathAvailable(MemImgKernelPath(bad)));
        EXPECT_EQ(MemImgSetKernelPath(MemImgKernelPath(bad)), -1);
        EXPECT_EQ(MemImgGetKernelPath(), best);
        EXPECT_STREQ(MemImgKernelPathName(MemImgKernelPath(bad)), "Unknown");
    }
    EXPECT_EQ(MemImgSetKernelPath(MemImgKernelPath::kScalar), 0);
    EXPECT_EQ(MemImgGetKernelPath(), MemImgKernelPath::kScalar);
    // The path is global, so it is put back for the tests that run later in the same process.
    EXPECT_EQ(MemImgSetKernelPath(best), 0);
}
