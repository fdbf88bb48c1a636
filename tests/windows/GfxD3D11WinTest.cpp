// The Direct3D 11 back end on the system's Direct3D 11 (under wine64 in Xvfb: Mesa's llvmpipe),
// the graphics start's first choice with both back ends installed: the device, a cleared back
// buffer presented into a real window and seen on the screen, the window resized, a restart with a
// new size and the end with no object left. A software-only start tries no Direct3D. The
// device state cache read back from the device, every blend object of the table, and the carried
// 3-D programs drawing a lit and an unlit triangle. Blits, shapes (opaque and translucent), picture
// blends and bright boxes against the software renderer's pixels, blits in a bright colour and in
// blend mode 1 against its arithmetic, a rectangle clear and a graph drawn into and read back.
#include "GfxSoftwareCompare.h"

#include "MdColorFormat.h"
#include "MdGfxD3D11.h"
#include "MdGfxD3D11Batch.h"
#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11Shaders.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Wrap.h"
#include "MdGraphLoad.h"
#include "MdMemImg.h"
#include "MdMemImgRotate.h"
#include "unit/LogCapture.h"

#include <d3d11.h>

#include <cstring>
#include <vector>

using namespace gfxwin;

namespace {

GRAPHICS_STATE &G = g_GraphicsState;

// The window layer's part with hardware drawing wanted and the Direct3D 11 back end installed.
int StartHardwareWindowGraphics(int width, int height) {
    return StartBackendWindowGraphics(GRAPHICS_SELECT_D3D11, width, height, 32);
}

void EndHardwareWindowGraphics() { EndBackendWindowGraphics(); }

const OUTPUT_WINDOW &Main() { return g_D3D11Outputs.records[g_D3D11Outputs.mainIndex]; }

// Clears the screen the layer draws into (the sub back buffer, or the main back buffer without
// one) to a colour and flips: the flip brings it into the window.
int ClearAndFlip(uint32_t rgb) {
    const float color[4] = {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, 1.0f};
    ContextClearRenderTargetViewDirect_D3D11(g_D3D11State.targetViews[0], color);
    return FlipScreen();
}

// Flips until the screen shows the colour at the point, clearing to it before each flip when clear
// is set (FlipUntilShown).
uint32_t Shown(uint32_t rgb, int x, int y, bool clear) { return FlipUntilShown(ClearAndFlip, rgb, x, y, clear); }

} // namespace

TEST(GfxD3D11Win, StartsClearsPresentsResizesRestartsAndEndsWithNothingLeft) {
    LogCapture log;
    ASSERT_EQ(StartHardwareWindowGraphics(640, 480), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
    EXPECT_EQ(G.hardwareActive, 1);
    EXPECT_GE(g_D3D11.featureLevel, uint32_t(MD_D3D_FEATURE_LEVEL_11_0));
    EXPECT_LE(g_D3D11.featureLevel, uint32_t(MD_D3D_FEATURE_LEVEL_11_1));
    std::printf("feature level 0x%x on \"%ls\"\n", unsigned(g_D3D11.featureLevel),
                reinterpret_cast<const wchar_t *>(g_D3D11DeviceInfo.deviceName));
    EXPECT_EQ(Main().backBufferDesc.Width, 640u);
    EXPECT_NE(g_D3D11SubBackBuffer.texture, nullptr); // the first flips of the start made it

    // Cleared and presented: the window shows the colour.
    EXPECT_TRUE(Near(Shown(0xFF8000, 10, 10, true), 0xFF8000)) << std::hex << ScreenPixel(10, 10);
    EXPECT_TRUE(Near(ScreenPixel(639, 479), 0xFF8000)) << std::hex << ScreenPixel(639, 479);
    EXPECT_FALSE(Near(ScreenPixel(641, 10), 0xFF8000)); // the window ends there

    // The window grows: the next flip gives the swap chain the new client size.
    RECT r = {0, 0, 800, 600};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    SetWindowPos(Win().hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    PumpMessages();
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(Main().backBufferDesc.Width, 800u);
    EXPECT_EQ(Main().backBufferDesc.Height, 600u);
    // The back buffer is larger than the screen now: each flip fills it with the background colour
    // before the screen is stretched into its middle; the margin keeps the background.
    SetBackgroundColor(0, 0, 255, 0);
    EXPECT_TRUE(Near(Shown(0x0000FF, 790, 590, false), 0x0000FF)) << std::hex << ScreenPixel(790, 590);

    // A restart with a new screen size makes the device and its swap chain again.
    const int32_t texturesBefore = g_D3D11LiveObjects.texture2D;
    ASSERT_EQ(RestartGraphicsSystem_Platform(1, 800, 600, 32, 0), 0);
    EXPECT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
    EXPECT_EQ(G.hardwareActive, 1);
    EXPECT_EQ(G.screenWidth, 800);
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(g_D3D11SubBackBuffer.width, 800);
    EXPECT_EQ(g_D3D11LiveObjects.texture2D, texturesBefore);
    EXPECT_TRUE(Near(Shown(0x00FF00, 400, 300, true), 0x00FF00)) << std::hex << ScreenPixel(400, 300);

    EndHardwareWindowGraphics();
    EXPECT_EQ(IsDeviceCreated_D3D11(), 0);
    EXPECT_TRUE(log.Contains("Direct3D11 のオブジェクト合計数 : 0\r\n"));
    EXPECT_FALSE(log.Contains("ID3D11Texture2D : "));
}

// An inactive window that holds its picture keeps what it shows. Waiting: the layered window on
// this back end; under wine the copy of a window that holds a swap chain never reaches the screen
// (the window behind shows everywhere), though the flip reports the copy made.
TEST(GfxD3D11Win, TheFlipLeavesAnInactivePicture) {
    ASSERT_EQ(StartHardwareWindowGraphics(320, 240), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
    ExpectFlipSpecialCasesOnScreen(ClearAndFlip, false);
    EndHardwareWindowGraphics();
}

TEST(GfxD3D11Win, ASoftwareOnlyStartTriesNoDirect3D) {
    LogCapture log;
    ASSERT_EQ(StartBackendWindowGraphics(GRAPHICS_SELECT_SOFTWARE, 320, 240, 32), 0);
    EXPECT_EQ(GetGraphicsApi(), GRAPHICS_API_SOFTWARE);
    EXPECT_EQ(IsDeviceCreated_D3D11(), 0);
    EXPECT_FALSE(log.Contains("d3d11.dll"));
    EXPECT_TRUE(log.Contains("描画にはソフトウェアレンダラーを使用します\r\n"));
    EndBackendWindowGraphics();
}

// ---- The device state cache on the system's device -----------------------------------------------

namespace {

template <class T> void Release(T *&object) {
    if (object) object->Release();
    object = nullptr;
}

// Every pixel of a render-target texture as 0x00RRGGBB (an R8G8B8A8 texture), row after row.
std::vector<uint32_t> TexturePixels(ID3D11Texture2D *texture, int *width, int *height) {
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    *width = int(desc.Width);
    *height = int(desc.Height);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    std::vector<uint32_t> out;
    ID3D11Texture2D *staging = nullptr;
    if (FAILED(g_D3D11.device->CreateTexture2D(&desc, nullptr, &staging))) return out;
    g_D3D11.context->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (SUCCEEDED(g_D3D11.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x) {
                const uint8_t *p = static_cast<const uint8_t *>(mapped.pData) + size_t(y) * mapped.RowPitch + x * 4;
                out.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
            }
        g_D3D11.context->Unmap(staging, 0);
    }
    staging->Release();
    return out;
}

// The colour of pixel (x, y) of a render-target texture, as 0x00RRGGBB (an R8G8B8A8 texture).
uint32_t TexturePixel(ID3D11Texture2D *texture, int x, int y) {
    int w = 0, h = 0;
    const std::vector<uint32_t> pixels = TexturePixels(texture, &w, &h);
    return x < w && y < h && !pixels.empty() ? pixels[size_t(y) * size_t(w) + size_t(x)] : 0xFFFFFFFF;
}

} // namespace

TEST(GfxD3D11Win, StatesSentThroughTheCacheReadBackEqualAfterARefresh) {
    LogCapture log;
    ASSERT_EQ(StartHardwareWindowGraphics(640, 480), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
    D3D11_DEVICE_STATE &S = g_D3D11State;
    SetCullMode_D3D11(1);
    SetFillMode_D3D11(MD_D3D11_FILL_WIREFRAME);
    SetDepthBias_D3D11(2);
    SetDepthEnable_D3D11(1);
    SetDepthWriteEnable_D3D11(1);
    SetDepthFunc_D3D11(MD_D3D11_COMPARISON_GREATER);
    const int32_t blend[9] = {10, 0, 0, 0, 0, 0, 0, 0, 1};
    SetBlendParams_D3D11(blend);
    SetDrawMode_D3D11(1);
    SetMaxAnisotropy_D3D11(2, -1);
    SetTextureAddress_D3D11(MD_D3D11_TEXTURE_ADDRESS_WRAP, 3);
    SetTextureAddressU_D3D11(MD_D3D11_TEXTURE_ADDRESS_MIRROR, 4);
    SetViewportRect_D3D11(10, 20, 300, 200);
    SetPrimitiveTopology_D3D11(MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    SetVertexShader_D3D11(g_D3D11Shaders.standardVS[1], 1);
    SetInputLayout_D3D11(g_D3D11Layouts.base[1]);
    SetVertexBuffer_D3D11(g_D3D11Layouts.vertexBatchBuffer, 28);
    ASSERT_EQ(RefreshAllDeviceStates_D3D11(), 0);

    ID3D11DeviceContext *c = g_D3D11.context;
    ID3D11RasterizerState *rasterizer = nullptr;
    c->RSGetState(&rasterizer);
    ASSERT_NE(rasterizer, nullptr);
    D3D11_RASTERIZER_DESC r;
    rasterizer->GetDesc(&r);
    EXPECT_EQ(std::memcmp(&r, &S.rasterizerDesc, sizeof r), 0);
    EXPECT_EQ(r.DepthBias, 2);
    Release(rasterizer);

    ID3D11DepthStencilState *depth = nullptr;
    UINT reference = 99;
    c->OMGetDepthStencilState(&depth, &reference);
    ASSERT_NE(depth, nullptr);
    D3D11_DEPTH_STENCIL_DESC d;
    depth->GetDesc(&d);
    EXPECT_EQ(std::memcmp(&d, &S.depthStencilDesc, sizeof d), 0);
    EXPECT_EQ(reference, 0u);
    Release(depth);

    ID3D11BlendState *blendState = nullptr;
    FLOAT factor[4];
    UINT mask = 0;
    c->OMGetBlendState(&blendState, factor, &mask);
    ASSERT_NE(blendState, nullptr);
    D3D11_BLEND_DESC b;
    blendState->GetDesc(&b);
    EXPECT_EQ(b.RenderTarget[0].BlendEnable, S.blendDesc.RenderTarget[0].BlendEnable);
    EXPECT_EQ(std::memcmp(&b.RenderTarget[0], &S.blendDesc.RenderTarget[0], sizeof b.RenderTarget[0]), 0);
    EXPECT_EQ(mask, 0xFFFFFFFFu);
    Release(blendState);

    ID3D11SamplerState *samplers[16] = {};
    c->PSGetSamplers(0, 16, samplers);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(samplers[i], nullptr);
        D3D11_SAMPLER_DESC s;
        samplers[i]->GetDesc(&s);
        // The device keeps a sampler's description with the fields its filter and addressing do not
        // use set to their neutral values; the cache's, so set, is what it holds.
        D3D11_SAMPLER_DESC m;
        std::memcpy(&m, &S.samplerDesc[i], sizeof m);
        if (m.Filter != D3D11_FILTER_ANISOTROPIC && m.Filter != D3D11_FILTER_COMPARISON_ANISOTROPIC) m.MaxAnisotropy = 0;
        if (!(m.Filter & 0x80)) m.ComparisonFunc = D3D11_COMPARISON_NEVER;
        if (m.AddressU != D3D11_TEXTURE_ADDRESS_BORDER && m.AddressV != D3D11_TEXTURE_ADDRESS_BORDER &&
            m.AddressW != D3D11_TEXTURE_ADDRESS_BORDER)
            std::memset(m.BorderColor, 0, sizeof m.BorderColor);
        EXPECT_EQ(std::memcmp(&s, &m, sizeof s), 0) << s.MaxAnisotropy << " " << s.ComparisonFunc;
        Release(samplers[i]);
    }
    EXPECT_EQ(S.samplerDesc[4].AddressU, uint32_t(MD_D3D11_TEXTURE_ADDRESS_MIRROR));

    UINT viewports = 1;
    D3D11_VIEWPORT v = {};
    c->RSGetViewports(&viewports, &v);
    EXPECT_EQ(std::memcmp(&v, &S.viewport, sizeof v), 0);
    D3D11_PRIMITIVE_TOPOLOGY topology;
    c->IAGetPrimitiveTopology(&topology);
    EXPECT_EQ(uint32_t(topology), S.topology);

    ID3D11VertexShader *vs = nullptr;
    c->VSGetShader(&vs, nullptr, nullptr);
    EXPECT_EQ(vs, S.vertexShader);
    Release(vs);
    ID3D11PixelShader *ps = nullptr;
    c->PSGetShader(&ps, nullptr, nullptr);
    EXPECT_EQ(ps, S.pixelShader);
    Release(ps);
    ID3D11InputLayout *layout = nullptr;
    c->IAGetInputLayout(&layout);
    EXPECT_EQ(layout, S.inputLayout);
    Release(layout);
    ID3D11Buffer *vertexBuffer = nullptr;
    UINT stride = 0, offset = 0;
    c->IAGetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
    EXPECT_EQ(vertexBuffer, S.vertexBuffer);
    EXPECT_EQ(stride, 28u);
    Release(vertexBuffer);

    ID3D11Buffer *vertexBlocks[4] = {}, *pixelBlocks[4] = {};
    c->VSGetConstantBuffers(0, 4, vertexBlocks);
    c->PSGetConstantBuffers(0, 4, pixelBlocks);
    const D3D11_STANDARD_BLOCKS &k = g_D3D11Blocks;
    const SHADER_CONST_BLOCK_D3D11 *vertexWant[4] = {k.lighting, k.transform, k.texShadow, k.model};
    const SHADER_CONST_BLOCK_D3D11 *pixelWant[4] = {k.lighting, k.pixelBase, k.shadowParam, k.filter};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vertexBlocks[i], vertexWant[i]->buffer) << i;
        EXPECT_EQ(pixelBlocks[i], pixelWant[i]->buffer) << i;
        Release(vertexBlocks[i]);
        Release(pixelBlocks[i]);
    }
    ID3D11RenderTargetView *target = nullptr;
    c->OMGetRenderTargets(1, &target, nullptr);
    EXPECT_EQ(target, S.targetViews[0]);
    Release(target);

    EndHardwareWindowGraphics();
    EXPECT_TRUE(log.Contains("Direct3D11 のオブジェクト合計数 : 0\r\n"));
}

TEST(GfxD3D11Win, EveryBlendModeAndCustomBlendMakesItsObject) {
    LogCapture log;
    ASSERT_EQ(StartHardwareWindowGraphics(320, 240), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
    int32_t p[9] = {};
    for (int mode = 0; mode < 32; ++mode) {
        for (int keep = 0; keep < 2; ++keep) {
            p[0] = mode;
            p[8] = keep;
            SetBlendParams_D3D11(p);
            EXPECT_EQ(ApplyBlendState_D3D11(), 0) << mode << " " << keep;
            EXPECT_NE(g_D3D11State.blendCache[mode * 2 + keep], nullptr);
        }
    }
    // Custom blends with every factor in both parts, colour factors in the alpha part included.
    for (int code = 0; code <= 10; ++code) {
        const int32_t custom[9] = {32, 1, code, 10 - code, code % 5, code, 10 - code, (code + 2) % 5, 0};
        SetBlendParams_D3D11(custom);
        EXPECT_EQ(ApplyBlendState_D3D11(), 0) << code;
        EXPECT_EQ(g_D3D11State.blendOwned, 1);
    }
    EXPECT_FALSE(log.Contains("ID3D11BlendState の作成に失敗しました"));
    EndHardwareWindowGraphics();
    EXPECT_TRUE(log.Contains("Direct3D11 のオブジェクト合計数 : 0\r\n"));
}

TEST(GfxD3D11Win, ThreeDProgramsLightAndDrawATriangle) {
    LogCapture log;
    ASSERT_EQ(StartHardwareWindowGraphics(640, 480), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
    D3D11_DEVICE_STATE &S = g_D3D11State;
    // Identity transforms: positions are clip coordinates. One triangle over the whole screen.
    MAT4F identity;
    LoadIdentityMatrix(&identity);
    SetWorldMatrix_D3D11(&identity);
    SetProjectionMatrix_D3D11(&identity);
    struct Vertex {
        float x, y, z, nx, ny, nz;
        uint32_t diffuse, specular;
        float u, v, u1, v1;
    };
    static_assert(sizeof(Vertex) == 48, "VTX3D_LIT");
    const Vertex triangle[3] = {{-1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0, 0, 0, 0},
                                {-1, 3, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0, 0, 0, 0},
                                {3, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0, 0, 0, 0}};
    // The texture's colour and alpha ignored: the vertices' colour, lit, is drawn.
    SetPixelOption1_D3D11(1);
    const int32_t blend[9] = {};
    SetBlendParams_D3D11(blend);
    LIGHT_PARAM light = {};
    light.type = LIGHT_TYPE_DIRECTIONAL;
    light.direction[2] = 1.0f;
    light.diffuse[1] = 1.0f;
    SetLightState_D3D11(0, &light);
    SetLightEnable_D3D11(0, 1);
    SetViewMatrix_D3D11(&identity);
    ID3D11Texture2D *target = S.targets[0];
    ASSERT_NE(target, nullptr);

    struct Case {
        int lighting;
        uint32_t rgb;
    };
    for (const Case &c : {Case{1, 0x00FF00}, Case{0, 0xFFFFFF}}) {
        SCOPED_TRACE(c.lighting);
        const float black[4] = {0, 0, 0, 1};
        ContextClearRenderTargetViewDirect_D3D11(S.targetViews[0], black);
        MD_D3D11_MAPPED_SUBRESOURCE mapped = {};
        ID3D11Buffer *buffer = g_D3D11Layouts.vertexBatchBuffer;
        ASSERT_EQ(ContextMapDirect_D3D11(ComBase<ID3D11Resource>(buffer), 0, MD_D3D11_MAP_WRITE_DISCARD, 0, &mapped), 0);
        std::memcpy(mapped.pData, triangle, sizeof triangle);
        ContextUnmap_D3D11(ComBase<ID3D11Resource>(buffer), 0, 0);
        SetVertexBuffer_D3D11(buffer, sizeof(Vertex));
        SetInputLayout_D3D11(g_D3D11Layouts.base[VERTEX_TYPE_3D_LIT]);
        SetPrimitiveTopology_D3D11(MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        SetLightingEnable_D3D11(c.lighting);
        ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
        ApplyPendingDeviceStates_D3D11();
        ContextDraw_D3D11(3, 0);
        EXPECT_TRUE(Near(TexturePixel(target, 100, 100), c.rgb)) << std::hex << TexturePixel(target, 100, 100);
    }
    EndHardwareWindowGraphics();
    EXPECT_TRUE(log.Contains("Direct3D11 のオブジェクト合計数 : 0\r\n"));
}

// ---- Blits against the software renderer ---------------------------------------------------------

TEST(GfxD3D11Win, NearestBlitsOfACodedGraphEqualTheSoftwareRenderer) {
    LogCapture log;
    ASSERT_EQ(StartHardwareWindowGraphics(160, 120), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
    // The coded graph, and one with an odd width (one side odd: the rotated blit's own case).
    const CodedImage codedEven(24, 16), codedOdd(23, 16);
    const int even = CreateGraphFromBaseImage(&codedEven.image, nullptr, 1, nullptr);
    const int odd = CreateGraphFromBaseImage(&codedOdd.image, nullptr, 1, nullptr);
    ASSERT_GT(even, 0);
    ASSERT_GT(odd, 0);
    ApplyDrawMode(0);
    const float pi = 3.14159265f;
    struct Case {
        const char *name;
        int kind; // 0 plain, 1 stretched, 2 rotated
        int x1, y1, x2, y2;
        float angle;
        // The software renderer's rotated blit maps each pixel's top-left corner into the source,
        // the device samples at pixel centres: turned pictures lie one pixel apart along the axes
        // the turn reverses. The drawn pixel (x, y) is the software's (x + dx, y + dy).
        int dx, dy;
        bool oddWidth = false;
    };
    const Case cases[] = {
        {"at a whole position", 0, 10, 20, 0, 0, 0, 0, 0},
        {"across the edge", 0, 150, 110, 0, 0, 0, 0, 0},
        {"stretched by 2", 1, 10, 10, 58, 42, 0, 0, 0},
        {"stretched by 3 and 2", 1, 5, 5, 77, 37, 0, 0, 0},
        {"mirrored by 2", 1, 58, 10, 10, 42, 0, 0, 0},
        {"a quarter turn", 2, 80, 60, 0, 0, pi / 2, 1, 0},
        {"half a turn", 2, 80, 60, 0, 0, pi, 1, 1},
        {"three quarters", 2, 80, 60, 0, 0, 3 * pi / 2, 0, 1},
        // Other factors: each pixel's centre lies inside the source pixel the software renderer
        // shows (it once lay on the edge between two, and the device chose).
        {"halved", 1, 10, 10, 22, 18, 0, 0, 0},
        {"halved, mirrored", 1, 22, 10, 10, 18, 0, 0, 0},
        {"stretched by 1.5", 1, 10, 10, 46, 34, 0, 0, 0},
        {"by 1.5, upside down", 1, 10, 34, 46, 10, 0, 0, 0},
        {"odd width by 1.5", 1, 10, 10, 44, 34, 0, 0, 0, true},
        {"odd width halved", 1, 10, 10, 21, 18, 0, 0, 0, true},
        // An odd width and an even height: every pixel samples a texel's middle, not its edge.
        {"odd width, unturned", 2, 80, 60, 0, 0, 0, 0, 0, true},
        {"odd width, a quarter turn", 2, 80, 60, 0, 0, pi / 2, 1, 0, true},
        {"odd width, half a turn", 2, 80, 60, 0, 0, pi, 1, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        D3D11_DEVICE_STATE &S = g_D3D11State;
        const float black[4] = {0, 0, 0, 1};
        ContextClearRenderTargetViewDirect_D3D11(S.targetViews[0], black);
        int w = 0, h = 0;
        const CodedImage &coded = c.oddWidth ? codedOdd : codedEven;
        const int graph = c.oddWidth ? odd : even;
        SoftwareScreen soft(coded, 160, 120);
        GetMainScreenSize(&w, &h);
        switch (c.kind) {
        case 0:
            ASSERT_EQ(BlitGraph(c.x1, c.y1, graph, 0), 0);
            MemImgBlit(&soft.target, &soft.source, c.x1, c.y1, 0, nullptr);
            break;
        case 1: {
            ASSERT_EQ(BlitGraphStretched(c.x1, c.y1, c.x2, c.y2, graph, 0), 0);
            const MD_RECT r = {c.x1, c.y1, c.x2, c.y2};
            MemImgBlitStretched(&soft.target, &soft.source, &r, 0, nullptr);
            break;
        }
        default:
            ASSERT_EQ(BlitGraphRotated(float(c.x1), float(c.y1), 1.0, c.angle, graph, 0, 0, 0), 0);
            MemImgBlitRotated(&soft.target, &soft.source, c.x1, c.y1, c.angle, 1.0f, 1.0f, 0, 0, 0, nullptr);
            break;
        }
        FlushVertexBatch_D3D11(0, 0);
        const std::vector<uint32_t> drawn = TexturePixels(S.targets[0], &w, &h);
        ASSERT_EQ(drawn.size(), size_t(160 * 120));
        int differ = 0, painted = 0;
        for (int y = 0; y + c.dy < 120; ++y)
            for (int x = 0; x + c.dx < 160; ++x) {
                const uint32_t hw = drawn[size_t(y) * 160 + size_t(x)], sw = soft.Pixel(x + c.dx, y + c.dy);
                painted += sw != 0 ? 1 : 0;
                if (hw != sw && differ++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << hw << " drawn, " << sw
                                  << " in software";
            }
        EXPECT_GT(painted, 0);
        EXPECT_EQ(differ, 0);
    }
    ReleaseHandle(even);
    ReleaseHandle(odd);
    EndHardwareWindowGraphics();
    EXPECT_TRUE(log.Contains("Direct3D11 のオブジェクト合計数 : 0\r\n"));
}

// ---- Shapes against the software renderer, clears and read-back ----------------------------------

TEST(GfxD3D11Win, ShapesCoverTheSoftwareRenderersPixels) {
    LogCapture log;
    ASSERT_EQ(StartHardwareWindowGraphics(160, 120), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
    // Measured: a filled triangle's edges, where the device's pixel-centre rule and the software
    // renderer's edge walk part (about one edge pixel in two on slanted edges; half a pixel on the
    // points in either direction does not close it), and the ends of lines and outlines.
    ExpectShapesCoverTheSoftwareRenderersPixels({{"box outline", 4},
                                                 {"line to the right", 2},
                                                 {"line to the left", 2},
                                                 {"line down", 2},
                                                 {"steep line", 2},
                                                 {"filled triangle", 170}});
    EndHardwareWindowGraphics();
    EXPECT_TRUE(log.Contains("Direct3D11 のオブジェクト合計数 : 0\r\n"));
}

// Pictures added, subtracted and multiplied, and boxes under a bright colour, against the software
// renderer's pixels: the programs write the whole term the software renderer adds or subtracts
// (taken with the source factor one) and mode 11's nearest factor.
TEST(GfxD3D11Win, PictureBlendsAndBrightBoxesFollowTheSoftwareRenderer) {
    LogCapture log;
    ASSERT_EQ(StartHardwareWindowGraphics(160, 120), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
    ApplyDrawMode(0);
    ExpectBlendsFollowTheSoftwareRenderer(PictureBlendCases());
    ExpectBlendsFollowTheSoftwareRenderer(BrightBoxCases());
    EndHardwareWindowGraphics();
    EXPECT_TRUE(log.Contains("Direct3D11 のオブジェクト合計数 : 0\r\n"));
}

TEST(GfxD3D11Win, BlitsKeepTheSoftwareRenderersArithmetic) {
    LogCapture log;
    ASSERT_EQ(StartHardwareWindowGraphics(256, 64), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
    ExpectBlitsKeepTheSoftwareArithmetic(kBlitArithmeticCases);
    EndHardwareWindowGraphics();
    EXPECT_TRUE(log.Contains("Direct3D11 のオブジェクト合計数 : 0\r\n"));
}

TEST(GfxD3D11Win, ARectangleClearAndADrawnGraphReadBackAsDrawn) {
    LogCapture log;
    ASSERT_EQ(StartHardwareWindowGraphics(160, 120), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
    ExpectRectangleClearReadsBack();
    ExpectDrawnGraphReadsBack();
    EndHardwareWindowGraphics();
    EXPECT_TRUE(log.Contains("Direct3D11 のオブジェクト合計数 : 0\r\n"));
}
