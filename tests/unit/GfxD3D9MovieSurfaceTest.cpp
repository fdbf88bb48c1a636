// A movie's frame surface on the Direct3D 9 back end, on the recording fake, made through the back
// end's movie-surface operations as play makes it: each FOURCC the device may offer is filled by the
// decoder's copy and drawn into a graph by CopyMovieFrameToGraph_D3D9; a frame the layout cannot
// take is not marked as written; a failed lock and a lost surface make the surface again.
#include "unit/D3D9GraphUtil.h"
#include "unit/D3D9TestUtil.h"

#include "MdGfx.h"
#include "MdGfxD3D9MovieSurface.h"
#include "MdGfxD3D9Target.h"
#include "MdTheora.h"
#include "MdTheoraSurface.h"

#include <vector>

using namespace d3d9test;

namespace {

class D3D9MovieSurfaceTest : public D3D9Test {
protected:
    void SetUp() override {
        D3D9Test::SetUp();
        fake->create9ExEntry = false;
        ASSERT_EQ(Start(), 0);
        surfacesAtStart_ = fake->LiveCount(D3D9Fake::SURFACE);
    }
    int surfacesAtStart_ = 0;
};

// An 8 x 4 frame: luma 10 + x + 16 y, chroma u = 100 + x, v = 200 + x + 8 y of its 4 x 2 samples.
struct Frame {
    std::vector<uint8_t> y, uv;
    THEORA_YUV_FRAME f = {};
    Frame(int uvWidth = 4) : y(8 * 4), uv(size_t(2 * uvWidth) * 2) {
        for (int r = 0; r < 4; ++r)
            for (int x = 0; x < 8; ++x) y[size_t(r) * 8 + size_t(x)] = uint8_t(10 + x + 16 * r);
        for (int r = 0; r < 2; ++r)
            for (int x = 0; x < uvWidth; ++x) {
                uv[size_t(r) * 2 * uvWidth + 2 * size_t(x)] = uint8_t(100 + x);
                uv[size_t(r) * 2 * uvWidth + 2 * size_t(x) + 1] = uint8_t(200 + x + 8 * r);
            }
        f = THEORA_YUV_FRAME{y.data(), uv.data(), 8, 4, 8, uvWidth, 2, 2 * uvWidth};
    }
};

} // namespace

TEST_F(D3D9MovieSurfaceTest, EachFourccIsFilledAndDrawnIntoTheGraph) {
    struct Case {
        const char *name;
        int refused;                  // creations the device refuses first
        std::vector<uint8_t> row1;    // the surface's second row
        int chromaOffset;             // where the first chroma byte lies (YV12: the V plane, rows of 4)
        std::vector<uint8_t> chroma;  // the bytes from there
    } cases[] = {
        {"YV12", 0, {26, 27, 28, 29, 30, 31, 32, 33}, 8 * 4, {200, 201, 202, 203, 208}},
        {"YUY2", 1, {26, 100, 27, 200, 28, 101, 29, 201}, 0, {10, 100, 11, 200}},
        {"UYVY", 2, {100, 26, 200, 27, 101, 28, 201, 29}, 0, {100, 10, 200, 11}},
    };
    TestGraph t(8, 4, 8, 4);
    t.s.format.renderTarget = 1;
    ASSERT_EQ(CreateGraphTexture_D3D9(&t.s, 0), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        THEORA_DECODE_STATE s = {};
        s.theoraInfo.width = 8, s.theoraInfo.height = 4;
        if (c.refused) fake->FailCall("CreateOffscreenPlainSurface", MD_D3D9_E_FAIL, 1, c.refused);
        CreateTheoraFrameSurface(&s, 0);
        fake->ClearFailures();
        ASSERT_NE(s.surface, nullptr);
        EXPECT_EQ(s.surfaceFourcc, MakeFourcc(c.name[0], c.name[1], c.name[2], c.name[3]));
        Frame frame;
        CopyTheoraFrameToSurface_Platform(&s, &frame.f, 0);
        EXPECT_EQ(s.surfaceWritten, 1);
        const D3D9Fake::Object *o = fake->Find(s.surface);
        ASSERT_NE(o, nullptr);
        const uint8_t *p = o->pixels.data();
        EXPECT_EQ(std::vector<uint8_t>(p + o->pitch, p + o->pitch + 8), c.row1);
        EXPECT_EQ(std::vector<uint8_t>(p + c.chromaOffset, p + c.chromaOffset + c.chroma.size()), c.chroma);
        // The graph's tile takes the frame over its used rectangle.
        fake->stretches.clear();
        ASSERT_EQ(CopyMovieFrameToGraph_D3D9(static_cast<IDirect3DSurface9 *>(GetTheoraFrameSurface(&s)), &t.g), 0);
        ASSERT_EQ(fake->stretches.size(), 1u);
        EXPECT_EQ(fake->stretches[0].source, o->id);
        ReleaseTheoraFrameSurface_Platform(&s);
    }
    ReleaseGraphTexture_D3D9(&t.s);
}

TEST_F(D3D9MovieSurfaceTest, AFrameWhoseChromaIsNotHalfSizeIsNotMarkedWritten) {
    THEORA_DECODE_STATE s = {};
    s.theoraInfo.width = 8, s.theoraInfo.height = 4;
    CreateTheoraFrameSurface(&s, 0);
    ASSERT_NE(s.surface, nullptr);
    Frame full(8); // 4:4:4-wide chroma rows
    CopyTheoraFrameToSurface_Platform(&s, &full.f, 0);
    EXPECT_EQ(s.surfaceWritten, 0);
    EXPECT_FALSE(fake->Find(s.surface)->locked); // unlocked all the same
    ReleaseTheoraFrameSurface_Platform(&s);
}

// A lock that fails is followed by a surface made again and another attempt, three attempts in
// all; the third failure gives up, writing nothing and making no surface.
TEST_F(D3D9MovieSurfaceTest, AFailedLockMakesTheSurfaceAgainUpToThreeAttempts) {
    struct Case {
        int failures;
        int written;
        int remade;
    } cases[] = {{1, 1, 1}, {2, 1, 2}, {3, 0, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failures);
        THEORA_DECODE_STATE s = {};
        s.theoraInfo.width = 8, s.theoraInfo.height = 4;
        CreateTheoraFrameSurface(&s, 0);
        ASSERT_NE(s.surface, nullptr);
        const int made = fake->Count("CreateOffscreenPlainSurface");
        fake->FailCall("LockRect", MD_D3D9_E_FAIL, 1, c.failures);
        Frame frame;
        CopyTheoraFrameToSurface_Platform(&s, &frame.f, 0);
        fake->ClearFailures();
        EXPECT_EQ(s.surfaceWritten, c.written);
        EXPECT_EQ(fake->Count("CreateOffscreenPlainSurface") - made, c.remade);
        ReleaseTheoraFrameSurface_Platform(&s);
        EXPECT_EQ(fake->LiveCount(D3D9Fake::SURFACE), surfacesAtStart_);
    }
}

// After a device reset flags the surface lost, the next copy makes it again and writes the frame.
TEST_F(D3D9MovieSurfaceTest, ALostSurfaceIsMadeAgainAtTheNextCopy) {
    THEORA_DECODE_STATE s = {};
    s.theoraInfo.width = 8, s.theoraInfo.height = 4;
    CreateTheoraFrameSurface(&s, 0);
    ASSERT_NE(s.surface, nullptr);
    const int oldId = fake->Find(s.surface)->id;
    FlagTheoraSurfaceLost(&s);
    Frame frame;
    CopyTheoraFrameToSurface_Platform(&s, &frame.f, 0);
    ASSERT_NE(s.surface, nullptr);
    EXPECT_NE(fake->Find(s.surface)->id, oldId);
    EXPECT_EQ(s.surfaceLost, 0);
    EXPECT_EQ(s.surfaceWritten, 1);
    ReleaseTheoraFrameSurface_Platform(&s);
    EXPECT_EQ(fake->LiveCount(D3D9Fake::SURFACE), surfacesAtStart_);
}

// The range the device reads a FOURCC in is measured with the first surface of that FOURCC (a
// white probe copied into a render target and read back) and kept until the device ends: a device
// that reads full range gets the frame's samples stretched, one that reads video range gets them
// as they are.
TEST_F(D3D9MovieSurfaceTest, TheDevicesRangeIsMeasuredOnceAndTheFramePackedForIt) {
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full range" : "video range");
        fake->yuvFullRange = full;
        ForgetMovieSurfaceRanges_D3D9();
        fake->stretches.clear();
        THEORA_DECODE_STATE s = {};
        s.theoraInfo.width = 8, s.theoraInfo.height = 4;
        CreateTheoraFrameSurface(&s, 0);
        ASSERT_NE(s.surface, nullptr);
        EXPECT_EQ(s.surfaceFourcc, MakeFourcc('Y', 'V', '1', '2'));
        EXPECT_EQ(s.surfaceFullRange, full ? 1 : 0);
        EXPECT_EQ(fake->stretches.size(), 1u); // the probe's copy
        // A second decoder's surface: the range is known.
        THEORA_DECODE_STATE other = {};
        other.theoraInfo.width = 8, other.theoraInfo.height = 4;
        CreateTheoraFrameSurface(&other, 0);
        EXPECT_EQ(other.surfaceFullRange, full ? 1 : 0);
        EXPECT_EQ(fake->stretches.size(), 1u);
        // Luma 10 + x + 16 y: the first row's 16 and 17 stretched to 0 and 1 for a full-range device.
        Frame frame;
        frame.y[6] = 16, frame.y[7] = 235;
        CopyTheoraFrameToSurface_Platform(&s, &frame.f, 0);
        const uint8_t *p = fake->Find(s.surface)->pixels.data();
        EXPECT_EQ(std::vector<uint8_t>(p + 6, p + 8), full ? (std::vector<uint8_t>{0, 255}) : (std::vector<uint8_t>{16, 235}));
        ReleaseTheoraFrameSurface_Platform(&s);
        ReleaseTheoraFrameSurface_Platform(&other);
        EXPECT_EQ(fake->LiveCount(D3D9Fake::SURFACE), surfacesAtStart_);
    }
    fake->yuvFullRange = false;
}
