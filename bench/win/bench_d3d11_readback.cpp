// Reading pixels back from the Direct3D 11 draw target: 1,000 single-pixel reads
// (ReadDrawTargetPixel, one staging copy and map each) against one lock of the whole 640 x 480
// target (LockDrawTargetAsBaseImage) from which the same 1,000 pixels are read, in one run on one
// window. Prints the time of each way, the ratio, and checks both read the same colours. Under
// wine64 the device is Mesa's llvmpipe behind OpenGL.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "MdColorFormat.h"
#include "MdGfx.h"
#include "MdGfxD3D11.h"
#include "WinBenchGraphics.h"
#include "WinBenchTiming.h"

namespace {

using namespace winbench;

constexpr int kWidth = 640, kHeight = 480, kReads = 1000;

// The i-th pixel read: spread over the whole target.
void ReadPoint(int i, int *x, int *y) {
    *x = (i * 37) % kWidth;
    *y = (i * 113) % kHeight;
}

// A picture whose colours differ from place to place: boxes of 32 x 32 pixels.
void DrawPicture() {
    for (int y = 0; y < kHeight; y += 32)
        for (int x = 0; x < kWidth; x += 32)
            DrawBoxShape(x, y, x + 32, y + 32, uint32_t(x * 0x000301 + y * 0x020100) & 0xFFFFFF, 1);
}

uint64_t ReadEachPixel() {
    uint64_t sum = 0;
    for (int i = 0; i < kReads; ++i) {
        int x, y;
        ReadPoint(i, &x, &y);
        sum += uint32_t(ReadDrawTargetPixel(x, y)) & 0xFFFFFF;
    }
    return sum;
}

uint64_t ReadFromOneLock() {
    const MD_RECT whole = {0, 0, kWidth, kHeight};
    BASEIMAGE image;
    if (LockDrawTargetAsBaseImage(&whole, &image, -1, -1, -1, 1, 0) < 0) return 0;
    uint64_t sum = 0;
    const uint8_t *pixels = static_cast<const uint8_t *>(image.pixels);
    const int bytes = image.colorFormat.bytesPerPixel;
    for (int i = 0; i < kReads; ++i) {
        int x, y, r, g, b;
        ReadPoint(i, &x, &y);
        uint32_t code = 0;
        std::memcpy(&code, pixels + size_t(y) * size_t(image.pitch) + size_t(x) * size_t(bytes), size_t(bytes));
        UnpackColorCode(&image.colorFormat, code, &r, &g, &b, nullptr);
        sum += uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    }
    UnlockDrawTarget();
    return sum;
}

} // namespace

int main() {
    OpenBenchWindow(kWidth, kHeight);
    if (StartGraphics(GRAPHICS_SELECT_D3D11, kWidth, kHeight) != 0 || GetGraphicsApi() != GRAPHICS_API_D3D11) {
        std::fprintf(stderr, "Direct3D 11 did not start\n");
        return 1;
    }
    DrawPicture();
    uint64_t single = 0, locked = 0;
    const double singleNs = NanosecondsPerCall(1, [&] { single = ReadEachPixel(); });
    const double lockNs = NanosecondsPerCall(1, [&] { locked = ReadFromOneLock(); });
    EndGraphics();
    DestroyWindow(g_window);

    std::printf("%d pixels of a %d x %d Direct3D 11 draw target, best of 5 rounds\n", kReads, kWidth, kHeight);
    std::printf("%d calls of ReadDrawTargetPixel      : %10.3f ms\n", kReads, singleNs / 1e6);
    std::printf("one LockDrawTargetAsBaseImage (reference): %10.3f ms\n", lockNs / 1e6);
    std::printf("ratio single reads / one lock: %.1f\n", singleNs / lockNs);
    if (single != locked || single == 0) {
        std::fprintf(stderr, "the two ways read different colours\n");
        return 1;
    }
    return 0;
}
