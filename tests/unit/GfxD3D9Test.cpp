// The Direct3D 9 back end's start, release, restart, end and work pools on the recording fake.
#include "unit/D3D9TestUtil.h"

#include "MdFloatControl.h"
#include "MdGfxD3D9Texture.h"
#include "MdGfxVSync.h"
#include "MdGraphLoad.h"
#include "MdWindow.h"
#include "MdASyncLoad.h"
#include "MdPlatform.h"

#include <cstring>
#include <set>
#include <thread>

// This file's own names, apart from those of the other files in its unity group.
namespace file_GfxD3D9Test {

using namespace d3d9test;

namespace {

// Runs the Direct3D 9 back end through the front end's calls and judges it by what a fake of the
// runtime recorded: the calls with their arguments, the live objects and the pixels. A typical
// test sets failures or capabilities on the fake, calls Start, acts, calls End and then expects no
// live object. The order matters, because the back end meets the fake's settings while it starts.
// The back end's state is global, so tests that change it directly put it back or reset it. The
// calibration at the end needs no device and feeds the back end a table of pixels through a
// callback.
GRAPHICS_STATE &G = g_GraphicsState;

TEST_F(D3D9Test, StartsAsTheFallBackAndEndsWithNothingLeft) {
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    EXPECT_EQ(G.hardwareActive, 1);
    EXPECT_EQ(IsDirect3D9ExCreated_D3D9(), 1);
    EXPECT_EQ(fake->Count("CreateDeviceEx"), 1);
    // One recorded argument of 1: the extended device may queue a single frame. The at(0) throws
    // if the call was never made, so a missing call fails here too.
    EXPECT_EQ(fake->CallsOf("SetMaximumFrameLatency").at(0).args, std::vector<int64_t>{1});
    EXPECT_NE(GetVSyncDirectDrawObject(), nullptr);
    EXPECT_NE(g_D3D9.swapChain, nullptr);
    EXPECT_STREQ(g_D3D9DeviceInfo.apiName, "DirectX 9");
    // Three clears and presents, then a fourth clear, before the swap chain is taken.
    EXPECT_EQ(fake->Count("DevicePresent"), 3);
    EXPECT_GE(fake->Count("Clear"), 4);
    EXPECT_TRUE(log.Contains("IDirect3D9Ex オブジェクトを取得します.... 成功\r\n"));
    // The fake holds the pixels of the live surfaces, and gives them back as they are released.
    EXPECT_GT(fake->HeldBytes(), 0u);
    End();
    EXPECT_EQ(IsDeviceCreated_D3D9(), 0);
    EXPECT_EQ(GetVSyncDirectDrawObject(), nullptr);
    EXPECT_EQ(fake->LiveObjectCount(), 0);
    EXPECT_EQ(fake->HeldBytes(), 0u);
    EXPECT_TRUE(log.Contains("d3d9.dll の解放 1\r\n"));
    EXPECT_TRUE(log.Contains("Direct3DDevice9 の解放 2\r\n"));
}

TEST_F(D3D9Test, EachFailingStartStepLeavesNothingAndTheFrontEndFallsBack) {
    struct Case {
        const char *call;
        int nth;
        const char *line;
    };
    const Case cases[] = {
        {"LoadLibrary", 0, "d3d9.dll の読み込みに失敗しました\r\n"},
        {"Direct3DCreate9", 0, "IDirect3D9 オブジェクトの取得に失敗しました\r\n"},
        {"CreateDevice", 0, "Direct3DDevice9 の作成に失敗しました\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        // The old fake is destroyed before the next one is constructed. A bare assignment would
        // construct the new one while the old one still lived.
        fake.reset();
        fake = std::make_unique<D3D9Fake>();
        // Without the extended entry point the start goes through Direct3DCreate9 and
        // CreateDevice, which are the calls that two of the cases fail.
        fake->create9ExEntry = false;
        // The 0 of the CreateDevice case has to cover the retry as well. With an nth of 1 the
        // second try makes a device, as the floating-point test further down shows, and the start
        // would stay on Direct3D 9 instead of reaching software.
        fake->FailCall(c.call, MD_D3D9_E_FAIL, c.nth);
        LogCapture caseLog;
        // The start still reports success. The failure shows only in the chosen API, the cleared
        // hardware flag and the log line.
        ASSERT_EQ(Start(), 0);
        EXPECT_EQ(GetGraphicsApi(), GRAPHICS_API_SOFTWARE);
        EXPECT_EQ(G.hardwareActive, 0);
        EXPECT_EQ(fake->LiveObjectCount(), 0);
        EXPECT_TRUE(caseLog.Contains(c.line));
        End();
    }
}

TEST_F(D3D9Test, AFailedExPairMakesTheNextObjectPlain) {
    // The failure has to hit both extended tries, mixed and software vertex processing, because
    // the back end gives up the extended object only after the second.
    fake->FailCall("CreateDeviceEx");
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    // Mixed, then software vertex processing; then the plain object's device.
    const auto &c = fake->creations;
    // The fake records failed creations too: two extended tries that failed and the plain one that
    // worked make three.
    ASSERT_EQ(c.size(), 3u);
    EXPECT_TRUE(c[0].ex && c[1].ex && !c[2].ex);
    EXPECT_EQ(c[0].flags, MD_D3DCREATE_MIXED_VERTEXPROCESSING);
    EXPECT_EQ(c[1].flags, MD_D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    EXPECT_EQ(fake->Count("Direct3DCreate9Ex"), 1);
    EXPECT_EQ(fake->Count("Direct3DCreate9"), 1);
    EXPECT_EQ(IsDirect3D9ExCreated_D3D9(), 0);
    EXPECT_EQ(g_D3D9.noEx, 1);
    EXPECT_TRUE(log.Contains("Direct3DDevice9Ex の作成に失敗しました\r\n"));
    // The flag holds for the process: a restart makes the plain object at once.
    ASSERT_EQ(RestartGraphicsSystem_Platform(1, 800, 600, 32, 0), 0);
    // Start and restart are counted together. A total still at 1 means that the restart did not
    // ask for the extended object again.
    EXPECT_EQ(fake->Count("Direct3DCreate9Ex"), 1);
    End();
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

TEST_F(D3D9Test, TheInterfaceChoiceDecidesWhetherExIsTried) {
    struct Case {
        int code;
        int exTries, plainTries;
    };
    // Code 1 goes straight to the plain object and code 2 to the extended one. The other entry
    // point must stay at 0 calls, so a silent detour through it would fail the case.
    for (const Case &c : {Case{1, 0, 1}, Case{2, 1, 0}}) {
        SCOPED_TRACE(c.code);
        fake.reset();
        fake = std::make_unique<D3D9Fake>();
        // The selection and the noEx flag outlive a start, so the second case would otherwise
        // begin with what the first one chose.
        ResetBackEndState();
        ASSERT_EQ(SelectGraphicsApi(c.code), 0);
        EXPECT_EQ(g_Direct3D11Forbidden, 1);
        ASSERT_EQ(Start(), 0);
        EXPECT_EQ(fake->Count("Direct3DCreate9Ex"), c.exTries);
        EXPECT_EQ(fake->Count("Direct3DCreate9"), c.plainTries);
        End();
    }
    // The back end's own selector does the same and is refused once the layer runs.
    ResetBackEndState();
    EXPECT_EQ(SelectDirect3D9_D3D9(0), 0);
    EXPECT_EQ(g_D3D9.noEx, 1);
    EXPECT_EQ(g_Direct3D11Forbidden, 1);
    gfxtest::Host().started = 1;
    // The refused call passes a different argument from the accepted one, so that noEx still being
    // 1 shows that the refusal changed nothing.
    EXPECT_EQ(SelectDirect3D9_D3D9(1), -1);
    EXPECT_EQ(g_D3D9.noEx, 1);
    gfxtest::Host().started = 0;
}

TEST_F(D3D9Test, RestartOfANewModeTakesItsSizeAndDepth) {
    ASSERT_EQ(Start(800, 600, 32), 0);
    // The fake goes on counting across a restart, so the clears of the new device show only as a
    // rise over this number.
    const int clearsBefore = fake->Count("Clear");
    ASSERT_EQ(RestartGraphicsSystem_Platform(1, 640, 480, 16, 0), 0);
    EXPECT_EQ(G.screenWidth, 640);
    EXPECT_EQ(G.colorBits, 32); // a window's device takes the desktop's depth
    EXPECT_EQ(fake->creations.back().parameters.BackBufferWidth, 640u);
    EXPECT_GT(fake->Count("Clear"), clearsBefore);
    // One live device, not two: the restart released the old one.
    EXPECT_EQ(fake->LiveCount(D3D9Fake::DEVICE), 1);
    End();
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

TEST_F(D3D9Test, RestartOf16BitsSelectsTheSixteenBitSoftwareFormat) {
    // A window's device takes the desktop's depth, so asking for 16 bits is not enough. The test
    // above asks for 16 on the fake's default desktop and gets 32.
    fake->desktopFormat = MD_D3DFMT_R5G6B5;
    ASSERT_EQ(Start(640, 480, 16), 0);
    // Calls the back end's own restart, not the front end's.
    ASSERT_EQ(RestartGraphicsSystem_D3D9(1, 640, 480, 16, 0), 0);
    EXPECT_EQ(GetScreenColorBits(), 16);
    EXPECT_EQ(MemImgScreenFormat, 0);
    End();
}

TEST_F(D3D9Test, ARestartWhoseDeviceDoesNotComeBackFallsBackToSoftware) {
    ASSERT_EQ(Start(), 0);
    fake->FailCall("CreateDeviceEx");
    // Failing only the extended call would let the back end recover with a plain Direct3D 9
    // object, so both ways to a device are closed.
    fake->FailCall("CreateDevice");
    // The back end says so, ends, and the front end's start goes on to software.
    EXPECT_EQ(RestartGraphicsSystem_Platform(0, -1, -1, -1, -1), 0);
    EXPECT_EQ(GetGraphicsApi(), GRAPHICS_API_SOFTWARE);
    EXPECT_EQ(G.hardwareActive, 0);
    EXPECT_EQ(IsDeviceCreated_D3D9(), 0);
    EXPECT_EQ(fake->LiveObjectCount(), 0);
    fake->ClearFailures();
    End();
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

TEST_F(D3D9Test, AnActivationRestoresOnlyALostDevice) {
    ASSERT_EQ(Start(), 0);
    // Set by hand, without a BeginScene, so that the activation has an open scene to end. The
    // first call below must end it although the device is not lost.
    g_D3D9State.inScene = 1;
    // Forgets the device made by the start, so the counts below are absolute: 0 after the first
    // activation and 1 after the second.
    fake->ClearCalls();
    RestoreIfDeviceLost_D3D9();
    EXPECT_EQ(fake->Count("EndScene"), 1);
    EXPECT_EQ(g_D3D9State.inScene, 0);
    EXPECT_EQ(fake->Count("CreateDeviceEx"), 0);
    // The fake now reports a device that is lost but can be made again, which is the state that
    // makes the same call create a new one.
    fake->testCooperativeLevel = MD_D3DERR_DEVICENOTRESET;
    RestoreIfDeviceLost_D3D9();
    fake->testCooperativeLevel = MD_D3D_OK;
    EXPECT_EQ(fake->Count("CreateDeviceEx"), 1);
    EXPECT_EQ(IsDeviceCreated_D3D9(), 1);
    End();
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

TEST_F(D3D9Test, ALossFoundByPresentIsRestoredOnceTheDeviceCanBeMade) {
    ASSERT_EQ(Start(), 0);
    fake->presentResult = MD_D3DERR_DEVICELOST;
    fake->testCooperativeLevel = MD_D3DERR_DEVICELOST;
    // The loss goes through two stages, and this count tells them apart. While the cooperative
    // level is DEVICELOST, a flip fails and creates nothing. Once it is DEVICENOTRESET, a flip
    // creates one device.
    const int devices = fake->Count("CreateDeviceEx");
    EXPECT_EQ(FlipScreen(), -1);
    EXPECT_EQ(fake->Count("CreateDeviceEx"), devices); // still held by another program
    fake->testCooperativeLevel = MD_D3DERR_DEVICENOTRESET;
    // The flip that restores the device still returns -1, since the present result is still a loss
    // and that frame was not shown. Success comes with the next flip, after the fake's results are
    // set back.
    EXPECT_EQ(FlipScreen(), -1);
    EXPECT_EQ(fake->Count("CreateDeviceEx"), devices + 1);
    fake->presentResult = MD_D3D_OK;
    fake->testCooperativeLevel = MD_D3D_OK;
    EXPECT_EQ(FlipScreen(), 0);
    End();
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

// The runtime (and the fake) sets the thread's x87 unit to single precision as it makes a device: the
// back end puts the thread's floating-point control back after each try, the failed first one
// included, so the software filters' exp and pow compute as they do without a device.
TEST_F(D3D9Test, MakingADeviceKeepsTheThreadsFloatingPointControl) {
    // Taken before any device is made. It is both the value to compare with and the one written
    // back after each case.
    const MD_FLOAT_CONTROL before = ReadFloatControl();
    struct Case {
        const char *failing; // the creation whose first try fails, or null
        int selection;
    };
    for (const Case &c : {Case{nullptr, GRAPHICS_SELECT_D3D9_EX}, Case{"CreateDeviceEx", GRAPHICS_SELECT_D3D9_EX},
                          Case{nullptr, GRAPHICS_SELECT_D3D9}, Case{"CreateDevice", GRAPHICS_SELECT_D3D9}}) {
        SCOPED_TRACE(c.failing ? c.failing : c.selection == GRAPHICS_SELECT_D3D9 ? "plain" : "extended");
        fake.reset();
        fake = std::make_unique<D3D9Fake>();
        ResetBackEndState();
        ASSERT_EQ(SelectGraphicsApi(c.selection), 0);
        // Only the first try fails, so the second makes the device. That leaves two recorded
        // creations where an untroubled start has one, and the control must survive both tries.
        if (c.failing) fake->FailCall(c.failing, MD_D3D9_E_FAIL, 1);
        ASSERT_EQ(Start(), 0);
        EXPECT_EQ(fake->creations.size(), c.failing ? 2u : 1u);
        EXPECT_EQ(ReadFloatControl().x87, before.x87);
        // A restart makes a device too, so the same check is repeated after it.
        ASSERT_EQ(RestartGraphicsSystem_Platform(1, 640, 480, 32, 0), 0);
        EXPECT_EQ(ReadFloatControl().x87, before.x87);
        End();
        // Writes the saved control back, so that a case that failed its check does not make the
        // following ones fail as well.
        WriteFloatControl(before);
    }
}

// ---- Pools ---------------------------------------------------------------------------------------

TEST_F(D3D9Test, PoolEntriesGoTwoSecondsAfterTheirReturnAndNeverWhileLent) {
    // The purge only works on the main thread, which the loader has to know. The result tells
    // whether this test started the loader, and only then does it end it again, leaving alone one
    // that was already running.
    const bool loaderStartedHere = StartASyncLoad(PlatCurrentThreadId()) == 0; // names the main thread
    ASSERT_EQ(Start(), 0);
    const int a = GetSysMemSurface_D3D9(64, 32, MD_D3DFMT_X8R8G8B8, 0);
    const int b = GetSysMemSurface_D3D9(64, 32, MD_D3DFMT_X8R8G8B8, 0);
    ASSERT_GE(a, 0);
    // Both requests have the same size and format, but the first entry is still lent, so the
    // second request must get an entry of its own.
    ASSERT_NE(a, b);
    ReturnSysMemSurface_D3D9(a, 0);
    SYSMEM_POOL_ENTRY_D3D9 &e = g_D3D9SurfacePool.entries[a];
    // Copied out now because e refers to the pool entry itself, which the purges below take out of
    // use.
    const uint32_t t = e.returnTime;
    struct Case {
        uint32_t now;
        int aKept, bKept;
    };
    // The limit is 2000 ms after the return, inclusive. At t + 1999 entry a stays and at t + 2000
    // it goes. Entry b is never returned in this loop, so it stays even at t + 100000.
    for (const Case &c : {Case{t + 1999, 1, 1}, Case{t + 2000, 0, 1}, Case{t + 100000, 0, 1}}) {
        PurgeIdleSysMemSurfaces_D3D9(c.now);
        EXPECT_EQ(g_D3D9SurfacePool.entries[a].inUse, c.aKept) << c.now - t;
        EXPECT_EQ(g_D3D9SurfacePool.entries[b].inUse, c.bKept) << c.now - t;
    }
    EXPECT_EQ(g_D3D9SurfacePool.count, 1);
    // A matching get lends the free entry again, a release-all keeps what is lent.
    ReturnSysMemSurface_D3D9(b, 0);
    EXPECT_EQ(GetSysMemSurface_D3D9(64, 32, MD_D3DFMT_X8R8G8B8, 0), b);
    // Two lendings: the one that created the entry and this one. Returning it in between does not
    // reset the count.
    EXPECT_EQ(g_D3D9SurfacePool.entries[b].useCount, 2u);
    const int c = GetSysMemSurface_D3D9(16, 16, MD_D3DFMT_X8R8G8B8, 0);
    ReturnSysMemSurface_D3D9(c, 0);
    // Called with 1, it spares the lent entry b and releases the idle entry c. Both are in the
    // pool at this point, so each half of the rule is tried.
    ReleaseSysMemSurfaces_D3D9(1);
    EXPECT_EQ(g_D3D9SurfacePool.entries[b].inUse, 1);
    EXPECT_EQ(g_D3D9SurfacePool.entries[c].inUse, 0);
    ReturnSysMemSurface_D3D9(b, 0);
    End();
    EXPECT_EQ(fake->LiveObjectCount(), 0);
    if (loaderStartedHere) EndASyncLoad();
}

TEST_F(D3D9Test, ARestartMakesThePoolsObjectsAgain) {
    ASSERT_EQ(Start(), 0);
    const int a = GetSysMemSurface_D3D9(8, 8, MD_D3DFMT_X8R8G8B8, 0);
    ReturnSysMemSurface_D3D9(a, 0);
    ASSERT_EQ(RestartGraphicsSystem_Platform(0, -1, -1, -1, -1), 0);
    // The index from before the restart is still good: the entry keeps its place and its size, and
    // only the object behind it is made on the new device.
    const SYSMEM_POOL_ENTRY_D3D9 &e = g_D3D9SurfacePool.entries[a];
    EXPECT_EQ(e.inUse, 1);
    ASSERT_NE(e.object, nullptr);
    EXPECT_EQ(fake->Find(e.object)->desc.Width, 8u);
    EXPECT_EQ(fake->LiveCount(D3D9Fake::DEVICE), 1);
    End();
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

// The graphs' textures come back empty from a restart: the restart refills them from their sources,
// or runs the user's restore function instead, with asynchronous loading off meanwhile.
int s_userRestores, s_asyncDuringRestore;

TEST_F(D3D9Test, ARestartRefillsTheGraphsOrRunsTheUsersRestore) {
    ASSERT_EQ(Start(), 0);
    BASEIMAGE image = {};
    AllocBaseImageXRGB32(8, 8, &image);
    PaintWholeBaseImage(&image, 1, 2, 3, 255);
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 1, nullptr);
    // The pixels are freed before any restart, so a texel that comes back later cannot have been
    // read from this buffer.
    FreeBaseImagePixels(&image);
    ASSERT_GT(graph, 0);
    // Looks the texture up at each call, because a restart replaces it and a kept pointer would be
    // stale. It drops the top byte and gives 0 when there are no pixels. Texel (3, 5) lies 5
    // pitches and 12 bytes in, and the colour 1, 2, 3 reads as 0x010203.
    auto texel = [&](int x, int y) {
        const D3D9Fake::Object *texture = fake->Find(TextureOfHandle_D3D9(graph));
        uint32_t v = 0;
        if (texture && texture->owned && !texture->owned->pixels.empty())
            std::memcpy(&v, texture->owned->pixels.data() + size_t(y) * size_t(texture->owned->pitch) + size_t(x) * 4, 4);
        return v & 0xFFFFFF;
    };
    ASSERT_EQ(texel(3, 5), 0x010203u);
    ASSERT_EQ(RestartGraphicsSystem_Platform(0, -1, -1, -1, -1), 0);
    EXPECT_EQ(texel(3, 5), 0x010203u);
    EXPECT_TRUE(log.Contains("グラフィックの復帰が完了しました"));

    const GRAPH_RESTORE_CALLBACK kept = g_GraphicsState.graphRestoreCallback;
    // The function captures nothing, so it reports through the two file-level counters: how often
    // it ran and whether asynchronous loading was on at that moment.
    SetGraphRestoreCallback([] {
        ++s_userRestores;
        s_asyncDuringRestore = IsASyncLoadEnabled();
        return 0;
    });
    s_userRestores = 0;
    // Neither 0 nor 1, so the 0 expected below can only have been written by the callback.
    s_asyncDuringRestore = -1;
    SetASyncLoadEnabled(1);
    ASSERT_EQ(RestartGraphicsSystem_Platform(1, 800, 600, 32, 0), 0);
    EXPECT_EQ(s_userRestores, 1);
    EXPECT_EQ(s_asyncDuringRestore, 0);
    // Loading was on before the restart and off inside the callback, so the restart has to
    // remember the setting and put it back.
    EXPECT_EQ(IsASyncLoadEnabled(), 1);
    EXPECT_EQ(texel(3, 5), 0u); // the user's function did not refill it
    SetASyncLoadEnabled(0);
    g_GraphicsState.graphRestoreCallback = kept;
    End();
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

// With shaders the start makes the brightness volume through a system-memory volume; a restart makes
// it again and the end releases it. Without shaders there is none.
TEST_F(D3D9Test, TheBrightnessVolumeHoldsEachColourAtFullBrightness) {
    // The volume depends on programmable shaders, which the capability check after the start
    // confirms before anything else is examined.
    TestShaderPacks::Install();
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(g_GraphicsState.caps.programmableShaders, 1);
    ASSERT_NE(g_D3D9State.brightnessVolume, nullptr);
    const std::vector<D3D9Fake::Call> creates = fake->CallsOf("CreateVolumeTexture");
    // The volume that is kept is made first, in the default pool, and then the system-memory one
    // that is locked and filled. The failure test below relies on this order when it picks the
    // first or second creation.
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_EQ(creates[0].args, (std::vector<int64_t>{128, 128, 128, 1, 0, MD_D3DFMT_X8R8G8B8, MD_D3DPOOL_DEFAULT}));
    EXPECT_EQ(creates[1].args, (std::vector<int64_t>{128, 128, 128, 1, 0, MD_D3DFMT_X8R8G8B8, MD_D3DPOOL_SYSTEMMEM}));
    const std::vector<D3D9Fake::Call> locks = fake->CallsOf("LockBox");
    ASSERT_EQ(locks.size(), 1u);
    // The first recorded argument is left out. The rest reads as level 0, a box from 0 to 128 on
    // each axis (left, top, right, bottom, front, back) and no flags, so the whole volume is
    // filled under one lock.
    EXPECT_EQ(std::vector<int64_t>(locks[0].args.begin() + 1, locks[0].args.end()),
              (std::vector<int64_t>{0, 0, 0, 128, 128, 0, 128, 0}));
    EXPECT_EQ(fake->Count("UnlockBox"), 1);
    EXPECT_EQ(fake->LiveCount(D3D9Fake::VOLUME_TEXTURE), 1);
    const D3D9Fake::Object *volume = fake->Find(g_D3D9State.brightnessVolume);
    struct Texel {
        int x, y, z;
        uint32_t argb;
    };
    // The texel (x, y, z) stands for (2x, 2y, 2z); red in byte 2; the darkest corner is white.
    for (const Texel &t : {Texel{0, 0, 0, 0xFFFFFFFF}, Texel{3, 7, 0, 0xFFFFFFFF}, Texel{8, 0, 0, 0xFFFF0000},
                           Texel{0, 64, 0, 0xFF00FF00}, Texel{0, 0, 127, 0xFF0000FF}, Texel{100, 100, 100, 0xFFFFFFFF},
                           Texel{127, 127, 0, 0xFFFFFF00}}) {
        // Each colour is scaled until its largest part is 255. Texel (8, 0, 0) stands for (16, 0,
        // 0) and becomes pure red. Texel (3, 7, 0) stands for (6, 14, 0), whose largest part of 14
        // is still in the dark corner, so it is white.
        SCOPED_TRACE(testing::Message() << t.x << "," << t.y << "," << t.z);
        uint32_t v = 0;
        // Slices of 128 rows of 128 texels, 4 bytes each and without padding: (8, 0, 0) is at byte
        // 32 and (127, 127, 0) at (127 * 128 + 127) * 4 = 65532.
        std::memcpy(&v, volume->pixels.data() + ((size_t(t.z) * 128 + size_t(t.y)) * 128 + size_t(t.x)) * 4, 4);
        EXPECT_EQ(v, t.argb);
    }
    ASSERT_EQ(RestartGraphicsSystem_Platform(0, -1, -1, -1, -1), 0);
    EXPECT_NE(g_D3D9State.brightnessVolume, nullptr);
    EXPECT_EQ(fake->LiveCount(D3D9Fake::VOLUME_TEXTURE), 1);
    End();
    EXPECT_EQ(g_D3D9State.brightnessVolume, nullptr);
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

TEST_F(D3D9Test, AFailedBrightnessVolumeIsLoggedLeavesNothingAndTheStartGoesOn) {
    struct Case {
        const char *call;
        // Which call of that name fails. For CreateVolumeTexture, 1 is the volume to keep and 2
        // the system-memory one, when the first already exists and has to be released again.
        int nth;
        const char *text;
    };
    const Case cases[] = {
        {"CreateVolumeTexture", 1, "RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\r\n"},
        {"CreateVolumeTexture", 2,
         "RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャの作成に失敗しました\r\n"},
        {"LockBox", 1, "RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャのロックに失敗しました\r\n"},
    };
    TestShaderPacks::Install();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.call << " " << c.nth);
        // The same fake serves all three cases, so the failure of the case before would otherwise
        // still be set.
        fake->ClearFailures();
        fake->FailCall(c.call, MD_D3D9_E_FAIL, c.nth);
        ASSERT_EQ(Start(), 0);
        EXPECT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
        // The log is shared by the cases as well. The three texts differ and none contains
        // another, so finding one proves that this case wrote it.
        EXPECT_TRUE(log.Contains(c.text)) << log.Bytes();
        EXPECT_EQ(g_D3D9State.brightnessVolume, nullptr);
        // Covers the volumes already made when a later step fails: in the second case the kept
        // one, in the third both.
        EXPECT_EQ(fake->LiveCount(D3D9Fake::VOLUME_TEXTURE), 0);
        End();
        EXPECT_EQ(fake->LiveObjectCount(), 0);
    }
}

TEST_F(D3D9Test, WithoutShadersThereIsNoBrightnessVolume) {
    // Set before the start, since that is when the capabilities decide whether a volume is made.
    fake->caps.PixelShaderVersion = fake->caps.VertexShaderVersion = 0;
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(g_GraphicsState.caps.programmableShaders, 0);
    EXPECT_EQ(fake->Count("CreateVolumeTexture"), 0);
    EXPECT_EQ(g_D3D9State.brightnessVolume, nullptr);
}

TEST_F(D3D9Test, PurgesRefuseOtherThreads) {
    const bool loaderStartedHere = StartASyncLoad(PlatCurrentThreadId()) == 0;
    EXPECT_EQ(PurgeIdleSysMemSurfaces_D3D9(0), 0);
    std::thread other([] { EXPECT_EQ(PurgeIdleSysMemSurfaces_D3D9(0), -1); });
    // Joined before the loader may be ended, so the other thread's call still runs while the
    // loader knows the main thread.
    other.join();
    if (loaderStartedHere) EndASyncLoad();
}

// ---- Sub back buffer -----------------------------------------------------------------------------

TEST_F(D3D9Test, SubBackBufferSizeAndFormat) {
    struct Case {
        int width, height, pow2;
        const void *userImage;
        int colorType;
        std::set<uint32_t> noTexture;
        uint32_t width2, height2, format, usage;
    };
    // Static because its 800 * 600 * 2 = 960000 bytes are too much for many stacks. A non-null
    // pointer to it is what makes a case use a user image.
    static const uint16_t image[800 * 600] = {};
    const Case cases[] = {
        {800, 600, 0, nullptr, 0, {}, 800, 600, MD_D3DFMT_X8R8G8B8, MD_D3DUSAGE_RENDERTARGET},
        {800, 600, 1, nullptr, 0, {}, 1024, 1024, MD_D3DFMT_X8R8G8B8, MD_D3DUSAGE_RENDERTARGET},
        {640, 480, 0, image, 0, {}, 640, 480, MD_D3DFMT_R5G6B5, 0},
        {640, 480, 0, image, 1, {MD_D3DFMT_X1R5G5B5}, 640, 480, MD_D3DFMT_A1R5G5B5, 0},
        {640, 480, 0, image, 3, {MD_D3DFMT_X8B8G8R8}, 640, 480, MD_D3DFMT_X8R8G8B8, 0},
        {640, 480, 0, image, 4, {}, 640, 480, MD_D3DFMT_X8R8G8B8, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width * 10 + c.colorType);
        fake.reset();
        fake = std::make_unique<D3D9Fake>();
        // Formats the fake refuses for textures. With X1R5G5B5 refused, colour type 1 falls to
        // A1R5G5B5, and with X8B8G8R8 refused, type 3 falls to X8R8G8B8.
        fake->noTexture = c.noTexture;
        ASSERT_EQ(Start(c.width, c.height), 0);
        // The start has already made a sub back buffer from the default settings. It is released
        // so that the create below makes one from the case's own settings.
        ReleaseSubBackBuffer_D3D9();
        // With powers of two required, each side is rounded up by itself: 800 and 600 both become
        // 1024.
        G.caps.pow2Required = c.pow2;
        G.userScreenImage = c.userImage;
        G.userScreenColorType = c.colorType;
        fake->ClearCalls();
        ASSERT_EQ(CreateSubBackBuffer_D3D9(), 0);
        const auto created = fake->CallsOf("CreateTexture");
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0].args, (std::vector<int64_t>{c.width2, c.height2, 1, c.usage, c.format, MD_D3DPOOL_DEFAULT}));
        // Without a user image the sub back buffer takes the back buffer's picture and the draws.
        EXPECT_EQ(fake->renderTarget0 == SubSurfaceId(), c.userImage == nullptr);
        // The one copy is the back buffer's picture being carried over. With a user image there is
        // no copy, and the texture has no render target usage either.
        EXPECT_EQ(fake->Count("StretchRect"), c.userImage ? 0 : 1);
        G.userScreenImage = nullptr;
        End();
        EXPECT_EQ(fake->LiveObjectCount(), 0);
    }
}

TEST_F(D3D9Test, ASubBackBufferWithoutATextureIsARenderTarget) {
    // Without a texture the back end still makes a surface to draw to, so the start succeeds with
    // a surface and a null texture.
    fake->FailCall("CreateTexture");
    ASSERT_EQ(Start(), 0);
    EXPECT_NE(g_D3D9SubBackBuffer.surface, nullptr);
    EXPECT_EQ(g_D3D9SubBackBuffer.texture, nullptr);
    const auto targets = fake->CallsOf("CreateRenderTarget");
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(targets.back().args, (std::vector<int64_t>{640, 480, MD_D3DFMT_X8R8G8B8, MD_D3DPOOL_DEFAULT}));
    // Format 22 is the numeric value of D3DFMT_X8R8G8B8, the same format that the render target is
    // then made with.
    EXPECT_TRUE(log.Contains("サブバックバッファ用テクスチャの作成に失敗しました  Format:22  SizeX:640  SizeY:480 \r\n"));
    End();
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

// ---- Calibration of the shape span offset --------------------------------------------------------

uint32_t s_probePixels[2][2];
// Both the row of the table that the next probe returns and the number of probes made. The table
// has two rows, so the count must be set to 0 before each calibration.
int s_probes = 0;

// Takes the place of drawing the probe circle and reading two pixels back. Returning 0 says the
// pixels are valid; the callback at the end of the test returns -1 instead.
int TableProbe(uint32_t pixels[2]) {
    pixels[0] = s_probePixels[s_probes][0];
    pixels[1] = s_probePixels[s_probes][1];
    ++s_probes;
    return 0;
}

TEST(GfxD3D9Calibration, LeftSpanOffsetFollowsWhatTheProbeCircleLights) {
    constexpr uint32_t dark = 0xFF000000u, lit = 0xFFFFFFFFu;
    struct Case {
        uint32_t first[2], second[2];
        int probes;
        float offset;
    };
    // The wanted picture is a dark first pixel and a lit second one. The left offset starts at
    // -0.5; a wrong first probe moves it to -0.1, and a wrong second probe to 0. There is no third
    // probe.
    const Case cases[] = {
        {{dark, lit}, {0, 0}, 1, -0.5f},      // right at once
        {{lit, lit}, {dark, lit}, 2, -0.1f},  // one pixel too far left, then right
        {{dark, dark}, {dark, lit}, 2, -0.1f}, // short of the right end, then right
        {{lit, lit}, {lit, lit}, 2, 0.0f},    // still off after the second draw
        {{dark, dark}, {lit, dark}, 2, 0.0f},
    };
    for (const Case &c : cases) {
        std::memcpy(s_probePixels[0], c.first, sizeof c.first);
        std::memcpy(s_probePixels[1], c.second, sizeof c.second);
        s_probes = 0;
        // Any value other than 0 would do: it shows that the calibration itself clears the flag.
        g_D3D9State.spanOffsetFilterFlag = 5;
        CalibrateShapeSpanOffset_D3D9(TableProbe);
        EXPECT_EQ(s_probes, c.probes);
        EXPECT_EQ(g_D3D9State.spanOffsetLeft, c.offset);
        EXPECT_EQ(g_D3D9State.spanOffsetRight, -0.5f);
        EXPECT_EQ(g_D3D9State.spanOffsetFilterFlag, 0);
    }
    // Without draw operations the offsets keep their defaults.
    CalibrateShapeSpanOffset_D3D9([](uint32_t *) { return -1; });
    // The last case left this offset at 0, so -0.5 here means that the calibration sets the
    // default again before it probes.
    EXPECT_EQ(g_D3D9State.spanOffsetLeft, -0.5f);
}

} // namespace

} // namespace file_GfxD3D9Test
