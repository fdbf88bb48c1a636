// The map's timed effects: the scroll of the display origin, the map shake and the map zoom, all
// advanced by MapState::UpdateFrame (see MapState.h). The origin steps are also how the camera
// follows the player and how pixel movement scrolls.
#include "scene/MapState.h"
#include "scene/MapUnits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A double kept inside the int32 range before it is truncated (NaN gives 0).
int32_t TruncateToInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The largest |V x P| whose step (x 64) still fits in 64 bits.
constexpr int64_t kShakeProductLimit = INT64_MAX / 64;

}  // namespace

// ---- Scroll -------------------------------------------------------------------------------------------------

void MapState::StartScroll(int dx, int dy, int speed) {
    scrollDirectionX = dx > 0 ? 6 : 4;
    scrollDirectionY = dy > 0 ? 2 : 8;
    const int64_t ax = std::llabs(int64_t(dx)), ay = std::llabs(int64_t(dy));
    scrollRemainingX = ClampToInt32(ax);
    scrollRemainingY = ClampToInt32(ay);
    const double length = std::sqrt(double(ax) * double(ax) + double(ay) * double(ay));
    const int64_t cell = 2 * int64_t(ChipSize());
    auto base = [&](int64_t distance) -> double {
        // Speed 8 covers the whole distance in one update.
        if (speed == 8) return double(std::min<int64_t>(2000000000 / cell, distance) * cell);
        return std::pow(2.0, speed <= 7 ? speed + 1.0 : double(speed));
    };
    // A scroll of no distance has nothing to share out: both steps are 1.
    auto step = [&](int64_t distance) {
        const int32_t s = length > 0 ? TruncateToInt32(base(distance) * (double(distance) / length)) : 1;
        return std::max<int32_t>(1, s);
    };
    scrollStepX = step(ax);
    scrollStepY = step(ay);
}

void MapState::UpdateScroll() {
    auto advance = [this](int32_t direction, int32_t &remaining, int32_t stepSize) {
        if (remaining <= 0) return;
        const int n = std::min(stepSize, remaining);
        switch (direction) {
        case 4: ScrollLeft(n); break;
        case 6: ScrollRight(n); break;
        case 8: ScrollUp(n); break;
        case 2: ScrollDown(n); break;
        default: break;
        }
        remaining = std::max(0, remaining - stepSize);
    };
    advance(scrollDirectionX, scrollRemainingX, scrollStepX);
    advance(scrollDirectionY, scrollRemainingY, scrollStepY);
}

namespace {

// The origin moved by n toward the far edge: without wrap on a looping axis, else kept within
// 0 .. (map size - screen size) x 4.
int32_t OriginForward(int32_t origin, int n, bool loop, int64_t mapPixels, int64_t screenPixels) {
    const int64_t moved = int64_t(origin) + n;
    if (loop) return ClampToInt32(moved);
    return ClampToInt32(std::max<int64_t>(0, std::min(moved, (mapPixels - screenPixels) * 4)));
}

// The origin moved by n toward 0: around a looping axis, else not below 0.
int32_t OriginBack(int32_t origin, int n, bool loop, int64_t mapPixels) {
    if (loop) return mapPixels > 0 ? WrapInto(4 * mapPixels - n + int64_t(origin), 4 * mapPixels) : origin;
    return ClampToInt32(std::max<int64_t>(0, int64_t(origin) - n));
}

}  // namespace

void MapState::ScrollRight(int n) {
    displayX = OriginForward(displayX, n, loopX, int64_t(GetWidth()) * ChipSize(), LogicalScreenWidth());
}

void MapState::ScrollLeft(int n) { displayX = OriginBack(displayX, n, loopX, int64_t(GetWidth()) * ChipSize()); }

void MapState::ScrollDown(int n) {
    displayY = OriginForward(displayY, n, loopY, int64_t(GetHeight()) * ChipSize(), LogicalScreenHeight());
}

void MapState::ScrollUp(int n) { displayY = OriginBack(displayY, n, loopY, int64_t(GetHeight()) * ChipSize()); }

// ---- Shake --------------------------------------------------------------------------------------------------

void MapState::StartMapShake(int power, int speed, int axis, int frames) {
    if (axis != 0 && axis != 1) return;
    MapShakeAxis &a = axis == 1 ? shakeHorizontal : shakeVertical;
    a.power = TruncateToInt32(double(power) * double(power));
    a.speed = TruncateToInt32(double(speed) * double(speed));
    a.frames = ClampToInt32(int64_t(frames) + 1);
    a.direction = 1;
}

void MapState::StopMapShake() { shakeHorizontal.frames = shakeVertical.frames = 0; }

void MapState::UpdateShakeAxis(MapShakeAxis &a, int tickStep) {
    if (a.frames <= 0 && a.amount == 0) return;
    // The step in 64 bits, saturated where V x P x 64 would not fit.
    const int64_t product = int64_t(a.speed) * a.power;
    const int64_t scaled = std::llabs(product) > kShakeProductLimit ? (product < 0 ? -kShakeProductLimit : kShakeProductLimit) * 64
                                                                    : product * 64;
    const int64_t step = (scaled * a.direction / std::max(1, tickStep)) / 10;
    const int64_t next = int64_t(a.amount) + step;
    // The last frame, or a step that would cross zero after the end, leaves the amount at rest.
    const bool sameSide = (a.amount > 0 && next > 0) || (a.amount < 0 && next < 0);
    a.amount = a.frames > 1 || sameSide ? ClampToInt32(next) : 0;
    const int64_t bound = int64_t(a.power) * 128;
    if (a.amount > bound) a.direction = -1;
    if (a.amount < -bound) a.direction = 1;
    // A count of 100,000 or more never runs down.
    if (a.frames >= 1 && a.frames <= 99999) --a.frames;
}

void MapState::UpdateShake() {
    const int s = TickStep();
    UpdateShakeAxis(shakeHorizontal, s);
    UpdateShakeAxis(shakeVertical, s);
}

// ---- Zoom ---------------------------------------------------------------------------------------------------

void MapState::StartZoom(int cx, int cy, int percent, int frames) {
    const int64_t total = std::max(zoomTotalFrames, 1), left = zoomFramesLeft;
    // The new zoom starts from the zoom shown now.
    auto shown = [&](int64_t target, int64_t start) { return ClampToInt32(target - (target - start) * left / total); };
    zoomStartPercent = shown(zoomTargetPercent, zoomStartPercent);
    if (zoomStartPercent == 100) {
        zoomStartX = cx;
        zoomStartY = cy;
    } else {
        zoomStartX = shown(zoomTargetX, zoomStartX);
        zoomStartY = shown(zoomTargetY, zoomStartY);
    }
    zoomTargetX = cx;
    zoomTargetY = cy;
    zoomTargetPercent = percent;
    zoomTotalFrames = zoomFramesLeft = frames;
}

void MapState::UpdateZoom() {
    if (zoomFramesLeft > 0) {
        --zoomFramesLeft;
        if (zoomFramesLeft == 0) zoomStartPercent = zoomTargetPercent;
    }
    if (zoomFramesLeft <= 0 || zoomTotalFrames <= 0) {
        zoomCenterX = zoomTargetX;
        zoomCenterY = zoomTargetY;
        zoomPercent = zoomTargetPercent;
        return;
    }
    const int64_t left = zoomFramesLeft, total = zoomTotalFrames;
    auto shown = [&](int64_t target, int64_t start) { return ClampToInt32(target - (target - start) * left / total); };
    zoomCenterX = shown(zoomTargetX, zoomStartX);
    zoomCenterY = shown(zoomTargetY, zoomStartY);
    zoomPercent = shown(zoomTargetPercent, zoomStartPercent);
}
