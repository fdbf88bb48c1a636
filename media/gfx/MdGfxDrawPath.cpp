// The part of the draw-call path that the blits and the shapes share: the clamp of the destination
// rectangle into the draw area, the emulation of blend mode 3 on devices without it, and the
// saturating conversion of coordinates.
#include "MdGfxDrawPath.h"

#include "MdGfx.h"

namespace {

void SetBlendState(int mode, int param) {
    g_GraphicsState.draw.blendMode = mode;
    g_GraphicsState.draw.blendParam = param;
    MemImgSetBlendMode(mode, param);
    if (GfxHardwarePath()) RefreshDrawColor_Platform(0, 0, 0);
}

void SetBrightState(uint32_t bright) {
    g_GraphicsState.draw.bright = bright;
    if (GfxHardwarePath()) RefreshDrawColor_Platform(0, 0, 0);
    else MemImgSetBright(bright);
}

void FillWhiteInverting(const MD_RECT &r) {
    SetBlendState(3, 255);
    FillBox_Platform(r.left, r.top, r.right, r.bottom, PackScreenColor(255, 255, 255));
}

int s_emulationParam = 0;

} // namespace

int TruncToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return int(v);
}

MD_RECT ClampToDrawArea(MD_RECT r) {
    const MD_RECT &a = g_GraphicsState.draw.drawArea;
    if (r.left >= a.left && r.right <= a.right && r.top >= a.top && r.bottom <= a.bottom) return r;
    auto clamp = [](int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; };
    return MD_RECT{clamp(r.left, a.left, a.right), clamp(r.top, a.top, a.bottom), clamp(r.right, a.left, a.right),
                   clamp(r.bottom, a.top, a.bottom)};
}

void BeginBlendMode3Emulation(const MD_RECT &r) {
    const uint32_t bright = g_GraphicsState.draw.bright;
    s_emulationParam = g_GraphicsState.draw.blendParam;
    SetBrightState(0x00FFFFFF);
    if (g_GraphicsState.draw.blendMode != 3 || g_GraphicsState.draw.blendParam != 255) GfxActiveWait();
    FillWhiteInverting(r); // the destination becomes its inverse
    SetBrightState(bright & 0x00FFFFFF);
    ApplyBlendMode(5, s_emulationParam);
}

void EndBlendMode3Emulation(const MD_RECT &r) {
    const uint32_t bright = g_GraphicsState.draw.bright;
    SetBrightState(0x00FFFFFF);
    FillWhiteInverting(r); // inverted again: destination - source
    SetBrightState(bright & 0x00FFFFFF);
    ApplyBlendMode(3, s_emulationParam);
}
