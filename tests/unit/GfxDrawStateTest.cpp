// Draw state and draw targets, with save and restore; the pixel access to the draw target.
#include "unit/GfxTestUtil.h"

// This file's own names, apart from those of the other files in its unity group.
namespace file_GfxDrawStateTest {

using namespace gfxtest;

namespace {

// G and D refer to the one live global state rather than copies, so a write through either changes
// what the next library call sees, and D is the draw member inside G.
GRAPHICS_STATE &G = g_GraphicsState;
DRAW_SETTINGS &D = g_GraphicsState.draw;

// The fixture adds nothing of its own. Each test calls Start itself, so it can choose the screen
// size and depth, or leave the call out as the plain rectangle test does.
class GfxDrawState : public GfxTest {};

} // namespace

TEST_F(GfxDrawState, DrawAreaIsNormalisedAndClamped) {
    Start();
    struct Row {
        int x1, y1, x2, y2;
        MD_RECT area;
        int empty;
    };
    // Corners given in reverse are sorted, then clamped to the 640 x 480 target. In the last row x
    // runs from 700 to 800, so both edges clamp to 640 and the width becomes 0, which counts as
    // empty just like the third row's equal x values.
    const Row rows[] = {
        {100, 50, 10, 20, {10, 20, 100, 50}, 0},
        {-5, -5, 10000, 10000, {0, 0, 640, 480}, 0},
        {10, 10, 10, 200, {10, 10, 10, 200}, 1},
        {700, 10, 800, 20, {640, 10, 640, 20}, 1},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(ApplyDrawArea(r.x1, r.y1, r.x2, r.y2), 0);
        MD_RECT a;
        CopyDrawAreaRect(&a);
        EXPECT_EQ(a.left, r.area.left) << r.x1;
        EXPECT_EQ(a.top, r.area.top);
        EXPECT_EQ(a.right, r.area.right);
        EXPECT_EQ(a.bottom, r.area.bottom);
        EXPECT_EQ(D.drawAreaEmpty, r.empty);
        // The software renderer clips against its own global rectangle, so it has to follow the
        // draw area on each change.
        EXPECT_EQ(MemImgClipRect.left, r.area.left);
        EXPECT_EQ(MemImgClipRect.bottom, r.area.bottom);
        // The request is kept as passed, before sorting and clamping; the first row stores left as
        // 100 although the effective left is 10.
        EXPECT_EQ(D.requestedDrawArea.left, r.x1);
    }
    // An empty draw area: drawing calls return 0 without looking at the graph.
    EXPECT_EQ(BlitGraph(0, 0, 12345, 1), 0);
    // These zeros depend on the row order above: the last row has left the draw area empty.
    EXPECT_EQ(DrawBoxShape(0, 0, 100, 100, 0xFFFF, 1), 0);
    ApplyDrawArea(0, 0, 640, 480);
    // With a real area the same unknown handle fails, which proves that the earlier 0 came from
    // the empty-area exit.
    EXPECT_EQ(BlitGraph(0, 0, 12345, 1), -1);
    // A draw target without a size (a screen code the system never uses) refuses the area.
    D.renderTargets[0] = SCREEN_CODE_3;
    EXPECT_EQ(ApplyDrawArea(1, 2, 3, 4), -1);
    // The request is recorded before the size check fails, while the effective area keeps its
    // right edge of 640 from the last successful call.
    EXPECT_EQ(D.requestedDrawArea.left, 1);
    EXPECT_EQ(D.drawArea.right, 640);
    D.renderTargets[0] = SCREEN_BACK;
}

TEST_F(GfxDrawState, SettersClampAndSkipUnchangedValues) {
    Start();
    ApplyBlendMode(1, 300);
    EXPECT_EQ(D.blendParam, 255);
    ApplyBlendMode(1, -4);
    EXPECT_EQ(D.blendParam, 0);
    EXPECT_EQ(MemImgBlendParam, 0);
    ApplyBlendMode(2, 100);
    // The flag is cleared by hand so that a repeated call with equal values can show that it
    // returns without marking the state as changed.
    G.stateChanged = 0;
    ApplyBlendMode(2, 100);
    EXPECT_EQ(G.stateChanged, 0);
    EXPECT_EQ(MemImgBlendMode, 2);
    int mode, param;
    QueryBlendMode(&mode, &param);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(param, 100);

    ApplyDrawBright(-1, 128, 999);
    // The three components are clamped one by one and packed with red highest: -1 gives 00, 128
    // gives 80 and 999 gives FF.
    EXPECT_EQ(D.bright, 0x000080FFu);
    EXPECT_EQ(MemImgBright & 0xFFFFFF, 0x000080FFu);

    ApplyDrawMode(1);
    EXPECT_EQ(D.drawMode, 1);
    ApplyAlphaTest(3, 400);
    EXPECT_EQ(D.alphaTestRef, 255);
    ApplyDrawAddColor(300, -2, 10);
    int r, g, b;
    GetDrawAddColor(&r, &g, &b);
    EXPECT_EQ(r, 300); // not clamped
    EXPECT_EQ(g, -2);
    // Besides the raw integers, the setter keeps each component divided by 255 as a float.
    EXPECT_FLOAT_EQ(D.addColorF[2], 10.0f / 255.0f);

    G.stateChanged = 0;
    // Index 16 is one past the last slot, 15. The call still returns 0, but it neither marks the
    // state nor alters slot 0, which keeps its default of 3.
    EXPECT_EQ(ApplyTextureAddressModes(1, 1, 16), 0);
    EXPECT_EQ(G.stateChanged, 0);
    EXPECT_EQ(D.addressU[0], 3);
    ApplyTextureAddressModes(1, 2, 5);
    EXPECT_EQ(D.addressU[5], 1);
    EXPECT_EQ(D.addressV[5], 2);
    EXPECT_EQ(D.addressU[4], 3);
    // Index -1 names no single slot. Slot 15 was untouched until now, so its new value shows that
    // the write reaches the end of the array.
    ApplyTextureAddressModes(4, 4, -1);
    EXPECT_EQ(D.addressV[15], 4);
    ApplyDepthEnable3D(1);
    EXPECT_EQ(D.depth3D[0], 1);
    EXPECT_EQ(D.depth2D[0], 0);
}

TEST_F(GfxDrawState, ResetGivesTheDefaults) {
    Start();
    // No setter has run since Start, so these are the values that start-up itself leaves behind.
    EXPECT_EQ(D.blendGraph, -1);
    EXPECT_EQ(D.alphaTestMode, -1);
    EXPECT_EQ(D.fillMode, 3);
    EXPECT_EQ(D.maxAnisotropy, 1);
    EXPECT_FLOAT_EQ(D.depth2DValue, 0.2f);
    EXPECT_EQ(D.depth3D[2], 4);
    EXPECT_EQ(D.fogMode, 3);
    EXPECT_EQ(D.fogColor, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(D.fogEnd, 1500.0f);
    EXPECT_EQ(D.bright, 0x00FFFFFFu);
    EXPECT_EQ(D.addressW[7], 3);
    EXPECT_EQ(G.createSettings.transparencyAsAlpha, 1);
    EXPECT_EQ(IsMaskUseRequested(), 1);
    EXPECT_GE(G.lights.defaultLight, 0);
}

TEST_F(GfxDrawState, DrawTargetsAndTheSoftwareTarget) {
    Start();
    GRAPH_CREATE_PARAM p;
    CaptureGraphCreateParam(&p);
    p.blendImage = 1;
    const int notDrawable = CreateBlankGraph(&p, 16, 16, 0, 0, 0, 0, nullptr);
    ASSERT_GE(notDrawable, 0);
    // An area unlike the default makes a reset visible: a refused target must leave it alone,
    // whereas a successful selection replaces it with the target's full size.
    ApplyDrawArea(5, 5, 50, 50);
    EXPECT_EQ(SelectDrawTarget(notDrawable), -1);
    EXPECT_EQ(GetDrawTargetHandle(), SCREEN_BACK);
    EXPECT_EQ(D.drawArea.left, 5); // unchanged

    const int g = MakeGraph(64, 32);
    ASSERT_EQ(SelectDrawTarget(g), 0);
    // The software target points at the graph's own image, not a copy, so it must be redirected
    // when the graph is deleted.
    EXPECT_EQ(G.softwareTarget, &GetGraphRecord(g, 0)->memImg);
    EXPECT_EQ(D.targetWidth, 64);
    EXPECT_EQ(D.drawArea.right, 64);
    EXPECT_EQ(D.drawArea.bottom, 32);
    // Deleting the target graph goes back to the front screen.
    ReleaseHandle(g);
    EXPECT_EQ(GetDrawTargetHandle(), SCREEN_FRONT);
    EXPECT_EQ(G.softwareTarget, &G.screenImage);

    // A graph with alpha is refused on the software path after slot 0 took it.
    CaptureGraphCreateParam(&p);
    p.blankAlpha = 1;
    const int alpha = CreateBlankGraph(&p, 8, 8, 0, 0, 0, 0, nullptr);
    SelectDrawTarget(SCREEN_BACK);
    EXPECT_EQ(SelectDrawTarget(alpha), -1);
    // The failed call is not rolled back: the handle already names the alpha graph while software
    // drawing still goes to the screen image. Selecting the back screen brings the two together
    // again.
    EXPECT_EQ(GetDrawTargetHandle(), alpha);
    EXPECT_EQ(G.softwareTarget, &G.screenImage);
    SelectDrawTarget(SCREEN_BACK);
    EXPECT_EQ(BindRenderTarget(1, alpha, 0, 0), -1); // one slot in software
    EXPECT_EQ(BindRenderTarget(0, SCREEN_BACK, 1, 0), -1);
}

TEST_F(GfxDrawState, LeavingTheFrontScreenPresentsOnce) {
    Start();
    SelectDrawTarget(SCREEN_FRONT);
    // Zero serves as a marker here, since a present stamps the current time over it.
    G.flipTime = 0;
    G.drawCount = 7;
    EXPECT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    EXPECT_NE(G.flipTime, 0);
    EXPECT_EQ(G.lastFrameDrawCount, 7);
    G.flipTime = 0;
    // The target is already the back screen, so no front screen is being left and the marker stays
    // 0.
    EXPECT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    EXPECT_EQ(G.flipTime, 0);
}

TEST_F(GfxDrawState, ClipRectToRectCollapsesReversedRectangles) {
    struct Row {
        MD_RECT in, clip, out;
    };
    // Unlike the draw area, a reversed rectangle is not sorted: it collapses onto its left and
    // top, (50, 50). One wholly outside collapses onto the nearest clip edge, here (100, 100).
    const Row rows[] = {
        {{50, 50, 10, 10}, {0, 0, 100, 100}, {50, 50, 50, 50}},
        {{-10, 20, 30, 200}, {0, 0, 100, 100}, {0, 20, 30, 100}},
        {{200, 200, 300, 300}, {0, 0, 100, 100}, {100, 100, 100, 100}},
    };
    for (const Row &r : rows) {
        MD_RECT x = r.in;
        // The rectangle is clipped in place, hence the copy of the row, and the result is 0 even
        // when nothing is left of it.
        EXPECT_EQ(ClipRectToRect(&x, &r.clip), 0);
        EXPECT_EQ(x.left, r.out.left);
        EXPECT_EQ(x.top, r.out.top);
        EXPECT_EQ(x.right, r.out.right);
        EXPECT_EQ(x.bottom, r.out.bottom);
    }
}

TEST_F(GfxDrawState, SaveAndRestoreAcrossAModeChange) {
    Start();
    const int g = MakeGraph(100, 100);
    (void)g;
    ApplyBlendMode(1, 128);
    ApplyDrawMode(2);
    ApplyDrawArea(10, 20, 30, 40);
    ApplyTextureAddressModes(1, 2, 3);
    D.cullMode = 2;
    D.maxAnisotropy = 8;
    DRAW_STATE_BACKUP backup;
    ASSERT_EQ(SaveDrawState(&backup), 0);
    EXPECT_EQ(backup.hardware, 0);
    EXPECT_EQ(backup.drawTarget, SCREEN_BACK);
    ASSERT_EQ(SetScreenMode(800, 600, 32, 0), 0);
    // The mode change has put the blend mode back to its default, so the values checked after the
    // restore can only come from the backup.
    EXPECT_EQ(D.blendMode, 0);
    ASSERT_EQ(RestoreDrawState(&backup), 0);
    EXPECT_EQ(D.blendMode, 1);
    EXPECT_EQ(D.blendParam, 128);
    EXPECT_EQ(D.drawMode, 2);
    EXPECT_EQ(GetDrawTargetHandle(), SCREEN_BACK);
    EXPECT_EQ(D.drawArea.left, 10);
    EXPECT_EQ(D.drawArea.bottom, 40);
    EXPECT_EQ(D.addressU[3], 1);
    EXPECT_EQ(D.addressV[3], 2);
    EXPECT_EQ(D.cullMode, 2);
    EXPECT_EQ(D.maxAnisotropy, 8);
    // The software request and the vertical-blank wait stay as they are once started.
    backup.hardware = 1;
    backup.waitVSync = 1;
    RestoreDrawState(&backup);
    EXPECT_EQ(G.softwareOnlyRequested, 1);
    EXPECT_EQ(G.noVSyncWait, 1);
    // A target deleted meanwhile fails in the selection; the rest still runs.
    const int gone = MakeGraph(8, 8);
    SelectDrawTarget(gone);
    SaveDrawState(&backup);
    // The target is switched before the release because deleting the current target would itself
    // move drawing to the front screen.
    SelectDrawTarget(SCREEN_BACK);
    ReleaseHandle(gone);
    // The backup holds blend mode 1, so a different mode is set first to show that the restore
    // goes on after the target selection fails.
    ApplyBlendMode(0, 0);
    RestoreDrawState(&backup);
    EXPECT_EQ(D.blendMode, 1);
    EXPECT_EQ(GetDrawTargetHandle(), SCREEN_BACK);
}

TEST_F(GfxDrawState, BlendGraphSelection) {
    Start();
    GRAPH_CREATE_PARAM p;
    CaptureGraphCreateParam(&p);
    p.blendImage = 1;
    const int blend = CreateBlankGraph(&p, 32, 32, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(ApplyBlendGraph(12345, 1, nullptr), -1);
    EXPECT_EQ(D.blendGraph, -1);
    EXPECT_EQ(ApplyBlendGraphParams(blend, 3, 0, 0), -1);
    // The border parameter is clamped from 300 to 255, while the range of 64 is stored as given.
    EXPECT_EQ(SetBlendGraphWithBorder(blend, 300, 64), 0);
    EXPECT_EQ(D.blendGraph, blend);
    EXPECT_EQ(D.blendBorderParam, 255);
    EXPECT_EQ(D.blendBorderRange, 64);
    // This is a pointer into the graph's own source image, so releasing the graph has to clear it.
    EXPECT_EQ(G.softwareBlendImage, &GetGraphRecord(blend, 0)->source->image);
    // A blit with a blend graph smaller than the graph is refused on the software path.
    const int big = MakeGraph(64, 64);
    EXPECT_EQ(BlitGraph(0, 0, big, 0), -1);
    const int small = MakeGraph(16, 16);
    EXPECT_EQ(BlitGraph(0, 0, small, 0), 0);
    // The blend graph's deletion leaves no image behind for the software blits.
    ReleaseHandle(blend);
    EXPECT_EQ(G.softwareBlendImage, nullptr);
    // The blit is refused, not drawn without blending, until the selection is cleared with handle
    // 0 below.
    EXPECT_EQ(BlitGraph(0, 0, small, 0), -1);
    EXPECT_EQ(ApplyBlendGraph(0, 0, nullptr), 0);
    EXPECT_EQ(BlitGraph(0, 0, small, 0), 0);
}

TEST_F(GfxDrawState, ScratchBuffersGrowAndFree) {
    Start();
    EXPECT_EQ(ReserveDrawScratchBuffer(3, 10), -1);
    EXPECT_EQ(ReserveDrawScratchBuffer(1, 100), 0);
    void *first = GetDrawScratchBuffer(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ReserveDrawScratchBuffer(1, 50), 0);
    // A smaller request keeps the existing block, so the pointer stays valid. After the larger
    // request it is not compared, because growing may move the buffer.
    EXPECT_EQ(GetDrawScratchBuffer(1), first);
    EXPECT_EQ(ReserveDrawScratchBuffer(1, 100000), 0);
    FreeDrawScratchBuffers();
    EXPECT_EQ(GetDrawScratchBuffer(1), nullptr);
}

// ---- Pixel access ----------------------------------------------------------------------------------

TEST_F(GfxDrawState, ReadClearAndLockTheDrawTarget) {
    Start(640, 480, 16);
    EXPECT_EQ(ReadDrawTargetPixel(640, 0), -1);
    EXPECT_EQ(ReadDrawTargetPixel(0, 480), -1);
    EXPECT_EQ(ReadDrawTargetPixel(-1, 0), -1);
    SetPixelOf(G.screenImage, 3, 4, 0xF81F);
    // The value read is the raw 16-bit pixel, not a colour widened to 32 bits.
    EXPECT_EQ(ReadDrawTargetPixel(3, 4), 0xF81F);

    SetBackgroundColor(255, 255, 255, 0);
    const MD_RECT area = {10, 10, 20, 20};
    ClearDrawTarget(&area);
    EXPECT_EQ(ReadDrawTargetPixel(10, 10), 0xFFFF);
    // Right and bottom are exclusive, so (20, 20) lies just outside the cleared area.
    EXPECT_EQ(ReadDrawTargetPixel(20, 20), 0);
    const MD_RECT negative = {-1, 0, 2, 2};
    ClearDrawTarget(&negative); // counts as the whole target
    EXPECT_EQ(ReadDrawTargetPixel(639, 479), 0xFFFF);

    BASEIMAGE locked;
    const MD_RECT rect = {2, 3, 12, 13};
    ASSERT_EQ(LockDrawTargetAsBaseImage(&rect, &locked, -1, -1, -1, 1, 0), 0);
    EXPECT_EQ(G.locked, 1);
    EXPECT_EQ(locked.width, 10);
    EXPECT_EQ(locked.pitch, G.screenImage.base->pitch);
    // The lock starts at (2, 3): three rows down by the screen's pitch, then two pixels of two
    // bytes each.
    EXPECT_EQ(locked.pixels, G.screenImage.pixels + 3 * G.screenImage.base->pitch + 2 * 2); // no copy
    EXPECT_EQ(UnlockDrawTarget(), 0);
    EXPECT_EQ(G.locked, 0);
    // One column too wide, zero width, and a negative left edge. The lock refuses the negative
    // rectangle that the clear above takes as the whole target.
    const MD_RECT bad[] = {{0, 0, 641, 1}, {5, 5, 5, 6}, {-1, 0, 2, 2}};
    for (const MD_RECT &b : bad) EXPECT_EQ(LockDrawTargetAsBaseImage(&b, &locked, -1, -1, -1, 1, 0), -1);
}

TEST_F(GfxDrawState, CopyAndCaptureTheDrawTarget) {
    Start(640, 480, 32);
    SetPixelOf(G.screenImage, 5, 6, 0xFF123456u);
    uint32_t pixels[16 * 16] = {};
    BASEIMAGE dst = {};
    InitColorDataFromMasks(&dst.colorFormat, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    dst.width = dst.height = 16;
    // The pitch is in bytes: 16 pixels of 4 bytes.
    dst.pitch = 64;
    dst.pixels = pixels;
    // The area starts at the marked pixel (5, 6), which therefore lands in the first element. The
    // format has no alpha mask, so only the low 24 bits are compared.
    ASSERT_EQ(CopyDrawTargetToBaseImage(5, 6, 21, 22, &dst), 0);
    EXPECT_EQ(pixels[0] & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(CopyDrawTargetToBaseImage(0, 0, 17, 16, &dst), -1);  // larger than the destination
    EXPECT_EQ(CopyDrawTargetToBaseImage(630, 0, 650, 10, &dst), -1); // outside the target

    const int g64x32 = MakeGraph(64, 32);
    // The captured area is 64 x 64 but the graph is only 32 high, so the call fails; the graph
    // below matches the area exactly.
    EXPECT_EQ(CaptureDrawTargetToGraph(0, 0, 64, 64, g64x32), -1);
    const int g = MakeGraph(64, 64);
    ASSERT_EQ(CaptureDrawTargetToGraph(5, 6, 69, 70, g), 0);
    EXPECT_EQ(PixelOf(GetGraphRecord(g, 0)->memImg, 0, 0), 0xFF123456u);
}

} // namespace file_GfxDrawStateTest
