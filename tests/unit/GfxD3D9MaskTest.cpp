// Mask screens on the Direct3D 9 back end, on the recording fake, reached through the front end's
// mask code: the power-of-two objects a create makes, the mask bytes as alpha in each alpha-test
// format (every non-zero byte holds drawing back), fills of the whole mask, a growth that keeps the
// whole old area, the copies and the alpha-tested quad around a masked draw (its stages with and
// without pixel shaders), masking off and a restart.
#include "unit/D3D9TestUtil.h"

#include "MdGfx.h"
#include "MdGfxD3D9Internal.h"
#include "MdGfxD3D9Mask.h"
#include "MdGfxD3D9Target.h"
#include "MdMask.h"

#include <cstring>
#include <vector>

// This file's own names, apart from those of the other files in its unity group.
namespace file_GfxD3D9MaskTest {

using namespace d3d9test;
using d3d9test::TestShaderPacks; // not the one another file of the unity group brings in

namespace {

D3D9_DEVICE_STATE &S = g_D3D9DeviceState;
MASK_DEVICE_OBJECTS_D3D9 &K = g_D3D9Mask;

class D3D9MaskTest : public D3D9Test {
protected:
    void SetUp() override {
        D3D9Test::SetUp();
        fake->create9ExEntry = false;
        ASSERT_EQ(Start(), 0);
        ApplyDrawArea(0, 0, 640, 480);
        fake->ClearCalls();
    }
    void TearDown() override {
        if (g_GraphicsState.initialised) TearDownMaskScreen();
        D3D9Test::TearDown();
    }
    int Id(const void *object) const { return fake->IdOf(object); }
    // The texel bytes of the mask image at (x, y).
    const uint8_t *ImageTexel(int x, int y) const {
        const D3D9Fake::Object *surface = fake->Find(K.imageTexture)->owned;
        return surface->pixels.data() + size_t(y) * size_t(surface->pitch) + size_t(x) * size_t(surface->bpp);
    }
};

} // namespace

// A mask of 640 x 480 gives textures of 1024 x 512; a size of 1 gives 1; a second create makes
// nothing.
TEST_F(D3D9MaskTest, CreateMakesPowerOfTwoTexturesOnce) {
    struct Case {
        int width, height, textureWidth, textureHeight;
    };
    for (const Case c : {Case{640, 480, 1024, 512}, Case{1, 1, 1, 1}, Case{1024, 512, 1024, 512}}) {
        SCOPED_TRACE(c.width);
        TearDownMaskScreen();
        fake->ClearCalls();
        ASSERT_EQ(CreateMaskScreenSurfaces(1, c.width, c.height), 0);
        const std::vector<D3D9Fake::Call> made = fake->CallsOf("CreateTexture");
        ASSERT_EQ(made.size(), 2u);
        // The image: dynamic, in the alpha-test format; the screen: a render target in the back
        // buffer's format.
        EXPECT_EQ(made[0].args, (std::vector<int64_t>{c.textureWidth, c.textureHeight, 1, 0x200,
                                                       int64_t(g_D3D9FormatTable.formats[50]), MD_D3DPOOL_DEFAULT}));
        EXPECT_EQ(made[1].args, (std::vector<int64_t>{c.textureWidth, c.textureHeight, 1, MD_D3DUSAGE_RENDERTARGET,
                                                       int64_t(g_D3D9DeviceInfo.backBufferFormat), MD_D3DPOOL_DEFAULT}));
        EXPECT_EQ(K.textureWidth, c.textureWidth);
        EXPECT_EQ(K.textureHeight, c.textureHeight);
        ASSERT_NE(K.screenSurface, nullptr);
    }
    fake->ClearCalls();
    EXPECT_EQ(CreateMaskScreenSurfaces(1, 1024, 512), 0);
    EXPECT_EQ(fake->Count("CreateTexture"), 0);
    EXPECT_EQ(fake->Count("GetSurfaceLevel"), 0);
}

// Each missing format or object is logged and the create fails; a later create makes what is missing.
TEST_F(D3D9MaskTest, AFailedCreationIsLoggedAndCompletedLater) {
    struct Case {
        int formatRow;  // cleared for the first create (-1: none)
        int failedCall; // the nth CreateTexture fails (0: none)
        const char *message;
    };
    const Case cases[] = {
        {49, 0, "マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした"},
        {50, 0, "マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした"},
        {-1, 1, "マスク用イメージテクスチャの作成に失敗しました"},
        {-1, 2, "マスク用スクリーンテクスチャの作成に失敗しました"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        TearDownMaskScreen();
        const uint32_t saved = c.formatRow >= 0 ? g_D3D9FormatTable.formats[c.formatRow] : 0;
        if (c.formatRow >= 0) g_D3D9FormatTable.formats[c.formatRow] = 0;
        if (c.failedCall) fake->FailCall("CreateTexture", MD_D3D9_E_FAIL, c.failedCall);
        EXPECT_EQ(CreateMaskScreenSurfaces(1, 640, 480), -1);
        EXPECT_TRUE(log.Contains(c.message));
        if (c.formatRow >= 0) g_D3D9FormatTable.formats[c.formatRow] = saved;
        fake->ClearFailures();
        EXPECT_EQ(CreateMaskScreenSurfaces(1, 640, 480), 0);
        EXPECT_NE(K.imageTexture, nullptr);
        EXPECT_NE(K.screenSurface, nullptr);
    }
}

// The mask byte becomes the image's alpha: 8 bits as it is; 1 or 4 bits all ones for any byte above
// 0, so the alpha test (equal to 0) holds back every non-zero byte in each format.
TEST_F(D3D9MaskTest, EveryNonZeroMaskByteHoldsDrawingBackInEachAlphaFormat) {
    struct Case {
        uint32_t format;
        int bytes;
    };
    const uint8_t values[] = {0x00, 0x01, 0x0F, 0x10, 0x7F, 0x80, 0xFF};
    for (const Case c : {Case{MD_D3DFMT_A8R8G8B8, 4}, Case{MD_D3DFMT_A1R5G5B5, 2}, Case{MD_D3DFMT_A4R4G4B4, 2}}) {
        SCOPED_TRACE(c.format);
        TearDownMaskScreen();
        g_D3D9FormatTable.formats[50] = c.format;
        ASSERT_EQ(CreateMaskScreenSurfaces(1, 640, 480), 0);
        const int mask = CreateMask(int(sizeof values), 1);
        ASSERT_GE(mask, 0);
        MASK_HANDLE_DATA *m = reinterpret_cast<MASK_HANDLE_DATA *>(GetHandleRecord(mask));
        std::memcpy(m->bytes, values, sizeof values);
        ASSERT_EQ(DrawMaskToMaskScreen(3, 5, mask, 2), 0);
        for (size_t i = 0; i < sizeof values; ++i) {
            const uint8_t *t = ImageTexel(3 + int(i), 5);
            const uint32_t alpha = c.bytes == 4 ? t[3] : c.format == MD_D3DFMT_A1R5G5B5 ? t[1] >> 7 : t[1] >> 4;
            EXPECT_EQ(alpha == 0, values[i] == 0) << int(values[i]);
            if (c.bytes == 4) { EXPECT_EQ(t[3], values[i]); }
        }
        ReleaseAllMasks();
    }
}

// A fill rewrites the whole mask area from the mask buffer (grown past the screen too).
TEST_F(D3D9MaskTest, AFillWritesTheWholeMask) {
    ASSERT_EQ(CreateMaskScreenSurfaces(1, 800, 600), 0);
    ASSERT_EQ(K.textureWidth, 1024);
    ApplyDrawArea(0, 0, 800, 600);
    g_GraphicsState.draw.targetHeight = 600;
    ASSERT_EQ(FillMaskBuffer(1), 0);
    for (const auto &p : {std::pair<int, int>{0, 0}, {639, 479}, {799, 599}, {700, 0}, {0, 550}})
        EXPECT_EQ(ImageTexel(p.first, p.second)[3], 0xFF) << p.first << "," << p.second;
    // Past the mask the padding stays clear.
    EXPECT_EQ(ImageTexel(800, 0)[3], 0);
    ASSERT_EQ(FillMaskBuffer(0), 0);
    EXPECT_EQ(ImageTexel(799, 599)[3], 0);
}

// Growing 640 x 480 to 800 x 600 keeps the whole old area of the image and of the screen, whatever
// the draw area, and moves the render target to the new screen.
TEST_F(D3D9MaskTest, GrowthKeepsTheWholeOldAreaAndMovesTheRenderTarget) {
    ASSERT_EQ(BuildMaskScreen(), 0);
    ASSERT_EQ(S.renderTargets[0], K.screenSurface);
    g_MaskScreen.buffer[size_t(470) * size_t(g_MaskScreen.pitch) + 630] = 0x40;
    const MD_RECT changed = {630, 470, 631, 471};
    ASSERT_EQ(UpdateMaskImage_D3D9(&changed), 0);
    const int textures = fake->LiveCount(D3D9Fake::TEXTURE), surfaces = fake->LiveCount(D3D9Fake::SURFACE);
    IDirect3DSurface9 *oldSurface = K.screenSurface;
    const int oldId = Id(oldSurface);
    ApplyDrawArea(0, 0, 100, 100); // a small draw area must not cut the copies
    fake->stretches.clear();
    fake->ClearCalls();
    ASSERT_EQ(CreateMaskScreenSurfaces(1, 800, 600), 0);
    ASSERT_NE(K.screenSurface, oldSurface);
    EXPECT_EQ(ImageTexel(630, 470)[3], 0x40);
    ASSERT_EQ(fake->stretches.size(), 1u);
    const D3D9Fake::Stretch &s = fake->stretches[0];
    EXPECT_EQ(s.source, oldId);
    EXPECT_EQ(s.destination, Id(K.screenSurface));
    EXPECT_EQ(s.sourceRect.right, 640);
    EXPECT_EQ(s.sourceRect.bottom, 480);
    EXPECT_EQ(s.destinationRect.right, 640);
    EXPECT_EQ(s.destinationRect.bottom, 480);
    EXPECT_EQ(s.filter, uint32_t(MD_D3DTEXF_NONE));
    EXPECT_EQ(S.renderTargets[0], K.screenSurface);
    EXPECT_EQ(K.oldScreenSurface, nullptr);
    EXPECT_EQ(K.oldImageTexture, nullptr);
    // The old set went.
    EXPECT_EQ(fake->LiveCount(D3D9Fake::TEXTURE), textures);
    EXPECT_EQ(fake->LiveCount(D3D9Fake::SURFACE), surfaces);
}

TEST_F(D3D9MaskTest, AMaskedDrawCopiesTheTargetInAndDrawsBackThroughTheAlphaTest) {
    ASSERT_EQ(BuildMaskScreen(), 0);
    ASSERT_EQ(S.renderTargets[0], K.screenSurface);
    // The screen's depth surface (a power of two at or above the screen) covers the mask screen.
    const std::vector<D3D9Fake::Call> depth = fake->CallsOf("SetDepthStencilSurface");
    ASSERT_FALSE(depth.empty());
    EXPECT_EQ(depth.back().args[0], Id(g_D3D9State.screenDepth));
    IDirect3DSurface9 *screen = RealDrawTargetSurface_D3D9();
    fake->stretches.clear();
    fake->drawnUP.clear();
    fake->ClearCalls();
    ASSERT_EQ(DrawFillBoxShape(10, 20, 50, 60, 0xFF0000), 0);
    // Saved: the rectangle of the screen into the mask screen.
    ASSERT_EQ(fake->stretches.size(), 1u);
    EXPECT_EQ(fake->stretches[0].source, Id(screen));
    EXPECT_EQ(fake->stretches[0].destination, Id(K.screenSurface));
    EXPECT_EQ(fake->stretches[0].sourceRect.left, 10);
    EXPECT_EQ(fake->stretches[0].sourceRect.bottom, 60);
    // Applied: one quad of four vertices with both coordinate sets over the power-of-two size.
    ASSERT_FALSE(fake->drawnUP.empty());
    const D3D9Fake::DrawnUP &quad = fake->drawnUP.back();
    EXPECT_EQ(quad.type, uint32_t(MD_D3DPT_TRIANGLESTRIP));
    EXPECT_EQ(quad.count, 2u);
    EXPECT_EQ(quad.stride, 40u);
    ASSERT_EQ(quad.vertices.size(), 160u);
    float corner[10];
    std::memcpy(corner, quad.vertices.data() + 120, sizeof corner); // the bottom right
    EXPECT_FLOAT_EQ(corner[0], 49.5f);
    EXPECT_FLOAT_EQ(corner[1], 59.5f);
    EXPECT_FLOAT_EQ(corner[6], 50.0f / 1024.0f);
    EXPECT_FLOAT_EQ(corner[7], 60.0f / 512.0f);
    EXPECT_FLOAT_EQ(corner[8], 50.0f / 1024.0f);
    EXPECT_FLOAT_EQ(corner[9], 60.0f / 512.0f);
    // Drawn into the screen with the mask screen on stage 0 and the image on stage 1, alpha tested
    // for equality with 0; then the mask screen is the target again.
    const TEXTURE_STAGE_BLEND_D3D9 &b = g_D3D9BlendCache.blend;
    EXPECT_EQ(b.alphaTestEnable, 1);
    EXPECT_EQ(b.alphaRef, 0);
    EXPECT_EQ(b.alphaFunc, 3);
    EXPECT_EQ(b.alphaBlendEnable, 0);
    bool screenOnStage0 = false, imageOnStage1 = false;
    for (const D3D9Fake::Call &c : fake->CallsOf("SetTexture")) {
        screenOnStage0 |= c.args[0] == 0 && c.args[1] == Id(K.screenTexture);
        imageOnStage1 |= c.args[0] == 1 && c.args[1] == Id(K.imageTexture);
    }
    EXPECT_TRUE(screenOnStage0);
    EXPECT_TRUE(imageOnStage1);
    bool drewIntoScreen = false;
    for (const D3D9Fake::Call &c : fake->CallsOf("SetRenderTarget")) drewIntoScreen |= c.args[1] == Id(screen);
    EXPECT_TRUE(drewIntoScreen);
    EXPECT_EQ(S.renderTargets[0], K.screenSurface);
    EXPECT_EQ(K.targetSurface, nullptr);
}

// The quad's meaning lies in its fixed-function stages: the mask screen's colour from stage 0, the
// mask image's alpha from stage 1 (its own coordinate set), nothing past them, and no pixel shader.
// A device that runs pixel shaders draws the box before it on the shader path and must still get
// them (the stages are replayed from the device's creation on).
TEST_F(D3D9MaskTest, TheQuadDrawsThroughItsStagesWithOrWithoutShaders) {
    enum : int64_t { TSS_TEXCOORDINDEX = 11, TA_CURRENT = 1 };
    const MD_D3DCAPS9 deviceCaps = fake->caps;
    for (const bool shaders : {false, true}) {
        SCOPED_TRACE(shaders ? "with shaders" : "without shaders");
        TearDownMaskScreen();
        End();
        fake->caps = deviceCaps;
        if (shaders) TestShaderPacks::Install();
        else fake->caps.PixelShaderVersion = fake->caps.VertexShaderVersion = 0;
        fake->ClearCalls();
        ASSERT_EQ(Start(), 0);
        ASSERT_EQ(g_GraphicsState.caps.programmableShaders, shaders ? 1 : 0);
        ApplyDrawArea(0, 0, 640, 480);
        ASSERT_EQ(BuildMaskScreen(), 0);
        ASSERT_EQ(DrawFillBoxShape(10, 20, 50, 60, 0xFF0000), 0);
        const StagesAtDraw d = StagesAtLastDraw(fake->Calls(), "DrawPrimitiveUP");
        EXPECT_EQ(d.pixelShader, 0);
        EXPECT_EQ(d.State(0, MD_D3DTSS_COLOROP), MD_D3DTOP_SELECTARG1);
        EXPECT_EQ(d.State(0, MD_D3DTSS_COLORARG1), MD_D3DTA_TEXTURE);
        EXPECT_EQ(d.State(0, TSS_TEXCOORDINDEX), 0);
        EXPECT_EQ(d.State(1, MD_D3DTSS_COLOROP), MD_D3DTOP_SELECTARG1);
        EXPECT_EQ(d.State(1, MD_D3DTSS_COLORARG1), TA_CURRENT);
        EXPECT_EQ(d.State(1, MD_D3DTSS_ALPHAOP), MD_D3DTOP_SELECTARG1);
        EXPECT_EQ(d.State(1, MD_D3DTSS_ALPHAARG1), MD_D3DTA_TEXTURE);
        EXPECT_EQ(d.State(1, TSS_TEXCOORDINDEX), 1);
        EXPECT_EQ(d.State(2, MD_D3DTSS_COLOROP), MD_D3DTOP_DISABLE);
        EXPECT_EQ(d.State(2, MD_D3DTSS_ALPHAOP), MD_D3DTOP_DISABLE);
    }
}

TEST_F(D3D9MaskTest, WithMaskingOffNothingIsSavedOrApplied) {
    ASSERT_EQ(BuildMaskScreen(), 0);
    ASSERT_EQ(EnableMaskScreen(0), 0);
    EXPECT_EQ(S.renderTargets[0], RealDrawTargetSurface_D3D9());
    fake->stretches.clear();
    fake->drawnUP.clear();
    ASSERT_EQ(DrawFillBoxShape(10, 20, 50, 60, 0xFF0000), 0);
    const MD_RECT r = {0, 0, 8, 8};
    EXPECT_EQ(SaveTargetToMaskScreen_D3D9(&r), 0);
    EXPECT_EQ(ApplyMaskScreen_D3D9(&r), 0);
    EXPECT_TRUE(fake->stretches.empty());
    for (const D3D9Fake::DrawnUP &d : fake->drawnUP) EXPECT_NE(d.stride, 40u);
}

// A restart releases the mask with the device and makes it again on the new one, bound while
// masking is on.
TEST_F(D3D9MaskTest, ARestartMakesTheMaskAgainOnTheNewDevice) {
    ASSERT_EQ(BuildMaskScreen(), 0);
    ASSERT_EQ(RestartGraphicsSystem_Platform(1, 800, 600, 32, 0), 0);
    ASSERT_NE(K.screenSurface, nullptr);
    EXPECT_TRUE(IsMaskDrawingOn());
    EXPECT_EQ(S.renderTargets[0], K.screenSurface);
    End();
    EXPECT_EQ(K.screenSurface, nullptr);
    EXPECT_EQ(K.imageTexture, nullptr);
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

} // namespace file_GfxD3D9MaskTest
