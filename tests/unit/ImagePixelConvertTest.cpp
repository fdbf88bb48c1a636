// The converting blit: its cases in order, the direct cases against the general conversion, wide
// (float and 16-bit channel) formats, the modes, and refusals.
#include "MdPixelConvert.h"
#include "MdPixelBits.h"
#include "MdPixelConvertDirect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

COLOR_FORMAT Masks(int depth, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    COLOR_FORMAT f;
    InitColorDataFromMasks(&f, depth, r, g, b, a);
    return f;
}
COLOR_FORMAT Multi(int channels, int bits, int isFloat) {
    COLOR_FORMAT f;
    InitColorDataFromMasks(&f, 0, 0, 0, 0, 0, channels, bits, isFloat);
    return f;
}

const COLOR_FORMAT kArgb = Masks(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
const COLOR_FORMAT kXrgb = Masks(32, 0xFF0000, 0xFF00, 0xFF, 0);
const COLOR_FORMAT kAbgr = Masks(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u);
const COLOR_FORMAT kXbgr = Masks(32, 0xFF, 0xFF00, 0xFF0000, 0);
const COLOR_FORMAT kRgb24 = Masks(24, 0xFF0000, 0xFF00, 0xFF, 0);
const COLOR_FORMAT kBgr24 = Masks(24, 0xFF, 0xFF00, 0xFF0000, 0);
const COLOR_FORMAT kR565 = Masks(16, 0xF800, 0x07E0, 0x001F, 0);
const COLOR_FORMAT kX1555 = Masks(16, 0x7C00, 0x03E0, 0x001F, 0);
const COLOR_FORMAT kA1555 = Masks(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
const COLOR_FORMAT k1161 = Masks(16, 0xF800, 0x07C0, 0x003E, 0);
const COLOR_FORMAT kR5551 = Masks(16, 0xF800, 0x07C0, 0x003E, 0x0001);
const COLOR_FORMAT kA4444 = Masks(16, 0x0F00, 0x00F0, 0x000F, 0xF000);

COLOR_FORMAT Palette(uint32_t seed) {
    COLOR_FORMAT f;
    InitColorDataPalette8(&f, 0);
    std::mt19937 rng(seed);
    for (uint32_t &e : f.palette) e = rng() & 0xFFFFFF;
    return f;
}

// A pixel buffer of w x h pixels of `bytes` bytes with a pitch of some slack.
struct Pixels {
    int w, h, bytes, pitch;
    std::vector<uint8_t> data;
    Pixels(int w_, int h_, int bytes_, uint8_t fill = 0)
        : w(w_), h(h_), bytes(bytes_), pitch(w_ * bytes_ + 5), data(size_t(pitch) * h_, fill) {}
    uint8_t *At(int x, int y) { return data.data() + size_t(y) * pitch + size_t(x) * bytes; }
    uint32_t Code(int x, int y) {
        uint32_t v = 0;
        for (int i = 0; i < bytes && i < 4; ++i) v |= uint32_t(At(x, y)[i]) << (8 * i);
        return v;
    }
    void Set(int x, int y, uint32_t v) {
        for (int i = 0; i < bytes && i < 4; ++i) At(x, y)[i] = uint8_t(v >> (8 * i));
    }
    void Randomise(std::mt19937 &rng) {
        for (uint8_t &b : data) b = uint8_t(rng());
    }
};

struct Modes {
    int mirror = 0, keyToAlpha = 0;
    uint32_t key = 0;
    int dither = 0, zeroColor = 0, redToAlpha = 0, keySkip = 0, remap = 0;
};

int Convert(Pixels &dst, const COLOR_FORMAT &d, Pixels &src, const COLOR_FORMAT &s, MD_RECT rect, int dx = 0,
            int dy = 0, const Modes &m = Modes(), Pixels *alpha = nullptr, const COLOR_FORMAT *af = nullptr) {
    return BltConvertPixelFormat(dst.data.data(), dst.pitch, &d, src.data.data(), src.pitch, &s,
                                 alpha ? alpha->data.data() : nullptr, alpha ? alpha->pitch : 0, af, dx, dy, &rect,
                                 m.mirror, m.keyToAlpha, m.key, m.dither, m.zeroColor, m.redToAlpha, m.keySkip, m.remap);
}

// One pixel converted alone.
uint32_t One(const COLOR_FORMAT &d, const COLOR_FORMAT &s, uint32_t code, const Modes &m = Modes()) {
    Pixels src(1, 1, s.bytesPerPixel), dst(1, 1, d.bytesPerPixel);
    src.Set(0, 0, code);
    EXPECT_EQ(Convert(dst, d, src, s, {0, 0, 1, 1}, 0, 0, m), 0);
    return dst.Code(0, 0);
}

uint32_t Channel(const COLOR_FORMAT &f, uint32_t code, int i) {
    const uint32_t masks[4] = {f.redMask, f.greenMask, f.blueMask, f.alphaMask};
    const int shifts[4] = {f.redShift, f.greenShift, f.blueShift, f.alphaShift};
    return (code & masks[i]) >> shifts[i];
}

} // namespace

TEST(ImagePixelConvert, EdgeCasesOfTheCases) {
    // R5G6B5 white into XRGB32: the direct case keeps the top bits and leaves the top byte 0; with
    // ordered dithering the general conversion widens to full range and sets the unused bits.
    EXPECT_EQ(One(kXrgb, kR565, 0xFFFF), 0x00F8FCF8u);
    Modes dither;
    dither.dither = PIXEL_DITHER_ORDERED;
    EXPECT_EQ(One(kXrgb, kR565, 0xFFFF, dither), 0xFFFFFFFFu);
    // The general widening: a 5-bit 16 becomes 131.
    EXPECT_EQ(One(kXrgb, kR565, 0x8010, dither), 0xFF830083u);

    // An empty rectangle is refused and writes nothing.
    Pixels a(4, 2, 4, 0xEE), b(4, 2, 4, 0x11);
    EXPECT_EQ(Convert(b, kArgb, a, kArgb, {1, 0, 1, 2}), -1);
    EXPECT_EQ(Convert(b, kArgb, a, kArgb, {0, 1, 3, 1}), -1);
    EXPECT_EQ(b.Code(0, 0), 0x11111111u);
}

TEST(ImagePixelConvert, OrderedAndCarriedDitheringOfNarrowedChannels) {
    // Red 0x87 narrowed to 5 bits is 16 with 7 dropped: ordered dithering adds 1 where 7 > 8 x M / 16.
    const int matrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Pixels src(4, 4, 4), dst(4, 4, 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) src.Set(x, y, 0x870000 | 0xFF00 | 0x03);
    Modes ordered;
    ordered.dither = PIXEL_DITHER_ORDERED;
    ASSERT_EQ(Convert(dst, kR565, src, kXrgb, {0, 0, 4, 4}, 0, 0, ordered), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint32_t c = dst.Code(x, y);
            EXPECT_EQ(c >> 11, 7 > 8 * matrix[y][x] / 16 ? 17u : 16u) << x << "," << y;
            EXPECT_EQ((c >> 5) & 63, 63u) << "a full channel is limited, never carried over";
            EXPECT_EQ(c & 31, 3 > 8 * matrix[y][x] / 16 ? 1u : 0u) << x << "," << y;
        }

    // Carried: red 0x83 drops 3 a pixel; the carry adds 1 each time the sum passes 7.
    Pixels row(8, 1, 4), out(8, 1, 2);
    for (int x = 0; x < 8; ++x) row.Set(x, 0, 0x830000);
    Modes carried;
    carried.dither = PIXEL_DITHER_CARRIED;
    ASSERT_EQ(Convert(out, kR565, row, kXrgb, {0, 0, 8, 1}, 0, 0, carried), 0);
    const uint32_t expectRed[8] = {16, 16, 17, 16, 16, 17, 16, 17}; // sums 3 6 9>1 4 7 10>2 5 8>0
    for (int x = 0; x < 8; ++x) EXPECT_EQ(out.Code(x, 0) >> 11, expectRed[x]) << x;

    // Alpha is dithered from the source alpha bits: 0x87 into 4 bits is 8 with 7 dropped.
    Pixels alphaSrc(1, 1, 4), alphaDst(1, 1, 2);
    alphaSrc.Set(0, 0, 0x87000000u);
    ASSERT_EQ(Convert(alphaDst, kA4444, alphaSrc, kArgb, {0, 0, 1, 1}, 0, 0, ordered), 0);
    EXPECT_EQ(alphaDst.Code(0, 0) >> 12, 9u);
}

TEST(ImagePixelConvert, PaletteDestinationsCopiesAndRemapping) {
    COLOR_FORMAT pal = Palette(1);
    for (uint32_t &e : pal.palette) e |= 0x800000; // every entry far from dark colours but these
    pal.palette[3] = 0x000010;
    pal.palette[9] = 0x000030;
    // An ARGB32 source chooses the nearest entry, the lowest index on ties.
    Pixels src(2, 1, 4), dst(2, 1, 1);
    src.Set(0, 0, 0xFF000020u);
    src.Set(1, 0, pal.palette[200] | 0xFF000000u);
    ASSERT_EQ(Convert(dst, pal, src, kArgb, {0, 0, 2, 1}), 0);
    EXPECT_EQ(dst.Code(0, 0), 3u);
    EXPECT_EQ(pal.palette[dst.Code(1, 0)], pal.palette[200]);

    // Palette to palette: a byte copy that returns the highest index; with differing palettes and
    // the remap flag every pixel is chosen again by colour.
    Pixels idx(5, 2, 1), copy(5, 2, 1);
    const uint8_t indices[10] = {1, 7, 200, 3, 9, 0, 0, 17, 9, 3};
    for (int i = 0; i < 10; ++i) idx.Set(i % 5, i / 5, indices[i]);
    EXPECT_EQ(Convert(copy, pal, idx, pal, {0, 0, 5, 2}), 200);
    EXPECT_EQ(copy.Code(2, 0), 200u);
    COLOR_FORMAT other = Palette(2);
    other.palette[40] = pal.palette[200];
    Modes remap;
    remap.remap = 1;
    EXPECT_EQ(Convert(copy, other, idx, pal, {0, 0, 5, 2}, 0, 0, remap), 0);
    for (int i = 0; i < 10; ++i) {
        const uint32_t e = pal.palette[indices[i]];
        EXPECT_EQ(copy.Code(i % 5, i / 5), PackColorCode(&other, int(e >> 16) & 255, int(e >> 8) & 255, int(e) & 255, 0));
    }
    EXPECT_EQ(copy.Code(2, 0), 40u);
    // The same palettes with the remap flag stay a copy.
    EXPECT_EQ(Convert(copy, pal, idx, pal, {0, 0, 5, 2}, 0, 0, remap), 200);
}

TEST(ImagePixelConvert, FourBitDestinations) {
    COLOR_FORMAT four{};
    four.bitDepth = 4;
    Pixels src(3, 1, 1), dst(4, 1, 1, 0xAA);
    src.Set(0, 0, 1);
    src.Set(1, 0, 2);
    src.Set(2, 0, 3);
    EXPECT_EQ(Convert(dst, four, src, Palette(1), {0, 0, 3, 1}, 1, 0), -1); // odd x
    EXPECT_EQ(dst.data[0], 0xAA);
    ASSERT_EQ(Convert(dst, four, src, Palette(1), {0, 0, 3, 1}, 2, 0), 0);
    EXPECT_EQ(dst.data[0], 0xAA);
    EXPECT_EQ(dst.data[1], 0x21);
    EXPECT_EQ(dst.data[2], 0x03); // the third pixel alone, as a whole byte
    EXPECT_EQ(dst.data[3], 0xAA);
    Pixels wide(3, 1, 2);
    EXPECT_EQ(Convert(dst, four, wide, kR565, {0, 0, 3, 1}), -1); // only from 8 bits
}

TEST(ImagePixelConvert, ColourKeyIntoAlpha) {
    struct Case {
        const char *what;
        const COLOR_FORMAT *d, *s;
        uint32_t key, in, out;
        int redToAlpha;
    } cases[] = {
        // A 24-bit pixel equal to the key keeps its colour with alpha 0; every other gets alpha 255.
        {"24-bit key", &kArgb, &kRgb24, 0x102030, 0x102030, 0x00102030u, 0},
        {"24-bit other", &kArgb, &kRgb24, 0x102030, 0x102031, 0xFF102031u, 0},
        {"BGR key", &kAbgr, &kBgr24, 0x102030, 0x302010, 0x00302010u, 0},
        // Equal colour layouts compare the colour bits only: a 16-bit pixel with its top bit clear.
        {"16-bit key", &kA1555, &kX1555, 0xF80000, 0x7C00, 0x7C00u, 0},
        {"16-bit other", &kA1555, &kX1555, 0xF80000, 0x7C01, 0xFC01u, 0},
        {"16-bit key, top bit set", &kA1555, &kX1555, 0xF80000, 0xFC00, 0x7C00u, 0},
        // 32-bit sources first take every destination bit outside the colours.
        {"32-bit key", &kArgb, &kXrgb, 0x123456, 0x00123456, 0x00123456u, 0},
        {"32-bit other", &kArgb, &kXrgb, 0x123456, 0x00123457, 0xFF123457u, 0},
        // Not when the source has alpha, or red goes to alpha.
        {"source alpha", &kArgb, &kArgb, 0x123456, 0x40123456, 0x40123456u, 0},
        {"red to alpha", &kArgb, &kRgb24, 0x123456, 0x123456, 0x12123456u, 1},
    };
    for (const Case &c : cases) {
        Modes key;
        key.keyToAlpha = 1;
        key.key = c.key;
        key.redToAlpha = c.redToAlpha;
        EXPECT_EQ(One(*c.d, *c.s, c.in, key), c.out) << c.what;
    }
}

TEST(ImagePixelConvert, AlphaImageRedToAlphaZeroColourAndKeySkipping) {
    // An alpha image's red channel (converted to the destination's alpha width) is the alpha.
    Pixels src(2, 1, 3), dst(2, 1, 4), alpha(2, 1, 2);
    src.Set(0, 0, 0x112233);
    src.Set(1, 0, 0x445566);
    alpha.Set(0, 0, 0xF800);  // red 31
    alpha.Set(1, 0, 0x8000);  // red 16
    ASSERT_EQ(Convert(dst, kArgb, src, kRgb24, {0, 0, 2, 1}, 0, 0, Modes(), &alpha, &kR565), 0);
    EXPECT_EQ(dst.Code(0, 0), 0xFF112233u);
    EXPECT_EQ(dst.Code(1, 0), 0x83445566u);
    // An alpha image is ignored when the source has alpha.
    Pixels argbSrc(1, 1, 4), one(1, 1, 4);
    argbSrc.Set(0, 0, 0x40010203);
    ASSERT_EQ(Convert(one, kArgb, argbSrc, kArgb, {0, 0, 1, 1}, 0, 0, Modes(), &alpha, &kR565), 0);
    EXPECT_EQ(one.Code(0, 0), 0x40010203u);

    Modes m;
    m.redToAlpha = 1;
    m.zeroColor = 1;
    EXPECT_EQ(One(kArgb, kRgb24, 0x9A3456, m), 0x9A000000u);
    m.redToAlpha = 0;
    EXPECT_EQ(One(kArgb, kRgb24, 0x9A3456, m), 0xFF000000u);

    // Key skipping leaves the pixels of the key code unwritten (same layout and general path alike).
    Pixels row(4, 1, 2), out(4, 1, 2, 0x77);
    const uint16_t codes[4] = {0x1234, 0xF81F, 0x0001, 0xF81F};
    for (int x = 0; x < 4; ++x) row.Set(x, 0, codes[x]);
    Modes skip;
    skip.keySkip = 1;
    skip.key = 0xF81F;
    ASSERT_EQ(Convert(out, kR565, row, kR565, {0, 0, 4, 1}, 0, 0, skip), 0);
    EXPECT_EQ(out.Code(0, 0), 0x1234u);
    EXPECT_EQ(out.Code(1, 0), 0x7777u);
    EXPECT_EQ(out.Code(3, 0), 0x7777u);
    Pixels wideOut(4, 1, 4, 0x77);
    ASSERT_EQ(Convert(wideOut, kXrgb, row, kR565, {0, 0, 4, 1}, 0, 0, skip), 0);
    EXPECT_EQ(wideOut.Code(1, 0), 0x77777777u);
    EXPECT_EQ(wideOut.Code(2, 0), 0xFF000008u);
    // While mirroring nothing is skipped and rows run right to left.
    skip.mirror = 1;
    ASSERT_EQ(Convert(out, kR565, row, kR565, {0, 0, 4, 1}, 0, 0, skip), 0);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(out.Code(x, 0), codes[3 - x]);
}

// Every R5G6B5 code into XRGB32 without dithering (16-bit images made into textures): each field
// at the top of its byte, its low bits and the top byte 0; rows of 257 pixels, so that each row
// ends part of the way through a group of pixels, with the bytes past each row left alone.
TEST(ImagePixelConvert, EveryR5G6B5CodeTakesTheTopOfItsBytesInXrgb32) {
    const int w = 257, h = 256;
    Pixels src(w, h, 2), dst(w, h, 4, 0x5A);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) src.Set(x, y, uint32_t(y * w + x) & 0xFFFF);
    ASSERT_EQ(Convert(dst, kXrgb, src, kR565, {0, 0, w, h}), 0);
    int wrong = 0, spilled = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t c = src.Code(x, y), red = c >> 11, green = c >> 5 & 63, blue = c & 31;
            wrong += dst.Code(x, y) == (red << 19 | green << 10 | blue << 3) ? 0 : 1;
        }
        for (int i = w * 4; i < dst.pitch; ++i) spilled += dst.data[size_t(y) * dst.pitch + size_t(i)] == 0x5A ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(spilled, 0);
}

TEST(ImagePixelConvert, DirectCasesEqualTheGeneralConversionWhereTheyAgree) {
    const COLOR_FORMAT pal = Palette(5);
    struct Pair {
        const char *name;
        const COLOR_FORMAT *s, *d;
        bool key;
    } pairs[] = {
        {"pal>565", &pal, &kR565, false},     {"pal>x1555", &pal, &kX1555, false}, {"pal>argb", &pal, &kArgb, false},
        {"pal>abgr", &pal, &kAbgr, false},    {"pal>xrgb", &pal, &kXrgb, false},   {"rgb24>565", &kRgb24, &kR565, false},
        {"rgb24>x1555", &kRgb24, &kX1555, false}, {"rgb24>argb", &kRgb24, &kArgb, false},
        {"rgb24>abgr", &kRgb24, &kAbgr, false}, {"rgb24>xbgr", &kRgb24, &kXbgr, false},
        {"bgr24>565", &kBgr24, &kR565, false}, {"bgr24>x1555", &kBgr24, &kX1555, false},
        {"bgr24>a1555", &kBgr24, &kA1555, false}, {"bgr24>argb", &kBgr24, &kArgb, false},
        {"bgr24>xrgb", &kBgr24, &kXrgb, false}, {"argb>abgr", &kArgb, &kAbgr, false},
        {"argb>xrgb", &kArgb, &kXrgb, false}, {"xrgb>565", &kXrgb, &kR565, false},
        {"xrgb>x1555", &kXrgb, &kX1555, false}, {"xrgb>abgr", &kXrgb, &kAbgr, false},
        {"xbgr>565", &kXbgr, &kR565, false},  {"xbgr>x1555", &kXbgr, &kX1555, false},
        {"xbgr>xrgb", &kXbgr, &kXrgb, false}, {"xbgr>argb", &kXbgr, &kArgb, false},
        {"a1555>abgr", &kA1555, &kAbgr, false}, {"x1555>a1555", &kX1555, &kA1555, false},
        {"x1555>a4444", &kX1555, &kA4444, false}, {"x1555>565", &kX1555, &kR565, false},
        {"x1555>argb", &kX1555, &kArgb, false}, {"x1555>abgr", &kX1555, &kAbgr, false},
        {"565>rgb24", &kR565, &kRgb24, false}, {"565>abgr", &kR565, &kAbgr, false},
        {"565>xrgb", &kR565, &kXrgb, false},  {"565>a1555", &kR565, &kA1555, false},
        {"565>x1555", &kR565, &kX1555, false}, {"1161>565", &k1161, &kR565, false},
        {"1161>x1555", &k1161, &kX1555, false}, {"1161>a1555", &k1161, &kA1555, false},
        {"1161>a4444", &k1161, &kA4444, false}, {"1161>argb", &k1161, &kArgb, false},
        {"1161>abgr", &k1161, &kAbgr, false},
        {"key pal>a1555", &pal, &kA1555, true}, {"key pal>argb", &pal, &kArgb, true},
        {"key pal>abgr", &pal, &kAbgr, true}, {"key rgb24>a1555", &kRgb24, &kA1555, true},
        {"key rgb24>argb", &kRgb24, &kArgb, true}, {"key bgr24>abgr", &kBgr24, &kAbgr, true},
        {"key 565>r5551", &kR565, &kR5551, true}, {"key 565>a1555", &kR565, &kA1555, true},
        {"key 565>argb", &kR565, &kArgb, true}, {"key x1555>r5551", &kX1555, &kR5551, true},
        {"key x1555>abgr", &kX1555, &kAbgr, true}, {"key xrgb>abgr", &kXrgb, &kAbgr, true},
    };
    std::mt19937 rng(77);
    for (const Pair &p : pairs) {
        const COLOR_FORMAT &s = *p.s, &d = *p.d;
        const int n = 64;
        Pixels src(1, n, s.bytesPerPixel), direct(1, n, d.bytesPerPixel), general(1, n, d.bytesPerPixel), viaBlit(1, n, d.bytesPerPixel);
        src.Randomise(rng);
        // Every eighth pixel has the key's colour.
        const uint32_t key = s.bitDepth == 8 ? pal.palette[src.Code(0, 0)] : 0x20C0F8;
        if (p.key && s.bitDepth != 8)
            for (int y = 0; y < n; y += 8) src.Set(0, y, PackColorCode(&s, 0x20, 0xC0, 0xF8, 0));
        const PIXEL_CONVERT_DIRECT_ARGS args = {direct.data.data(), direct.pitch, &d, src.data.data(), src.pitch, &s,
                                                1, n, p.key ? 1 : 0, key};
        ASSERT_TRUE(ConvertPixelsDirect(args)) << p.name;
        Modes m;
        m.keyToAlpha = p.key;
        m.key = key;
        ASSERT_EQ(Convert(viaBlit, d, src, s, {0, 0, 1, n}, 0, 0, m), 0) << p.name;
        EXPECT_EQ(viaBlit.data, direct.data) << p.name << ": the blit takes the direct case";
        m.mirror = 1; // a mirrored column is the same column, through the general conversion
        ASSERT_EQ(Convert(general, d, src, s, {0, 0, 1, n}, 0, 0, m), 0) << p.name;
        const int sw[3] = {s.bitDepth == 8 ? 8 : s.redWidth, s.bitDepth == 8 ? 8 : s.greenWidth, s.bitDepth == 8 ? 8 : s.blueWidth};
        const int tw[3] = {d.redWidth, d.greenWidth, d.blueWidth};
        int keyed = 0;
        for (int y = 0; y < n; ++y) {
            const uint32_t a = direct.Code(0, y), b = general.Code(0, y);
            for (int i = 0; i < 3; ++i) {
                const int drop = tw[i] - std::min(sw[i], tw[i]);
                EXPECT_EQ(Channel(d, a, i) >> drop, Channel(d, b, i) >> drop) << p.name << " pixel " << y << " channel " << i;
            }
            if (d.alphaMask) {
                EXPECT_EQ(Channel(d, a, 3), Channel(d, b, 3)) << p.name << " pixel " << y;
            }
            keyed += d.alphaMask && Channel(d, a, 3) == 0;
        }
        if (p.key) {
            EXPECT_GE(keyed, 1) << p.name;
        }
    }
}

TEST(ImagePixelConvert, DirectNotesOnTopBitsAndGreen) {
    struct Case {
        const COLOR_FORMAT *s, *d;
        uint32_t in, out;
    } cases[] = {
        {&kR565, &kXrgb, 0x07E0, 0x0000FC00u},     // top byte 0
        {&kRgb24, &kXrgb, 0x123456, 0xFF123456u},  // top byte 0xFF
        {&kBgr24, &kX1555, 0x0000F8, 0xFC00u},     // top bit 1
        {&kX1555, &kR565, 0x0020, 0x0060u},        // the lowest green bit repeats
        {&kX1555, &kR565, 0x0040, 0x0080u},
        {&k1161, &kR565, 0x0040, 0x0040u},         // a new low bit 0
        {&kX1555, &kA4444, 0x7FFF, 0xFFFFu},       // alpha 15
        {&kArgb, &kXrgb, 0x12345678, 0x12345678u}, // copied with its alpha
        {&kArgb, &kAbgr, 0x12345678, 0x12785634u},
        {&kA1555, &kAbgr, 0x7C00, 0x000000F8u},    // alpha bit 0 gives 0
        {&kXrgb, &kAbgr, 0x00010203, 0xFF030201u},
    };
    for (const Case &c : cases) EXPECT_EQ(One(*c.d, *c.s, c.in), c.out) << std::hex << c.in;

    // Pairs outside the tables are left to the other cases.
    const COLOR_FORMAT oneChannel = Multi(1, 8, 0);
    const struct {
        const COLOR_FORMAT *s, *d;
        bool key;
    } indirect[] = {
        {&kXbgr, &oneChannel, false}, {&kRgb24, &kA4444, false}, {&kXbgr, &kAbgr, false}, {&kBgr24, &kRgb24, false},
        {&kArgb, &kR565, false},      {&kR565, &kArgb, false},   {&kA4444, &kArgb, false}, {&kRgb24, &kR5551, true},
        {&kXrgb, &kArgb, true},       {&kArgb, &kAbgr, true},
    };
    for (const auto &p : indirect) {
        uint8_t src[4] = {1, 2, 3, 4}, dst[4] = {9, 9, 9, 9};
        const PIXEL_CONVERT_DIRECT_ARGS args = {dst, 4, p.d, src, 4, p.s, 1, 1, p.key ? 1 : 0, 0};
        EXPECT_FALSE(ConvertPixelsDirect(args)) << p.s->bitDepth << ">" << int(p.d->bitDepth) << " key " << p.key;
        EXPECT_EQ(dst[0], 9);
    }

    // One or two 8-bit channels.
    const COLOR_FORMAT one = Multi(1, 8, 0), two = Multi(2, 8, 0), four = Multi(4, 8, 0);
    EXPECT_EQ(One(two, one, 0x5A), 0x5A5Au);
    EXPECT_EQ(One(kArgb, one, 0x5A), 0x5A5A5A5Au);
    EXPECT_EQ(One(kXbgr, one, 0x5A), 0x5A5A5A5Au);
    EXPECT_EQ(One(kAbgr, two, 0x1234), 0x12341234u);
    EXPECT_EQ(One(two, two, 0x1234), 0x1234u);
    // Other 8-bit channel pairs, or any mode, are not converted.
    Pixels src(1, 1, 1), dst(1, 1, 4);
    EXPECT_EQ(Convert(dst, four, src, one, {0, 0, 1, 1}), -1);
    EXPECT_EQ(Convert(dst, kRgb24, src, one, {0, 0, 1, 1}), -1);
    Modes mirror;
    mirror.mirror = 1;
    EXPECT_EQ(Convert(dst, kArgb, src, one, {0, 0, 1, 1}, 0, 0, mirror), -1);
}

TEST(ImagePixelConvert, FloatAndSixteenBitChannels) {
    const COLOR_FORMAT f32 = Multi(4, 32, 1), f16 = Multi(4, 16, 1), c16 = Multi(4, 16, 0), r32 = Multi(1, 32, 1);
    // Floats into ARGB32: above 1 gives 255, above 0 trunc(v x 255), else 0 (NaN too).
    Pixels src(1, 1, 16), dst(1, 1, 4);
    const float values[4] = {2.0f, 0.5f, -1.0f, std::nanf("")};
    std::memcpy(src.At(0, 0), values, 16);
    ASSERT_EQ(Convert(dst, kArgb, src, f32, {0, 0, 1, 1}), 0);
    EXPECT_EQ(dst.Code(0, 0), 0x00FF7F00u);
    // One float channel: green, blue and alpha read 1.0.
    Pixels one(1, 1, 4);
    const float quarter = 0.25f;
    std::memcpy(one.At(0, 0), &quarter, 4);
    ASSERT_EQ(Convert(dst, kArgb, one, r32, {0, 0, 1, 1}), 0);
    EXPECT_EQ(dst.Code(0, 0), 0xFF3FFFFFu);
    // 16-bit channels give their high bytes.
    Pixels words(1, 1, 8);
    const uint16_t w[4] = {0x1234, 0xABCD, 0x00FF, 0x8000};
    std::memcpy(words.At(0, 0), w, 8);
    ASSERT_EQ(Convert(dst, kArgb, words, c16, {0, 0, 1, 1}), 0);
    EXPECT_EQ(dst.Code(0, 0), 0x8012AB00u);

    // Integer sources into floats: value / (mask >> shift), 1.0 for a missing channel.
    Pixels px(1, 1, 2), fl(1, 1, 16), hf(1, 1, 8), cw(1, 1, 8);
    px.Set(0, 0, 0xF800 | (21 << 5));
    ASSERT_EQ(Convert(fl, f32, px, kR565, {0, 0, 1, 1}), 0);
    float got[4];
    std::memcpy(got, fl.At(0, 0), 16);
    EXPECT_EQ(got[0], 1.0f);
    EXPECT_EQ(got[1], 21.0f / 63.0f);
    EXPECT_EQ(got[2], 0.0f);
    EXPECT_EQ(got[3], 1.0f);
    ASSERT_EQ(Convert(hf, f16, px, kR565, {0, 0, 1, 1}), 0);
    uint16_t halves[4];
    std::memcpy(halves, hf.At(0, 0), 8);
    EXPECT_EQ(halves[0], 0x3C00);
    EXPECT_EQ(halves[3], 0x3C00);
    EXPECT_EQ(halves[1], FloatToHalfFloat(21.0f / 63.0f));
    ASSERT_EQ(Convert(cw, c16, px, kR565, {0, 0, 1, 1}), 0);
    uint16_t cws[4];
    std::memcpy(cws, cw.At(0, 0), 8);
    EXPECT_EQ(cws[0], 0xFFFF);
    EXPECT_EQ(cws[1], 21 * 65535 / 63);
    EXPECT_EQ(cws[2], 0);
    EXPECT_EQ(cws[3], 0xFFFF);
    // Between wide formats: floats to 16-bit channels and back.
    std::memcpy(src.At(0, 0), values, 16);
    ASSERT_EQ(Convert(cw, c16, src, f32, {0, 0, 1, 1}), 0);
    std::memcpy(cws, cw.At(0, 0), 8);
    EXPECT_EQ(cws[0], 0xFFFF);
    EXPECT_EQ(cws[1], 32767);
    EXPECT_EQ(cws[2], 0);
    EXPECT_EQ(cws[3], 0);
    ASSERT_EQ(Convert(fl, f32, words, c16, {0, 0, 1, 1}), 0);
    std::memcpy(got, fl.At(0, 0), 16);
    EXPECT_EQ(got[1], float(0xABCD) / 65535.0f);
    // Equal wide layouts copy rows unchanged.
    Pixels copy(1, 1, 16);
    ASSERT_EQ(Convert(copy, f32, src, f32, {0, 0, 1, 1}), 0);
    EXPECT_EQ(std::memcmp(copy.At(0, 0), src.At(0, 0), 16), 0);
    // No key on wide formats: the key-to-alpha flag is dropped.
    Modes key;
    key.keyToAlpha = 1;
    ASSERT_EQ(Convert(fl, f32, px, kR565, {0, 0, 1, 1}, 0, 0, key), 0);
    std::memcpy(got, fl.At(0, 0), 16);
    EXPECT_EQ(got[3], 1.0f);
}

TEST(ImagePixelConvert, UnaddressableFormatsAreRefused) {
    Pixels src(2, 2, 4), dst(2, 2, 4);
    COLOR_FORMAT dxt = kArgb;
    dxt.formatCode = 1;
    EXPECT_EQ(Convert(dst, kArgb, src, dxt, {0, 0, 2, 2}), -1);
    EXPECT_EQ(Convert(dst, dxt, src, kArgb, {0, 0, 2, 2}), -1);
    COLOR_FORMAT badShift = kArgb;
    badShift.redShift = 40;
    EXPECT_EQ(Convert(dst, badShift, src, kRgb24, {0, 0, 2, 2}), -1);
    COLOR_FORMAT badSize = kArgb;
    badSize.bytesPerPixel = 3;
    EXPECT_EQ(Convert(dst, kArgb, src, badSize, {0, 0, 2, 2}), -1);
    COLOR_FORMAT intChannels = Multi(1, 32, 0);
    EXPECT_EQ(Convert(dst, kArgb, src, intChannels, {0, 0, 2, 2}), -1);
    EXPECT_EQ(BltConvertPixelFormat(dst.data.data(), dst.pitch, &kArgb, src.data.data(), src.pitch, &kArgb, nullptr, 0,
                                    nullptr, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0),
              -1);
}

// The general conversion's exact bytes, for every choice it makes per pixel (key into alpha, alpha
// image, source alpha, red into alpha, zero colour, key skipping, mirroring, ordered and carried
// dithering) over seeded pixels, pinned as digests of the whole destination (the pixels it leaves
// keep their fill). A faster form must keep them.
TEST(ImagePixelConvert, GeneralConversionKeepsItsExactBytes) {
    const COLOR_FORMAT r332 = Masks(8, 0xE0, 0x1C, 0x03, 0);
    const COLOR_FORMAT palette = Palette(11);
    auto with = [](void (*set)(Modes &)) {
        Modes m;
        set(m);
        return m;
    };
    const struct Case {
        const char *name;
        const COLOR_FORMAT *d, *s;
        Modes modes;
        const COLOR_FORMAT *alpha;
        uint64_t digest;
    } cases[] = {
        {"R5G6B5 widened, ordered dither", &kXrgb, &kR565, with([](Modes &m) { m.dither = PIXEL_DITHER_ORDERED; }), nullptr, 0xaac30add261c1326ull},
        {"R5G6B5 widened, mirrored", &kXrgb, &kR565, with([](Modes &m) { m.mirror = 1; }), nullptr, 0xc869bf5cf733c80eull},
        {"RGB24 narrowed, ordered dither", &kR565, &kRgb24, with([](Modes &m) { m.dither = PIXEL_DITHER_ORDERED; }), nullptr, 0x994f570df4ecfde7ull},
        {"ARGB narrowed, carried dither", &kA4444, &kArgb, with([](Modes &m) { m.dither = PIXEL_DITHER_CARRIED; }), nullptr, 0x65c4e2abc336ccf9ull},
        {"ARGB alpha narrowed, ordered dither", &kR5551, &kArgb, with([](Modes &m) { m.dither = PIXEL_DITHER_ORDERED; }), nullptr, 0x7265ef4dc874b3a8ull},
        {"key into alpha, mirrored", &kArgb, &kXrgb, with([](Modes &m) { m.keyToAlpha = 1, m.key = 0, m.mirror = 1; }), nullptr, 0xad4b4dad71d13541ull},
        {"key into a one-bit alpha", &kA1555, &kR565, with([](Modes &m) { m.keyToAlpha = 1, m.key = 0, m.mirror = 1; }), nullptr, 0x32f07c007bd2924aull},
        {"alpha image", &kArgb, &kXrgb, with([](Modes &m) { m.mirror = 1; }), &r332, 0x30448c493ea28ce9ull},
        {"alpha image of a palette", &kA4444, &kR565, with([](Modes &m) { m.mirror = 1; }), &palette, 0xae68fe6ed7f30c30ull},
        {"zero colour", &kXrgb, &kArgb, with([](Modes &m) { m.zeroColor = 1; }), nullptr, 0xf7a999342e2e01aull},
        {"red into alpha, mirrored", &kArgb, &kArgb, with([](Modes &m) { m.redToAlpha = 1, m.mirror = 1; }), nullptr, 0x5d9125e14e8e92f3ull},
        {"red into a four-bit alpha", &kA4444, &kRgb24, with([](Modes &m) { m.redToAlpha = 1; }), nullptr, 0xd6a97ed88256ba82ull},
        {"key skipped", &kR565, &kXrgb, with([](Modes &m) { m.keySkip = 1, m.key = 0x00000000u, m.dither = PIXEL_DITHER_ORDERED; }), nullptr, 0x8e5070051b0ba9f2ull},
        {"palette, mirrored", &kR565, &palette, with([](Modes &m) { m.mirror = 1; }), nullptr, 0xd1ec0789f8dde55dull},
        {"palette, key into alpha", &kArgb, &palette, with([](Modes &m) { m.keyToAlpha = 1, m.key = 0x00123456u, m.mirror = 1; }), nullptr, 0xdfe28d51b9af3989ull},
        {"source alpha widened, mirrored", &kArgb, &kA1555, with([](Modes &m) { m.mirror = 1; }), nullptr, 0x73e5a6983f0413a8ull},
        {"into one byte, mirrored", &r332, &kArgb, with([](Modes &m) { m.mirror = 1; }), nullptr, 0xb8769a26bd0468deull},
        {"into three bytes, mirrored", &kRgb24, &kXbgr, with([](Modes &m) { m.mirror = 1; }), nullptr, 0x8548eb0ab2c9719full},
        {"blue unwidened beside equal red and green", &kR565, &k1161, with([](Modes &m) { m.mirror = 1; }), nullptr, 0x5211838dc7524b2ull},
    };
    for (const Case &c : cases) {
        std::mt19937 rng(31);
        Pixels src(37, 11, c.s->bytesPerPixel), dst(40, 12, c.d->bytesPerPixel, 0x5A);
        src.Randomise(rng);
        // Some pixels of the key colour, so that keying and skipping meet them.
        for (int x = 0; x < 37; x += 5) src.Set(x, 3, 0);
        Pixels alpha(37, 11, c.alpha ? c.alpha->bytesPerPixel : 1);
        alpha.Randomise(rng);
        ASSERT_EQ(Convert(dst, *c.d, src, *c.s, {1, 1, 36, 10}, 2, 1, c.modes, c.alpha ? &alpha : nullptr, c.alpha),
                  0)
            << c.name;
        uint64_t h = 14695981039346656037ull;
        for (uint8_t b : dst.data) h = (h ^ b) * 1099511628211ull;
        EXPECT_EQ(h, c.digest) << c.name << std::hex << " 0x" << h;
    }
}

namespace {

// The general conversion of integer (mask-form and palette) pixels as a plain per-pixel loop that
// decides every mode for every pixel: the yardstick for the faster forms.
void ReferenceGeneral(Pixels &dst, const COLOR_FORMAT &d, int dx, int dy, Pixels &src, const COLOR_FORMAT &s,
                      MD_RECT rect, const Modes &m, Pixels *alphaPixels, const COLOR_FORMAT *af) {
    auto widen = [](uint32_t v, int from, int to) -> uint32_t {
        if (from == to) return v;
        if (from == 0) return 0;
        if (to < from) return uint32_t(uint64_t(v) >> (from - to));
        return uint32_t(uint64_t(v) * LowBits64(to - from) / LowBits64(from) + (uint64_t(v) << (to - from)));
    };
    const int matrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const bool alphaImage = alphaPixels && af && d.alphaWidth != 0 && s.alphaWidth == 0;
    const bool key = m.keyToAlpha && d.alphaWidth != 0 && s.alphaWidth == 0 && !alphaPixels && !m.redToAlpha;
    const bool skip = m.keySkip && !m.mirror;
    const bool sPal = s.bitDepth == 8;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    const uint32_t sourceChannels = s.redMask | s.greenMask | s.blueMask | s.alphaMask;
    const uint32_t skipKey = key ? m.key : (m.key & DepthMask(s.bitDepth) & sourceChannels);
    uint32_t keyR = 0, keyG = 0, keyB = 0;
    if (key) {
        const uint32_t kc = PackColorCode(&s, int(m.key >> 16) & 0xFF, int(m.key >> 8) & 0xFF, int(m.key) & 0xFF, 0);
        const uint32_t k = sPal ? s.palette[kc & 0xFF] : kc;
        keyR = (k & s.redMask) >> s.redShift;
        keyG = (k & s.greenMask) >> s.greenShift;
        keyB = (k & s.blueMask) >> s.blueShift;
    }
    const uint32_t fullAlpha = uint32_t(LowBits64(d.alphaWidth));
    const bool convert = s.redWidth != d.redWidth || s.greenWidth != d.greenWidth ||
                         (alphaImage && af->redWidth != d.alphaWidth);
    const bool dither = convert && (m.dither == PIXEL_DITHER_ORDERED || m.dither == PIXEL_DITHER_CARRIED);
    const int sw[4] = {s.redWidth, s.greenWidth, s.blueWidth, s.alphaWidth};
    const int tw[4] = {d.redWidth, d.greenWidth, d.blueWidth, d.alphaWidth};
    uint64_t carried[4] = {0, 0, 0, 0};
    const int db = d.bytesPerPixel, ab = alphaImage ? af->bytesPerPixel : 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t *pixel = src.At(rect.left + x, rect.top + y);
            uint8_t *out = dst.At(dx + (m.mirror ? width - 1 - x : x), dy + y);
            const uint32_t code = sPal ? s.palette[pixel[0]] : ReadPixelCode(pixel, s.bytesPerPixel);
            if (skip && !sPal && (code & sourceChannels) == skipKey) continue;
            uint32_t v[4] = {(code & s.redMask) >> s.redShift, (code & s.greenMask) >> s.greenShift,
                             (code & s.blueMask) >> s.blueShift, (code & s.alphaMask) >> s.alphaShift};
            const uint32_t sourceValue[4] = {v[0], v[1], v[2], v[3]};
            bool alphaFromSource = false;
            if (key) {
                v[3] = (v[0] == keyR && v[1] == keyG && v[2] == keyB) ? 0 : fullAlpha;
            } else if (alphaImage) {
                const uint8_t *ap = alphaPixels->At(rect.left + x, rect.top + y);
                const uint32_t acode = af->bitDepth == 8 ? af->palette[ap[0]] : ReadPixelCode(ap, ab);
                v[3] = widen((acode & af->redMask) >> af->redShift, af->redWidth, d.alphaWidth);
            } else if (s.alphaWidth) {
                v[3] = d.alphaWidth ? widen(v[3], s.alphaWidth, d.alphaWidth) : 0;
                alphaFromSource = d.alphaWidth != 0;
            } else {
                v[3] = fullAlpha;
            }
            if (m.redToAlpha) {
                v[3] = sourceValue[0];
                alphaFromSource = false;
            }
            if (convert)
                for (int i = 0; i < 3; ++i) v[i] = widen(v[i], sw[i], tw[i]);
            if (dither)
                for (int i = 0; i < 4; ++i) {
                    if (tw[i] >= sw[i] || (i == 3 && !alphaFromSource)) continue;
                    const int drop = sw[i] - tw[i];
                    const uint64_t dropped = sourceValue[i] & LowBits64(drop);
                    bool up;
                    if (m.dither == PIXEL_DITHER_ORDERED) {
                        up = dropped > ((uint64_t(1) << drop) * uint64_t(matrix[y & 3][x & 3])) / 16;
                    } else {
                        carried[i] += dropped;
                        up = carried[i] > LowBits64(drop);
                        if (up) carried[i] &= LowBits64(drop);
                    }
                    if (up && v[i] < LowBits64(tw[i])) ++v[i];
                }
            if (m.zeroColor) v[0] = v[1] = v[2] = 0;
            uint32_t result = ((v[3] << d.alphaShift) & d.alphaMask) | ((v[2] << d.blueShift) & d.blueMask) |
                              ((v[1] << d.greenShift) & d.greenMask) | ((v[0] << d.redShift) & d.redMask);
            if (db == 1) result &= 0xFF;
            else if (db != 3) result |= d.unusedMask;
            WritePixelCode(out, db, result);
        }
}

} // namespace

// Every pair of integer formats, every mode that leads to the general conversion (mirror, key into
// alpha, alpha image, source alpha, zero colour, red into alpha, key skipping, both ditherings) at
// sizes that end every way: the bytes of the whole destination (the pixels left unwritten keep their
// fill) must be those of the per-pixel loop. Dithering with no other mode than mirroring (the form
// that narrows in vector lanes) is held to it at every size: rows of many vector blocks and of none,
// tails of every kind and the carried remainders from row to row.
TEST(ImagePixelConvert, GeneralConversionEqualsThePerPixelLoop) {
    const COLOR_FORMAT r332 = Masks(8, 0xE0, 0x1C, 0x03, 0);
    const COLOR_FORMAT pal = Palette(21);
    const COLOR_FORMAT a2r10 = Masks(32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u);
    const COLOR_FORMAT x4444 = Masks(16, 0x0F00, 0x00F0, 0x000F, 0);
    const COLOR_FORMAT bgra = Masks(32, 0xFF00, 0xFF0000, 0xFF000000u, 0xFF);
    const COLOR_FORMAT *sources[] = {&pal,   &kR565,  &kX1555, &kA1555, &k1161, &kR5551, &kA4444, &x4444,
                                     &kRgb24, &kBgr24, &kArgb, &kXrgb,  &kAbgr, &kXbgr,  &bgra,   &a2r10};
    const COLOR_FORMAT *dests[] = {&kXrgb, &kArgb, &kAbgr,  &kXbgr,  &bgra,  &kRgb24, &kBgr24, &kR565,
                                   &kX1555, &kA1555, &kR5551, &kA4444, &x4444, &a2r10,  &r332};
    const COLOR_FORMAT *alphaFormats[] = {&kR565, &pal, &kArgb};
    const struct Size {
        int w, h;
    } sizes[] = {{1, 1}, {3, 5}, {17, 3}, {33, 7}, {25, 2}, {70, 6}};
    std::mt19937 rng(4242);
    int compared = 0;
    for (const COLOR_FORMAT *s : sources)
        for (const COLOR_FORMAT *d : dests) {
            const bool sameColours = s->bitDepth == d->bitDepth && s->redMask == d->redMask &&
                                     s->greenMask == d->greenMask && s->blueMask == d->blueMask;
            // Palette-like one-byte destinations reach the general conversion only when mirrored.
            const bool oneByte = d->bitDepth == 8;
            for (int modes = 0; modes < 64; ++modes)
                for (int dither = 0; dither < 3; ++dither) {
                    Modes m;
                    m.mirror = modes & 1;
                    m.keyToAlpha = (modes >> 1) & 1;
                    m.zeroColor = (modes >> 2) & 1;
                    m.redToAlpha = (modes >> 3) & 1;
                    m.keySkip = (modes >> 4) & 1;
                    const bool useAlpha = (modes >> 5) & 1;
                    m.dither = dither;
                    if (sameColours || (oneByte && !m.mirror)) continue;
                    const COLOR_FORMAT *af = useAlpha ? alphaFormats[modes % 3] : nullptr;
                    const bool alphaImage = af && d->alphaWidth && !s->alphaWidth;
                    // Without one of these the direct cases may take the pair.
                    if (!m.mirror && !dither && !m.zeroColor && !m.redToAlpha && !m.keySkip && !alphaImage) continue;
                    const bool everySize = dither && !m.keyToAlpha && !m.zeroColor && !m.redToAlpha && !m.keySkip;
                    for (int k = 0; k < (everySize ? 6 : 1); ++k) {
                        const Size &size = everySize ? sizes[k] : sizes[(modes + dither) % 5];
                        Pixels source(size.w + 2, size.h + 1, s->bytesPerPixel);
                        source.Randomise(rng);
                        // Some pixels of the key colour (as 0xRRGGBB and as a code), for keying and skipping.
                        m.key = s->bitDepth == 8 ? s->palette[source.Code(1, 1)] & 0xFFFFFF : 0x00FF00FFu;
                        if (s->bitDepth != 8)
                            for (int x = 1; x < size.w + 1; x += 3)
                                source.Set(x, 1 + (x % size.h), m.keySkip && !m.keyToAlpha ? m.key : PackColorCode(s, 255, 0, 255, 0));
                        Pixels alpha(size.w + 2, size.h + 1, af ? af->bytesPerPixel : 1);
                        alpha.Randomise(rng);
                        Pixels got(size.w + 3, size.h + 2, d->bytesPerPixel, 0xA5), want = got;
                        const MD_RECT rect = {1, 1, 1 + size.w, 1 + size.h};
                        ASSERT_EQ(Convert(got, *d, source, *s, rect, 2, 1, m, af ? &alpha : nullptr, af), 0);
                        ReferenceGeneral(want, *d, 2, 1, source, *s, rect, m, af ? &alpha : nullptr, af);
                        ASSERT_EQ(got.data, want.data)
                            << "source " << int(s->bitDepth) << "-bit red " << std::hex << s->redMask << " into " << std::dec
                            << int(d->bitDepth) << "-bit red " << std::hex << d->redMask << std::dec << ", modes " << modes
                            << ", dither " << dither << ", alpha image " << (af ? int(af->bitDepth) : 0) << ", " << size.w
                            << "x" << size.h;
                        ++compared;
                    }
                }
        }
    EXPECT_GT(compared, 10000);
}
