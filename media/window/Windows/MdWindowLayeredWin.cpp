// The layered main window: its extended style, and the frames copied into it through one 32-bit
// bitmap with UpdateLayeredWindow (per-pixel alpha premultiplied, as the system wants it).
#include "MdWindowPresent.h"

#include "Windows/MdWindowWin.h"

#include <cstring>

namespace {

// Copies a finished frame into a window-sized bitmap and hands that to the system as the window's
// whole picture. Each present clears the bitmap, places the frame at the client area's offset,
// clipped to the window, and passes the result on through a temporary memory DC. The single bitmap
// in g_layered is shared by all presents and lasts until the window size changes or it is
// released. The style half only switches the layered bit of the existing window.
struct LAYERED_BITMAP {
    HBITMAP bitmap;
    void *bits;
    int width, height;
};

LAYERED_BITMAP g_layered = {};

// The bitmap of a frame of that size, made again when the size changes; null when it cannot be made.
void *LayeredBits(int width, int height) {
    if (g_layered.bitmap && g_layered.width == width && g_layered.height == height) return g_layered.bits;
    // The old bitmap goes first, so there is at most one. If the creation below fails, g_layered
    // stays empty and the next frame tries again.
    ReleaseLayeredWindowBitmap();
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = g_WinApi.CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) g_WinApi.DeleteObject(bitmap);
        return nullptr;
    }
    g_layered = LAYERED_BITMAP{bitmap, bits, width, height};
    return bits;
}

} // namespace

DWORD LayeredWindowExStyle() { return GetLayeredWindowMode() != LAYERED_WINDOW_OFF ? WS_EX_LAYERED : 0; }

void ApplyLayeredWindowMode() {
    HWND window = g_MainWindow.window;
    if (!window) return;
    EnsureWinApiTable_Win();
    const LONG exStyle = CallGetWindowLong_Win(window, GWL_EXSTYLE);
    // Replaces just the layered bit and keeps the other extended styles; an unchanged value is not
    // written.
    const LONG wanted = LONG((DWORD(exStyle) & ~DWORD(WS_EX_LAYERED)) | LayeredWindowExStyle());
    if (wanted != exStyle) CallSetWindowLong_Win(window, GWL_EXSTYLE, wanted);
}

void ReleaseLayeredWindowBitmap() {
    if (g_layered.bitmap) g_WinApi.DeleteObject(g_layered.bitmap);
    g_layered = LAYERED_BITMAP{};
}

int PresentPixelsToLayeredWindow(void *window, const void *pixels, int pitch, int width, int height) {
    const int mode = GetLayeredWindowMode();
    HWND hwnd = static_cast<HWND>(window);
    if (mode == LAYERED_WINDOW_OFF || !hwnd || !pixels || width <= 0 || height <= 0) return -1;
    EnsureWinApiTable_Win();
    if (!g_WinApi.UpdateLayeredWindow) return -1;
    // The window keeps its size: the frame goes into its client area, the rest (the frame's place
    // and what the frame does not cover) lets the desktop through.
    RECT area;
    POINT origin = {0, 0};
    if (!g_WinApi.GetWindowRect(hwnd, &area) || !g_WinApi.ClientToScreen(hwnd, &origin)) return -1;
    const int windowWidth = area.right - area.left, windowHeight = area.bottom - area.top;
    if (windowWidth <= 0 || windowHeight <= 0) return -1;
    uint32_t *bits = static_cast<uint32_t *>(LayeredBits(windowWidth, windowHeight));
    if (!bits) return -1;
    const uint32_t key = GetLayeredWindowColorKey();
    // The fill for pixels without a frame: the key colour in colour-key mode, zero alpha in alpha
    // mode.
    const uint32_t clear = mode == LAYERED_WINDOW_COLOR_KEY ? 0xFF000000u | key : 0;
    for (size_t i = 0, n = size_t(windowWidth) * size_t(windowHeight); i < n; ++i) bits[i] = clear;
    // The client area's offset inside the window. A window at (100, 100) with its client at (108,
    // 131) gives left 8 and top 31; in a window 816 wide, an 800-wide frame then ends at x1 =
    // min(800, 808) = 800.
    const int left = origin.x - area.left, top = origin.y - area.top;
    // With a negative offset the first columns or rows of the frame lie outside the bitmap and are
    // skipped, which keeps the writes inside it.
    const int x0 = left < 0 ? -left : 0, y0 = top < 0 ? -top : 0;
    const int x1 = width < windowWidth - left ? width : windowWidth - left;
    const int y1 = height < windowHeight - top ? height : windowHeight - top;
    for (int y = y0; y < y1; ++y) {
        const uint8_t *s = static_cast<const uint8_t *>(pixels) + ptrdiff_t(y) * pitch + ptrdiff_t(x0) * 4;
        uint8_t *d = reinterpret_cast<uint8_t *>(bits + ptrdiff_t(top + y) * windowWidth + left + x0);
        if (mode == LAYERED_WINDOW_COLOR_KEY) {
            if (x1 > x0) std::memcpy(d, s, size_t(x1 - x0) * 4);
            continue;
        }
        for (int x = x0; x < x1; ++x, s += 4, d += 4) {
            const unsigned a = s[3];
            // Multiplies by alpha / 255, rounded to nearest by the added 127: 200 at alpha 128
            // gives (25600 + 127) / 255 = 100.
            d[0] = uint8_t((s[0] * a + 127) / 255);
            d[1] = uint8_t((s[1] * a + 127) / 255);
            d[2] = uint8_t((s[2] * a + 127) / 255);
            d[3] = uint8_t(a);
        }
    }
    HDC memory = g_WinApi.CreateCompatibleDC(nullptr);
    if (!memory) return -1;
    HGDIOBJ previous = g_WinApi.SelectObject(memory, g_layered.bitmap);
    SIZE size = {windowWidth, windowHeight};
    POINT source = {0, 0};
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // COLORREF holds red in the lowest byte, the reverse of the key: 0x112233 becomes 0x332211.
    const COLORREF keyRef = RGB((key >> 16) & 255, (key >> 8) & 255, key & 255);
    const BOOL done = g_WinApi.UpdateLayeredWindow(hwnd, nullptr, nullptr, &size, memory, &source, keyRef, &blend,
                                                   mode == LAYERED_WINDOW_COLOR_KEY ? ULW_COLORKEY : ULW_ALPHA);
    // The bitmap outlives this DC and cannot be deleted while selected into one, so it is taken
    // out before the DC goes.
    g_WinApi.SelectObject(memory, previous);
    g_WinApi.DeleteDC(memory);
    return done ? 0 : -1;
}
