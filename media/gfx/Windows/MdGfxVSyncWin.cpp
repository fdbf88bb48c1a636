// The vertical-blank wait's system calls: DirectDraw 7 made through COM (the Win32 function table's
// CoCreateInstance), the layer's performance counter and Sleep.
#include "MdGfxVSync.h"

#include "Windows/MdWinAPI.h"

#include <ddraw.h>

#include "MdClock.h"

namespace {

// {3C305196-50DB-11D3-9CFE-00C04FD930C5}
const CLSID kCLSID_DirectDraw7 = {0x3c305196, 0x50db, 0x11d3, {0x9c, 0xfe, 0x00, 0xc0, 0x4f, 0xd9, 0x30, 0xc5}};
// {15e65ec0-3b9c-11d2-b92f-00609797ea5b}
const IID kIID_IDirectDraw7 = {0x15e65ec0, 0x3b9c, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};

IDirectDraw7 *DD(void *object) { return static_cast<IDirectDraw7 *>(object); }

// The lambdas capture nothing, which is what lets them convert to the table's plain function
// pointers.
VSYNC_PLATFORM_FUNCS MakeTable() {
    VSYNC_PLATFORM_FUNCS f = {};
    f.createObject = [](void **object) -> int {
        *object = nullptr;
        // The function table has to be filled before its pointers are read.
        EnsureWinApiTable_Win();
        if (!g_WinApi.CoCreateInstance) return E_FAIL;
        const HRESULT hr = g_WinApi.CoCreateInstance(kCLSID_DirectDraw7, nullptr, CLSCTX_ALL, kIID_IDirectDraw7, object);
        // A failed creation leaves null, so no stale pointer can be released later.
        if (FAILED(hr)) *object = nullptr;
        return hr;
    };
    // An object made by CoCreateInstance needs Initialize before its other methods; null selects
    // the active display driver.
    f.initialize = [](void *object) -> int { return DD(object)->Initialize(nullptr); };
    f.setCooperativeLevel = [](void *object, void *window) -> int {
        return DD(object)->SetCooperativeLevel(static_cast<HWND>(window), DDSCL_NORMAL);
    };
    f.waitForVerticalBlank = [](void *object) -> int {
        // Blocks the calling thread until the blank begins, not until it ends.
        return DD(object)->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
    };
    f.release = [](void *object) -> uint32_t { return DD(object)->Release(); };
    f.ticks = [] { return GetPerformanceTicks(); };
    f.millisecondsToTicks = [](uint64_t ms) { return ConvertMillisecondsToTicks(ms); };
    f.sleep = [](unsigned ms) {
        EnsureWinApiTable_Win();
        // Uses the table's entry when it was found, else the directly linked Sleep.
        if (g_WinApi.Sleep) g_WinApi.Sleep(ms);
        else Sleep(ms);
    };
    return f;
}

} // namespace

const VSYNC_PLATFORM_FUNCS *GetSystemVSyncPlatform() {
    // Built on the first call; the pointer stays valid for the rest of the program.
    static const VSYNC_PLATFORM_FUNCS table = MakeTable();
    return &table;
}
