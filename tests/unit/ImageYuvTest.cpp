// YUV frames into 32-bit pixels and into planes.
#include "MdBaseImage.h"
#include "MdImageLayer.h"
#include "MdYuv.h"
#include "MdYuvFrame.h"
#include "unit/ImageLayerTestUtil.h"
#include "unit/ImageTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A 32-bit image whose pixels start as 0x11 bytes.
struct Image : TestImage {
    Image(int w, int h) {
        AllocBaseImageXRGB32(w, h, this);
        std::memset(pixels, 0x11, size_t(pitch) * h);
    }
};

// A frame of the layout whose luminance is lumaOf(x, y) and whose chroma samples are all (u, v),
// except the sample covering pixel (cx, cy), which is (cu, cv).
struct Frame {
    std::vector<uint8_t> bytes;
    Frame(int layout, int w, int h, int (*lumaOf)(int, int), int u, int v, int cx, int cy, int cu, int cv)
        : bytes(size_t(GetYuvFrameSize(layout, w, h))) {
        auto chroma = [&](int x, int y, bool isU) {
            const bool special = (layout == YUV_NV11 ? (x / 4 == cx / 4 && y == cy)
                                  : layout == YUV_NV12 || layout == YUV_YV12 ? (x / 2 == cx / 2 && y / 2 == cy / 2)
                                                                             : (x / 2 == cx / 2 && y == cy));
            return uint8_t(special ? (isU ? cu : cv) : (isU ? u : v));
        };
        uint8_t *luma = bytes.data(), *rest = luma + w * h;
        switch (layout) {
        case YUV_UYVY:
        case YUV_YUY2:
        case YUV_YVYU:
            for (int y = 0; y < h; ++y)
                for (int g = 0; g < w / 2; ++g) {
                    uint8_t *p = bytes.data() + y * w * 2 + 4 * g;
                    const uint8_t y0 = uint8_t(lumaOf(2 * g, y)), y1 = uint8_t(lumaOf(2 * g + 1, y));
                    const uint8_t U = chroma(2 * g, y, true), V = chroma(2 * g, y, false);
                    const uint8_t order[3][4] = {{U, y0, V, y1}, {y0, U, y1, V}, {y0, V, y1, U}};
                    std::memcpy(p, order[layout - YUV_UYVY], 4);
                }
            return;
        default: break;
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) luma[y * w + x] = uint8_t(lumaOf(x, y));
        if (layout == YUV_NV11) {
            for (int y = 0; y < h; ++y)
                for (int g = 0; g < w / 4; ++g) {
                    rest[y * (w / 2) + 2 * g] = chroma(4 * g, y, true);
                    rest[y * (w / 2) + 2 * g + 1] = chroma(4 * g, y, false);
                }
        } else if (layout == YUV_NV12) {
            for (int j = 0; j < h / 2; ++j)
                for (int i = 0; i < w / 2; ++i) {
                    rest[j * w + 2 * i] = chroma(2 * i, 2 * j, true);
                    rest[j * w + 2 * i + 1] = chroma(2 * i, 2 * j, false);
                }
        } else {
            const int q = (w / 2) * (h / 2);
            for (int j = 0; j < h / 2; ++j)
                for (int i = 0; i < w / 2; ++i) {
                    rest[j * (w / 2) + i] = chroma(2 * i, 2 * j, false);
                    rest[q + j * (w / 2) + i] = chroma(2 * i, 2 * j, true);
                }
        }
    }
};

int Pattern(int x, int y) { return 16 + 13 * x + 29 * y; }
int Mid(int, int) { return 128; }

const int kLayouts[] = {YUV_NV11, YUV_NV12, YUV_YV12, YUV_UYVY, YUV_YUY2, YUV_YVYU};
const char *const kNames[] = {"NV11", "NV12", "YV12", "UYVY", "YUY2", "YVYU"};

} // namespace

TEST(ImageYuv, FixedPointConversionClamps) {
    struct Case {
        int y, u, v;
        uint32_t pixel; // 0xAARRGGBB
    } cases[] = {
        {255, 128, 128, 0xFFFFFFFFu}, {0, 128, 128, 0xFF000000u},
        {128, 128, 255, 0xFFFF2580u}, // red clamped, green 37, blue 128
        {0, 0, 0, 0xFF008700u},       // red and blue below 0, green 135
        {255, 255, 0, 0xFF4BFFFFu},   // blue and green clamped, red 75
    };
    for (const Case &c : cases) {
        const uint8_t frame[4] = {uint8_t(c.y), uint8_t(c.u), uint8_t(c.y), uint8_t(c.v)}; // YUY2
        Image img(2, 1);
        ASSERT_EQ(DecodeYUY2ToXRGB32(frame, 4, 2, 1, &img), 0);
        EXPECT_EQ(img.Code(0, 0), c.pixel) << c.y << "," << c.u << "," << c.v;
        EXPECT_EQ(img.Code(1, 0), c.pixel);
    }
}

TEST(ImageYuv, EachLayoutFindsItsSamples) {
    const int w = 8, h = 4;
    for (int i = 0; i < 6; ++i) {
        const int layout = kLayouts[i];
        // Grey: the luminance comes through unchanged.
        Frame grey(layout, w, h, Pattern, 128, 128, 0, 0, 128, 128);
        Image img(w, h);
        ASSERT_EQ(DecodeYuvToXRGB32(layout, grey.bytes.data(), grey.bytes.size(), w, h, &img), 0) << kNames[i];
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t g = uint32_t(Pattern(x, y));
                EXPECT_EQ(img.Code(x, y), 0xFF000000u | g << 16 | g << 8 | g) << kNames[i] << " " << x << "," << y;
            }
        // One chroma sample turned blue covers exactly its group of pixels.
        Frame blue(layout, w, h, Mid, 128, 128, 5, 3, 255, 128);
        ASSERT_EQ(DecodeYuvToXRGB32(layout, blue.bytes.data(), blue.bytes.size(), w, h, &img), 0);
        int covered = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) covered += (img.Code(x, y) & 0xFF) == 0xFF;
        EXPECT_EQ(covered, layout == YUV_NV12 || layout == YUV_YV12 || layout == YUV_NV11 ? 4 : 2) << kNames[i];
        EXPECT_EQ(img.Code(5, 3) & 0xFF, 0xFFu) << kNames[i];
        // The splitters give the luminance in order and the chroma as U, V pairs.
        Frame split(layout, w, h, Pattern, 60, 200, 5, 3, 1, 2);
        std::vector<uint8_t> luma(w * h), chroma(size_t(GetYuvChromaPlaneSize(layout, w, h)));
        ASSERT_EQ(SplitYuvToPlanes(layout, split.bytes.data(), split.bytes.size(), w, h, luma.data(), luma.size(),
                                   chroma.data(), chroma.size()),
                  0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) EXPECT_EQ(luma[y * w + x], Pattern(x, y)) << kNames[i];
        int special = 0;
        for (size_t k = 0; k + 1 < chroma.size(); k += 2) {
            const bool isSpecial = chroma[k] == 1 && chroma[k + 1] == 2;
            special += isSpecial;
            if (!isSpecial) {
                EXPECT_TRUE(chroma[k] == 60 && chroma[k + 1] == 200) << kNames[i] << " " << k;
            }
        }
        EXPECT_EQ(special, 1) << kNames[i];
    }
}

TEST(ImageYuv, OddSizesAndRefusals) {
    // A UYVY frame of width 5 writes the first four columns of each row.
    std::vector<uint8_t> uyvy(5 * 2 * 2, 128);
    Image img(5, 2);
    ASSERT_EQ(DecodeUYVYToXRGB32(uyvy.data(), uyvy.size(), 5, 2, &img), 0);
    EXPECT_EQ(img.Code(3, 1), 0xFF808080u);
    EXPECT_EQ(img.Code(4, 0), 0x11111111u);
    EXPECT_EQ(img.Code(4, 1), 0x11111111u);
    // Frames that do not fit are refused before anything is written.
    Image small(4, 4);
    for (int i = 0; i < 6; ++i) {
        const int layout = kLayouts[i];
        std::vector<uint8_t> frame(size_t(GetYuvFrameSize(layout, 4, 4)), 128);
        EXPECT_EQ(DecodeYuvToXRGB32(layout, frame.data(), frame.size() - 1, 4, 4, &small), -1) << kNames[i];
        EXPECT_EQ(DecodeYuvToXRGB32(layout, frame.data(), frame.size(), 4, 5, &small), -1) << kNames[i];
        EXPECT_EQ(small.Code(0, 0), 0x11111111u);
        std::vector<uint8_t> luma(16), chroma(size_t(GetYuvChromaPlaneSize(layout, 4, 4)));
        EXPECT_EQ(SplitYuvToPlanes(layout, frame.data(), frame.size(), 4, 4, luma.data(), 15, chroma.data(), chroma.size()), -1);
        EXPECT_EQ(SplitYuvToPlanes(layout, frame.data(), frame.size(), 4, 4, luma.data(), 16, chroma.data(), chroma.size() - 1), -1);
        EXPECT_EQ(SplitYuvToPlanes(layout, frame.data(), frame.size() - 1, 4, 4, luma.data(), 16, chroma.data(), chroma.size()), -1);
    }
    small.pitch = 12; // narrower than four bytes a pixel
    std::vector<uint8_t> frame(32, 128);
    EXPECT_EQ(DecodeYUY2ToXRGB32(frame.data(), frame.size(), 4, 4, &small), -1);
    small.pitch = 16;
    EXPECT_EQ(DecodeYUY2ToXRGB32(frame.data(), frame.size(), -1, 4, &small), -1);
    EXPECT_EQ(GetYuvFrameSize(99, 4, 4), -1);
}

// The 4:2:0 conversion runs sixteen or eight pixels at a time where it can: for planar and
// interleaved chroma, at widths that end in every way (whole blocks of 16 and of 8, pairs, an odd
// column) and odd heights, every pixel must be what the integer tables give for its samples.
TEST(ImageYuv, FourTwoZeroMatchesTheTablesAtEveryWidth) {
    EndImageLayerLeftRunning();
    ASSERT_EQ(InitBaseImageLayer(), 0);
    uint32_t seed = 99;
    auto next = [&] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 16); };
    for (int interleaved = 0; interleaved < 2; ++interleaved)
        for (int w : {1, 2, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 40, 47, 70})
            for (int h : {1, 2, 3, 5}) {
                const int cw = (w + 1) / 2, ch = (h + 1) / 2;
                std::vector<uint8_t> y(size_t(w) * h), u(size_t(cw) * ch), v(size_t(cw) * ch), uv(size_t(cw) * 2 * ch);
                for (uint8_t &b : y) b = next();
                for (size_t i = 0; i < u.size(); ++i) {
                    u[i] = uv[2 * i] = next();
                    v[i] = uv[2 * i + 1] = next();
                }
                y[0] = 255, u[0] = uv[0] = 0, v[0] = uv[1] = 255; // towards the clamps
                const YUV_PLANES planes = interleaved ? YUV_PLANES{y.data(), uv.data(), uv.data() + 1, size_t(w),
                                                                   size_t(cw) * 2, 2}
                                                      : YUV_PLANES{y.data(), u.data(), v.data(), size_t(w), size_t(cw), 1};
                Image image(w, h);
                Yuv420ToXrgb(planes, w, h, &image);
                for (int row = 0; row < h; ++row)
                    for (int x = 0; x < w; ++x) {
                        const size_t c = size_t(row / 2) * cw + size_t(x / 2);
                        const int luma = YuvToRgbTables[YUV_LUMA][y[size_t(row) * w + x]];
                        const uint32_t want =
                            0xFF000000u | uint32_t(ClampToByte((luma + YuvToRgbTables[YUV_RED_FROM_V][v[c]]) >> 14)) << 16 |
                            uint32_t(ClampToByte((luma + YuvToRgbTables[YUV_GREEN_FROM_U][u[c]] +
                                                  YuvToRgbTables[YUV_GREEN_FROM_V][v[c]]) >>
                                                 14))
                                << 8 |
                            ClampToByte((luma + YuvToRgbTables[YUV_BLUE_FROM_U][u[c]]) >> 14);
                        ASSERT_EQ(image.Code(x, row), want)
                            << (interleaved ? "interleaved " : "planar ") << w << "x" << h << " at " << x << "," << row;
                    }
            }
    TerminateBaseImageLayer();
}

// Every luma sample with every chroma pair: 4:2:0 frames of 512 x 512 pixels whose chroma column is
// U and row pair V (planar, and interleaved with U and V exchanged), each 2 x 2 block taking four
// luma values, sixty-four frames to go through all 256; each pixel must be the integer tables'.
TEST(ImageYuv, FourTwoZeroMatchesTheTablesForEverySample) {
    EndImageLayerLeftRunning();
    ASSERT_EQ(InitBaseImageLayer(), 0);
    const int w = 512, h = 512, cw = w / 2;
    std::vector<uint8_t> y(size_t(w) * h), u(size_t(cw) * cw), v(size_t(cw) * cw), uv(size_t(cw) * 2 * cw);
    for (int j = 0; j < cw; ++j)
        for (int i = 0; i < cw; ++i) {
            u[size_t(j) * cw + i] = uint8_t(i), v[size_t(j) * cw + i] = uint8_t(j);
            uv[(size_t(j) * cw + i) * 2] = uint8_t(j), uv[(size_t(j) * cw + i) * 2 + 1] = uint8_t(i);
        }
    auto expected = [](int luma, int cu, int cv) {
        const int l = YuvToRgbTables[YUV_LUMA][luma];
        return 0xFF000000u | uint32_t(ClampToByte((l + YuvToRgbTables[YUV_RED_FROM_V][cv]) >> 14)) << 16 |
               uint32_t(ClampToByte((l + YuvToRgbTables[YUV_GREEN_FROM_U][cu] + YuvToRgbTables[YUV_GREEN_FROM_V][cv]) >> 14))
                   << 8 |
               ClampToByte((l + YuvToRgbTables[YUV_BLUE_FROM_U][cu]) >> 14);
    };
    Image image(w, h);
    for (int interleaved = 0; interleaved < 2; ++interleaved)
        for (int frame = 0; frame < 64; ++frame) {
            // Pixel k of a block (k = 0..3) has luma 4 x frame + k, offset by the block's place.
            for (int row = 0; row < h; ++row)
                for (int x = 0; x < w; ++x)
                    y[size_t(row) * w + x] = uint8_t(4 * frame + 2 * (row & 1) + (x & 1) + 4 * (x / 2 + row / 2));
            const YUV_PLANES planes = interleaved ? YUV_PLANES{y.data(), uv.data(), uv.data() + 1, size_t(w), size_t(cw) * 2, 2}
                                                  : YUV_PLANES{y.data(), u.data(), v.data(), size_t(w), size_t(cw), 1};
            Yuv420ToXrgb(planes, w, h, &image);
            for (int row = 0; row < h; ++row) {
                const uint32_t *out = reinterpret_cast<const uint32_t *>(image.At(0, row));
                for (int x = 0; x < w; ++x) {
                    const int cu = interleaved ? row / 2 : x / 2, cv = interleaved ? x / 2 : row / 2;
                    const uint32_t want = expected(y[size_t(row) * w + x], cu, cv);
                    if (out[x] != want) {
                        ASSERT_EQ(out[x], want) << (interleaved ? "interleaved" : "planar") << " frame " << frame
                                                << " at " << x << "," << row;
                    }
                }
            }
        }
    TerminateBaseImageLayer();
}
