// Mask screens on the Direct3D 11 back end, on the recording fake, reached through the front end's
// mask code: the objects a create makes and at what size, a second create, a growth that keeps the
// old content, the copies around a masked draw, masking off, a failed creation and a restart.
#include "unit/D3D11TestUtil.h"

#include "MdGfx.h"
#include "MdGfxD3D11Mask.h"
#include "MdGfxD3D11Target.h"
#include "MdMask.h"

#include <vector>

// This file's own names, apart from those of the other files in its unity group.
namespace file_GfxD3D11MaskTest {

using d3d11test::D3D11Test;

namespace {

D3D11_DEVICE_STATE &S = g_D3D11State;
MASK_DEVICE_OBJECTS_D3D11 &K = g_D3D11Mask;

class D3D11MaskTest : public D3D11Test {
protected:
    void SetUp() override {
        D3D11Test::SetUp();
        ASSERT_EQ(Start(), 0);
        fake->ClearCalls();
        fake->textureDescs.clear();
        fake->uploads.clear();
        fake->draws.clear();
    }
    void TearDown() override {
        TearDownMaskScreen();
        D3D11Test::TearDown();
    }
    int Id(const void *object) const { return fake->IdOf(object); }
    // The draws into a render-target view since the last clear.
    std::vector<D3D11Fake::Drawn> DrawsInto(const void *view) const {
        std::vector<D3D11Fake::Drawn> out;
        for (const D3D11Fake::Drawn &d : fake->draws)
            if (d.target == Id(view)) out.push_back(d);
        return out;
    }
    int DrawsWithMaskProgram() const {
        int n = 0;
        for (const D3D11Fake::Drawn &d : fake->draws) n += d.pixelShader == Id(g_D3D11Shaders.maskPS) ? 1 : 0;
        return n;
    }
    // The screen's render target (the sub back buffer's when there is one).
    static ID3D11RenderTargetView *BackBufferTarget() {
        ID3D11Texture2D *texture = nullptr;
        ID3D11RenderTargetView *view = nullptr;
        GetScreenTarget_D3D11(&texture, &view);
        return view;
    }
    static ID3D11Texture2D *BackBuffer() {
        ID3D11Texture2D *texture = nullptr;
        ID3D11RenderTargetView *view = nullptr;
        GetScreenTarget_D3D11(&texture, &view);
        return texture;
    }
};

} // namespace

// The mask image has exactly the mask's size (no power of two) and starts as the whole mask buffer;
// the mask screen has the same size in the screen format.
TEST_F(D3D11MaskTest, CreateMakesTheImageAndTheScreenAtTheMasksOwnSize) {
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{640, 480}, Case{1, 1}, Case{1024, 512}}) {
        SCOPED_TRACE(c.width);
        TearDownMaskScreen();
        fake->textureDescs.clear();
        fake->uploads.clear();
        ASSERT_EQ(CreateMaskScreenSurfaces(1, c.width, c.height), 0);
        ASSERT_EQ(fake->textureDescs.size(), 2u);
        const MD_D3D11_TEXTURE2D_DESC &image = fake->textureDescs[0], &screen = fake->textureDescs[1];
        EXPECT_EQ(image.Width, uint32_t(c.width));
        EXPECT_EQ(image.Height, uint32_t(c.height));
        EXPECT_EQ(image.Format, uint32_t(MD_DXGI_FORMAT_R8_UNORM));
        EXPECT_EQ(image.BindFlags, uint32_t(MD_D3D11_BIND_SHADER_RESOURCE));
        EXPECT_EQ(image.Usage, uint32_t(MD_D3D11_USAGE_DEFAULT));
        EXPECT_EQ(image.CPUAccessFlags, 0u);
        EXPECT_EQ(screen.Width, uint32_t(c.width));
        EXPECT_EQ(screen.Height, uint32_t(c.height));
        EXPECT_EQ(screen.Format, g_D3D11ScreenFormat);
        EXPECT_EQ(screen.BindFlags, uint32_t(MD_D3D11_BIND_SHADER_RESOURCE | MD_D3D11_BIND_RENDER_TARGET));
        ASSERT_NE(K.imageView, nullptr);
        ASSERT_NE(K.screenView, nullptr);
        ASSERT_NE(K.screenTarget, nullptr);
        ASSERT_EQ(fake->uploads.size(), 1u);
        const D3D11Fake::Upload &u = fake->uploads[0];
        EXPECT_EQ(u.resource, Id(K.imageTexture));
        EXPECT_EQ(u.rowPitch, uint32_t(g_MaskScreen.pitch));
        EXPECT_EQ(u.box.right, uint32_t(c.width));
        EXPECT_EQ(u.box.bottom, uint32_t(c.height));
    }
    // A second create at the same size makes nothing and succeeds.
    fake->ClearCalls();
    EXPECT_EQ(CreateMaskScreenSurfaces(1, 1024, 512), 0);
    EXPECT_EQ(fake->Count("CreateTexture2D"), 0);
    EXPECT_EQ(fake->Count("CreateShaderResourceView"), 0);
    EXPECT_EQ(fake->Count("CreateRenderTargetView"), 0);
}

TEST_F(D3D11MaskTest, AMaskedDrawSavesTheTargetDrawsIntoTheMaskScreenAndCopiesBackThroughTheMask) {
    ASSERT_EQ(BuildMaskScreen(), 0);
    ASSERT_TRUE(IsMaskDrawingOn());
    EXPECT_EQ(S.targets[0], K.screenTexture);
    EXPECT_EQ(S.targetViews[0], K.screenTarget);
    // The screen's depth buffer has the mask screen's size and goes with it.
    EXPECT_EQ(S.depthView, g_D3D11Aux.depthView);
    g_MaskScreen.buffer[0] = 0xFF;
    ASSERT_EQ(FillMaskBuffer(0), 0);
    // The fill uploads the whole buffer.
    ASSERT_FALSE(fake->uploads.empty());
    EXPECT_EQ(fake->uploads.back().resource, Id(K.imageTexture));
    EXPECT_EQ(fake->uploads.back().box.right, 640u);
    EXPECT_EQ(fake->uploads.back().box.bottom, 480u);
    EXPECT_EQ(fake->uploads.back().rows[0], 0);

    fake->draws.clear();
    ASSERT_EQ(DrawFillBoxShape(10, 20, 50, 60, 0xFF0000), 0);
    FlushPendingDraws();
    // Saved: the screen's picture drawn into the mask screen; the box drawn there too.
    const std::vector<D3D11Fake::Drawn> intoMask = DrawsInto(K.screenTarget);
    ASSERT_GE(intoMask.size(), 2u);
    EXPECT_NE(intoMask[0].views[0], 0);
    EXPECT_NE(intoMask[0].pixelShader, Id(g_D3D11Shaders.maskPS));
    // Applied: the mask screen through the mask image into the back buffer, by the mask program.
    const std::vector<D3D11Fake::Drawn> back = DrawsInto(BackBufferTarget());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].pixelShader, Id(g_D3D11Shaders.maskPS));
    EXPECT_EQ(back[0].views[0], Id(K.screenView));
    EXPECT_EQ(back[0].views[1], Id(K.imageView));
    // The save comes first, the apply last.
    EXPECT_EQ(fake->draws.front().target, Id(K.screenTarget));
    EXPECT_EQ(fake->draws.back().target, Id(BackBufferTarget()));
    // The mask screen stays the render target.
    EXPECT_EQ(S.targets[0], K.screenTexture);

    // A mask image drawn into the mask screen uploads only its rectangle.
    const int mask = CreateMask(8, 4);
    ASSERT_GE(mask, 0);
    fake->uploads.clear();
    ASSERT_EQ(DrawMaskToMaskScreen(100, 200, mask, 2), 0);
    ASSERT_EQ(fake->uploads.size(), 1u);
    const D3D11Fake::Upload &u = fake->uploads[0];
    EXPECT_EQ(u.box.left, 100u);
    EXPECT_EQ(u.box.top, 200u);
    EXPECT_EQ(u.box.right, 108u);
    EXPECT_EQ(u.box.bottom, 204u);
    EXPECT_EQ(u.rowPitch, uint32_t(g_MaskScreen.pitch));
    ReleaseAllMasks();
}

TEST_F(D3D11MaskTest, WithMaskingOffDrawsGoStraightToTheTarget) {
    ASSERT_EQ(BuildMaskScreen(), 0);
    ASSERT_EQ(EnableMaskScreen(0), 0);
    EXPECT_EQ(S.targets[0], BackBuffer());
    fake->draws.clear();
    ASSERT_EQ(DrawFillBoxShape(10, 20, 50, 60, 0xFF0000), 0);
    FlushPendingDraws();
    EXPECT_TRUE(DrawsInto(K.screenTarget).empty());
    EXPECT_EQ(DrawsWithMaskProgram(), 0);
    // A draw target chosen while masking is on binds the mask screen, not the graph.
    ASSERT_EQ(EnableMaskScreen(1), 0);
    const int graph = CreateScreenGraph(64, 64, 0);
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    EXPECT_EQ(S.targets[0], K.screenTexture);
    fake->draws.clear();
    ASSERT_EQ(DrawFillBoxShape(0, 0, 8, 8, 0xFF), 0);
    FlushPendingDraws();
    ASSERT_FALSE(fake->draws.empty());
    EXPECT_EQ(fake->draws.back().pixelShader, Id(g_D3D11Shaders.maskPS));
    EXPECT_NE(fake->draws.back().target, Id(BackBufferTarget()));
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ReleaseHandle(graph);
}

// Growing from 640 x 480 to 800 x 600 keeps the old area of the image and of the screen, and moves
// the render target from the old screen to the new one.
TEST_F(D3D11MaskTest, GrowthKeepsTheOldContentAndMovesTheRenderTarget) {
    ASSERT_EQ(BuildMaskScreen(), 0);
    g_MaskScreen.buffer[3] = 0x42;
    ID3D11Texture2D *oldScreen = K.screenTexture;
    ID3D11ShaderResourceView *oldView = K.screenView;
    const D3D11_LIVE_OBJECT_COUNTS before = g_D3D11LiveObjects;
    fake->textureDescs.clear();
    fake->uploads.clear();
    fake->draws.clear();
    ASSERT_EQ(CreateMaskScreenSurfaces(1, 800, 600), 0);
    ASSERT_NE(K.screenTexture, oldScreen);
    ASSERT_EQ(fake->textureDescs.size(), 2u);
    EXPECT_EQ(fake->textureDescs[0].Width, 800u);
    EXPECT_EQ(fake->textureDescs[1].Height, 600u);
    // The new image: whole at its creation, then the old area from the grown buffer.
    ASSERT_EQ(fake->uploads.size(), 2u);
    EXPECT_EQ(fake->uploads[1].resource, Id(K.imageTexture));
    EXPECT_EQ(fake->uploads[1].box.right, 640u);
    EXPECT_EQ(fake->uploads[1].box.bottom, 480u);
    EXPECT_EQ(fake->uploads[1].rows[3], 0x42);
    // The old screen copied into the new one.
    const std::vector<D3D11Fake::Drawn> copies = DrawsInto(K.screenTarget);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].views[0], Id(oldView));
    EXPECT_EQ(S.targets[0], K.screenTexture);
    EXPECT_EQ(K.oldScreenTexture, nullptr);
    // As many objects live as before: the old set went.
    EXPECT_EQ(g_D3D11LiveObjects.texture2D, before.texture2D);
    EXPECT_EQ(g_D3D11LiveObjects.shaderResourceView, before.shaderResourceView);
    EXPECT_EQ(g_D3D11LiveObjects.renderTargetView, before.renderTargetView);
}

// Each object that fails is logged and the create fails; a later create makes only what is missing.
TEST_F(D3D11MaskTest, AFailedCreationIsLoggedAndCompletedLater) {
    struct Case {
        const char *call;
        int nth;
        const char *message;
    };
    const Case cases[] = {
        {"CreateTexture2D", 1, "マスクイメージ用テクスチャの作成に失敗しました"},
        {"CreateShaderResourceView", 1, "マスクイメージテクスチャ用シェーダーリソースビューの作成に失敗しました"},
        {"CreateTexture2D", 2, "マスク用スクリーンテクスチャの作成に失敗しました"},
        {"CreateShaderResourceView", 2, "マスクスクリーンテクスチャ用シェーダーリソースビューの作成に失敗しました"},
        {"CreateRenderTargetView", 1, "マスクスクリーンテクスチャ用レンダーターゲットビューの作成に失敗しました"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        TearDownMaskScreen();
        fake->FailCall(c.call, MD_E_FAIL, c.nth);
        EXPECT_EQ(CreateMaskScreenSurfaces(1, 640, 480), -1);
        EXPECT_TRUE(log.Contains(c.message));
        fake->ClearFailures();
        EXPECT_EQ(CreateMaskScreenSurfaces(1, 640, 480), 0);
        EXPECT_NE(K.imageView, nullptr);
        EXPECT_NE(K.screenView, nullptr);
        EXPECT_NE(K.screenTarget, nullptr);
    }
}

// A restart releases the mask objects with the device and makes them again on the new one, bound
// while masking is on; the engine then builds the mask anew at the new screen size (its replay).
TEST_F(D3D11MaskTest, ARestartMakesTheMaskAgainOnTheNewDevice) {
    ASSERT_EQ(BuildMaskScreen(), 0);
    ID3D11Texture2D *before = K.screenTexture;
    ASSERT_EQ(RestartGraphicsSystem_Platform(1, 800, 600, 32, 0), 0);
    ASSERT_NE(K.screenTexture, nullptr);
    EXPECT_EQ(fake->Find(before)->refs, 0);
    EXPECT_TRUE(IsMaskDrawingOn());
    EXPECT_EQ(S.targets[0], K.screenTexture);
    ASSERT_EQ(TearDownMaskScreen(), 0);
    ASSERT_EQ(BuildMaskScreen(), 0);
    MD_D3D11_TEXTURE2D_DESC d = {};
    Texture2DGetDesc_D3D11(K.screenTexture, &d);
    EXPECT_EQ(d.Width, 800u);
    EXPECT_EQ(d.Height, 600u);
    EXPECT_EQ(S.targets[0], K.screenTexture);
    End();
    EXPECT_EQ(K.screenTexture, nullptr);
    EXPECT_EQ(K.imageTexture, nullptr);
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

} // namespace file_GfxD3D11MaskTest
