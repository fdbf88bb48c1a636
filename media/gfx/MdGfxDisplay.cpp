// Displays and full-screen display modes: the display list with each display's modes, the choice
// of the full-screen display, the display mode picked by the full-screen fit mode, the change of
// the display resolution for the software renderer, and the rectangle a scaled picture fills.
#include "MdGfx.h"

#include "MdMemory.h"
#include "MdLog.h"
#include "MdGfxOs.h"
#include "MdLayerTexts.h"

#include <cstring>

// Picks a full-screen mode from a display list kept in g_GraphicsState and switches the system to
// it. The list is built when first needed and stays until FreeDisplayList or a new enumeration.
// GetChosenDisplay resolves the record that the mode choice reads: the one set by SelectDisplay,
// or else the primary one. SelectFullScreenDisplayMode turns the requested fit mode into an
// effective fitMode and a selectedMode, and ChangeDisplayMode_Win calls it before asking the
// system. UpdateFullScreenScalingRect reads both results, so fit mode 3 needs a selection made
// beforehand.
int32_t g_DisplayModeChanged = 0;
int32_t g_BlackFillCount = 0;

namespace {

// The most modes read from one display device; a device that reports more is cut off there.
constexpr int kMaxModesPerDevice = 65536;

// Stands for "no mode". As a selected mode it fails the 16 or 32 bit check in
// ChangeDisplayMode_Win, so no change is attempted with it.
const SCREEN_MODE_ENTRY kEmptyMode = {-1, -1, -1, -1};

// ChangeDisplayMode_Win makes its system calls through this pointer and takes 0 as success. The
// setter maps null to the default, so no null check is needed before a call.
int (*s_changeDisplaySettings)(int, int, int, int, int) = GfxOsChangeDisplaySettings;

// A list with no displays still counts as built and is not enumerated again, so callers must check
// an index against displayCount even after success.
int EnsureDisplayList() { return g_GraphicsState.displays ? 0 : EnumerateDisplays_Win(); }

void LogDisplay(int index, const DISPLAY_RECORD &d, bool withDpi) {
    if (withDpi)
        WriteLogFormatUtf16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz  %dx%ddpi", index, d.name, d.desktopWidth,
                            d.desktopHeight, d.colorBits, d.refreshRate, d.dpiX, d.dpiY);
    else
        WriteLogFormatUtf16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz", index, d.name, d.desktopWidth, d.desktopHeight,
                            d.colorBits, d.refreshRate);
}

// The limit of 128 matches the name buffer in EnumerateDisplays_Win, so a name that fills it
// without a terminator is not read past its end.
bool SameName(const char16_t *a, const char16_t *b) {
    for (int i = 0; i < 128; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

// Reads the modes of one display device into the record: those of 16 bits per pixel or more, each
// (width, height, bits, rate) once, in the order of the enumeration.
int ReadDisplayModes(DISPLAY_RECORD *d, const char16_t *deviceName) {
    // The device is enumerated twice: once to size the array, once to fill it. Repeated modes are
    // counted here too, so count16 is an upper bound: a mode reported twice gives count16 2 but
    // modeCount 1.
    int count16 = 0;
    SCREEN_MODE_ENTRY m;
    for (int i = 0; i < kMaxModesPerDevice && GfxOsGetDisplayMode(deviceName, i, &m) == 0; ++i)
        if (m.colorBits >= 16) ++count16;
    // The record is emptied before the allocation, so that a failure leaves no dangling pointer
    // for FreeDisplayList to free a second time.
    FreeLibMemory(d->modes);
    d->modes = nullptr;
    d->modeCount = 0;
    d->modes = static_cast<SCREEN_MODE_ENTRY *>(AllocLibMemory(sizeof(SCREEN_MODE_ENTRY) * size_t(count16), __FILE__, __LINE__));
    if (!d->modes) return -1;
    // The check against count16 keeps the writes inside the array even if the second enumeration
    // reports more modes than the first.
    for (int i = 0; i < kMaxModesPerDevice && d->modeCount < count16 && GfxOsGetDisplayMode(deviceName, i, &m) == 0; ++i) {
        if (m.colorBits < 16) continue;
        bool seen = false;
        for (int j = 0; j < d->modeCount && !seen; ++j)
            seen = d->modes[j].width == m.width && d->modes[j].height == m.height &&
                   d->modes[j].colorBits == m.colorBits && d->modes[j].refreshRate == m.refreshRate;
        if (!seen) d->modes[d->modeCount++] = m;
    }
    return 0;
}

// Shared exit for a failure after IndentLog. Dropping the half-built list sets displays to null,
// so the next EnsureDisplayList tries again instead of using it.
int FailEnumeration() {
    FreeDisplayList();
    UnindentLog();
    return -1;
}

// The candidate modes: those of the chosen display (none without a display list).
int CandidateCount() {
    const DISPLAY_RECORD *d = GetChosenDisplay();
    return d ? d->modeCount : 0;
}
SCREEN_MODE_ENTRY Candidate(int i) {
    const DISPLAY_RECORD *d = GetChosenDisplay();
    return d && i >= 0 && i < d->modeCount ? d->modes[i] : kEmptyMode;
}

// A requested rate of 0 accepts every rate.
bool RateMatches(int rate) { return g_GraphicsState.refreshRate == 0 || rate == g_GraphicsState.refreshRate; }

void SelectCurrentResolution(bool listOk) {
    const DISPLAY_RECORD *d = listOk ? GetChosenDisplay() : nullptr;
    if (d) {
        g_GraphicsState.selectedMode = SCREEN_MODE_ENTRY{d->width, d->height, d->colorBits, d->refreshRate};
    } else {
        SCREEN_MODE_ENTRY m = kEmptyMode;
        GfxOsGetScreenMetrics(&m);
        g_GraphicsState.selectedMode = m;
    }
}

// Area ranks first; depth and rate only decide between modes of the largest area. With 32 bits and
// 60 Hz wanted, 3840x2160 at 32 bits and 30 Hz beats 1920x1080 at 60 Hz: the full match has
// 2073600 pixels against 8294400, so the depth match is taken.
void SelectLargestMode() {
    int any = -1, bits = -1, full = -1;
    int64_t anyArea = 0, bitsArea = 0, fullArea = 0;
    const int n = CandidateCount();
    for (int i = 0; i < n; ++i) {
        const SCREEN_MODE_ENTRY m = Candidate(i);
        const int64_t area = int64_t(m.width) * m.height;
        // The strict comparison keeps the first mode enumerated among those of equal area.
        if (any < 0 || area > anyArea) any = i, anyArea = area;
        if (m.colorBits == g_GraphicsState.colorBits) {
            if (bits < 0 || area > bitsArea) bits = i, bitsArea = area;
            if (RateMatches(m.refreshRate) && (full < 0 || area > fullArea)) full = i, fullArea = area;
        }
    }
    if (any < 0) g_GraphicsState.selectedMode = kEmptyMode;
    else if (full >= 0 && fullArea == anyArea) g_GraphicsState.selectedMode = Candidate(full);
    else if (bits >= 0 && bitsArea == anyArea) g_GraphicsState.selectedMode = Candidate(bits);
    else g_GraphicsState.selectedMode = Candidate(any);
}

// Fit mode 2: a mode k times the screen size. Returns false when none qualifies.
bool SelectMultipleMode() {
    int any = -1, bits = -1, full = -1;
    int anyK = 0, bitsK = 0, fullK = 0;
    const int n = CandidateCount();
    const int sw = g_GraphicsState.screenWidth, sh = g_GraphicsState.screenHeight;
    // Guards the remainders below against division by zero.
    if (sw <= 0 || sh <= 0) return false;
    for (int i = 0; i < n; ++i) {
        const SCREEN_MODE_ENTRY m = Candidate(i);
        // For a 640x480 screen, 1280x960 passes with k = 2. 1280x1440 divides evenly as well, but
        // by 2 and 3, and is dropped by the comparison of the two factors.
        if (m.width <= 0 || m.height <= 0 || m.width % sw != 0 || m.height % sh != 0) continue;
        const int k = m.width / sw;
        if (k != m.height / sh) continue;
        if (any < 0 || k < anyK) any = i, anyK = k;
        if (m.colorBits == g_GraphicsState.colorBits) {
            if (bits < 0 || k < bitsK) bits = i, bitsK = k;
            if (RateMatches(m.refreshRate) && (full < 0 || k < fullK)) full = i, fullK = k;
        }
        // No later mode can beat an unscaled one that matches depth and rate, so the scan stops.
        if (full >= 0 && fullK == 1) break;
    }
    if (full >= 0) {
        g_GraphicsState.selectedMode = Candidate(full);
        g_GraphicsState.fitMode = fullK == 1 ? 2 : 3;
    } else if (bits >= 0) {
        g_GraphicsState.selectedMode = Candidate(bits);
        g_GraphicsState.fitMode = 3;
    } else if (any >= 0) {
        g_GraphicsState.selectedMode = Candidate(any);
        g_GraphicsState.fitMode = 3;
    } else {
        return false;
    }
    return true;
}

} // namespace

void SetChangeDisplaySettingsFunction(int (*fn)(int width, int height, int bits, int frequency, int fullScreen)) {
    s_changeDisplaySettings = fn ? fn : GfxOsChangeDisplaySettings;
}

// The mode arrays belong to their records and go first. The selected index is left alone, so a
// choice made by SelectDisplay carries over to the next list as a bare index.
void FreeDisplayList() {
    if (!g_GraphicsState.displays) return;
    for (int i = 0; i < g_GraphicsState.displayCount; ++i) FreeLibMemory(g_GraphicsState.displays[i].modes);
    FreeLibMemory(g_GraphicsState.displays);
    g_GraphicsState.displays = nullptr;
    g_GraphicsState.displayCount = 0;
}

int EnumerateDisplays_Win() {
    WriteLogUtf16(u"ディスプレイ情報のセットアップ開始\n");
    IndentLog();
    FreeDisplayList();
    const int monitors = GfxOsCountMonitors();
    // A negative monitor count switches to a single record built from the screen metrics.
    const bool oldSystem = monitors < 0;
    const int devices = oldSystem ? 1 : GfxOsCountDisplayDevices();
    const int count = oldSystem ? 1 : monitors;
    WriteLogFormatUtf16(u"モニターの数：%d  ディスプレイデバイスの数：%d", count, devices < 0 ? 0 : devices);
    // Zeroed records matter: ReadDisplayModes frees the old modes pointer before it allocates, so
    // that pointer must start as null. At least one record is allocated even when no monitor is
    // found.
    g_GraphicsState.displays = static_cast<DISPLAY_RECORD *>(
        AllocLibMemoryZeroed(sizeof(DISPLAY_RECORD) * size_t(count > 0 ? count : 1), __FILE__, __LINE__));
    if (!g_GraphicsState.displays) {
        WriteLogUtf16(u"[エラー]ディスプレイ情報保存用のメモリ確保に失敗しました\n");
        UnindentLog();
        return -1;
    }
    // Index 0 stands when no record is flagged as primary.
    g_GraphicsState.primaryDisplay = 0;
    if (oldSystem) {
        DISPLAY_RECORD &d = g_GraphicsState.displays[0];
        SCREEN_MODE_ENTRY m = {0, 0, 0, 0};
        GfxOsGetScreenMetrics(&m);
        d.primary = 1;
        d.width = d.desktopWidth = m.width;
        d.height = d.desktopHeight = m.height;
        d.colorBits = m.colorBits;
        d.refreshRate = m.refreshRate;
        d.monitorRect = MD_RECT{0, 0, m.width, m.height};
        static const char16_t kName[] = u"DISPLAY";
        std::memcpy(d.name, kName, sizeof kName);
        g_GraphicsState.displayCount = 1;
        LogDisplay(0, d, false);
        if (ReadDisplayModes(&d, nullptr) < 0) return FailEnumeration();
    } else {
        int dpiAvailable = 0;
        g_GraphicsState.displayCount = GfxOsGetMonitors(g_GraphicsState.displays, count, &dpiAvailable);
        if (g_GraphicsState.displayCount < 0) g_GraphicsState.displayCount = 0;
        for (int i = 0; i < g_GraphicsState.displayCount; ++i) {
            DISPLAY_RECORD &d = g_GraphicsState.displays[i];
            if (d.desktopWidth <= 0 || d.desktopHeight <= 0) {
                d.desktopWidth = d.width;
                d.desktopHeight = d.height;
            }
            if (d.primary) g_GraphicsState.primaryDisplay = i;
            LogDisplay(i, d, dpiAvailable != 0);
        }
        // Monitors and devices are enumerated separately, so they are paired by name. A device
        // without a monitor is passed over, and a monitor without a matching device keeps an empty
        // mode list.
        for (int dev = 0; dev < devices; ++dev) {
            char16_t name[128];
            if (GfxOsGetDisplayDeviceName(dev, name) < 0) continue;
            for (int i = 0; i < g_GraphicsState.displayCount; ++i) {
                if (!SameName(g_GraphicsState.displays[i].name, name)) continue;
                if (ReadDisplayModes(&g_GraphicsState.displays[i], name) < 0) return FailEnumeration();
                break;
            }
        }
    }
    UnindentLog();
    WriteLogUtf16(u"ディスプレイ情報のセットアップ完了\n");
    return 0;
}

// The pointer leads into the list and is void after FreeDisplayList or a new enumeration. A
// selected index that is out of range gives null, with no fallback to the primary display.
const DISPLAY_RECORD *GetChosenDisplay() {
    if (!g_GraphicsState.displays) return nullptr;
    const int index = g_GraphicsState.displaySelected ? g_GraphicsState.selectedDisplay : g_GraphicsState.primaryDisplay;
    return index >= 0 && index < g_GraphicsState.displayCount ? &g_GraphicsState.displays[index] : nullptr;
}

int GetDisplayCount() {
    if (EnsureDisplayList() < 0) return -1;
    return g_GraphicsState.displayCount;
}

int GetDisplayModeCount(int display) {
    if (EnsureDisplayList() < 0 || display < 0 || display >= g_GraphicsState.displayCount) return -1;
    return g_GraphicsState.displays[display].modeCount;
}

// The entry is filled with -1 first, so a bad index or a failed enumeration shows in its fields.
// The caller must supply `out`.
SCREEN_MODE_ENTRY *GetDisplayModeEntry(SCREEN_MODE_ENTRY *out, int modeIndex, int display) {
    *out = kEmptyMode;
    if (EnsureDisplayList() < 0 || display < 0 || display >= g_GraphicsState.displayCount) return out;
    const DISPLAY_RECORD &d = g_GraphicsState.displays[display];
    if (modeIndex >= 0 && modeIndex < d.modeCount) *out = d.modes[modeIndex];
    return out;
}

int SelectDisplay(int index) {
    if (EnsureDisplayList() < 0) return -1;
    if (index < 0) {
        int x = 0, y = 0;
        GfxOsGetCursorPos(&x, &y);
        index = -1;
        for (int i = 0; i < g_GraphicsState.displayCount && index < 0; ++i) {
            const MD_RECT &r = g_GraphicsState.displays[i].monitorRect;
            // Right and bottom are exclusive, so side-by-side monitors share no pixel: with edges
            // 0 to 1920 and 1920 to 3840, x = 1920 belongs to the second.
            if (r.left <= x && x < r.right && r.top <= y && y < r.bottom) index = i;
        }
        // A cursor outside all monitors fails the call and leaves the earlier selection in force.
        if (index < 0) return -1;
    }
    if (index >= g_GraphicsState.displayCount) return -1;
    g_GraphicsState.selectedDisplay = index;
    g_GraphicsState.displaySelected = 1;
    return 0;
}

int SelectFullScreenDisplayMode() {
    if (g_GraphicsState.screenWidth == 0 || g_GraphicsState.screenHeight == 0) SetMainScreenSize(640, 480);
    const bool listOk = EnsureDisplayList() == 0;
    // The depth must be set before the selection below, which compares the modes with it.
    if (g_GraphicsState.colorBits == 0) {
        g_GraphicsState.colorBits = 16;
        MemImgSetScreenFormat(0);
    }
    g_GraphicsState.fitMode = g_GraphicsState.fitModeRequested;
    // A request outside 0 to 3 leaves selectedMode as it was and still returns 0.
    if (g_GraphicsState.fitMode < 0 || g_GraphicsState.fitMode > 3) return 0;
    // The tests run in the order 2, 1, 0, 3 so that a fallback is picked up further down: mode 2
    // without a multiple becomes 1, and 1 becomes 3 when the display is smaller than the screen,
    // such as 1024x768 for 1280x720.
    if (g_GraphicsState.fitMode == 2 && !SelectMultipleMode()) g_GraphicsState.fitMode = 1;
    if (g_GraphicsState.fitMode == 1) {
        const DISPLAY_RECORD *d = listOk ? GetChosenDisplay() : nullptr;
        if (d && d->width >= g_GraphicsState.screenWidth && d->height >= g_GraphicsState.screenHeight) SelectCurrentResolution(true);
        else g_GraphicsState.fitMode = 3;
    }
    if (g_GraphicsState.fitMode == 0) SelectCurrentResolution(listOk);
    if (g_GraphicsState.fitMode == 3) SelectLargestMode();
    return 0;
}

int ChangeDisplayMode_Win() {
    WriteLogFormatUtf16(u"画面モードの変更処理を開始します %u x %u  %u bit ", unsigned(g_GraphicsState.screenWidth),
                        unsigned(g_GraphicsState.screenHeight), unsigned(g_GraphicsState.colorBits));
    IndentLog();
    SelectFullScreenDisplayMode();
    if (g_GraphicsState.selectedMode.colorBits != 16 && g_GraphicsState.selectedMode.colorBits != 32) {
        WriteLogUtf16(u"失敗しました\n");
        WriteLogUtf16WithErrorCode(0x01020003, kLogLayerColorModeUnsupported);
        UnindentLog();
        return -1;
    }
    WriteLogUtf16(u"画面解像度を変更します... ");
    const int width = g_GraphicsState.selectedMode.width, height = g_GraphicsState.selectedMode.height;
    bool ok = s_changeDisplaySettings(width, height, g_GraphicsState.colorBits, g_GraphicsState.refreshRate, 1) == 0;
    if (!ok) {
        // The cleared rate outlasts this call, so later mode selections accept any rate too.
        g_GraphicsState.refreshRate = 0;
        ok = s_changeDisplaySettings(width, height, g_GraphicsState.colorBits, 0, 0) == 0;
    }
    // A last try at 32 bits, made when software-only drawing was requested; colorBits itself keeps
    // its value.
    if (!ok && g_GraphicsState.softwareOnlyRequested) ok = s_changeDisplaySettings(width, height, 32, 0, 0) == 0;
    if (!ok) {
        WriteLogUtf16WithErrorCode(0x01020004, u"画面モードの変更に失敗しました\n");
        UnindentLog();
        return -1;
    }
    g_DisplayModeChanged = 1;
    WriteLogUtf16(u"成功しました\n");
    UnindentLog();
    g_BlackFillCount = 10;
    return 0;
}

// Fit mode 2 leaves the rectangle untouched. The others get the largest centred rectangle with the
// screen's proportions.
int UpdateFullScreenScalingRect() {
    if (g_GraphicsState.fitMode != 0 && g_GraphicsState.fitMode != 1 && g_GraphicsState.fitMode != 3) return 0;
    int64_t W, H;
    if (g_GraphicsState.fitMode == 3) {
        W = g_GraphicsState.selectedMode.width;
        H = g_GraphicsState.selectedMode.height;
    } else {
        const DISPLAY_RECORD *d = EnsureDisplayList() == 0 ? GetChosenDisplay() : nullptr;
        if (d) {
            W = d->width;
            H = d->height;
        } else {
            SCREEN_MODE_ENTRY m = {0, 0, 0, 0};
            GfxOsGetScreenMetrics(&m);
            W = m.width;
            H = m.height;
        }
    }
    // Zero sizes are replaced because both are divisors below.
    if (g_GraphicsState.screenWidth == 0) g_GraphicsState.screenWidth = 640;
    if (g_GraphicsState.screenHeight == 0) g_GraphicsState.screenHeight = 480;
    const int64_t w = g_GraphicsState.screenWidth, h = g_GraphicsState.screenHeight;
    int64_t pw, ph;
    // Tests whether the picture at full height leaves room at the sides. 640x480 on 1920x1080 is
    // 1440 wide, so it fills 240 to 1680. 1280x720 on 1280x1024 would be 1820 wide, so the width
    // is filled instead and the picture is 720 high, starting at y = 152.
    if (w * H / h < W) {
        ph = H;
        pw = w * H / h;
    } else {
        pw = W;
        ph = h * W / w;
    }
    const int64_t left = (W - pw) / 2, top = (H - ph) / 2;
    g_GraphicsState.scalingRect = MD_RECT{int32_t(left), int32_t(top), int32_t(left + pw), int32_t(top + ph)};
    return 0;
}
