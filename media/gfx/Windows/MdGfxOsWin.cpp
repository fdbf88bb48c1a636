// The Windows half of the graphics system: monitors and display modes through the display
// configuration functions, the display resolution, the GDI copy of the software screen into the
// window, the front-screen timer and Windows bitmaps.
#include <windows.h>

#include "MdGfxOs.h"

#include <cstring>

namespace {

// Start and kill must use the same id with the same window. Starting again on that window replaces
// the running timer instead of adding a second one.
constexpr UINT_PTR kFrontScreenTimerId = 0x7fff;
constexpr UINT kFrontScreenTimerMs = 32;

typedef HRESULT(WINAPI *GetDpiForMonitorFunc)(HMONITOR, int, UINT *, UINT *);

// Looks the function up at run time, so the program still starts on a system without it. The
// library is never unloaded, because the cached pointer goes on being used.
GetDpiForMonitorFunc DpiQuery() {
    static bool looked = false;
    static GetDpiForMonitorFunc fn = nullptr;
    if (!looked) {
        // Set before the attempt, so a failed lookup is remembered as null and not repeated for
        // each monitor.
        looked = true;
        if (HMODULE shcore = LoadLibraryW(L"shcore.dll"))
            fn = reinterpret_cast<GetDpiForMonitorFunc>(reinterpret_cast<void *>(GetProcAddress(shcore, "GetDpiForMonitor")));
    }
    return fn;
}

void CopyName(char16_t *dst, const wchar_t *src) {
    int i = 0;
    for (; i < 127 && src[i]; ++i) dst[i] = char16_t(src[i]);
    dst[i] = 0;
}

// State handed through EnumDisplayMonitors to MonitorProc. A null record array means count only.
struct MonitorWalk {
    DISPLAY_RECORD *records;
    int capacity;
    int count;
};

// Called once for each monitor. It fills the next free record, if there is one, and counts the
// monitor in either case. The record is not cleared first, so a field whose query fails keeps what
// the caller had put there.
BOOL CALLBACK MonitorProc(HMONITOR monitor, HDC, LPRECT, LPARAM param) {
    MonitorWalk *walk = reinterpret_cast<MonitorWalk *>(param);
    if (walk->records && walk->count < walk->capacity) {
        DISPLAY_RECORD &d = walk->records[walk->count];
        MONITORINFOEXW info;
        std::memset(&info, 0, sizeof info);
        // The size tells GetMonitorInfoW that this is the extended structure; without it the
        // device name needed below would not be filled in.
        info.cbSize = sizeof info;
        if (GetMonitorInfoW(monitor, &info)) {
            d.primary = (info.dwFlags & MONITORINFOF_PRIMARY) ? 1 : 0;
            d.monitorRect = MD_RECT{info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom};
            CopyName(d.name, info.szDevice);
            // A device context made for this monitor's own name gives its own figures, where the
            // context of the whole screen would describe the primary monitor.
            if (HDC dc = CreateDCW(info.szDevice, nullptr, nullptr, nullptr)) {
                d.width = GetDeviceCaps(dc, HORZRES);
                d.height = GetDeviceCaps(dc, VERTRES);
                // The desktop sizes are in physical pixels, while HORZRES and VERTRES can be
                // scaled for a program that is not DPI-aware: a 1920 x 1080 monitor at 150% may
                // then read 1280 x 720.
                d.desktopWidth = GetDeviceCaps(dc, DESKTOPHORZRES);
                d.desktopHeight = GetDeviceCaps(dc, DESKTOPVERTRES);
                // A driver that does not report the desktop sizes leaves them at 0 or below; the
                // plain resolution then serves for both.
                if (d.desktopWidth <= 0 || d.desktopHeight <= 0) {
                    d.desktopWidth = d.width;
                    d.desktopHeight = d.height;
                }
                // Depth is planes times bits per plane, for example 1 x 32 = 32.
                d.colorBits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
                d.refreshRate = GetDeviceCaps(dc, VREFRESH);
                DeleteDC(dc);
            }
        }
        d.monitor = monitor;
        if (GetDpiForMonitorFunc dpi = DpiQuery()) {
            UINT x = 0, y = 0;
            // Type 0 asks for the effective DPI, which follows the user's scaling: 96 at 100%, 144
            // at 150%.
            if (SUCCEEDED(dpi(monitor, 0, &x, &y))) {
                d.dpiX = int(x);
                d.dpiY = int(y);
            }
        }
    }
    // Counts monitors beyond the capacity too, so the total can exceed the records filled.
    // Returning TRUE keeps the enumeration going.
    walk->count += 1;
    return TRUE;
}

// A timer procedure receives no user pointer, so the callback is kept here. There is one for the
// whole process: a later start replaces it for every window.
void (*s_frontScreenTimerCall)() = nullptr;

void CALLBACK FrontScreenTimerProc(HWND, UINT, UINT_PTR, DWORD) {
    if (s_frontScreenTimerCall) s_frontScreenTimerCall();
}

// BITMAPINFO declares room for one colour entry only, while BI_BITFIELDS reads three masks
// directly after the header. This layout supplies all three.
struct BitmapInfo3 {
    BITMAPINFOHEADER header;
    DWORD masks[3];
};

} // namespace

// ---- Monitors and display modes ----------------------------------------------------------------

int GfxOsCountMonitors() {
    // The null array makes MonitorProc count without storing.
    MonitorWalk walk = {nullptr, 0, 0};
    if (!EnumDisplayMonitors(nullptr, nullptr, MonitorProc, reinterpret_cast<LPARAM>(&walk))) return -1;
    return walk.count;
}

int GfxOsGetMonitors(DISPLAY_RECORD *records, int capacity, int *dpiAvailable) {
    if (dpiAvailable) *dpiAvailable = DpiQuery() ? 1 : 0;
    MonitorWalk walk = {records, capacity, 0};
    EnumDisplayMonitors(nullptr, nullptr, MonitorProc, reinterpret_cast<LPARAM>(&walk));
    // Clamps the count to the records really filled: three monitors with a capacity of 2 return 2.
    return walk.count < capacity ? walk.count : capacity;
}

int GfxOsCountDisplayDevices() {
    int n = 0;
    DISPLAY_DEVICEW device;
    // The loop index is also the result: the first index the system refuses equals the number of
    // devices. Adapters not attached to the desktop count as well, so this can exceed the number
    // of monitors.
    for (;; ++n) {
        std::memset(&device, 0, sizeof device);
        device.cb = sizeof device;
        if (!EnumDisplayDevicesW(nullptr, DWORD(n), &device, 0)) break;
    }
    return n;
}

int GfxOsGetDisplayDeviceName(int index, char16_t name[128]) {
    DISPLAY_DEVICEW device;
    std::memset(&device, 0, sizeof device);
    device.cb = sizeof device;
    // The sign is tested before the cast, since -1 would become 4294967295 as a DWORD.
    if (index < 0 || !EnumDisplayDevicesW(nullptr, DWORD(index), &device, 0)) return -1;
    CopyName(name, device.DeviceName);
    return 0;
}

int GfxOsGetDisplayMode(const char16_t *deviceName, int index, SCREEN_MODE_ENTRY *mode) {
    DEVMODEW dm;
    std::memset(&dm, 0, sizeof dm);
    dm.dmSize = sizeof dm;
    // Callers walk the index up from 0 until -1 comes back. Refusing negative values also keeps
    // out the special indices, such as ENUM_CURRENT_SETTINGS, which is -1 as a DWORD.
    if (index < 0 || !EnumDisplaySettingsW(reinterpret_cast<const wchar_t *>(deviceName), DWORD(index), &dm)) return -1;
    *mode = SCREEN_MODE_ENTRY{int32_t(dm.dmPelsWidth), int32_t(dm.dmPelsHeight), int32_t(dm.dmBitsPerPel),
                              int32_t(dm.dmDisplayFrequency)};
    return 0;
}

int GfxOsGetScreenMetrics(SCREEN_MODE_ENTRY *mode) {
    mode->width = GetSystemMetrics(SM_CXSCREEN);
    mode->height = GetSystemMetrics(SM_CYSCREEN);
    // Depth and rate stay 0 when no screen context can be had; the call still returns 0.
    mode->colorBits = 0;
    mode->refreshRate = 0;
    if (HDC dc = GetDC(nullptr)) {
        mode->colorBits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
        mode->refreshRate = GetDeviceCaps(dc, VREFRESH);
        ReleaseDC(nullptr, dc);
    }
    return 0;
}

int GfxOsChangeDisplaySettings(int width, int height, int bits, int frequency, int fullScreen) {
    DEVMODEA dm;
    std::memset(&dm, 0, sizeof dm);
    dm.dmSize = sizeof dm;
    // Only members flagged here are taken into account by the system, so the frequency needs its
    // own flag below.
    dm.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    dm.dmBitsPerPel = DWORD(bits);
    dm.dmPelsWidth = DWORD(width);
    dm.dmPelsHeight = DWORD(height);
    // A frequency of 0 leaves the choice of rate to the system.
    if (frequency != 0) {
        dm.dmFields |= DM_DISPLAYFREQUENCY;
        dm.dmDisplayFrequency = DWORD(frequency);
    }
    // CDS_FULLSCREEN marks the change as temporary. Any result but plain success gives -1,
    // including the one that asks for a restart.
    return ChangeDisplaySettingsA(&dm, fullScreen ? CDS_FULLSCREEN : 0) == DISP_CHANGE_SUCCESSFUL ? 0 : -1;
}

// A null mode with no flags returns the display to the settings stored in the registry.
void GfxOsRestoreDisplaySettings() { ChangeDisplaySettingsA(nullptr, 0); }

int GfxOsGetCursorPos(int *x, int *y) {
    POINT p = {0, 0};
    const BOOL ok = GetCursorPos(&p);
    if (x) *x = p.x;
    if (y) *y = p.y;
    return ok ? 0 : -1;
}

int GfxOsGetWindowRefreshRate(void *window) {
    HWND hwnd = static_cast<HWND>(window);
    HDC dc = GetDC(hwnd);
    if (!dc) return -1;
    const int rate = GetDeviceCaps(dc, VREFRESH);
    ReleaseDC(hwnd, dc);
    // The system may report 0 or 1 here, meaning the hardware's default rate, so the result is not
    // always a usable number of hertz.
    return rate;
}

// ---- Presentation ------------------------------------------------------------------------------

int GfxOsPresent(void *window, const GFX_OS_PRESENT *p) {
    HWND hwnd = static_cast<HWND>(window);
    HDC dc = GetDC(hwnd);
    // Without a device context the frame is skipped, and the caller still sees 0.
    if (!dc) return 0;
    BitmapInfo3 bmi;
    std::memset(&bmi, 0, sizeof bmi);
    bmi.header.biSize = sizeof(BITMAPINFOHEADER);
    bmi.header.biWidth = p->bitmapWidth;
    // A negative height marks the rows as stored top to bottom; a positive one would show the
    // picture upside down. The width is that of the whole bitmap, which sets the row stride, while
    // the copies below take only p->width pixels of each row.
    bmi.header.biHeight = -p->height;
    bmi.header.biPlanes = 1;
    bmi.header.biBitCount = WORD(p->bitsPerPixel);
    // 32-bit pixels in the standard layout need no masks: the plain format takes the system's
    // direct copy (under Wine a masked one is converted pixel by pixel, several ms a frame).
    const bool standard32 = p->bitsPerPixel == 32 && p->redMask == 0xFF0000u && p->greenMask == 0xFF00u &&
                            p->blueMask == 0xFFu;
    bmi.header.biCompression = standard32 ? BI_RGB : BI_BITFIELDS;
    bmi.masks[0] = p->redMask;
    bmi.masks[1] = p->greenMask;
    bmi.masks[2] = p->blueMask;
    const BITMAPINFO *info = reinterpret_cast<const BITMAPINFO *>(&bmi);
    // The black area is drawn before the picture because it starts at the window's corner and
    // would otherwise cover it. The old brush goes back before the context is released.
    if (p->blackFill) {
        HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_BRUSH));
        Rectangle(dc, 0, 0, p->blackWidth, p->blackHeight);
        SelectObject(dc, old);
    }
    // 1 copies pixel for pixel to the corner of dst, 2 scales to the whole of dst, and any other
    // value leaves only the black fill, if asked for.
    if (p->copy == 1) {
        SetDIBitsToDevice(dc, p->dst.left, p->dst.top, DWORD(p->width), DWORD(p->height), 0, 0, 0, UINT(p->height),
                          p->pixels, info, DIB_RGB_COLORS);
    } else if (p->copy == 2) {
        StretchDIBits(dc, p->dst.left, p->dst.top, p->dst.right - p->dst.left, p->dst.bottom - p->dst.top, 0, 0, p->width,
                      p->height, p->pixels, info, DIB_RGB_COLORS, SRCCOPY);
    }
    ReleaseDC(hwnd, dc);
    return 0;
}

int GfxOsStartFrontScreenTimer(void *window, void (*onTimer)()) {
    // With a null window SetTimer would ignore the id and choose its own, and the kill function
    // could not find that timer.
    if (!window) return -1;
    s_frontScreenTimerCall = onTimer;
    return SetTimer(static_cast<HWND>(window), kFrontScreenTimerId, kFrontScreenTimerMs, FrontScreenTimerProc) ? 0 : -1;
}

void GfxOsKillFrontScreenTimer(void *window) {
    // The callback pointer stays set, and KillTimer does not remove a timer message already
    // queued, so the callback can still run once afterwards.
    if (window) KillTimer(static_cast<HWND>(window), kFrontScreenTimerId);
}

int GfxOsDescribeBitmap(void *bitmap, const COLOR_FORMAT *format, BASEIMAGE *out) {
    BITMAP bm;
    // bmBits is set only for DIB sections, so a device-dependent bitmap is refused along with a
    // null or invalid handle.
    if (!bitmap || !GetObjectW(static_cast<HBITMAP>(bitmap), sizeof bm, &bm) || !bm.bmBits) return -1;
    std::memset(out, 0, sizeof *out);
    // The format is taken as given and not compared with the bitmap's own depth, so the caller
    // must pass one that matches.
    out->colorFormat = *format;
    out->width = bm.bmWidth;
    out->height = bm.bmHeight;
    // Rounds up to a multiple of 4: 30 bytes give 33 & ~3 = 32.
    out->pitch = (bm.bmWidthBytes + 3) & ~3;
    // The pixels still belong to the bitmap: the image must not outlive it or be passed to
    // FreeBaseImagePixels.
    out->pixels = bm.bmBits;
    return 0;
}
