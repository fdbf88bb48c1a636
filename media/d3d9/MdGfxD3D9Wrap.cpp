// The wrappers of the Direct3D 9 back end: the library, the Direct3D object, the device with its
// present parameters, the multisample fit, and one routine per method the back end calls, with
// the routed forms that hand a loader thread's call to the main thread.
#include "MdGfxD3D9Wrap.h"

#include "MdGfxD3D9Internal.h"
#include "MdGfxD3D9Platform.h"

#include "MdASyncLoad.h"
#include "MdChar.h"
#include "MdFloatControl.h"
#include "MdGfx.h"
#include "MdGfxOs.h"
#include "MdLog.h"
#include "MdWindow.h"

#include <cstring>

// Creates and holds the Direct3D 9 library, object, device and swap chain in this one global, and
// sends the back end's calls on them through the platform function table. The order is library,
// Direct3D object, device; release runs the other way. The Ex interfaces are tried first where
// allowed, and a failed Ex device sets noEx so that the next object is a plain one. Routines with
// an async argument can pass their call to the main thread, while the others run on the calling
// thread. Most hand the runtime's result back unchanged; the index and vertex buffer creators
// reduce it to 0 or -1.
D3D9_GLOBAL_OBJECTS g_D3D9 = {};

namespace {

// System calls in these wrappers go through this table, which is what lets a recording fake take
// the runtime's place.
const D3D9_PLATFORM_FUNCS &P() { return D3D9Platform(); }

// The routed form: at once with the flag clear, else on the main thread.
template <class F> int Routed(int async, F call) { return async ? RunCallOnMainThread(call) : call(); }

// Takes the pointer by reference so the caller's variable is cleared as well. Clearing happens
// even if other references keep the object alive, and a null pointer is accepted.
template <class T> void ReleaseAndClear(T *&object) {
    if (object) P().release(object);
    object = nullptr;
}

// Windowed for the device: a window, or full screen without a fit mode.
bool WindowedDevice() { return GfxHostWindowed() == 1 || GetFullScreenFitMode() == 0; }

// The multisample type the front end asks for: its count of 0 or 1 means none.
uint32_t RequestedMultisampleType() { return g_GraphicsState.screenSampleCount >= 2 ? uint32_t(g_GraphicsState.screenSampleCount) : 0; }

// The window that receives the picture, asked for again at each use. The device's focus window is
// fetched separately, from QueryMainWindowHandle.
void *OutputWindow() { return g_GraphicsHost.getOutputWindowHandle(); }

// The present parameters and, in exclusive full screen, the display mode of the Ex call. -1 for a
// full-screen colour depth the back buffer cannot have.
int FillPresentParameters(MD_D3DPRESENT_PARAMETERS *pp, MD_D3DDISPLAYMODEEX *mode, bool *exclusive) {
    *pp = MD_D3DPRESENT_PARAMETERS{};
    *mode = MD_D3DDISPLAYMODEEX{};
    *exclusive = !WindowedDevice();
    // Zero or not, this type decides the swap effect in the windowed case, the lockable flag, and
    // whether the multisample fit runs at all.
    const uint32_t type = RequestedMultisampleType();
    if (*exclusive) {
        // Must run before the reference below is read, since the selected mode supplies the size,
        // depth and refresh rate.
        SelectFullScreenDisplayMode();
        const SCREEN_MODE_ENTRY &m = g_GraphicsState.selectedMode;
        pp->BackBufferFormat = ChooseFullScreenBackBufferFormat_D3D9(m.colorBits);
        // Leaves before desktop composition is touched, so a refused colour depth changes no
        // system setting. The record is only partly filled at this point and must not be used.
        if (pp->BackBufferFormat == 0) return -1;
        pp->BackBufferWidth = uint32_t(m.width);
        pp->BackBufferHeight = uint32_t(m.height);
        pp->BackBufferCount = 1;
        pp->SwapEffect = MD_D3DSWAPEFFECT_DISCARD;
        pp->Windowed = 0;
        pp->FullScreen_RefreshRateInHz = uint32_t(m.refreshRate);
        *mode = MD_D3DDISPLAYMODEEX{uint32_t(sizeof(MD_D3DDISPLAYMODEEX)), uint32_t(m.width), uint32_t(m.height),
                                    uint32_t(m.refreshRate), pp->BackBufferFormat,
                                    MD_D3DSCANLINEORDERING_PROGRESSIVE};
        WriteLogFormatUtf8("画面解像度を %u x %u  リフレッシュレートを %dHz に変更します", unsigned(m.width),
                           unsigned(m.height), m.refreshRate);
        // Composition goes off for exclusive full screen; the windowed branch turns it on again.
        SetEnableDwmComposition(0);
        if (P().hasDwmComposition()) WriteLogUtf16(u"Desktop Window Manager を無効にしました\n");
    } else {
        // Zeroed first because the call's result is not checked: after a failure Format stays 0,
        // MD_D3DFMT_UNKNOWN, which matches no case of the switch below and leaves the front end's
        // colour depth as it was.
        MD_D3DDISPLAYMODE desktop = {};
        P().d3dGetAdapterDisplayMode(g_D3D9.d3d, MD_D3DADAPTER_DEFAULT, &desktop);
        pp->BackBufferFormat = desktop.Format;
        pp->BackBufferCount = 1;
        pp->Windowed = 1;
        // Copy keeps the back buffer's contents after a present, but multisampling demands
        // discard.
        pp->SwapEffect = type == 0 ? uint32_t(MD_D3DSWAPEFFECT_COPY) : uint32_t(MD_D3DSWAPEFFECT_DISCARD);
        // A real window takes the main screen's size. The other way into this branch is full
        // screen with fit mode 0, where the device is windowed but takes the size of the selected
        // display mode.
        if (GfxHostWindowed() == 1) {
            int width = 0, height = 0;
            GetMainScreenSize(&width, &height);
            pp->BackBufferWidth = uint32_t(width);
            pp->BackBufferHeight = uint32_t(height);
        } else {
            SelectFullScreenDisplayMode();
            pp->BackBufferWidth = uint32_t(g_GraphicsState.selectedMode.width);
            pp->BackBufferHeight = uint32_t(g_GraphicsState.selectedMode.height);
        }
        // A windowed device draws in the desktop's format, so the front end's colour depth and
        // screen format follow it: an R5G6B5 desktop gives 16 bits.
        switch (desktop.Format) {
        case MD_D3DFMT_X8R8G8B8:
            g_GraphicsState.colorBits = 32;
            MemImgSetScreenFormat(1);
            break;
        case MD_D3DFMT_R5G6B5:
        case MD_D3DFMT_X1R5G5B5:
        case MD_D3DFMT_A1R5G5B5:
            g_GraphicsState.colorBits = 16;
            MemImgSetScreenFormat(0);
            break;
        default: break;
        }
        SetEnableDwmComposition(1);
    }
    pp->MultiSampleType = type;
    pp->hDeviceWindow = OutputWindow();
    // The device starts without a depth buffer, which is why the first clears in
    // CreateDirect3DDevice_D3D9 name the target alone.
    pp->EnableAutoDepthStencil = 0;
    pp->PresentationInterval = g_GraphicsState.noVSyncWait ? MD_D3DPRESENT_INTERVAL_IMMEDIATE : MD_D3DPRESENT_INTERVAL_ONE;
    // A multisampled back buffer cannot be lockable, so the flag is given only when no
    // multisampling was asked for.
    pp->Flags = type == 0 ? uint32_t(MD_D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) : 0u;
    if (type != 0) {
        uint32_t fitted = type, quality = uint32_t(g_GraphicsState.screenSampleQuality);
        // Not exact, so the type may come down to what the adapter offers. The results are also
        // written to the front end's state: if 8 samples are asked for and 4 fit, the state says 4
        // and a later device creation starts from 4.
        Direct3DCheckMultisampleDirect_D3D9(pp->BackBufferFormat, &fitted, &quality, 0);
        g_GraphicsState.screenSampleCount = int32_t(fitted);
        g_GraphicsState.screenSampleQuality = int32_t(quality);
        pp->MultiSampleType = fitted;
        pp->MultiSampleQuality = quality;
    } else {
        g_GraphicsState.screenSampleQuality = 0;
    }
    return 0;
}

// The two creation tries: the behaviour flags first, then software vertex processing. 0, or the
// second try's result. The runtime sets the thread's x87 unit to single precision as it makes a
// device (the flags do not ask it to preserve it); each try puts the thread's floating-point
// control back, so that the software filters compute as they do without a device.
template <class Create> int CreateWithFallBack(uint32_t flags, Create create) {
    const MD_FLOAT_CONTROL before = ReadFloatControl();
    auto createKeepingFloatControl = [&](uint32_t f) {
        const int r = create(f);
        WriteFloatControl(before);
        return r;
    };
    // The create callable must store its device in g_D3D9 itself; success needs both the result
    // code and that pointer.
    if (createKeepingFloatControl(flags) == MD_D3D_OK && g_D3D9.device) {
        WriteLogUtf16(u"ハードウエア頂点演算を使用します\n");
        return 0;
    }
    // Cleared before the second try so that the state matches the software device if this one
    // succeeds.
    g_D3D9.hardwareVertexProcessing = 0;
    const int result = createKeepingFloatControl(MD_D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    if (result == MD_D3D_OK && g_D3D9.device) {
        WriteLogUtf16(u"ソフトウエア頂点演算を使用します\n");
        return 0;
    }
    g_D3D9.device = nullptr;
    g_D3D9.deviceEx = nullptr;
    // A success code without a device is turned into a failure, so callers can rely on 0 meaning
    // that a device exists.
    return result == MD_D3D_OK ? MD_D3D9_E_FAIL : result;
}

} // namespace

// Returns 0 for a depth other than 16 or 32, which the caller treats as failure. Reads
// g_D3D9.adapter, so that must be set first.
uint32_t ChooseFullScreenBackBufferFormat_D3D9(int colorBits) {
    switch (colorBits) {
    case 16:
        // R5G6B5 is taken if the adapter lists at least one display mode in it; otherwise X1R5G5B5
        // is returned without a check.
        return P().d3dGetAdapterModeCount(g_D3D9.d3d, g_D3D9.adapter, MD_D3DFMT_R5G6B5) > 0 ? MD_D3DFMT_R5G6B5
                                                                                   : MD_D3DFMT_X1R5G5B5;
    case 32: return MD_D3DFMT_X8R8G8B8;
    default: WriteLogUtf16(u"非対応のバックバッファービット深度が指定されました\n"); return 0;
    }
}

// ---- The library ---------------------------------------------------------------------------------

int LoadD3D9Library_D3D9() {
    // A handle already held is kept, so a repeated call succeeds without loading again and one
    // free is enough.
    if (!g_D3D9.module) g_D3D9.module = P().loadLibrary(u"d3d9.dll");
    if (!g_D3D9.module) {
        WriteLogUtf16(u"d3d9.dll の読み込みに失敗しました\n");
        return -1;
    }
    return 0;
}

// Release the device and the Direct3D object first, because their code lives in this library.
// Clearing the handle makes a second call do nothing.
int FreeD3D9Library_D3D9() {
    if (!g_D3D9.module) return 0;
    WriteLogUtf16(u"d3d9.dll の解放 1\n");
    P().freeLibrary(g_D3D9.module);
    g_D3D9.module = nullptr;
    return 0;
}

// ---- The Direct3D object and the device ----------------------------------------------------------

int CreateDirect3DObject_D3D9() {
    ReleaseDirect3DObject_D3D9();
    // The release above clears d3d but leaves d3dEx, which would otherwise point at the old object
    // when the plain path is taken.
    g_D3D9.d3dEx = nullptr;
    // noEx is set after a failed Ex device, so making the object again then gives the plain
    // interface.
    if (!g_D3D9.noEx && GetDirect3D9TryExtended()) {
        WriteLogUtf16(u"IDirect3D9Ex オブジェクトを取得します.... ");
        // The entry is looked up by name because systems before Windows Vista lack it. A null
        // entry leads to the plain path below instead of an error.
        void *entry = g_D3D9.module ? P().findEntry(g_D3D9.module, "Direct3DCreate9Ex") : nullptr;
        IDirect3D9Ex *object = nullptr;
        if (entry && P().callCreate9Ex(entry, MD_D3D_SDK_VERSION, &object) == MD_D3D_OK && object) {
            g_D3D9.d3dEx = object;
            // Both pointers name one object holding one reference, so releasing d3d alone is
            // enough.
            g_D3D9.d3d = D3D9Base<IDirect3D9>(object);
        } else {
            WriteLogUtf16(u"失敗\n");
        }
    }
    // Reached with d3d null when Ex was not wanted or failed. Unlike the Ex call, Direct3DCreate9
    // returns the object itself and no result code.
    if (!g_D3D9.d3d) {
        WriteLogUtf16(u"IDirect3D9 オブジェクトを取得します.... ");
        void *entry = g_D3D9.module ? P().findEntry(g_D3D9.module, "Direct3DCreate9") : nullptr;
        if (!entry) {
            WriteLogUtf16(u"Direct3DCreate9 APIのアドレス取得に失敗しました\n");
            return -1;
        }
        g_D3D9.d3d = P().callCreate9(entry, MD_D3D_SDK_VERSION);
        if (!g_D3D9.d3d) {
            WriteLogUtf16(u"IDirect3D9 オブジェクトの取得に失敗しました\n");
            return -1;
        }
    }
    WriteLogUtf16(u"成功\n");
    return 0;
}

// Returns the reference count left after the release, not an error code, and 0 if there was no
// object. d3dEx keeps its old value until the next creation.
int ReleaseDirect3DObject_D3D9() {
    if (!g_D3D9.d3d) return 0;
    const int result = int(P().release(g_D3D9.d3d));
    g_D3D9.d3d = nullptr;
    return result;
}

// Returns 0 on success and -1 on failure, or -2 if the Ex device could not be made. After -2 noEx
// is set, so a new CreateDirect3DObject_D3D9 followed by this call takes the plain path.
int CreateDirect3DDevice_D3D9() {
    if (!g_D3D9.d3d) return -1;
    // Set before the present parameters are filled, because the choice of a 16-bit full-screen
    // format asks this adapter for its modes.
    g_D3D9.adapter = g_GraphicsState.displaySelected ? uint32_t(g_GraphicsState.selectedDisplay) : MD_D3DADAPTER_DEFAULT;
    MD_D3DPRESENT_PARAMETERS pp;
    MD_D3DDISPLAYMODEEX mode;
    bool exclusive = false;
    if (FillPresentParameters(&pp, &mode, &exclusive) < 0) return -1;

    // Zeroed so that a failed query reads as shader version 0 and leads to software vertex
    // processing.
    MD_D3DCAPS9 caps = {};
    P().d3dGetDeviceCaps(g_D3D9.d3d, g_D3D9.adapter, MD_D3DDEVTYPE_HAL, &caps);
    g_D3D9.adapterVertexShaderVersion = caps.VertexShaderVersion;
    // The high word marks the shader kind and is masked off: 0xFFFE0300 becomes 0x300 and passes.
    // Both kinds must reach 2.0, so vertex 3.0 with pixel 1.4 (0x104) gives 0.
    g_D3D9.hardwareVertexProcessing =
        (caps.VertexShaderVersion & 0xFFFF) >= 0x200 && (caps.PixelShaderVersion & 0xFFFF) >= 0x200 ? 1 : 0;
    const uint32_t flags =
        g_D3D9.hardwareVertexProcessing ? MD_D3DCREATE_MIXED_VERTEXPROCESSING : MD_D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    void *focus = QueryMainWindowHandle();

    if (g_D3D9.d3dEx) {
        WriteLogUtf16(u"IDirect3DDevice9Ex オブジェクトを取得します.... ");
        const int result = CreateWithFallBack(flags, [&](uint32_t f) {
            // The runtime may change the record, so each try starts from an unchanged copy.
            MD_D3DPRESENT_PARAMETERS tried = pp;
            IDirect3DDevice9Ex *device = nullptr;
            // The display mode is passed for exclusive full screen only; the Ex call requires null
            // for a windowed device.
            const int r = P().d3dCreateDeviceEx(g_D3D9.d3dEx, g_D3D9.adapter, MD_D3DDEVTYPE_HAL, focus, f, &tried,
                                                exclusive ? &mode : nullptr, &device);
            // After a failed try both pointers become null, since D3D9Base keeps null. After a
            // success they name the same device with one reference between them.
            g_D3D9.deviceEx = r == MD_D3D_OK ? device : nullptr;
            g_D3D9.device = D3D9Base<IDirect3DDevice9>(g_D3D9.deviceEx);
            return r;
        });
        if (result != 0) {
            g_D3D9.noEx = 1;
            WriteLogUtf16(u"Direct3DDevice9Ex の作成に失敗しました\n");
            return -2;
        }
        // Allows one queued frame at most, which keeps the delay between input and picture short.
        // The call belongs to the Ex interface, hence its place in this branch.
        P().deviceSetMaximumFrameLatency(g_D3D9.deviceEx, 1);
    } else {
        WriteLogUtf16(u"IDirect3DDevice9 オブジェクトを取得します.... ");
        const int result = CreateWithFallBack(flags, [&](uint32_t f) {
            MD_D3DPRESENT_PARAMETERS tried = pp;
            IDirect3DDevice9 *device = nullptr;
            const int r = P().d3dCreateDevice(g_D3D9.d3d, g_D3D9.adapter, MD_D3DDEVTYPE_HAL, focus, f, &tried, &device);
            g_D3D9.device = r == MD_D3D_OK ? device : nullptr;
            return r;
        });
        if (result != 0) {
            WriteLogUtf16(u"Direct3DDevice9 の作成に失敗しました\n");
            return -1;
        }
    }

    // The first frames: cleared to the background colour in a window or an unscaled full screen
    // (fit mode 2), else to black.
    const bool background = GfxHostWindowed() == 1 || GetFullScreenFitMode() == 2;
    // Stored as red, green, blue, alpha and packed with alpha on top: {16, 32, 48, 255} gives
    // 0xFF102030. The masks keep a value above 255 from spilling into the next channel.
    const int32_t *b = g_GraphicsState.backgroundColor;
    const uint32_t color = background ? (uint32_t(b[3] & 255) << 24) | (uint32_t(b[0] & 255) << 16) |
                                            (uint32_t(b[1] & 255) << 8) | uint32_t(b[2] & 255)
                                      : 0;
    DeviceSetRenderState_D3D9(MD_D3DRS_ZENABLE, MD_D3DZB_TRUE);
    // Each present is preceded by its own clear, because with the discard effect the back buffer's
    // contents are undefined after a present. Results are not checked, so a failed present does
    // not fail the creation.
    for (int i = 0; i < 3; ++i) {
        DeviceClear_D3D9(0, nullptr, MD_D3DCLEAR_TARGET, color, 1.0f, 0);
        P().devicePresent(g_D3D9.device, nullptr, nullptr, OutputWindow());
    }
    // Leaves the back buffer in the start colour for the first real frame.
    DeviceClear_D3D9(0, nullptr, MD_D3DCLEAR_TARGET, color, 1.0f, 0);
    // Adds a reference that ReleaseDeviceObject_D3D9 gives back.
    P().deviceGetSwapChain(g_D3D9.device, 0, &g_D3D9.swapChain);
    // The name is stored in the character code the program currently uses, limited to the size of
    // apiName.
    ConvertStringCharCode("DirectX 9", -1, CHAR_CODE_FORMAT_ASCII, g_D3D9DeviceInfo.apiName,
                          sizeof g_D3D9DeviceInfo.apiName, GetCurrentCharCodeFormat());
    return 0;
}

// The swap chain goes before the device it belongs to. deviceEx is cleared but not released, since
// it names the same object as device and a second release would take one reference too many.
// Returns 0 with or without a device.
int ReleaseDeviceObject_D3D9() {
    ReleaseAndClear(g_D3D9.swapChain);
    if (g_D3D9.device) {
        WriteLogUtf16(u"Direct3DDevice9 の解放 2\n");
        P().release(g_D3D9.device);
    }
    g_D3D9.device = nullptr;
    g_D3D9.deviceEx = nullptr;
    return 0;
}

// Fits type and quality in place for the colour format and then for a depth format. With exact
// set, the first refusal gives -1 and quality 0. Otherwise the type steps down until it is
// accepted: if 8 to 5 are refused and both formats take 4, the type becomes 4.
int Direct3DCheckMultisampleDirect_D3D9(uint32_t format, uint32_t *type, uint32_t *quality, int exact) {
    const int32_t windowed = WindowedDevice() ? 1 : 0;
    uint32_t levels[2] = {0, 0};
    // A depth buffer must have the same multisample type as its render target, so D16 is tested
    // too. The second round starts from the type the first one reached.
    const uint32_t formats[2] = {format, MD_D3DFMT_D16};
    for (int f = 0; f < 2; ++f) {
        while (P().d3dCheckDeviceMultiSampleType(g_D3D9.d3d, MD_D3DADAPTER_DEFAULT, MD_D3DDEVTYPE_HAL, formats[f], windowed,
                                                 *type, &levels[f]) != MD_D3D_OK) {
            if (exact) {
                *quality = 0;
                return -1;
            }
            // Stops at 0, as the unsigned type would wrap round with another step.
            if (*type == 0) break;
            --*type;
        }
        // No multisampling is left, so there is no quality to choose and the depth format need not
        // be asked.
        if (*type == 0) {
            *quality = 0;
            return 0;
        }
    }
    // Quality runs from 0 to one below the number of levels, and the smaller number binds both
    // formats. With 3 and 2 levels the highest quality is 1, so a request for 5 becomes 1. The
    // test for 0 keeps the subtraction from wrapping.
    const uint32_t fewest = levels[0] < levels[1] ? levels[0] : levels[1];
    const uint32_t highest = fewest > 0 ? fewest - 1 : 0;
    if (*quality > highest) *quality = highest;
    return 0;
}

int Direct3DCheckMultisample_D3D9(uint32_t format, uint32_t *type, uint32_t *quality, int exact, int async) {
    // Only the value 1 routes here, while the other routed forms take any nonzero value. The
    // lambda copies the pointers, not what they point to, so the fitted values reach the caller's
    // variables.
    return Routed(async == 1 ? 1 : 0,
                  [=] { return Direct3DCheckMultisampleDirect_D3D9(format, type, quality, exact); });
}

int IsDirect3D9Created_D3D9() { return g_D3D9.d3d ? 1 : 0; }
// Both pointers are tested because ReleaseDirect3DObject_D3D9 clears d3d and leaves d3dEx behind.
int IsDirect3D9ExCreated_D3D9() { return g_D3D9.d3dEx && g_D3D9.d3d ? 1 : 0; }
int IsDeviceCreated_D3D9() { return g_D3D9.device ? 1 : 0; }

// Without a device the answer is 0, not lost. Any result other than OK counts as lost, including a
// device that is ready to be reset.
int IsDeviceLost_D3D9() {
    if (!g_D3D9.device) return 0;
    return P().deviceTestCooperativeLevel(g_D3D9.device) != MD_D3D_OK ? 1 : 0;
}

// Returns 0 whether or not the timer was started.
int StartFrontScreenTimer_D3D9(int flag) {
    if (flag) GfxOsStartFrontScreenTimer(QueryMainWindowHandle(), FrontScreenFlipTimerProc_Win);
    return 0;
}

// ---- The Direct3D object -------------------------------------------------------------------------

int Direct3DCheckDepthStencilMatch_D3D9(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                        uint32_t renderTargetFormat, uint32_t depthStencilFormat) {
    // The queries of this group pass g_D3D9.d3d on unchecked, so the Direct3D object must exist.
    // They need no device.
    return P().d3dCheckDepthStencilMatch(g_D3D9.d3d, adapter, deviceType, adapterFormat, renderTargetFormat,
                                         depthStencilFormat);
}
// MD_D3D_OK means the format can be used this way, while MD_D3DERR_NOTAVAILABLE is the ordinary
// answer for one that cannot.
int Direct3DCheckDeviceFormat_D3D9(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat, uint32_t usage,
                                   uint32_t resourceType, uint32_t checkFormat) {
    return P().d3dCheckDeviceFormat(g_D3D9.d3d, adapter, deviceType, adapterFormat, usage, resourceType, checkFormat);
}
int Direct3DGetAdapterIdentifier_D3D9(uint32_t adapter, uint32_t flags, MD_D3DADAPTER_IDENTIFIER9 *identifier) {
    return P().d3dGetAdapterIdentifier(g_D3D9.d3d, adapter, flags, identifier);
}
void *Direct3DGetAdapterMonitor_D3D9(uint32_t adapter) { return P().d3dGetAdapterMonitor(g_D3D9.d3d, adapter); }
// Answers for an adapter before a device exists; DeviceGetDeviceCaps_D3D9 asks the device that was
// made.
int Direct3DGetDeviceCaps_D3D9(uint32_t adapter, uint32_t deviceType, MD_D3DCAPS9 *caps) {
    return P().d3dGetDeviceCaps(g_D3D9.d3d, adapter, deviceType, caps);
}

// ---- The device ----------------------------------------------------------------------------------

int DeviceBeginScene_D3D9() { return P().deviceBeginScene(g_D3D9.device); }
// A count of 0 with null rects clears the whole viewport. z and stencil matter only if flags names
// those buffers.
int DeviceClear_D3D9(uint32_t count, const MD_RECT *rects, uint32_t flags, uint32_t color, float z, uint32_t stencil) {
    return P().deviceClear(g_D3D9.device, count, rects, flags, color, z, stencil);
}
// The new object comes with one reference for the caller, to be given back with
// ReleaseObject_D3D9.
int DeviceCreateVertexDeclaration_D3D9(const MD_D3DVERTEXELEMENT9 *elements, IDirect3DVertexDeclaration9 **out) {
    return P().deviceCreateVertexDeclaration(g_D3D9.device, elements, out);
}
int DeviceCreateVolumeTexture_D3D9(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                                   uint32_t format, uint32_t pool, IDirect3DVolumeTexture9 **out) {
    return P().deviceCreateVolumeTexture(g_D3D9.device, width, height, depth, levels, usage, format, pool, out);
}
// baseVertex is added to every index read. The number of indices follows from the primitive type:
// 10 triangles of a list read 30 indices from startIndex on.
int DeviceDrawIndexedPrimitive_D3D9(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                    uint32_t startIndex, uint32_t primitiveCount) {
    return P().deviceDrawIndexedPrimitive(g_D3D9.device, type, baseVertex, minIndex, vertexCount, startIndex,
                                          primitiveCount);
}
// Draws from the caller's memory instead of buffers. Afterwards Direct3D leaves stream 0 and the
// index buffer unset, so set both again before the next draw from buffers.
int DeviceDrawIndexedPrimitiveUP_D3D9(uint32_t type, uint32_t minIndex, uint32_t vertexCount, uint32_t primitiveCount,
                                      const void *indices, uint32_t indexFormat, const void *vertices,
                                      uint32_t stride) {
    return P().deviceDrawIndexedPrimitiveUP(g_D3D9.device, type, minIndex, vertexCount, primitiveCount, indices,
                                            indexFormat, vertices, stride);
}
// Stream 0 is unset after this call as well.
int DeviceDrawPrimitiveUP_D3D9(uint32_t type, uint32_t primitiveCount, const void *vertices, uint32_t stride) {
    return P().deviceDrawPrimitiveUP(g_D3D9.device, type, primitiveCount, vertices, stride);
}
int DeviceEndScene_D3D9() { return P().deviceEndScene(g_D3D9.device); }
// The surface comes with an added reference. Give it back before a device reset, which fails while
// back buffers are still held.
int DeviceGetBackBuffer_D3D9(uint32_t swapChain, uint32_t index, uint32_t type, IDirect3DSurface9 **out) {
    return P().deviceGetBackBuffer(g_D3D9.device, swapChain, index, type, out);
}
// Gives MD_D3DERR_NOTFOUND while no depth buffer is set, as is the case right after creation.
int DeviceGetDepthStencilSurface_D3D9(IDirect3DSurface9 **out) {
    return P().deviceGetDepthStencilSurface(g_D3D9.device, out);
}
int DeviceGetDeviceCaps_D3D9(MD_D3DCAPS9 *caps) { return P().deviceGetDeviceCaps(g_D3D9.device, caps); }
int DeviceGetMaterial_D3D9(MD_D3DMATERIAL9 *material) { return P().deviceGetMaterial(g_D3D9.device, material); }
// The destination must be a system-memory surface of the same size and format, and the source must
// not be multisampled.
int DeviceGetRenderTargetData_D3D9(IDirect3DSurface9 *renderTarget, IDirect3DSurface9 *destination) {
    return P().deviceGetRenderTargetData(g_D3D9.device, renderTarget, destination);
}
int DeviceLightEnable_D3D9(uint32_t index, int32_t enable) { return P().deviceLightEnable(g_D3D9.device, index, enable); }
int DeviceSetDepthStencilSurface_D3D9(IDirect3DSurface9 *surface) {
    return P().deviceSetDepthStencilSurface(g_D3D9.device, surface);
}
int DeviceSetDialogBoxMode_D3D9(int32_t enable) { return P().deviceSetDialogBoxMode(g_D3D9.device, enable); }
// Replaces the current vertex declaration, just as setting a declaration replaces the format set
// here; the later call wins.
int DeviceSetFVF_D3D9(uint32_t fvf) { return P().deviceSetFVF(g_D3D9.device, fvf); }
int DeviceSetIndices_D3D9(IDirect3DIndexBuffer9 *buffer) { return P().deviceSetIndices(g_D3D9.device, buffer); }
int DeviceSetLight_D3D9(uint32_t index, const MD_D3DLIGHT9 *light) { return P().deviceSetLight(g_D3D9.device, index, light); }
int DeviceSetMaterial_D3D9(const MD_D3DMATERIAL9 *material) { return P().deviceSetMaterial(g_D3D9.device, material); }
int DeviceSetPixelShader_D3D9(IDirect3DPixelShader9 *shader) { return P().deviceSetPixelShader(g_D3D9.device, shader); }
// Boolean registers take one int each, so data holds count values, unlike the float and integer
// forms.
int DeviceSetPixelShaderConstantB_D3D9(uint32_t start, const int32_t *data, uint32_t count) {
    return P().deviceSetPixelShaderConstantB(g_D3D9.device, start, data, count);
}
// count is in registers of four floats: start 10 and count 2 fill c10 and c11 from 8 floats.
int DeviceSetPixelShaderConstantF_D3D9(uint32_t start, const float *data, uint32_t count) {
    return P().deviceSetPixelShaderConstantF(g_D3D9.device, start, data, count);
}
// Integer registers also hold four values each, so data must have count * 4 ints.
int DeviceSetPixelShaderConstantI_D3D9(uint32_t start, const int32_t *data, uint32_t count) {
    return P().deviceSetPixelShaderConstantI(g_D3D9.device, start, data, count);
}
int DeviceSetRenderState_D3D9(uint32_t state, uint32_t value) { return P().deviceSetRenderState(g_D3D9.device, state, value); }
// Setting target 0 resets the viewport to the whole surface, so set a smaller viewport after this
// call and not before.
int DeviceSetRenderTarget_D3D9(uint32_t index, IDirect3DSurface9 *surface) {
    return P().deviceSetRenderTarget(g_D3D9.device, index, surface);
}
int DeviceSetSamplerState_D3D9(uint32_t sampler, uint32_t type, uint32_t value) {
    return P().deviceSetSamplerState(g_D3D9.device, sampler, type, value);
}
int DeviceSetScissorRect_D3D9(const MD_RECT *rect) { return P().deviceSetScissorRect(g_D3D9.device, rect); }
int DeviceSetStreamSource_D3D9(uint32_t stream, IDirect3DVertexBuffer9 *buffer, uint32_t offset, uint32_t stride) {
    return P().deviceSetStreamSource(g_D3D9.device, stream, buffer, offset, stride);
}
// The device keeps a reference while the texture is set, so releasing it elsewhere does not free
// it until null or another texture takes the stage.
int DeviceSetTexture_D3D9(uint32_t stage, IDirect3DBaseTexture9 *texture) {
    return P().deviceSetTexture(g_D3D9.device, stage, texture);
}
int DeviceSetTextureStageState_D3D9(uint32_t stage, uint32_t type, uint32_t value) {
    return P().deviceSetTextureStageState(g_D3D9.device, stage, type, value);
}
int DeviceSetTransform_D3D9(uint32_t state, const MD_D3DMATRIX *matrix) {
    return P().deviceSetTransform(g_D3D9.device, state, matrix);
}
// Vertex layouts for shaders are set here; see DeviceSetFVF_D3D9 for how the two calls replace
// each other.
int DeviceSetVertexDeclaration_D3D9(IDirect3DVertexDeclaration9 *declaration) {
    return P().deviceSetVertexDeclaration(g_D3D9.device, declaration);
}
int DeviceSetVertexShader_D3D9(IDirect3DVertexShader9 *shader) { return P().deviceSetVertexShader(g_D3D9.device, shader); }
int DeviceSetVertexShaderConstantB_D3D9(uint32_t start, const int32_t *data, uint32_t count) {
    return P().deviceSetVertexShaderConstantB(g_D3D9.device, start, data, count);
}
int DeviceSetVertexShaderConstantF_D3D9(uint32_t start, const float *data, uint32_t count) {
    return P().deviceSetVertexShaderConstantF(g_D3D9.device, start, data, count);
}
int DeviceSetVertexShaderConstantI_D3D9(uint32_t start, const int32_t *data, uint32_t count) {
    return P().deviceSetVertexShaderConstantI(g_D3D9.device, start, data, count);
}
int DeviceSetViewport_D3D9(const MD_D3DVIEWPORT9 *viewport) { return P().deviceSetViewport(g_D3D9.device, viewport); }
// Null rectangles mean whole surfaces, and both surfaces must be in the default pool. The filter
// matters when the two sizes differ.
int DeviceStretchRect_D3D9(IDirect3DSurface9 *source, const MD_RECT *sourceRect, IDirect3DSurface9 *destination,
                           const MD_RECT *destinationRect, uint32_t filter) {
    return P().deviceStretchRect(g_D3D9.device, source, sourceRect, destination, destinationRect, filter);
}

// The Direct forms run on the calling thread; the routed form of the same name calls them inside
// its lambda.
int DeviceColorFillDirect_D3D9(IDirect3DSurface9 *surface, const MD_RECT *rect, uint32_t color) {
    return P().deviceColorFill(g_D3D9.device, surface, rect, color);
}
// With async set, the arguments are copied into the call, but the surface and rectangle they point
// to are not, so these must stay valid until it has run.
int DeviceColorFill_D3D9(IDirect3DSurface9 *surface, const MD_RECT *rect, uint32_t color, int async) {
    return Routed(async, [=] { return DeviceColorFillDirect_D3D9(surface, rect, color); });
}
int DeviceCreateCubeTextureDirect_D3D9(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                       IDirect3DCubeTexture9 **out) {
    return P().deviceCreateCubeTexture(g_D3D9.device, edge, levels, usage, format, pool, out);
}
// A cube's faces are square, so a single edge length replaces width and height.
int DeviceCreateCubeTexture_D3D9(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                 IDirect3DCubeTexture9 **out, int async) {
    return Routed(async, [=] { return DeviceCreateCubeTextureDirect_D3D9(edge, levels, usage, format, pool, out); });
}
int DeviceCreateDepthStencilSurfaceDirect_D3D9(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                               uint32_t quality, int32_t discard, IDirect3DSurface9 **out) {
    return P().deviceCreateDepthStencilSurface(g_D3D9.device, width, height, format, multiSample, quality, discard, out);
}
int DeviceCreateDepthStencilSurface_D3D9(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                         uint32_t quality, int32_t discard, IDirect3DSurface9 **out, int async) {
    return Routed(async, [=] {
        return DeviceCreateDepthStencilSurfaceDirect_D3D9(width, height, format, multiSample, quality, discard, out);
    });
}
int DeviceCreateOffscreenPlainSurfaceDirect_D3D9(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                                 IDirect3DSurface9 **out) {
    return P().deviceCreateOffscreenPlainSurface(g_D3D9.device, width, height, format, pool, out);
}
int DeviceCreateOffscreenPlainSurface_D3D9(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                           IDirect3DSurface9 **out, int async) {
    return Routed(async, [=] { return DeviceCreateOffscreenPlainSurfaceDirect_D3D9(width, height, format, pool, out); });
}
// No length is passed: the shader's token stream carries its own end mark, and the runtime reads
// up to it.
int DeviceCreatePixelShaderDirect_D3D9(const uint32_t *function, IDirect3DPixelShader9 **out) {
    return P().deviceCreatePixelShader(g_D3D9.device, function, out);
}
int DeviceCreatePixelShader_D3D9(const uint32_t *function, IDirect3DPixelShader9 **out, int async) {
    return Routed(async, [=] { return DeviceCreatePixelShaderDirect_D3D9(function, out); });
}
int DeviceCreateRenderTargetDirect_D3D9(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                        uint32_t quality, int32_t lockable, IDirect3DSurface9 **out) {
    return P().deviceCreateRenderTarget(g_D3D9.device, width, height, format, multiSample, quality, lockable, out);
}
int DeviceCreateRenderTarget_D3D9(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                  uint32_t quality, int32_t lockable, IDirect3DSurface9 **out, int async) {
    return Routed(async, [=] {
        return DeviceCreateRenderTargetDirect_D3D9(width, height, format, multiSample, quality, lockable, out);
    });
}
// levels 0 asks for the whole mipmap chain down to 1x1: a 256x64 texture gets 9 levels.
int DeviceCreateTextureDirect_D3D9(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                                   uint32_t pool, IDirect3DTexture9 **out) {
    return P().deviceCreateTexture(g_D3D9.device, width, height, levels, usage, format, pool, out);
}
int DeviceCreateTexture_D3D9(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                             uint32_t pool, IDirect3DTexture9 **out, int async) {
    return Routed(async,
                  [=] { return DeviceCreateTextureDirect_D3D9(width, height, levels, usage, format, pool, out); });
}
int DeviceCreateVertexShaderDirect_D3D9(const uint32_t *function, IDirect3DVertexShader9 **out) {
    return P().deviceCreateVertexShader(g_D3D9.device, function, out);
}
int DeviceCreateVertexShader_D3D9(const uint32_t *function, IDirect3DVertexShader9 **out, int async) {
    return Routed(async, [=] { return DeviceCreateVertexShaderDirect_D3D9(function, out); });
}
// Copies from a system-memory texture to one in the default pool, and only the regions marked as
// changed in the source.
int DeviceUpdateTextureDirect_D3D9(IDirect3DBaseTexture9 *source, IDirect3DBaseTexture9 *destination) {
    return P().deviceUpdateTexture(g_D3D9.device, source, destination);
}
int DeviceUpdateTexture_D3D9(IDirect3DBaseTexture9 *source, IDirect3DBaseTexture9 *destination, int async) {
    return Routed(async, [=] { return DeviceUpdateTextureDirect_D3D9(source, destination); });
}

int DeviceCreateIndexBuffer_D3D9(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                 IDirect3DIndexBuffer9 **out, int async) {
    return Routed(async, [=] {
        // Tested inside the call, on the thread that runs it, so a routed call sees the device as
        // it is then and not as it was when the call was made.
        if (!g_D3D9.device) return -1;
        // The runtime's code is reduced to 0 or -1, so the caller cannot tell a lack of memory
        // from a bad argument.
        return P().deviceCreateIndexBuffer(g_D3D9.device, length, usage, format, pool, out) == MD_D3D_OK ? 0 : -1;
    });
}
int DeviceCreateVertexBuffer_D3D9(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                  IDirect3DVertexBuffer9 **out, int async) {
    return Routed(async, [=] {
        // Tested where the call runs, as for the index buffer.
        if (!g_D3D9.device) return -1;
        return P().deviceCreateVertexBuffer(g_D3D9.device, length, usage, fvf, pool, out) == MD_D3D_OK ? 0 : -1;
    });
}
// Copies from system memory to a default-pool surface of the same format without scaling; x and y
// give the top left corner in the destination.
int DeviceUpdateSurface_D3D9(IDirect3DSurface9 *source, const MD_RECT *sourceRect, IDirect3DSurface9 *destination,
                             int32_t x, int32_t y, int async) {
    return Routed(async, [=] { return P().deviceUpdateSurface(g_D3D9.device, source, sourceRect, destination, x, y); });
}

// ---- Resources -----------------------------------------------------------------------------------

int LockBufferDirect_D3D9(void *buffer, uint32_t offset, uint32_t size, void **data, uint32_t flags) {
    // The untyped pointer lets one routine serve vertex and index buffers, whose interfaces both
    // have this Lock. Offset 0 with size 0 locks the whole buffer.
    return P().bufferLock(buffer, offset, size, data, flags);
}
// The address stored in data is valid until the matching unlock, so lock, write and unlock must
// keep that order even when the calls are routed.
int LockBuffer_D3D9(void *buffer, uint32_t offset, uint32_t size, void **data, uint32_t flags, int async) {
    return Routed(async, [=] { return LockBufferDirect_D3D9(buffer, offset, size, data, flags); });
}
int UnlockBufferDirect_D3D9(void *buffer) { return P().bufferUnlock(buffer); }
int UnlockBuffer_D3D9(void *buffer, int async) {
    return Routed(async, [=] { return UnlockBufferDirect_D3D9(buffer); });
}
int SurfaceGetDesc_D3D9(IDirect3DSurface9 *surface, MD_D3DSURFACE_DESC *desc) {
    return P().surfaceGetDesc(surface, desc);
}
// A null rect locks the whole surface. With a rect, pBits points at its top left corner while
// Pitch remains that of the surface.
int SurfaceLockRectDirect_D3D9(IDirect3DSurface9 *surface, MD_D3DLOCKED_RECT *locked, const MD_RECT *rect,
                               uint32_t flags) {
    return P().surfaceLockRect(surface, locked, rect, flags);
}
int SurfaceLockRect_D3D9(IDirect3DSurface9 *surface, MD_D3DLOCKED_RECT *locked, const MD_RECT *rect, uint32_t flags,
                         int async) {
    return Routed(async, [=] { return SurfaceLockRectDirect_D3D9(surface, locked, rect, flags); });
}
int SurfaceUnlockRectDirect_D3D9(IDirect3DSurface9 *surface) { return P().surfaceUnlockRect(surface); }
int SurfaceUnlockRect_D3D9(IDirect3DSurface9 *surface, int async) {
    return Routed(async, [=] { return SurfaceUnlockRectDirect_D3D9(surface); });
}
// The surface comes with a reference of its own and must be released separately from the texture.
int TextureGetSurfaceLevelDirect_D3D9(IDirect3DTexture9 *texture, uint32_t level, IDirect3DSurface9 **out) {
    return P().textureGetSurfaceLevel(texture, level, out);
}
int TextureGetSurfaceLevel_D3D9(IDirect3DTexture9 *texture, uint32_t level, IDirect3DSurface9 **out, int async) {
    return Routed(async, [=] { return TextureGetSurfaceLevelDirect_D3D9(texture, level, out); });
}
int TextureLockRect_D3D9(IDirect3DTexture9 *texture, uint32_t level, MD_D3DLOCKED_RECT *locked, const MD_RECT *rect,
                         uint32_t flags, int async) {
    return Routed(async, [=] { return P().textureLockRect(texture, level, locked, rect, flags); });
}
// Must name the level that was locked, since each level is locked on its own.
int TextureUnlockRect_D3D9(IDirect3DTexture9 *texture, uint32_t level, int async) {
    return Routed(async, [=] { return P().textureUnlockRect(texture, level); });
}
// Faces are numbered 0 to 5 in the order +X, -X, +Y, -Y, +Z, -Z. The surface returned carries a
// reference to release.
int CubeTextureGetCubeMapSurface_D3D9(IDirect3DCubeTexture9 *texture, uint32_t face, uint32_t level,
                                      IDirect3DSurface9 **out, int async) {
    return Routed(async, [=] { return P().cubeTextureGetCubeMapSurface(texture, face, level, out); });
}
int CubeTextureLockRect_D3D9(IDirect3DCubeTexture9 *texture, uint32_t face, uint32_t level, MD_D3DLOCKED_RECT *locked,
                             const MD_RECT *rect, uint32_t flags, int async) {
    return Routed(async, [=] { return P().cubeTextureLockRect(texture, face, level, locked, rect, flags); });
}
// Face and level must both match the lock.
int CubeTextureUnlockRect_D3D9(IDirect3DCubeTexture9 *texture, uint32_t face, uint32_t level, int async) {
    return Routed(async, [=] { return P().cubeTextureUnlockRect(texture, face, level); });
}
// Takes no async argument and so runs on the calling thread. A null box locks the whole level.
int VolumeTextureLockBoxDirect_D3D9(IDirect3DVolumeTexture9 *texture, uint32_t level, MD_D3DLOCKED_BOX *locked,
                                    const MD_D3DBOX *box, uint32_t flags) {
    return P().volumeTextureLockBox(texture, level, locked, box, flags);
}
int VolumeTextureUnlockBoxDirect_D3D9(IDirect3DVolumeTexture9 *texture, uint32_t level) {
    return P().volumeTextureUnlockBox(texture, level);
}
// Null is turned away before routing, so it costs no trip to the main thread. The result is the
// reference count left, not an error code, and the caller's own pointer is not cleared.
int ReleaseObject_D3D9(void *object, int async) {
    if (!object) return 0;
    return Routed(async, [=] { return int(P().release(object)); });
}
// A null window means the one given in the present parameters. The code comes back unchanged, so
// the caller can see a lost device or the occluded status, which is not an error.
int SwapChainPresent_D3D9(IDirect3DSwapChain9 *swapChain, const MD_RECT *source, const MD_RECT *destination,
                          void *window, uint32_t flags) {
    return P().swapChainPresent(swapChain, source, destination, window, flags);
}
