// The Direct3D 9 back end on the system's Direct3D 9 (under wine64 in Xvfb: Mesa's llvmpipe), chosen
// by the graphics start as the program's selection of Direct3D 9 makes it (both back ends installed,
// Direct3D 11 skipped, the extended device tried first): the Ex device
// with shader model 3.0, a cleared sub back buffer presented into a real window and seen on the
// screen, a restart with a new size, the end with nothing left, a 16-bit game on the 24-bit
// desktop, the painted borders of a maximised window, every blend mode set up and drawn, with the
// shaders and the fixed-function stages drawing each alike, clears, draws into graphs, pixel reads,
// locks and the screen saved as a picture read back as drawn, shapes (opaque and translucent) against
// the software renderer's pixels, and nearest-mode blits, stretches and quarter turns of a coded
// graph read back equal to the software renderer's and Direct3D 11's; picture blends, bright boxes
// and blits in a bright colour and in blend mode 1 through the shaders against the software
// renderer's pixels and arithmetic; the thread's floating-point control kept across the device's
// creation.
#include "GfxSoftwareCompare.h"

#include "MdFloatControl.h"
#include "MdGfxD3D11.h"
#include "MdGfxD3D9.h"
#include "MdGfxD3D9Blend.h"
#include "MdGfxD3D9Internal.h"
#include "MdGfxD3D9Platform.h"
#include "MdGfxD3D9Shaders.h"
#include "MdGfxD3D9State.h"
#include "MdGfxD3D9Steps.h"
#include "MdGfxD3D9Wrap.h"
#include "MdGfxVSync.h"
#include "MdGraphLoad.h"
#include "MdGraphSave.h"
#include "MdImageFilter.h"
#include "unit/LogCapture.h"

#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace file_GfxD3D9WinTest {

using namespace gfxwin;

namespace {

GRAPHICS_STATE &G = g_GraphicsState;

// The window layer's part with hardware drawing wanted and only the Direct3D 9 back end installed.
// COM is started as the window layer does (the vertical-blank object is made through it).
int StartDirect3D9WindowGraphics(int width, int height, int bits) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    return StartBackendWindowGraphics(GRAPHICS_SELECT_D3D9_EX, width, height, bits);
}

void EndDirect3D9WindowGraphics() {
    EndBackendWindowGraphics();
    CoUninitialize();
}

// Clears what the screen draws into (the sub back buffer) and flips: nothing draws before the draw
// operations exist, so the window shows the cleared colour.
int ClearAndFlip(uint32_t rgb) { return DeviceClear_D3D9(0, nullptr, MD_D3DCLEAR_TARGET, 0xFF000000u | rgb, 1.0f, 0) != 0
                                            ? -1
                                            : FlipScreen(); }

// Flips until the screen shows the colour at the point, clearing to it before each flip when clear
// is set (FlipUntilShown).
uint32_t Shown(uint32_t rgb, int x, int y, bool clear) { return FlipUntilShown(ClearAndFlip, rgb, x, y, clear); }

bool NothingLeft() {
    return !IsDeviceCreated_D3D9() && !IsDirect3D9Created_D3D9() && !g_D3D9.module && !g_D3D9.swapChain &&
           !g_D3D9DeviceInfo.backBuffer && !g_D3D9SubBackBuffer.surface && !g_D3D9SubBackBuffer.texture &&
           !g_D3D9State.screenDepth && g_D3D9SurfacePool.count == 0 && !GetVSyncDirectDrawObject();
}

// The system's calls with every failure of the state calls the blend setup makes counted.
D3D9_PLATFORM_FUNCS s_system;
int s_failures;
std::string s_firstFailure;

int Checked(int hr, const char *what, uint32_t a, uint32_t b) {
    if (hr != 0 && s_failures++ == 0)
        s_firstFailure = std::string(what) + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(hr);
    return hr;
}

D3D9_PLATFORM_FUNCS CheckedPlatform() {
    s_system = *GetSystemD3D9Platform();
    s_failures = 0;
    s_firstFailure.clear();
    D3D9_PLATFORM_FUNCS f = s_system;
    f.deviceSetRenderState = [](IDirect3DDevice9 *d, uint32_t state, uint32_t value) {
        return Checked(s_system.deviceSetRenderState(d, state, value), "SetRenderState", state, value);
    };
    f.deviceSetTextureStageState = [](IDirect3DDevice9 *d, uint32_t stage, uint32_t type, uint32_t value) {
        return Checked(s_system.deviceSetTextureStageState(d, stage, type, value), "SetTextureStageState",
                       stage * 1000 + type, value);
    };
    f.deviceSetSamplerState = [](IDirect3DDevice9 *d, uint32_t sampler, uint32_t type, uint32_t value) {
        return Checked(s_system.deviceSetSamplerState(d, sampler, type, value), "SetSamplerState",
                       sampler * 1000 + type, value);
    };
    f.deviceSetTexture = [](IDirect3DDevice9 *d, uint32_t stage, IDirect3DBaseTexture9 *t) {
        return Checked(s_system.deviceSetTexture(d, stage, t), "SetTexture", stage, t != nullptr);
    };
    f.deviceSetPixelShader = [](IDirect3DDevice9 *d, IDirect3DPixelShader9 *shader) {
        return Checked(s_system.deviceSetPixelShader(d, shader), "SetPixelShader", shader != nullptr, 0);
    };
    f.deviceDrawPrimitiveUP = [](IDirect3DDevice9 *d, uint32_t type, uint32_t count, const void *v, uint32_t stride) {
        return Checked(s_system.deviceDrawPrimitiveUP(d, type, count, v, stride), "DrawPrimitiveUP", type, count);
    };
    return f;
}

} // namespace

TEST(GfxD3D9Win, ExDeviceStartsClearsPresentsRestartsAndEndsWithNothingLeft) {
    LogCapture log;
    ASSERT_EQ(StartDirect3D9WindowGraphics(640, 480, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    EXPECT_EQ(G.hardwareActive, 1);
    EXPECT_EQ(IsDirect3D9ExCreated_D3D9(), 1);
    EXPECT_EQ(g_D3D9DeviceInfo.vs30, 1);
    EXPECT_EQ(g_D3D9DeviceInfo.ps30, 1);
    std::printf("Direct3D 9: \"%s\" \"%s\", back buffer format %u, lock %s\n", g_D3D9DeviceInfo.driverName,
                g_D3D9DeviceInfo.description, unsigned(g_D3D9DeviceInfo.backBufferFormat),
                g_D3D9DeviceInfo.backBufferLockUsable ? "used" : "not used");
    EXPECT_TRUE(log.Contains("IDirect3DDevice9Ex オブジェクトを取得します.... "));
    EXPECT_NE(g_D3D9SubBackBuffer.surface, nullptr); // the first flips of the start made it

    EXPECT_TRUE(Near(Shown(0xFF8000, 10, 10, true), 0xFF8000)) << std::hex << ScreenPixel(10, 10);
    EXPECT_TRUE(Near(ScreenPixel(639, 479), 0xFF8000)) << std::hex << ScreenPixel(639, 479);
    EXPECT_FALSE(Near(ScreenPixel(641, 10), 0xFF8000)); // the window ends there

    // The pools hold a surface lent and returned; the restart makes it again.
    const int entry = GetSysMemSurface_D3D9(16, 16, g_D3D9DeviceInfo.backBufferFormat, 0);
    ASSERT_GE(entry, 0);
    ReturnSysMemSurface_D3D9(entry, 0);

    ASSERT_EQ(RestartGraphicsSystem_Platform(1, 800, 600, 32, 0), 0);
    EXPECT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    EXPECT_EQ(G.hardwareActive, 1);
    EXPECT_EQ(G.screenWidth, 800);
    FitClient(800, 600);
    EXPECT_NE(g_D3D9SurfacePool.entries[entry].object, nullptr);
    EXPECT_TRUE(Near(Shown(0x00FF00, 790, 590, true), 0x00FF00)) << std::hex << ScreenPixel(790, 590);

    EndDirect3D9WindowGraphics();
    EXPECT_TRUE(NothingLeft());
    EXPECT_TRUE(log.Contains("d3d9.dll の解放 1\r\n"));
}

// The numbers the software filters compute on the processor: the Gaussian weights and the level
// curves (exp and pow of the C library, on the x87 unit under mingw-w64), each as its bytes.
std::vector<uint8_t> SoftwareFilterNumbers() {
    std::vector<uint8_t> out;
    auto add = [&out](const void *p, size_t n) {
        const uint8_t *bytes = static_cast<const uint8_t *>(p);
        out.insert(out.end(), bytes, bytes + n);
    };
    // Picture blurs (strengths 0.6 .. 27.2 at widths 8, 16, 32) and a screen blur.
    const struct {
        float strength;
        int kernel;
    } blurs[] = {{0.6f, 8}, {2.0f, 8}, {3.0f, 8}, {7.2f, 16}, {15.6f, 16}, {27.2f, 32}};
    for (const auto &b : blurs) {
        float weights[GAUSS_MAX_WEIGHTS];
        BuildGaussWeights(b.strength, b.kernel, weights);
        add(weights, sizeof weights);
    }
    for (float gamma : {0.37f, 0.8f, 1.7f, 2.2f}) {
        uint8_t curve[256];
        BuildLevelCurve(gamma, curve);
        add(curve, sizeof curve);
    }
    return out;
}

// Direct3D 9 makes a device by setting the thread's x87 unit to single precision (the player's
// flags do not ask it to preserve it): the back end puts the thread's floating-point control back,
// so the software filters (all filters on a device without shaders) compute the software
// renderer's numbers, on the plain and the extended device and after a restart.
TEST(GfxD3D9Win, MakingADeviceKeepsTheThreadsFloatingPointControlForTheSoftwareFilters) {
    const MD_FLOAT_CONTROL before = ReadFloatControl();
    const std::vector<uint8_t> numbers = SoftwareFilterNumbers();
    for (const int selection : {GRAPHICS_SELECT_D3D9, GRAPHICS_SELECT_D3D9_EX}) {
        SCOPED_TRACE(selection == GRAPHICS_SELECT_D3D9 ? "plain device" : "extended device");
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_EQ(StartBackendWindowGraphics(selection, 320, 240, 32), 0);
        ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
        EXPECT_EQ(IsDirect3D9ExCreated_D3D9(), selection == GRAPHICS_SELECT_D3D9_EX ? 1 : 0);
        const MD_FLOAT_CONTROL started = ReadFloatControl();
        EXPECT_EQ(started.x87, before.x87);
        EXPECT_EQ(started.sse, before.sse);
        EXPECT_TRUE(SoftwareFilterNumbers() == numbers);
        ASSERT_EQ(RestartGraphicsSystem_Platform(1, 400, 300, 32, 0), 0);
        EXPECT_TRUE(ReadFloatControl() == before);
        EXPECT_TRUE(SoftwareFilterNumbers() == numbers);
        EndDirect3D9WindowGraphics();
        WriteFloatControl(before); // the next case starts from the same control whatever happened
    }
}

// The carried shader packs on the system's device: every basic shader and every declaration is made,
// the restart makes them again and the end releases the packs.
TEST(GfxD3D9Win, EveryBlendModeSetsUpAndDrawsOnTheSystemsDevice) {
    LogCapture log;
    ASSERT_EQ(StartDirect3D9WindowGraphics(640, 480, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    const D3D9_PLATFORM_FUNCS checked = CheckedPlatform();
    SetD3D9Platform(&checked);
    IDirect3DTexture9 *textures[2] = {};
    for (IDirect3DTexture9 *&t : textures)
        ASSERT_EQ(DeviceCreateTextureDirect_D3D9(8, 8, 1, 0, MD_D3DFMT_A8R8G8B8, MD_D3DPOOL_DEFAULT, &t), 0);
    IDirect3DBaseTexture9 *draw = D3D9Base<IDirect3DBaseTexture9>(textures[0]);
    IDirect3DBaseTexture9 *blend = D3D9Base<IDirect3DBaseTexture9>(textures[1]);
    // A quad of transformed vertices with a colour and two coordinate sets.
    struct Vertex {
        float x, y, z, rhw;
        uint32_t color;
        float u0, v0, u1, v1;
    } quad[4] = {{0, 0, 0, 1, 0x80FF8040u, 0, 0, 0, 0},
                 {64, 0, 0, 1, 0x80FF8040u, 1, 0, 1, 0},
                 {0, 64, 0, 1, 0x80FF8040u, 0, 1, 0, 1},
                 {64, 64, 0, 1, 0x80FF8040u, 1, 1, 1, 1}};
    int builds = 0;
    for (int allowShader = 0; allowShader < 2; ++allowShader) {
        for (int mode = 0; mode < D3D9_BLEND_MODES; ++mode) {
            for (int kind = -2; kind <= 2; ++kind) { // -2 untextured, -1 no blend texture
                SCOPED_TRACE(::testing::Message() << "shader " << allowShader << " mode " << mode << " kind " << kind);
                D3D9_DRAW_SETTINGS &d = g_D3D9DrawSettings;
                d.blendMode = mode;
                d.drawTexture = kind == -2 ? nullptr : draw;
                d.blendTexture = kind >= 0 ? blend : nullptr;
                d.blendTextureKind = kind >= 0 ? kind : 0;
                d.blendParam = d.borderParam = 128;
                d.borderRange = 64;
                const int32_t custom[7] = {1, 4, 5, 0, 1, 0, 0};
                std::copy(custom, custom + 7, d.customBlend);
                d.textureAlpha = mode & 1;
                d.colorModulation = (mode >> 1) & 1;
                d.alphaModulation = (mode >> 2) & 1;
                d.blendSettingsChanged = 1;
                ASSERT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, allowShader), 0);
                ++builds;
                BeginSceneIfNeeded_D3D9();
                ClearVertexShader_D3D9(0);
                SetFVF_D3D9(0x4 | 0x40 | 0x200); // XYZRHW, DIFFUSE, TEX2
                DeviceDrawPrimitiveUP_D3D9(MD_D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
                EXPECT_EQ(s_failures, 0) << s_firstFailure;
            }
        }
    }
    EXPECT_EQ(builds, 2 * D3D9_BLEND_MODES * 5);
    // Unbound again before the textures go.
    g_D3D9DrawSettings.drawTexture = g_D3D9DrawSettings.blendTexture = nullptr;
    g_D3D9DrawSettings.blendSettingsChanged = 1;
    EXPECT_EQ(BuildTextureStageBlend_D3D9(nullptr, 0, 0, 0), 0);
    for (int stage = 0; stage < D3D9_BLEND_STAGES; ++stage) EXPECT_EQ(g_D3D9BlendCache.blend.stages[stage].texture, nullptr);
    SetD3D9Platform(nullptr);
    for (IDirect3DTexture9 *t : textures) ReleaseObject_D3D9(t, 0);
    EXPECT_EQ(FlipScreen(), 0);
    EndDirect3D9WindowGraphics();
    EXPECT_TRUE(NothingLeft());
}

// The pixel at (8, 8) of a 16 x 16 target cleared to 0xFF204060 after a quad of one blend mode is
// drawn over it with the texture 0x80C06020 (or none) and the vertex colour 0xC0FFC080 (the draw
// preparation's colour and alpha modulation on), through the shaders or the stages.
uint32_t DrawnPixel(IDirect3DSurface9 *target, IDirect3DSurface9 *readBack, IDirect3DBaseTexture9 *texture, int mode,
                    int allowShader) {
    struct Vertex {
        float x, y, z, rhw;
        uint32_t color;
        float u0, v0, u1, v1;
    } quad[4] = {{-0.5f, -0.5f, 0, 1, 0xC0FFC080u, 0, 0, 0, 0},
                 {15.5f, -0.5f, 0, 1, 0xC0FFC080u, 1, 0, 1, 0},
                 {-0.5f, 15.5f, 0, 1, 0xC0FFC080u, 0, 1, 0, 1},
                 {15.5f, 15.5f, 0, 1, 0xC0FFC080u, 1, 1, 1, 1}};
    SetRenderTarget_D3D9(target, 0);
    BeginSceneIfNeeded_D3D9();
    DeviceClear_D3D9(0, nullptr, MD_D3DCLEAR_TARGET, 0xFF204060u, 1.0f, 0);
    D3D9_DRAW_SETTINGS &d = g_D3D9DrawSettings;
    d.blendMode = mode;
    d.drawTexture = texture;
    d.blendTexture = nullptr;
    d.textureAlpha = texture != nullptr;
    d.colorModulation = d.alphaModulation = 1;
    d.blendSettingsChanged = 1;
    SetZEnable_D3D9(0);
    BuildTextureStageBlend_D3D9(nullptr, 0, 0, allowShader);
    ClearVertexShader_D3D9(0);
    SetFVF_D3D9(0x4 | 0x40 | 0x200); // XYZRHW, DIFFUSE, TEX2
    DeviceDrawPrimitiveUP_D3D9(MD_D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    EndSceneIfBegun_D3D9();
    MD_D3DLOCKED_RECT locked = {};
    if (DeviceGetRenderTargetData_D3D9(target, readBack) != 0 ||
        SurfaceLockRectDirect_D3D9(readBack, &locked, nullptr, MD_D3DLOCK_READONLY) != 0)
        return 0xDEADBEEF;
    const uint32_t pixel = static_cast<const uint32_t *>(locked.pBits)[8 * (locked.Pitch / 4) + 8];
    SurfaceUnlockRectDirect_D3D9(readBack);
    return pixel & 0xFFFFFF;
}

// An 8 x 8 texture of one colour in the default pool, through a system-memory copy.
IDirect3DTexture9 *SolidTexture(uint32_t argb) {
    IDirect3DTexture9 *source = nullptr, *texture = nullptr;
    MD_D3DLOCKED_RECT locked = {};
    if (DeviceCreateTextureDirect_D3D9(8, 8, 1, 0, MD_D3DFMT_A8R8G8B8, MD_D3DPOOL_SYSTEMMEM, &source) != 0 ||
        DeviceCreateTextureDirect_D3D9(8, 8, 1, 0, MD_D3DFMT_A8R8G8B8, MD_D3DPOOL_DEFAULT, &texture) != 0 ||
        TextureLockRect_D3D9(source, 0, &locked, nullptr, 0, 0) != 0)
        return nullptr;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) static_cast<uint32_t *>(locked.pBits)[y * (locked.Pitch / 4) + x] = argb;
    TextureUnlockRect_D3D9(source, 0, 0);
    DeviceUpdateTextureDirect_D3D9(D3D9Base<IDirect3DBaseTexture9>(source), D3D9Base<IDirect3DBaseTexture9>(texture));
    ReleaseObject_D3D9(source, 0);
    return texture;
}

TEST(GfxD3D9Win, ShadersAndStagesDrawEveryBlendModeAlike) {
    LogCapture log;
    ASSERT_EQ(StartDirect3D9WindowGraphics(640, 480, 32), 0);
    ASSERT_EQ(G.caps.programmableShaders, 1);
    IDirect3DSurface9 *target = nullptr, *readBack = nullptr;
    ASSERT_EQ(DeviceCreateRenderTargetDirect_D3D9(16, 16, MD_D3DFMT_A8R8G8B8, 0, 0, 0, &target), 0);
    ASSERT_EQ(DeviceCreateOffscreenPlainSurfaceDirect_D3D9(16, 16, MD_D3DFMT_A8R8G8B8, MD_D3DPOOL_SYSTEMMEM, &readBack), 0);
    // Untextured families 3 and 6 modulate the white graph's texture on the stages.
    IDirect3DTexture9 *texture = SolidTexture(0x80C06020u);
    ASSERT_TRUE(texture);
    IDirect3DBaseTexture9 *draw = D3D9Base<IDirect3DBaseTexture9>(texture);
    std::string differ;
    for (IDirect3DBaseTexture9 *t : {draw, static_cast<IDirect3DBaseTexture9 *>(nullptr)}) {
        for (int mode = 0; mode < D3D9_BLEND_MODES; ++mode) {
            const uint32_t stages = DrawnPixel(target, readBack, t, mode, 0);
            const uint32_t shaders = DrawnPixel(target, readBack, t, mode, 1);
            ASSERT_NE(stages, 0xDEADBEEF);
            if (!Near(stages, shaders)) {
                char line[96];
                std::snprintf(line, sizeof line, "%s mode %d: stages %06X shaders %06X\n", t ? "textured" : "untextured",
                              mode, unsigned(stages), unsigned(shaders));
                differ += line;
            }
        }
    }
    std::printf("%s", differ.c_str());
    EXPECT_EQ(differ, "");
    g_D3D9DrawSettings.drawTexture = nullptr;
    g_D3D9DrawSettings.blendSettingsChanged = 1;
    BuildTextureStageBlend_D3D9(nullptr, 0, 0, 0);
    BindScreenRenderTarget_D3D9(g_D3D9SubBackBuffer.surface);
    for (void *object : {static_cast<void *>(target), static_cast<void *>(readBack), static_cast<void *>(texture)})
        ReleaseObject_D3D9(object, 0);
    EndDirect3D9WindowGraphics();
    EXPECT_TRUE(NothingLeft());
}

TEST(GfxD3D9Win, TheSystemsDeviceTakesEveryCarriedShaderAndDeclaration) {
    LogCapture log;
    ASSERT_EQ(StartDirect3D9WindowGraphics(640, 480, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "after a restart" : "at the start");
        EXPECT_EQ(G.caps.programmableShaders, 1);
        const BASIC_SHADERS_D3D9 &B = g_D3D9BasicShaders;
        EXPECT_NE(B.vertex2D, nullptr);
        int missing = 0;
        for (auto *shader : B.untextured) missing += shader == nullptr;
        for (auto *shader : B.blend) missing += shader == nullptr;
        for (auto *shader : B.maskChannel) missing += shader == nullptr;
        for (auto *shader : B.maskChannelReversed) missing += shader == nullptr;
        missing += B.mask == nullptr;
        EXPECT_EQ(missing, 0);
        for (auto *d : g_D3D9Declarations.fixed) missing += d == nullptr;
        for (auto *d : g_D3D9Declarations.model) missing += d == nullptr;
        EXPECT_EQ(missing, 0);
        if (pass == 0) { ASSERT_EQ(RestartGraphicsSystem_Platform(1, 800, 600, 32, 0), 0); }
    }
    EXPECT_TRUE(log.Contains("プログラマブルシェーダーを使用します\r\n"));
    EndDirect3D9WindowGraphics();
    EXPECT_TRUE(NothingLeft());
    EXPECT_EQ(g_D3D9Packs.ready, 0);
    EXPECT_EQ(g_D3D9BasicShaders.vertex2D, nullptr);
}

TEST(GfxD3D9Win, ASixteenBitGameTakesTheDesktopsDepthInAWindow) {
    LogCapture log;
    ASSERT_EQ(StartDirect3D9WindowGraphics(640, 480, 16), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    // The desktop of Xvfb is 24-bit: the device's back buffer is X8R8G8B8 and the game runs at 32.
    EXPECT_EQ(g_D3D9DeviceInfo.backBufferFormat, uint32_t(MD_D3DFMT_X8R8G8B8));
    EXPECT_EQ(G.colorBits, 32);
    EXPECT_TRUE(log.Contains("画面のフォーマットは D3DFMT_X8R8G8B8 です\r\n"));
    EXPECT_TRUE(Near(Shown(0x3060C0, 20, 20, true), 0x3060C0)) << std::hex << ScreenPixel(20, 20);
    EndDirect3D9WindowGraphics();
    EXPECT_TRUE(NothingLeft());
}

// An inactive window that holds its picture keeps what it shows; a layered window shows a copy of
// the screen, the window behind it showing through the key colour.
TEST(GfxD3D9Win, TheFlipLeavesAnInactivePictureAndCopiesIntoALayeredWindow) {
    ASSERT_EQ(StartDirect3D9WindowGraphics(320, 240, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    ExpectFlipSpecialCasesOnScreen(ClearAndFlip);
    EndDirect3D9WindowGraphics();
    EXPECT_TRUE(NothingLeft());
}

TEST(GfxD3D9Win, AMaximisedWindowShowsPaintedBorders) {
    ASSERT_EQ(StartDirect3D9WindowGraphics(320, 240, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    SetBackgroundColor(0, 0, 255, 0);
    // First shown in a window at twice the size (a new window takes a moment before presents reach
    // the screen, and under Wine a maximised window shows presents only once it was resized before).
    Win().scale = 2.0;
    FitClient(320, 240);
    ASSERT_TRUE(Near(Shown(0xFFFF00, 600, 400, true), 0xFFFF00)) << std::hex << ScreenPixel(600, 400);
    Win().scale = 1.0;
    RECT client = {0, 0, 0, 0};
    // The maximised frame reaches the window a moment later under Wine.
    zvwait::AwaitOutcome(
        [&] {
            ShowWindow(Win().hwnd, SW_MAXIMIZE);
            PumpMessages();
            GetClientRect(Win().hwnd, &client);
            return client.right > 330;
        },
        zvwait::kOutcomeCapMs, 50);
    ASSERT_GT(client.right, 330);
    // The picture sits in the middle; the borders around it are painted with GDI in the background
    // colour on the three flips after the window's frame changed. Read from the window's own pixels,
    // top and left: under Wine the GL surface of the present covers the window's right and bottom
    // part in them (the recording fake's tests check all four strips).
    const int cx = client.right / 2, cy = client.bottom / 2;
    EXPECT_TRUE(Near(Shown(0xFFFF00, cx, cy, true), 0xFFFF00)) << std::hex << ScreenPixel(cx, cy);
    ShowWindow(Win().hwnd, SW_RESTORE);
    PumpMessages();
    ASSERT_EQ(ClearAndFlip(0xFFFF00), 0);
    ASSERT_TRUE(zvwait::AwaitOutcome(
        [] {
            if (IsZoomed(Win().hwnd)) return true;
            ShowWindow(Win().hwnd, SW_MAXIMIZE);
            PumpMessages();
            return false;
        },
        zvwait::kOutcomeCapMs, 20));
    GetClientRect(Win().hwnd, &client);
    ASSERT_EQ(ClearAndFlip(0xFFFF00), 0);
    EXPECT_TRUE(Near(WindowPixel(2, 2), 0x0000FF)) << std::hex << WindowPixel(2, 2);

    EXPECT_TRUE(Near(WindowPixel(2, client.bottom / 2), 0x0000FF)) << std::hex << WindowPixel(2, client.bottom / 2);
    EndDirect3D9WindowGraphics();
    EXPECT_TRUE(NothingLeft());
}

// One graph blitted with its settings settled, then blitted again with only the bright colour
// changed: the second is tinted by it, on the texture stages (a device without shaders: the back
// end's stage path taken here by its shader flag) and through a blend graph (as transitions draw,
// on the stages too). The stages used to keep the first blit's untinted set-up.
TEST(GfxD3D9Win, ABrightColourChangedAloneTintsTheNextBlit) {
    LogCapture log;
    ASSERT_EQ(StartDirect3D9WindowGraphics(160, 120, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    ASSERT_EQ(G.caps.programmableShaders, 1);
    BASEIMAGE image = {};
    ASSERT_EQ(AllocBaseImageXRGB32(16, 16, &image), 0);
    PaintWholeBaseImage(&image, 200, 160, 120, 255);
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 1, nullptr);
    // A white mask at the border parameter 0: the transition's end, the graph wholly drawn.
    PaintWholeBaseImage(&image, 255, 255, 255, 255);
    const int mask = CreateGraphFromBaseImage(&image, nullptr, 1, nullptr);
    FreeBaseImagePixels(&image);
    ASSERT_GT(graph, 0);
    ASSERT_GT(mask, 0);
    for (const bool stages : {true, false}) {
        SCOPED_TRACE(stages ? "the stages" : "a blend graph");
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        SetBackgroundColor(0, 0, 0, 255);
        ASSERT_EQ(ClearDrawTarget(nullptr), 0);
        if (stages) G.caps.programmableShaders = 0;
        else ASSERT_EQ(SetBlendGraphWithBorder(mask, 0, 64), 0);
        ApplyDrawBright(255, 255, 255);
        // Blits until the draw settings have settled: a preparation that changed nothing leaves
        // nothing marked changed.
        for (int i = 0; i < 3; ++i) ASSERT_EQ(BlitGraph(10, 10, graph, 0), 0);
        ApplyDrawBright(128, 64, 32);
        ASSERT_EQ(BlitGraph(40, 10, graph, 0), 0);
        ApplyDrawBright(255, 255, 255);
        if (stages) G.caps.programmableShaders = 1;
        else ASSERT_EQ(SetBlendGraphWithBorder(-1, 0, 0), 0);
        const std::vector<uint32_t> screen = DrawTargetPixels(160, 120);
        ASSERT_EQ(screen.size(), size_t(160 * 120));
        const uint32_t plain = screen[18 * 160 + 18], tinted = screen[18 * 160 + 48];
        std::printf("plain %06X, tinted %06X\n", unsigned(plain), unsigned(tinted));
        EXPECT_GT(int(plain >> 16 & 255), 150) << std::hex << plain;
        EXPECT_NEAR(int(tinted >> 16 & 255), int(plain >> 16 & 255) * 128 / 255, 3) << std::hex << tinted;
        EXPECT_NEAR(int(tinted >> 8 & 255), int(plain >> 8 & 255) * 64 / 255, 3) << std::hex << tinted;
        EXPECT_NEAR(int(tinted & 255), int(plain & 255) * 32 / 255, 3) << std::hex << tinted;
    }
    ReleaseHandle(graph);
    ReleaseHandle(mask);
    EndDirect3D9WindowGraphics();
    EXPECT_TRUE(NothingLeft());
}

// The system's device reads back what was drawn: a rectangle clear touches only the rectangle (and
// the screen's depth buffer that the start made), a graph drawn into reads back as drawn, locks of
// the screen and of a graph give their pixels, and the screen is saved as a picture.
TEST(GfxD3D9Win, ARectangleClearAndADrawnGraphReadBackAsDrawn) {
    LogCapture log;
    ASSERT_EQ(StartDirect3D9WindowGraphics(160, 120, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    EXPECT_NE(g_D3D9State.screenDepth, nullptr);
    ExpectRectangleClearReadsBack();
    // The screen locked whole and saved as a picture.
    const std::vector<uint32_t> screen = DrawTargetPixels(160, 120);
    ASSERT_EQ(screen.size(), size_t(160 * 120));
    EXPECT_EQ(screen[30 * 160 + 20], 0x0080FFu);
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string saved = std::string(folder) + "zvd3d9screen.png";
    DeleteFileA(saved.c_str());
    EXPECT_EQ(SaveDrawTargetToFile(0, 0, 160, 120, saved.c_str(), 2, 0, 0, -1), 0);
    EXPECT_NE(GetFileAttributesA(saved.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(saved.c_str());

    ExpectDrawnGraphReadsBack();
    EndDirect3D9WindowGraphics();
    EXPECT_TRUE(NothingLeft());
}

// Shapes on the system's device against the software renderer's pixels, as on Direct3D 11: a filled
// circle's rows (lines from the first pixel's centre plus the start's measured span offsets) cover
// the software's spans exactly, and a translucent one blends each row once.
TEST(GfxD3D9Win, ShapesCoverTheSoftwareRenderersPixels) {
    LogCapture log;
    ASSERT_EQ(StartDirect3D9WindowGraphics(160, 120, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    std::printf("span offsets left %.2f right %.2f\n", double(g_D3D9State.spanOffsetLeft),
                double(g_D3D9State.spanOffsetRight));
    // Measured: a filled triangle's edges, where the device's pixel-centre rule and the software
    // renderer's edge walk part (its top point and about one pixel in two on its slanted edges).
    ExpectShapesCoverTheSoftwareRenderersPixels({{"filled triangle", 120}});
    EndDirect3D9WindowGraphics();
    EXPECT_TRUE(NothingLeft());
}

// Pictures added, subtracted and multiplied, and boxes under a bright colour, through the shaders
// against the software renderer's pixels: the programs write the whole term the software renderer
// adds or subtracts (taken with the source factor one) and mode 11's nearest factor.
TEST(GfxD3D9Win, PictureBlendsAndBrightBoxesFollowTheSoftwareRenderer) {
    LogCapture log;
    ASSERT_EQ(StartDirect3D9WindowGraphics(160, 120, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    ASSERT_EQ(G.caps.programmableShaders, 1);
    ApplyDrawMode(0);
    ExpectBlendsFollowTheSoftwareRenderer(PictureBlendCases());
    ExpectBlendsFollowTheSoftwareRenderer(BrightBoxCases());
    EndDirect3D9WindowGraphics();
    EXPECT_TRUE(NothingLeft());
}

TEST(GfxD3D9Win, BlitsKeepTheSoftwareRenderersArithmetic) {
    LogCapture log;
    ASSERT_EQ(StartDirect3D9WindowGraphics(256, 64, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    ASSERT_EQ(G.caps.programmableShaders, 1);
    ExpectBlitsKeepTheSoftwareArithmetic(kBlitArithmeticCases);
    EndDirect3D9WindowGraphics();
    EXPECT_TRUE(NothingLeft());
}

// ---- Nearest blits against the software renderer and Direct3D 11 -------------------------------

namespace {

// One blit of the coded graph in nearest mode at whole positions.
struct NearestCase {
    const char *name;
    int kind; // 0 plain, 1 stretched, 2 rotated about (x1, y1)
    int x1, y1, x2, y2;
    double scale, angle;
    // The software renderer's rotated blit maps each pixel's top-left corner into the source where
    // the devices sample at pixel centres: a turned picture lies one pixel apart along each axis the
    // turn reverses. The device's pixel (x, y) is the software renderer's (x + dx, y + dy).
    int dx, dy;
};

constexpr double kPi = 3.14159265358979323846;

const NearestCase kNearestCases[] = {
    {"at a whole position", 0, 10, 20, 0, 0, 1, 0, 0, 0},
    {"across the right and bottom edges", 0, 150, 110, 0, 0, 1, 0, 0, 0},
    {"across the left and top edges", 0, -5, -3, 0, 0, 1, 0, 0, 0},
    {"stretched by 2", 1, 10, 10, 58, 42, 1, 0, 0, 0},
    {"stretched by 3 and 2", 1, 5, 5, 77, 37, 1, 0, 0, 0},
    {"stretched by 4 across the left edge", 1, -40, 20, 56, 84, 1, 0, 0, 0},
    {"mirrored by 2", 1, 58, 10, 10, 42, 1, 0, 0, 0},
    {"upside down by 2", 1, 10, 42, 58, 10, 1, 0, 0, 0},
    // Other factors: each pixel's centre lies inside the source pixel the software renderer shows.
    {"halved", 1, 10, 10, 22, 18, 1, 0, 0, 0},
    {"halved, mirrored", 1, 22, 10, 10, 18, 1, 0, 0, 0},
    {"stretched by 1.5", 1, 10, 10, 46, 34, 1, 0, 0, 0},
    {"by 1.5, upside down", 1, 10, 34, 46, 10, 1, 0, 0, 0},
    {"by 2.5 across the right edge", 1, 110, 60, 170, 100, 1, 0, 0, 0},
    {"no turn", 2, 80, 60, 0, 0, 1, 0, 0, 0},
    {"a quarter turn", 2, 80, 60, 0, 0, 1, kPi / 2, 1, 0},
    {"half a turn", 2, 80, 60, 0, 0, 1, kPi, 1, 1},
    {"three quarters", 2, 80, 60, 0, 0, 1, 3 * kPi / 2, 0, 1},
    {"a quarter turn by 2", 2, 80, 60, 0, 0, 2, kPi / 2, 1, 0},
};

constexpr int kCodedW = 24, kCodedH = 16, kScreenW = 160, kScreenH = 120;

// Each case drawn on a black screen by the renderer that runs, read back through the front end.
std::vector<std::vector<uint32_t>> DrawNearestCases() {
    std::vector<std::vector<uint32_t>> pictures;
    const CodedImage coded(kCodedW, kCodedH);
    const int graph = CreateGraphFromBaseImage(&coded.image, nullptr, 1, nullptr);
    if (graph <= 0) return pictures;
    ApplyDrawMode(0);
    for (const NearestCase &c : kNearestCases) {
        SetBackgroundColor(0, 0, 0, 255);
        ClearDrawTarget(nullptr);
        if (c.kind == 0)
            BlitGraph(c.x1, c.y1, graph, 0);
        else if (c.kind == 1)
            BlitGraphStretched(c.x1, c.y1, c.x2, c.y2, graph, 0);
        else
            BlitGraphRotated(float(c.x1), float(c.y1), c.scale, c.angle, graph, 0, 0, 0);
        pictures.push_back(DrawTargetPixels(kScreenW, kScreenH));
    }
    ReleaseHandle(graph);
    return pictures;
}

// The pixels where the device's picture differs from the reference shifted by (dx, dy), with the
// first three named in *first.
int CountDiffering(const std::vector<uint32_t> &drawn, const std::vector<uint32_t> &reference, int dx, int dy,
                   std::string *first) {
    int differ = 0;
    for (int y = 0; y + dy < kScreenH; ++y)
        for (int x = 0; x + dx < kScreenW; ++x) {
            const uint32_t d = drawn[size_t(y) * kScreenW + size_t(x)];
            const uint32_t r = reference[size_t(y + dy) * kScreenW + size_t(x + dx)];
            if (d != r && differ++ < 3) {
                char line[64];
                std::snprintf(line, sizeof line, " (%d,%d) %06X/%06X", x, y, unsigned(d), unsigned(r));
                *first += line;
            }
        }
    return differ;
}

} // namespace

// Plain blits, stretches and quarter turns of a graph whose pixels name their places, in nearest
// mode at whole positions: Direct3D 9 draws each pixel for pixel as Direct3D 11 does and
// as the software renderer does.
TEST(GfxD3D9Win, NearestBlitsOfACodedGraphEqualSoftwareAndDirect3D11) {
    LogCapture log;
    ASSERT_EQ(StartWindowGraphics(kScreenW, kScreenH, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_SOFTWARE);
    const std::vector<std::vector<uint32_t>> software = DrawNearestCases();
    EndWindowGraphics();

    ASSERT_EQ(StartBackendWindowGraphics(GRAPHICS_SELECT_D3D11, kScreenW, kScreenH, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
    const std::vector<std::vector<uint32_t>> d3d11 = DrawNearestCases();
    EndBackendWindowGraphics();

    ASSERT_EQ(StartDirect3D9WindowGraphics(kScreenW, kScreenH, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    const std::vector<std::vector<uint32_t>> d3d9 = DrawNearestCases();
    EndDirect3D9WindowGraphics();
    EXPECT_TRUE(NothingLeft());

    const size_t cases = std::size(kNearestCases), pixels = size_t(kScreenW) * kScreenH;
    ASSERT_EQ(software.size(), cases);
    ASSERT_EQ(d3d11.size(), cases);
    ASSERT_EQ(d3d9.size(), cases);
    for (size_t i = 0; i < cases; ++i) {
        const NearestCase &c = kNearestCases[i];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(software[i].size(), pixels);
        ASSERT_EQ(d3d11[i].size(), pixels);
        ASSERT_EQ(d3d9[i].size(), pixels);
        EXPECT_GT(std::count_if(d3d9[i].begin(), d3d9[i].end(), [](uint32_t p) { return p != 0; }), 0);
        std::string againstD3D11, againstSoftware;
        const int d3d11Differ = CountDiffering(d3d9[i], d3d11[i], 0, 0, &againstD3D11);
        const int softwareDiffer = CountDiffering(d3d9[i], software[i], c.dx, c.dy, &againstSoftware);
        std::printf("%-36s %5d pixels differ from Direct3D 11's%s, %5d from software's%s\n", c.name, d3d11Differ,
                    againstD3D11.c_str(), softwareDiffer, againstSoftware.c_str());
        EXPECT_EQ(d3d11Differ, 0) << againstD3D11;
        EXPECT_EQ(softwareDiffer, 0) << againstSoftware;
    }
}

} // namespace file_GfxD3D9WinTest
