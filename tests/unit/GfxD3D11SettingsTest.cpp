// The draw area, the projection, the buffer, shader and shadow-map handles of the Direct3D 11 back
// end on the recording fake: where the projection puts a pixel, which bytes a buffer write sends,
// which shaders a handle makes, the shadow maps' formats, parameters and matrices, and every
// handle's objects made again after a restart with nothing left at the end.
#include "unit/D3D11TestUtil.h"

#include "MdGfx.h"
#include "MdGfxD3D11Settings.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11ShadowMap.h"
#include "MdMemory.h"

#include <cstring>

using d3d11test::BlockMatrix;
using d3d11test::D3D11Test;
using d3d11test::Project;

namespace {

DRAW_SETTINGS &D = g_GraphicsState.draw;
CAMERA_STATE &Cam = g_GraphicsState.camera;

class D3D11SettingsTest : public D3D11Test {
protected:
    void SetUp() override {
        D3D11Test::SetUp();
        ASSERT_EQ(Start(), 0);
        fake->ClearCalls();
        fake->uploads.clear();
    }
    void TearDown() override {
        for (int h : handles) DeleteTypedHandle(h);
        for (int &slot : g_ShadowMapSlots) slot = 0;
        g_ShadowMapSlotCount = 0;
        D3D11Test::TearDown();
    }
    BUFFER_RECORD *Buffer(int type, int elementSize, int count) {
        const int h = CreateTypedHandle(type, 0, -1);
        handles.push_back(h);
        BUFFER_RECORD *b = reinterpret_cast<BUFFER_RECORD *>(GetHandleRecord(h));
        b->elementSize = elementSize;
        b->elementCount = count;
        b->cpuCopy = AllocLibMemoryZeroed(size_t(elementSize) * size_t(count), __FILE__, __LINE__);
        return b;
    }
    SHADOW_MAP_RECORD *ShadowMap(int bits, int floatFormat, int *handle) {
        *handle = CreateTypedHandle(HANDLE_TYPE_SHADOWMAP, 0, -1);
        handles.push_back(*handle);
        SHADOW_MAP_RECORD *s = GetShadowMapRecord(*handle, 1);
        s->bitDepth = bits;
        s->floatFormat = floatFormat;
        s->width = 256;
        s->height = 128;
        return s;
    }
    std::vector<int> handles;
};

} // namespace

TEST_F(D3D11SettingsTest, TheDrawAreaSetsTheViewportAndMapsItsPixelsToClipSpace) {
    ASSERT_EQ(ApplyDrawArea(10, 20, 110, 70), 0);
    EXPECT_FLOAT_EQ(g_D3D11State.viewport.TopLeftX, 10.0f);
    EXPECT_FLOAT_EQ(g_D3D11State.viewport.Width, 100.0f);
    EXPECT_FLOAT_EQ(g_D3D11State.viewport.Height, 50.0f);
    // In 2-D mode a target pixel goes to the clip position of the same pixel in the area.
    BeginDraw2D();
    float x, y;
    Project(BlockMatrix(g_D3D11Blocks.transform, TRANSFORM_PROJECTION), 10, 20, 0, &x, &y);
    EXPECT_NEAR(x, -1.0f, 1e-6);
    EXPECT_NEAR(y, 1.0f, 1e-6);
    Project(BlockMatrix(g_D3D11Blocks.transform, TRANSFORM_PROJECTION), 110, 70, 0, &x, &y);
    EXPECT_NEAR(x, 1.0f, 1e-6);
    EXPECT_NEAR(y, -1.0f, 1e-6);
    // The viewport matrix the shaders read is the same map.
    Project(BlockMatrix(g_D3D11Blocks.transform, TRANSFORM_VIEWPORT), 60, 45, 0, &x, &y);
    EXPECT_NEAR(x, 0.0f, 1e-6);
    EXPECT_NEAR(y, 0.0f, 1e-6);

    // In 3-D mode the camera's projection and viewport come first: a point its viewport puts on
    // pixel (320, 240) lands on that pixel of the area (320, 240)-(640, 480), its top-left corner.
    ASSERT_EQ(ApplyDrawArea(320, 240, 640, 480), 0);
    MAT4D identity, viewport;
    LoadIdentityMatrixD(&identity);
    BuildViewportMatrixD(&viewport, 320, 240, 640, 480);
    StoreProjectionMatrixD(&identity);
    StoreViewportMatrixD(&viewport);
    ASSERT_EQ(D.projection2DCurrent, 0);
    Project(BlockMatrix(g_D3D11Blocks.transform, TRANSFORM_PROJECTION), 0, 0, 0.5f, &x, &y);
    EXPECT_NEAR(x, -1.0f, 1e-5);
    EXPECT_NEAR(y, 1.0f, 1e-5);

    // An area of no width changes neither the viewport nor the projection.
    const MD_D3D11_VIEWPORT before = g_D3D11State.viewport;
    const MAT4F projection = BlockMatrix(g_D3D11Blocks.transform, TRANSFORM_PROJECTION);
    D.drawArea = MD_RECT{50, 50, 50, 60};
    EXPECT_EQ(SetDrawArea_D3D11(), -1);
    EXPECT_FLOAT_EQ(g_D3D11State.viewport.TopLeftX, before.TopLeftX);
    const MAT4F after = BlockMatrix(g_D3D11Blocks.transform, TRANSFORM_PROJECTION);
    EXPECT_EQ(std::memcmp(&projection, &after, sizeof after), 0);
    ApplyDrawArea(0, 0, 640, 480);
}

TEST_F(D3D11SettingsTest, BufferWritesSendTheirElementsAndARestartRefillsTheBuffer) {
    BUFFER_RECORD *b = Buffer(HANDLE_TYPE_VERTEXBUFFER, 16, 20);
    // A device buffer of 320 bytes, filled from the handle's own copy.
    ASSERT_EQ(RestoreOtherHandleResources_D3D11(), 0);
    ASSERT_NE(b->backendArea[0], nullptr);
    ASSERT_EQ(fake->uploads.size(), 1u);
    EXPECT_EQ(fake->uploads[0].box.left, 0u);
    EXPECT_EQ(fake->uploads[0].box.right, 320u);
    // Elements 10 to 14: bytes 160 to 239.
    uint8_t data[80] = {};
    fake->uploads.clear();
    ASSERT_EQ(SetVertexBufferData(10, data, 5, b->header.handle), 0);
    ASSERT_EQ(fake->uploads.size(), 1u);
    EXPECT_EQ(fake->uploads[0].box.left, 160u);
    EXPECT_EQ(fake->uploads[0].box.right, 240u);
    EXPECT_EQ(fake->uploads[0].box.bottom, 1u);
    EXPECT_EQ(fake->uploads[0].box.back, 1u);
    // Its release forgets it.
    ASSERT_EQ(ReleaseBufferHandleObject_D3D11(b), 0);
    EXPECT_EQ(b->backendArea[0], nullptr);
}

TEST_F(D3D11SettingsTest, ShaderHandlesMakeTheirKindAndKeepTheirCode) {
    const uint8_t code[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        int kind;
        const char *create;
    };
    const Case cases[] = {{0, "CreateVertexShader"}, {1, "CreatePixelShader"}, {2, "CreateGeometryShader"}, {3, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        fake->ClearCalls();
        const int h = CreateShaderHandle(c.kind, code, 8, 0, 0, nullptr);
        ASSERT_GT(h, 0);
        SHADER_RECORD *s = GetShaderRecord(h, 0);
        ASSERT_NE(s->codeCopy, nullptr);
        EXPECT_EQ(std::memcmp(s->codeCopy, code, 8), 0);
        EXPECT_EQ(s->kind, c.kind);
        // Kind 3 is kept with its code but holds no device object.
        EXPECT_EQ(s->backendArea[0] != nullptr, c.create != nullptr);
        if (c.create) {
            EXPECT_EQ(fake->Count(c.create), 1);
        }
        // Bound by its handle: the device object itself, and only by the setter of its kind.
        int (*const setters[3])(int) = {SetVertexShaderByHandle_D3D11, SetPixelShaderByHandle_D3D11,
                                        SetGeometryShaderByHandle_D3D11};
        for (int kind = 0; kind < 3; ++kind) EXPECT_EQ(setters[kind](h), kind == c.kind ? 0 : -1) << kind;
        void *const bound[3] = {g_D3D11State.vertexShader, g_D3D11State.pixelShader, g_D3D11State.geometryShader};
        if (c.kind < 3) { EXPECT_EQ(bound[c.kind], s->backendArea[0]); }
        EXPECT_EQ(fake->Count("CreateVertexShader") + fake->Count("CreatePixelShader") +
                      fake->Count("CreateGeometryShader"),
                  c.create ? 1 : 0);
        ReleaseHandle(h);
    }
    // A shader the device refuses: logged, no handle; the caller's code goes back when asked.
    const int allocations = GetLibAllocCount();
    void *owned = AllocLibMemory(8, __FILE__, __LINE__);
    std::memcpy(owned, code, 8);
    fake->FailCall("CreatePixelShader");
    EXPECT_EQ(CreateShaderHandle(1, owned, 8, 1, 0, nullptr), -1);
    fake->ClearFailures();
    EXPECT_TRUE(log.Contains("ピクセルシェーダーの作成に失敗しました"));
    EXPECT_EQ(GetLibAllocCount(), allocations);
}

TEST_F(D3D11SettingsTest, ShadowMapsChooseTheirFormatsAndMakeTheirObjectsOnce) {
    struct Case {
        int bits, floatFormat;
        int textureIndex, depthIndex;
    };
    const Case cases[] = {{16, 0, 42, 0}, {16, 1, 43, 0}, {24, 0, 44, 2}, {32, 1, 44, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, float " << c.floatFormat);
        int h;
        SHADOW_MAP_RECORD *s = ShadowMap(c.bits, c.floatFormat, &h);
        fake->ClearCalls();
        fake->textureDescs.clear();
        ASSERT_EQ(CreateShadowMapObjects_D3D11(s, 0), 0);
        EXPECT_EQ(s->textureFormatIndex, c.textureIndex);
        EXPECT_EQ(s->depthFormatIndex, c.depthIndex);
        ASSERT_EQ(fake->textureDescs.size(), 2u);
        EXPECT_EQ(fake->textureDescs[0].Format, g_D3D11DepthFormats.texture[c.depthIndex]);
        EXPECT_EQ(fake->textureDescs[0].BindFlags, uint32_t(MD_D3D11_BIND_DEPTH_STENCIL));
        EXPECT_EQ(fake->textureDescs[1].Format, g_D3D11FormatTable.formats[c.textureIndex]);
        EXPECT_EQ(fake->textureDescs[1].Width, 256u);
        SHADOW_MAP_OBJECTS_D3D11 o = ShadowMapObjects(s);
        for (void *object : {static_cast<void *>(o.Texture()), static_cast<void *>(o.View()),
                             static_cast<void *>(o.TargetView()), static_cast<void *>(o.DepthTexture()),
                             static_cast<void *>(o.DepthView())})
            EXPECT_NE(object, nullptr);
        // Again over a map that has its texture: nothing made.
        fake->ClearCalls();
        ASSERT_EQ(CreateShadowMapObjects_D3D11(s, 0), 0);
        EXPECT_EQ(fake->Count("CreateTexture2D") + fake->Count("CreateRenderTargetView") +
                      fake->Count("CreateShaderResourceView"),
                  0);
    }
    // A format the device cannot make.
    int h;
    SHADOW_MAP_RECORD *s = ShadowMap(16, 0, &h);
    const uint32_t kept = g_D3D11FormatTable.formats[42];
    g_D3D11FormatTable.formats[42] = 0;
    EXPECT_EQ(CreateShadowMapObjects_D3D11(s, 0), -1);
    g_D3D11FormatTable.formats[42] = kept;
    EXPECT_TRUE(log.Contains("シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした"));
}

TEST_F(D3D11SettingsTest, ShadowSlotsSendTheirParametersAndMatrices) {
    int h;
    SHADOW_MAP_RECORD *s = ShadowMap(32, 0, &h);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) s->viewProjection.m[r][c] = float(10 * r + c);
    g_ShadowMapSlots[1] = h;
    g_ShadowMapSlotCount = 1;
    // Four lights: the first three are examined; the second does not use slot 1.
    const int lights[3] = {CreateDirectionalLight(VEC3F{0, -1, 0}), CreateDirectionalLight(VEC3F{1, 0, 0}),
                           CreateDirectionalLight(VEC3F{0, 0, 1})};
    RefreshLightsOnDevice();
    ASSERT_EQ(g_GraphicsState.lights.deviceSlotsUsed, 4);
    const int second = g_GraphicsState.lights.deviceSlotMap[1], fourth = g_GraphicsState.lights.deviceSlotMap[3];
    for (int i = 0; i < MAX_LIGHT_NUM; ++i)
        if (LIGHT_RECORD *l = g_GraphicsState.lights.slots[i]) l->shadowUse[1] = i == second || i == fourth ? 0 : 1;
    float *p = BlockFloats(g_D3D11Blocks.shadowParam);
    p[8 + 5] = 7.0f; // not written
    // The next refresh of the lights sends the parameters with them.
    g_GraphicsState.lights.changed = 1;
    ASSERT_EQ(RefreshLightsOnDevice(), 0);
    const float empty[5] = {1.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(p[i], empty[i]) << i;
        EXPECT_FLOAT_EQ(p[16 + i], empty[i]) << i;
    }
    const float used[6] = {0.002f, 0.0007f, 1.0f, 0.0f, 1.0f, 7.0f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(p[8 + i], used[i]) << i;
    EXPECT_EQ(g_D3D11Blocks.shadowParam->dirty, 1);

    ASSERT_EQ(UpdateShadowMatrices_D3D11(), 0);
    const float *m = BlockFloats(g_D3D11Blocks.texShadow);
    for (int j = 0; j < 4; ++j)
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(m[16 + 4 * j + c], float(10 * c + j)); // the transpose
            EXPECT_FLOAT_EQ(m[4 * j + c], c == 3 ? -1.0f : 0.0f);  // an empty slot's rows (0, 0, 0, -1)
        }
    for (int l : lights) DeleteLight(l);
}

TEST_F(D3D11SettingsTest, ARestartMakesEveryHandlesObjectsAgainAndTheEndLeavesNothing) {
    int map;
    CreateShadowMapObjects_D3D11(ShadowMap(16, 1, &map), 0);
    BUFFER_RECORD *vertices = Buffer(HANDLE_TYPE_VERTEXBUFFER, 28, 6), *indices = Buffer(HANDLE_TYPE_INDEXBUFFER, 2, 6);
    RestoreOtherHandleResources_D3D11();
    const uint8_t code[8] = {9, 9, 9, 9, 0, 0, 0, 0};
    const int shader = CreateShaderHandle(0, code, 8, 0, 0, nullptr);
    ASSERT_GT(shader, 0);
    handles.push_back(shader);
    ASSERT_EQ(RestartGraphicsSystem_Platform(0, -1, -1, -1, -1), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
    SHADOW_MAP_OBJECTS_D3D11 o = ShadowMapObjects(GetShadowMapRecord(map, 1));
    EXPECT_NE(o.Texture(), nullptr);
    EXPECT_NE(o.DepthView(), nullptr);
    EXPECT_NE(vertices->backendArea[0], nullptr);
    EXPECT_NE(indices->backendArea[0], nullptr);
    SHADER_RECORD *s = GetShaderRecord(shader, 0);
    ASSERT_NE(s->backendArea[0], nullptr);
    EXPECT_EQ(fake->CallsOf("CreateVertexShader").back().args[1], D3D11Fake::CodeTag(code, 8));
    for (int h : handles) DeleteTypedHandle(h);
    handles.clear();
    End();
    EXPECT_TRUE(d3d11test::AllCountersZero());
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}
