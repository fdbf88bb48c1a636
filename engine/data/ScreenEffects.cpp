// The screen state's effects (a colour filter and a blur in two groups: A over the map before the
// pictures, B over the whole frame) and the screen captures pictures show (see ScreenState.h).
#include "data/GameStateSetup.h"
#include "data/ScreenState.h"

#include "MdGfx.h"
#include "MdGfxState.h"
#include "MdGraph.h"
#include "MdGraphFilter.h"
#include "MdHandle.h"
#include "MdSoftImage.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kColorFilter = 5, kBlurFilter = 1;
constexpr int kMaxBlurStrength = 1600;
constexpr int kRebuildCaptures = 99;

int ClampToInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// target + (start - target) x left / total, a total below 1 counting as 1.
int Between(int target, int start, int left, int total) {
    return ClampToInt(target + (int64_t(start) - target) * left / std::max(total, 1));
}

// The hue into -180..180 (mode 0) or 0..360 (mode 1) by whole turns.
int FoldHue(int64_t hue, int mode) {
    const int64_t low = mode == 0 ? -180 : 0, high = low + 360;
    if (hue > high) hue -= (hue - high + 359) / 360 * 360;
    if (hue < low) hue += (low - hue + 359) / 360 * 360;
    return static_cast<int>(hue);
}

int ScreenWidth() { return GetGameStateSetup().screenWidth; }
int ScreenHeight() { return GetGameStateSetup().screenHeight; }

// A new graph of the capture's soft image, the old graph released when it is still alive (the
// picture source cache may hold it too, but never releases it).
void RemakeCaptureGraph(ScreenState &s, int slot) {
    if (IsValidGraphHandle(s.captureGraphs[slot])) ReleaseHandle(s.captureGraphs[slot]);
    s.captureGraphs[slot] = CreateGraphFromSoftImage(s.captureSoftImages[slot]);
}

// The effect screen made when missing: at the first effect, and again for the effects of a loaded
// save (the handle is not saved) or after the graphs were released.
void EnsureEffectScreen(ScreenState &s) {
    if (!IsValidGraphHandle(s.effectScreen)) s.effectScreen = CreateScreenGraph(ScreenWidth(), ScreenHeight(), 0);
}

}  // namespace

ScreenEffectFrame ComputeScreenEffectFrame(const ScreenEffectGroup &g, int mode) {
    ScreenEffectFrame f;
    const int left = g.colorFramesLeft, total = g.colorFramesTotal;
    const bool anyTarget = g.colorTarget[0] != 0 || g.colorTarget[1] != 0 || g.colorTarget[2] != 0;
    f.color = left != total || mode == 1 || (left <= 0 && anyTarget);
    if (f.color) {
        f.hue = FoldHue(Between(g.colorTarget[0], g.colorStart[0], left, total), mode);
        f.saturation = Between(g.colorTarget[1], g.colorStart[1], left, total);
        f.brightness = Between(g.colorTarget[2], g.colorStart[2], left, total);
    }
    int64_t strength = 0;
    if (g.blurFramesLeft != g.blurFramesTotal)
        strength = int64_t(g.blurTarget) * 100 +
                   (int64_t(g.blurStart) - g.blurTarget) * g.blurFramesLeft * 100 / std::max(g.blurFramesTotal, 1);
    else if (g.blurFramesLeft <= 0)
        strength = int64_t(g.blurTarget) * 100;
    // A negative strength has no meaning for the filter; past 1,600 it is held there both while
    // the blur moves and once it stands.
    f.blurStrength = static_cast<int>(std::clamp<int64_t>(strength, 0, kMaxBlurStrength));
    f.blurWidth = f.blurStrength == 0 ? 0 : f.blurStrength <= 800 ? 8 : 16;
    return f;
}

void ScreenState::SetScreenEffect(int kind, int v1, int v2, int v3, int frames) {
    if (kind == -1) {
        ClearScreenEffects();
        return;
    }
    ScreenEffectGroup *group = kind >= 1 && kind <= 3 ? &effectA : kind >= 6 && kind <= 8 ? &effectB : nullptr;
    const int slot = kind >= 6 ? kind - 5 : kind;
    if (group && slot <= 2) {
        ScreenEffectGroup &g = *group;
        for (int i = 0; i < 3; ++i)
            g.colorStart[i] = Between(g.colorTarget[i], g.colorStart[i], g.colorFramesLeft, g.colorFramesTotal);
        effectModes[group == &effectA ? 0 : 1] = slot - 1;
        g.colorTarget[0] = v1, g.colorTarget[1] = v2, g.colorTarget[2] = v3;
        g.colorFramesLeft = g.colorFramesTotal = frames;
    } else if (group) {
        ScreenEffectGroup &g = *group;
        g.blurStart = Between(g.blurTarget, g.blurStart, g.blurFramesLeft, g.blurFramesTotal);
        g.blurTarget = v1;
        g.blurFramesLeft = g.blurFramesTotal = frames;
    }
    EnsureEffectScreen(*this);
    effectsActive = 1;
}

void ScreenState::DrawScreenEffects(int pass) {
    if (pass == 0 && effectsActive) EnsureEffectScreen(*this);
    const bool onScreen = effectsActive && IsValidGraphHandle(effectScreen);
    if (pass == 0) {
        SelectDrawTarget(onScreen ? effectScreen : SCREEN_BACK);
        return;
    }
    if (!onScreen || (pass != 1 && pass != 2)) return;
    const ScreenEffectFrame f = ComputeScreenEffectFrame(pass == 1 ? effectA : effectB, effectModes[pass - 1]);
    if (f.color) ApplyGraphFilter(effectScreen, kColorFilter, effectModes[pass - 1], f.hue, f.saturation, f.brightness);
    if (f.blurStrength > 0) ApplyGraphFilter(effectScreen, kBlurFilter, f.blurWidth, f.blurStrength);
    if (pass == 2) {
        SelectDrawTarget(SCREEN_BACK);
        // The frame's last draws may leave a blend or a tint set; the screen is copied as it is.
        ApplyBlendMode(0, 255);
        ApplyDrawBright(255, 255, 255);
        BlitGraph(0, 0, effectScreen, 0);
    }
}

int ScreenState::CaptureScreenForPicture(int kind) {
    if (kind == kRebuildCaptures) {
        for (int slot = 0; slot < 2; ++slot)
            if (GetSoftImageBaseImage(captureSoftImages[slot])) RemakeCaptureGraph(*this, slot);
        return 0;
    }
    if (kind != 1 && kind != 2) return 0;
    const int slot = kind - 1;
    const bool missing = !IsValidGraphHandle(captureGraphs[slot]);
    if (!missing && !(captureRefreshRequests[slot] == 1 && capturesThisFrame[slot] == 0)) return 0;
    if (!GetSoftImageBaseImage(captureSoftImages[slot])) {
        captureSoftImages[slot] = CreateSoftImage(ScreenWidth(), ScreenHeight());
        if (captureSoftImages[slot] < 0) return 0;
    }
    CaptureDrawTargetToSoftImage(0, 0, ScreenWidth(), ScreenHeight(), captureSoftImages[slot]);
    RemakeCaptureGraph(*this, slot);
    captureRefreshRequests[slot] = 0;
    capturesThisFrame[slot] = 1;
    return 1;
}
