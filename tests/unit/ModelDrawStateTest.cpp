// The model draw's begin and end, the release of the lists' CPU arrays and the Direct3D 11 texture
// views, on the recording Direct3D 11 and Direct3D 9 fakes.
#include "unit/ModelRenderTestUtil.h"
#include "unit/ModelTestUtil.h"

#include "MdGfxDispatch.h"
#include "MdMemory.h"
#include "MdMask.h"
#include "MdModelInternal.h"

#include <gtest/gtest.h>

using namespace modeltest;

TEST_F(ModelDrawStateD3D11, BeginSendsTheModelsStateAndInvalidatesTheDrawCaches) {
    ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D11);
    MODEL_HANDLE_DATA model = DrawStateModel();
    // Set to 1 beforehand, so that the zero checked below proves the begin cleared it.
    g_ModelSystem.identityWorld = 1;
    EXPECT_EQ(BeginModelDraw_Platform(&model), 0);
    // A reference, not a copy: the checks after the second begin read the new state through it.
    const D3D11_DEVICE_STATE &S = g_D3D11State;
    EXPECT_EQ(S.depthStencilDesc.DepthEnable, 1);
    EXPECT_EQ(S.depthStencilDesc.DepthWriteMask, uint32_t(MD_D3D11_DEPTH_WRITE_MASK_ALL));
    EXPECT_EQ(S.depthStencilDesc.DepthFunc, 4u);
    EXPECT_EQ(S.rasterizerDesc.DepthBias, 3);
    EXPECT_EQ(S.rasterizerDesc.FillMode, 2u) << "wireframe";
    for (int s = 0; s < 3; ++s) EXPECT_EQ(S.samplerDesc[s].MaxAnisotropy, 8u) << s;
    EXPECT_EQ(S.drawMode, 3);
    EXPECT_EQ(g_D3D11DrawCache.alphaTestMode, -1);
    EXPECT_EQ(g_D3D11DrawCache.alphaTestRef, 0);
    EXPECT_EQ(S.changed, 1);
    EXPECT_EQ(g_ModelSystem.identityWorld, 0);
    EXPECT_EQ(g_GraphicsState.camera.mode3DSetUp, 0);
    EXPECT_EQ(g_GraphicsState.camera.deviceHasWorld, 0);
    EXPECT_EQ(BlockFloats(g_D3D11Blocks.pixelBase)[PIXEL_MUL_ALPHA], 1.0f);

    // The same model is begun again with other values, so these checks show that a begin
    // overwrites what the last one left. The depth write of 7 must give the same mask as 1.
    model.wireframe = 0;
    model.pixelConstantSwitch = 0;
    model.depthWrite = 7;
    BeginModelDraw_Platform(&model);
    EXPECT_EQ(S.rasterizerDesc.FillMode, 3u) << "solid";
    EXPECT_EQ(S.depthStencilDesc.DepthWriteMask, uint32_t(MD_D3D11_DEPTH_WRITE_MASK_ALL)) << "non-zero counts as 1";
    EXPECT_EQ(BlockFloats(g_D3D11Blocks.pixelBase)[PIXEL_MUL_ALPHA], 0.0f);

    // The end sends the front end's world matrix again.
    LoadIdentityMatrix(&g_GraphicsState.camera.worldF);
    // The translation along x sits in row 3, column 0 of the front end's matrix but in row 0,
    // column 3 of the constant block, which holds the matrix transposed: hence the offset of 3.
    // The block's float is zeroed first, so 12.5 can come only from the end call.
    g_GraphicsState.camera.worldF.m[3][0] = 12.5f;
    BlockFloats(g_D3D11Blocks.transform)[TRANSFORM_WORLD + 3] = 0.0f;
    EXPECT_EQ(EndModelDraw_Platform(&model), 0);
    EXPECT_EQ(BlockFloats(g_D3D11Blocks.transform)[TRANSFORM_WORLD + 3], 12.5f);
}

TEST_F(ModelDrawStateD3D11, TheSoftwareRendererTouchesNothing) {
    MODEL_HANDLE_DATA model = DrawStateModel();
    // Only the API choice changes. The Direct3D 11 state and the fake device stay in place, so a
    // stray call or write would show up in the comparisons below.
    g_GraphicsApi = GRAPHICS_API_SOFTWARE;
    const int drawMode = g_D3D11State.drawMode;
    const uint32_t fill = g_D3D11State.rasterizerDesc.FillMode;
    fake->ClearCalls();
    EXPECT_EQ(BeginModelDraw_Platform(&model), 0);
    EXPECT_EQ(EndModelDraw_Platform(&model), 0);
    MODEL_TRIANGLE_LIST list = {};
    // The list's own address serves as a non-null marker. It did not come from the allocator, so
    // the release must leave it alone rather than free it.
    list.outlineVertices = &list;
    EXPECT_EQ(ReleaseTriangleListCpuVertices_Platform(&list), 0);
    EXPECT_EQ(list.outlineVertices, &list);
    // The checks above are EXPECTs, which carry on after a failure, so the API is put back
    // whatever they find.
    g_GraphicsApi = GRAPHICS_API_D3D11;
    EXPECT_EQ(g_D3D11State.drawMode, drawMode);
    EXPECT_EQ(g_D3D11State.rasterizerDesc.FillMode, fill);
    EXPECT_TRUE(fake->Calls().empty());
}

TEST_F(ModelDrawStateD3D11, TextureViewsFollowTheGraphChoiceAndMakeTheNoTextureGraph) {
    ASSERT_EQ(StartModelSystem(), 0);
    // The graph must not exist yet, or the check after the view call would not show that the call
    // made it.
    ASSERT_EQ(GetNoTextureGraph(1), -1);
    ID3D11ShaderResourceView *white = GetNoTextureGraphView_D3D11();
    ASSERT_GE(GetNoTextureGraph(1), 0) << "made on first need";
    EXPECT_NE(white, nullptr);
    EXPECT_EQ(white, GetGraphTextureView_D3D11(GetNoTextureGraph(1)));
    EXPECT_EQ(GetNoTextureGraphView_D3D11(), white) << "made once";
    EXPECT_EQ(GetGraphTextureView_D3D11(-1), nullptr);

    MODEL_TEXTURE_BASE base = {};
    base.graph = 11;
    base.alphaCombinedGraph = 12;
    struct Case {
        int userOn, replacementOn, alphaCombined, want;
    };
    // The order of choice is the user's graph, the replacement, the alpha-combined graph, then the
    // plain one. In the second case the replacement and the combined graph are both on and 14
    // wins; with all three switches off, the base's own 11 is left.
    const Case cases[] = {{1, 1, 1, 13}, {0, 1, 1, 14}, {0, 0, 1, 12}, {0, 0, 0, 11}};
    for (const Case &c : cases) {
        MODEL_TEXTURE t = {};
        t.base = &base;
        // All the cases share one base, so its switch is set anew each time round.
        base.alphaCombined = c.alphaCombined;
        t.userGraphOn = c.userOn;
        t.userGraph = 13;
        t.replacementOn = c.replacementOn;
        t.replacementGraph = 14;
        EXPECT_EQ(GetModelTextureGraph(&t), c.want);
    }
    MODEL_TEXTURE t = {};
    t.base = &base;
    t.userGraphOn = 1;
    t.userGraph = GetNoTextureGraph(2);
    EXPECT_EQ(GetModelTextureView_D3D11(&t), GetGraphTextureView_D3D11(GetNoTextureGraph(2)));
    EXPECT_NE(GetModelTextureView_D3D11(&t), white);
    TerminateModelSystem();
}

TEST_F(ModelDrawStateD3D11, ReleasingAListFreesOnlyTheBlockInTheOutlineWord) {
    MODEL_TRIANGLE_LIST list = {};
    // A local variable stands behind the pointer: a release that treated it as a block would free
    // stack memory.
    uint8_t flag = 1;
    list.apiPrivate = &flag;  // on Direct3D 11 a byte flag, not a block
    list.outlineVertices = LIB_ALLOC(64);
    EXPECT_EQ(ReleaseTriangleListCpuVertices_Platform(&list), 0);
    EXPECT_EQ(list.outlineVertices, nullptr);
    EXPECT_EQ(list.apiPrivate, &flag);
}

TEST_F(ModelDrawStateD3D9, BeginSendsTheModelsStateAndItsPixelConstants) {
    ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D9);
    MODEL_HANDLE_DATA model = DrawStateModel();
    model.depthTestMode = 2;
    g_GraphicsState.draw.addColorF[0] = 0.25f;
    g_GraphicsState.draw.addColorF[1] = 0.5f;
    g_GraphicsState.draw.addColorF[2] = 0.75f;
    // Depth testing is on before the calls are cleared, so turning it off is a change the begin
    // has to send. With no such call recorded, zEnableSent would stay at -1 and fail the check.
    SetZEnable_D3D9(1);
    fake->ClearCalls();
    EXPECT_EQ(BeginModelDraw_Platform(&model), 0);
    const D3D9_DEVICE_STATE &S = g_D3D9DeviceState;
    EXPECT_EQ(S.zEnable, 2);
    int zEnableSent = -1;
    for (const auto &c : fake->CallsOf("SetRenderState"))
        if (c.args[0] == 7) zEnableSent = int(c.args[1]);  // D3DRS_ZENABLE
    EXPECT_EQ(zEnableSent, 0) << "depth-test mode 2 leaves the depth test off";
    EXPECT_EQ(S.shadeMode, 2) << "Gouraud";
    EXPECT_EQ(S.fillMode, 2) << "wireframe";
    EXPECT_EQ(S.zFunc, 4);
    EXPECT_EQ(S.depthBias, 3);
    // The model asks for 8, limited by what the device offers: a maximum of 4 gives 4, 16 gives 8,
    // and 0 or 1 gives 1.
    const int deviceMax = g_D3D9DeviceInfo.caps.MaxAnisotropy > 1 ? int(g_D3D9DeviceInfo.caps.MaxAnisotropy) : 1;
    for (int s = 0; s < 3; ++s) EXPECT_EQ(S.maxAnisotropy[s], deviceMax < 8 ? deviceMax : 8) << s;
    EXPECT_EQ(S.drawMode, 3);
    EXPECT_EQ(g_D3D9DrawSettings.alphaTestFunc, -1);
    EXPECT_EQ(g_D3D9DrawSettings.alphaTestRef, 0);
    EXPECT_EQ(S.changed, 1);
    EXPECT_EQ(g_D3D9ConstSets.activeMask, 5) << "constant sets 0 and 2";
    float reg22[4];
    // A register is four floats, 16 bytes, so register 22 starts at byte 352. It holds the model's
    // switch first, then the three added colours.
    std::memcpy(reg22, g_D3D9ConstSets.sets[D3D9_CONST_PS_FLOAT][0].values + 22 * 16, sizeof reg22);
    EXPECT_EQ(reg22[0], 1.0f);
    EXPECT_EQ(reg22[1], 0.25f);
    EXPECT_EQ(reg22[2], 0.5f);
    EXPECT_EQ(reg22[3], 0.75f);
    EXPECT_EQ(g_D3D9ConstSets.used[D3D9_CONST_PS_FLOAT][0][22], 1);
    EXPECT_EQ(EndModelDraw_Platform(&model), 0) << "nothing to do at the end on Direct3D 9";
}

// Under masking, the Direct3D 9 begin opens one masked area over the whole draw area (the screen
// saved into the mask screen once), however often it runs, and leaves it to the front end, which
// closes it (the mask applied once); the next begin opens a new one. Direct3D 11 opens none.
TEST_F(ModelDrawStateD3D9, BeginTwiceUnderMaskingOpensTheMaskedAreaOnce) {
    ApplyDrawArea(0, 0, 640, 480);
    ASSERT_EQ(BuildMaskScreen(), 0);
    ASSERT_TRUE(IsMaskDrawingOn());
    MODEL_HANDLE_DATA model = DrawStateModel();
    // The lambda counts afresh at each call, over draws gathered since the one clearing below, so
    // the totals add up across the test.
    auto masksApplied = [&] {
        int n = 0;
        for (const D3D9Fake::DrawnUP &d : fake->drawnUP) n += d.stride == 40u ? 1 : 0;  // the mask quad
        return n;
    };
    fake->stretches.clear();
    fake->drawnUP.clear();
    EXPECT_EQ(BeginModelDraw_Platform(&model), 0);
    EXPECT_EQ(BeginModelDraw_Platform(&model), 0);
    EXPECT_EQ(fake->stretches.size(), 1u) << "the screen saved once";
    EXPECT_EQ(g_MaskScreen.pendingArea, 1);
    EXPECT_EQ(g_MaskScreen.nesting, 1);
    EXPECT_EQ(masksApplied(), 0) << "still open";
    CloseMaskedDrawArea();
    EXPECT_EQ(masksApplied(), 1);
    EXPECT_EQ(g_MaskScreen.nesting, 0);
    BeginModelDraw_Platform(&model);
    // The list of stretches was not cleared in between: one entry is from the first area and one
    // from this.
    EXPECT_EQ(fake->stretches.size(), 2u) << "a new area after the front end closed the last";
    CloseMaskedDrawArea();
    TearDownMaskScreen();
}

TEST_F(ModelDrawStateD3D11, BeginUnderMaskingOpensNoMaskedArea) {
    ApplyDrawArea(0, 0, 640, 480);
    ASSERT_EQ(BuildMaskScreen(), 0);
    // With masking confirmed on, the zeros below mean that the begin opened no area, not that
    // there was nothing to mask. Hence no close is needed before the tear-down.
    ASSERT_TRUE(IsMaskDrawingOn());
    MODEL_HANDLE_DATA model = DrawStateModel();
    EXPECT_EQ(BeginModelDraw_Platform(&model), 0);
    EXPECT_EQ(g_MaskScreen.pendingArea, 0);
    EXPECT_EQ(g_MaskScreen.nesting, 0);
    TearDownMaskScreen();
}

TEST_F(ModelDrawStateD3D9, ReleasingAListFreesBothCpuArrays) {
    MODEL_TRIANGLE_LIST list = {};
    // Here the word holds an allocated block, unlike the byte flag of Direct3D 11, so the release
    // has to free it as well.
    list.apiPrivate = LIB_ALLOC(64);
    list.outlineVertices = LIB_ALLOC(64);
    EXPECT_EQ(ReleaseTriangleListCpuVertices_Platform(&list), 0);
    EXPECT_EQ(list.apiPrivate, nullptr);
    EXPECT_EQ(list.outlineVertices, nullptr);
    // The first release set both pointers to null, which keeps a second one from freeing the
    // blocks twice.
    EXPECT_EQ(ReleaseTriangleListCpuVertices_Platform(&list), 0) << "absent arrays are passed over";
}
