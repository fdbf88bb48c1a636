// A movie frame on the system's Direct3D 9 (under wine64 in Xvfb: Mesa's llvmpipe): a video surface
// in each FOURCC the device offers, filled by the Theora decoder's copy and drawn into a graph by
// CopyMovieFrameToGraph_D3D9, reads back the frame's colours in the range the device reads it; the
// decoder's own surface, made as play makes it (the device's range measured), shows the colours of
// the processor's conversion of the same frame.
#include "GfxWinTestUtil.h"

#include "MdGfxD3D9.h"
#include "MdGfxD3D9MovieSurface.h"
#include "MdGfxD3D9Target.h"
#include "MdGfxD3D9Wrap.h"
#include "MdGraph.h"
#include "MdTheora.h"
#include "MdTheoraSurface.h"
#include "TheoraFileWriter.h"
#include "unit/LogCapture.h"

#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace file_GfxD3D9MovieWinTest {

using namespace gfxwin;

namespace {

// A 64 x 32 frame of eight 16 x 16 blocks, block i of flat index colour i (zvtools::MovieIndexColour),
// packed into YUV as the movie writer packs it, its rows held at strides wider than the picture.
constexpr int kWidth = 64, kHeight = 32, kBlock = 16, kBlocksAcross = kWidth / kBlock;

int BlockAt(int x, int y) { return y / kBlock * kBlocksAcross + x / kBlock; }

struct BlockFrame {
    static constexpr int kYStride = kWidth + 8, kUvStride = kWidth + 12;
    std::vector<uint8_t> y = std::vector<uint8_t>(size_t(kYStride) * kHeight, 0);
    std::vector<uint8_t> uv = std::vector<uint8_t>(size_t(kUvStride) * (kHeight / 2), 0);
    THEORA_YUV_FRAME f = {};
    BlockFrame() {
        for (int row = 0; row < kHeight; ++row)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t luma = 0, u = 0, v = 0;
                zvtools::MovieRgbToYuv(zvtools::MovieIndexColour(BlockAt(x, row)), &luma, &u, &v);
                y[size_t(row) * kYStride + size_t(x)] = luma;
                if (row % 2 == 0 && x % 2 == 0) {
                    uint8_t *pair = &uv[size_t(row / 2) * kUvStride + size_t(x)];
                    pair[0] = u, pair[1] = v;
                }
            }
        f = THEORA_YUV_FRAME{y.data(), uv.data(), kWidth, kHeight, kYStride, kWidth / 2, kHeight / 2, kUvStride};
    }
};

// The colour of block i's YUV samples by BT.601, in video range (Y 16..235, chroma 16..240, as the
// movie writer packs it) or in full range.
uint32_t BlockRgb(int index, bool videoRange) {
    uint8_t y = 0, u = 0, v = 0;
    zvtools::MovieRgbToYuv(zvtools::MovieIndexColour(index), &y, &u, &v);
    const double Y = videoRange ? 1.164383 * (y - 16) : double(y), U = u - 128.0, V = v - 128.0;
    const double r = Y + (videoRange ? 1.596027 : 1.402) * V;
    const double g = Y - (videoRange ? 0.391762 : 0.344136) * U - (videoRange ? 0.812968 : 0.714136) * V;
    const double b = Y + (videoRange ? 2.017232 : 1.772) * U;
    auto channel = [](double c) { return uint32_t(std::clamp(int(std::lround(c)), 0, 255)); };
    return channel(r) << 16 | channel(g) << 8 | channel(b);
}

int ChannelDifference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int(a >> shift & 255) - int(b >> shift & 255)));
    return worst;
}

} // namespace

// Each FOURCC the device makes a video surface in (YV12, YUY2, UYVY; the ones it refuses are named
// and skipped): the decoder's copy fills the surface, the graph's tile takes it over its used
// rectangle, and every pixel inside a block reads back as the block's samples converted by BT.601
// within 3 a channel. The device picks the range: Windows' drivers read video surfaces in video
// range, Wine 8.0 here in full range (measured: the same pixels in all three FOURCCs); the first
// block's colour tells which, and every block is held to it. The pixels next to a block's edge may
// mix in the neighbour's chroma, as the device resamples it.
TEST(GfxD3D9MovieWin, EachFourccTheDeviceOffersShowsTheFrameInTheGraph) {
    LogCapture log;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_EQ(StartBackendWindowGraphics(GRAPHICS_SELECT_D3D9_EX, 160, 120, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    const BlockFrame frame;
    const int graph = CreateScreenGraph(kWidth, kHeight, 0);
    ASSERT_GT(graph, 0);
    int offered = 0;
    for (const char *name : {"YV12", "YUY2", "UYVY"}) {
        SCOPED_TRACE(name);
        const uint32_t fourcc = MakeFourcc(name[0], name[1], name[2], name[3]);
        IDirect3DSurface9 *surface = nullptr;
        if (DeviceCreateOffscreenPlainSurface_D3D9(kWidth, kHeight, fourcc, MD_D3DPOOL_DEFAULT, &surface, 0) !=
                MD_D3D_OK ||
            !surface) {
            std::printf("%s: the device makes no such surface; skipped\n", name);
            continue;
        }
        ++offered;
        THEORA_DECODE_STATE s = {};
        s.theoraInfo.width = kWidth, s.theoraInfo.height = kHeight;
        s.surface = surface, s.surfaceFourcc = fourcc, s.surfacePresent = 1;
        CopyTheoraFrameToSurface_Platform(&s, &frame.f, 0);
        EXPECT_EQ(s.surface, surface) << "the test's surface was made again";
        EXPECT_EQ(s.surfaceWritten, 1);

        ASSERT_EQ(SelectDrawTarget(graph), 0);
        SetBackgroundColor(0, 0, 0, 255);
        ASSERT_EQ(ClearDrawTarget(nullptr), 0);
        ASSERT_EQ(CopyMovieFrameToGraph_D3D9(static_cast<IDirect3DSurface9 *>(GetTheoraFrameSurface(&s)),
                                             GetGraphRecord(graph, 0)),
                  0);
        const std::vector<uint32_t> pixels = DrawTargetPixels(kWidth, kHeight);
        ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
        const uint32_t first = pixels[size_t(kBlock / 2) * kWidth + size_t(kBlock / 2)];
        const bool videoRange = ChannelDifference(first, BlockRgb(0, true)) <= ChannelDifference(first, BlockRgb(0, false));
        int worst = 0;
        std::string worstAt;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int bx = x % kBlock, by = y % kBlock;
                if (bx < 2 || bx >= kBlock - 2 || by < 2 || by >= kBlock - 2) continue;
                const uint32_t got = pixels[size_t(y) * kWidth + size_t(x)], want = BlockRgb(BlockAt(x, y), videoRange);
                const int d = ChannelDifference(got, want);
                if (d > worst) {
                    char at[64];
                    std::snprintf(at, sizeof at, "(%d,%d) %06X for %06X", x, y, unsigned(got), unsigned(want));
                    worst = d, worstAt = at;
                }
            }
        std::printf("%s: read in %s range, largest channel difference %d %s\n", name, videoRange ? "video" : "full",
                    worst, worstAt.c_str());
        EXPECT_LE(worst, 3) << worstAt;
        ReleaseTheoraFrameSurface_Platform(&s);
        EXPECT_EQ(s.surface, nullptr);
    }
    EXPECT_GT(offered, 0) << "the device offers none of the three";
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ReleaseHandle(graph);
    EndBackendWindowGraphics();
    CoUninitialize();
}

// The decoder's surface as play makes it: whatever range the device reads video surfaces in (Wine
// here: full), the frame drawn from it into a graph shows the colours the processor's conversion
// (the frame image of the other renderers) gives the same frame, within 2 a channel inside the
// blocks (the device rounds where the processor's tables floor, and the stretched samples are
// bytes).
TEST(GfxD3D9MovieWin, TheDecodersSurfaceShowsTheProcessorsColours) {
    LogCapture log;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_EQ(StartBackendWindowGraphics(GRAPHICS_SELECT_D3D9_EX, 160, 120, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    const BlockFrame frame;
    BASEIMAGE image = {};
    ASSERT_EQ(AllocBaseImageXRGB32(kWidth, kHeight, &image), 0);
    ConvertTheoraYuvToXRGB(&frame.f, &image);
    const int graph = CreateScreenGraph(kWidth, kHeight, 0);
    ASSERT_GT(graph, 0);
    THEORA_DECODE_STATE s = {};
    s.theoraInfo.width = kWidth, s.theoraInfo.height = kHeight;
    CreateTheoraFrameSurface(&s, 0);
    ASSERT_NE(s.surface, nullptr);
    std::printf("the device's surface: %.4s, read in %s range\n", reinterpret_cast<const char *>(&s.surfaceFourcc),
                s.surfaceFullRange ? "full" : "video");
    CopyTheoraFrameToSurface_Platform(&s, &frame.f, 0);
    ASSERT_EQ(s.surfaceWritten, 1);
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    ASSERT_EQ(CopyMovieFrameToGraph_D3D9(static_cast<IDirect3DSurface9 *>(GetTheoraFrameSurface(&s)),
                                         GetGraphRecord(graph, 0)),
              0);
    const std::vector<uint32_t> pixels = DrawTargetPixels(kWidth, kHeight);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    int worst = 0;
    std::string worstAt;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int bx = x % kBlock, by = y % kBlock;
            if (bx < 2 || bx >= kBlock - 2 || by < 2 || by >= kBlock - 2) continue;
            uint32_t want = 0;
            std::memcpy(&want, static_cast<const uint8_t *>(image.pixels) + size_t(y) * size_t(image.pitch) + size_t(x) * 4,
                        4);
            const uint32_t got = pixels[size_t(y) * kWidth + size_t(x)];
            const int d = ChannelDifference(got, want & 0xFFFFFF);
            if (d > worst) {
                char at[64];
                std::snprintf(at, sizeof at, "(%d,%d) %06X for %06X", x, y, unsigned(got & 0xFFFFFF),
                              unsigned(want & 0xFFFFFF));
                worst = d, worstAt = at;
            }
        }
    std::printf("largest channel difference from the processor's conversion %d %s\n", worst, worstAt.c_str());
    EXPECT_LE(worst, 2) << worstAt;
    ReleaseTheoraFrameSurface_Platform(&s);
    FreeBaseImagePixels(&image);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ReleaseHandle(graph);
    EndBackendWindowGraphics();
    CoUninitialize();
}

} // namespace file_GfxD3D9MovieWinTest
