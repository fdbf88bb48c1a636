// Drawing a picture: its present state from the target and start values and the running effects,
// placed by its anchor (a text by its origin, an image also by its four corners), following the map
// when map-linked, its drawn geometry recorded for the mouse-over test, then drawn with its blend,
// opacity and colour (a second additive pass brightens positive colour offsets): an image, a text
// through the text renderer, a window from the nine pieces of its skin, or a shape.
//
// Integer effect values are T - (T - S) x F / L; a run's present value is T + (S - T) x r / n with
// r the ticks left (at least 0) and n the run's length (at least 1).
#include "scene/Picture.h"

#include "data/GameSettings.h"
#include "data/GameStateSetup.h"
#include "data/ScreenState.h"
#include "scene/MapState.h"
#include "scene/MapUnits.h"
#include "scene/MaskScreen.h"
#include "scene/PictureDrawCalls.h"
#include "scene/PictureLinks.h"
#include "scene/PictureNumbers.h"
#include "scene/PictureSourceTexts.h"

#include "MdGfx.h"
#include "MdGraph.h"
#include "MdHandle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kPi = 3.1415926535;
// Positions are computed 10000 to the right and down so that truncation rounds down above -10000.
constexpr double kShift = 10000.0;

int BlendCode(int32_t mode) {
    static const int kCodes[5] = {1, 2, 3, 11, 10};
    return mode >= 0 && mode <= 4 ? kCodes[mode] : 0;
}

void AnchorFactors(int32_t anchor, double &fx, double &fy) {
    static const double kX[7] = {0, 0.5, 0, 1, 1, 0.5, 0.5};
    static const double kY[7] = {0, 0.5, 1, 0, 1, 0, 1};
    const bool known = anchor >= 0 && anchor <= 6;
    fx = known ? kX[anchor] : 0.0;
    fy = known ? kY[anchor] : 0.0;
}

// An effect's present value; a length below 1 counts as 1.
int32_t EffectValue(int32_t target, int32_t start, int32_t left, int32_t length) {
    return HoldToInt32(int64_t(target) - (int64_t(target) - start) * left / std::max(length, 1));
}

int32_t ColourChannel(int32_t packed, int c) {
    return c == 0 ? packed / 65536 : c == 1 ? (packed % 65536) / 256 : packed % 256;
}

int32_t PicturePixelScale() {
    const int scale = GetGameStateSetup().scale;
    return scale >= 1 ? scale : 1;
}

// The looping-map wrap of one axis: a position below the lower bound moves by a map length right
// (down), one beyond the screen left (up); checked twice. A position in screen pixels (a text's
// origin) moves by the map length times the pixel scale; the offset counts map pixels.
void WrapOnLoop(double &pos, double &other, int32_t &offset, int32_t mapPixels, int32_t screenPixels,
                int32_t scale = 1) {
    if (mapPixels <= 0) return;
    const int32_t b = (screenPixels - mapPixels) / 2;
    const double lower = b >= 0 ? -b : 0;
    const double step = double(mapPixels) * scale;
    for (int pass = 0; pass < 2; ++pass) {
        if (pos < lower) {
            pos += step, other += step;
            offset = HoldToInt32(int64_t(offset) + mapPixels);
        } else if (pos > screenPixels) {
            pos -= step, other -= step;
            offset = HoldToInt32(int64_t(offset) - mapPixels);
        }
    }
}

// A window from the nine pieces of its skin in the rectangle (l, t)-(r, b), screen pixels: the
// corners at their own size, the edges and the centre stretched or tiled (the tiles centred, the
// centre tile turned by `angle`). A skin of fewer than nine pieces draws nothing.
void DrawWindowSkin(const Picture &p, int32_t l, int32_t t, int32_t r, int32_t b, int32_t s, double angle) {
    if (p.PieceHandles.size() < 9) return;
    const PictureDrawCalls &calls = GetPictureDrawCalls();
    const int32_t *k = p.PieceHandles.data();
    const int32_t w = HoldToInt32(int64_t(p.PieceWidth) * s), h = HoldToInt32(int64_t(p.PieceHeight) * s);
    const float L = float(l), T = float(t), R = float(r), B = float(b), W = float(w), H = float(h);
    calls.blitStretchedF(L, T, L + W, T + H, k[0], 1);
    calls.blitStretchedF(R - W, T, R, T + H, k[2], 1);
    calls.blitStretchedF(L, B - H, L + W, B, k[6], 1);
    calls.blitStretchedF(R - W, B - H, R, B, k[8], 1);
    if (!p.TileWindowEdges) {
        calls.blitStretchedF(L, T + H, L + W, B - H, k[3], 1);
        calls.blitStretchedF(R - W, T + H, R, B - H, k[5], 1);
        calls.blitStretchedF(L + W, T, R - W, T + H, k[1], 1);
        calls.blitStretchedF(L + W, T + H, R - W, B - H, k[4], 1);
        calls.blitStretchedF(L + W, B - H, R - W, B, k[7], 1);
        return;
    }
    // A skin piece of no size has no tile phase (and divides by nothing).
    const int32_t vy = h != 0 ? HoldToInt32((int64_t(b) - h - t) % (2 * int64_t(h)) / 2) : 0;
    const int32_t vx = w != 0 ? HoldToInt32((int64_t(r) - w - l) % (2 * int64_t(w)) / 2) : 0;
    const int32_t lw = HoldToInt32(int64_t(l) + w), rw = HoldToInt32(int64_t(r) - w);
    const int32_t th = HoldToInt32(int64_t(t) + h), bh = HoldToInt32(int64_t(b) - h);
    calls.blitTiled(l, th, lw, bh, 0, vy, s, 0.0, k[3], 1);
    calls.blitTiled(rw, th, r, bh, 0, vy, s, 0.0, k[5], 1);
    calls.blitTiled(lw, t, rw, th, vx, 0, s, 0.0, k[1], 1);
    calls.blitTiled(lw, th, rw, bh, vx, vy, s, angle, k[4], 1);
    calls.blitTiled(lw, bh, rw, b, vx, 0, s, 0.0, k[7], 1);
}

// A shape in the rectangle (l, t)-(r, b), screen pixels, white unless a gradient. A gradient is
// drawn in stripes of `s` pixels from its first colour towards its second, the rest in the second;
// only the stripes that reach into the screen (extentX x extentY) are drawn, so a huge shape costs
// no more than a screenful.
void DrawShape(const Picture &p, int32_t l, int32_t t, int32_t r, int32_t b, int32_t s, int32_t extentX,
               int32_t extentY) {
    const PictureDrawCalls &calls = GetPictureDrawCalls();
    const uint32_t white = calls.packColor(255, 255, 255);
    switch (p.ShapeKind) {
    case 0: calls.drawBox(l, t, r, b, white, p.ShapeFill); break;
    case 1: calls.drawLine(l, t, r, b, white, p.ShapeFill); break;
    case 2:
        calls.drawOval(HoldToInt32((int64_t(l) + r) / 2), HoldToInt32((int64_t(t) + b) / 2),
                       HoldToInt32(std::llabs(int64_t(r) - l) / 2), HoldToInt32(std::llabs(int64_t(b) - t) / 2), white,
                       p.ShapeFill, 1);
        break;
    case 3: {
        const int32_t mx = HoldToInt32((int64_t(l) + r) / 2), my = HoldToInt32((int64_t(t) + b) / 2);
        switch (p.ShapeParam) {
        case 1: calls.drawTriangle(l, t, r, t, mx, b, white, p.ShapeFill); break;
        case 2: calls.drawTriangle(r, t, r, b, l, my, white, p.ShapeFill); break;
        case 3: calls.drawTriangle(l, t, l, b, r, my, white, p.ShapeFill); break;
        case 4: calls.drawTriangle(l, b, r, b, mx, t, white, p.ShapeFill); break;
        default: break;
        }
        break;
    }
    case 4:
    case 5: {
        int32_t first[3], second[3];
        GradientColors(p.ShapeParam, first, second);
        const bool across = p.ShapeKind == 4;
        const int64_t from = across ? l : t, to = across ? r : b, run = to - from;
        const int64_t stripes = std::llabs(run) / s, step = run >= 0 ? s : -s;
        auto box = [&](int64_t a, int64_t z, uint32_t colour) {
            if (across) calls.drawBox(HoldToInt32(a), t, HoldToInt32(z), b, colour, 1);
            else calls.drawBox(l, HoldToInt32(a), r, HoldToInt32(z), colour, 1);
        };
        const int64_t extent = across ? extentX : extentY;
        const int64_t lo = std::max<int64_t>(0, (step > 0 ? -from : from - extent) / s - 2);
        const int64_t hi = std::min<int64_t>(stripes, (step > 0 ? extent - from : from) / s + 2);
        for (int64_t k = lo; k < hi; ++k) {
            int32_t c[3];
            for (int i = 0; i < 3; ++i) c[i] = HoldToInt32(first[i] - k * (first[i] - second[i]) / stripes);
            box(from + k * step, from + (k + 1) * step, calls.packColor(c[0], c[1], c[2]));
        }
        box(from + stripes * step, to, calls.packColor(second[0], second[1], second[2]));
        break;
    }
    default: break;
    }
}

}  // namespace

PictureDrawCalls &GetPictureDrawCalls() {
    static PictureDrawCalls calls;
    return calls;
}

void PictureColorOffsets(const Picture &p, int32_t e[3]) {
    for (int c = 0; c < 3; ++c) {
        double v = 0.0;
        if (p.FlashLeft >= 1)
            v = std::trunc((ColourChannel(p.FlashColor, c) - 100) * 2.55 * 2 * p.FlashLeft / std::max(p.FlashFrames, 1));
        if (p.PulseLeft >= 1) {
            // A pulse rises to half a flash's strength and falls again; one of a single frame shows its peak.
            const int32_t h = p.PulseFrames / 2;
            const double k = h >= 1 ? double(h - std::abs(int64_t(p.PulseLeft) - h)) / h : 1.0;
            v = std::trunc(v + (ColourChannel(p.PulseColor, c) - 100) * 2.55 * k);
        }
        const int32_t tone = p.ToneLeft < 1 ? ColourChannel(p.TargetTone, c)
                                            : EffectValue(ColourChannel(p.TargetTone, c), ColourChannel(p.StartTone, c), p.ToneLeft,
                                                          p.ToneFrames);
        v = std::trunc(v + (double(tone) - 100) * 2.55 * 2);
        if (p.CyclePeriod >= 1 && (p.CycleMode == 0 || p.CycleMode == 1)) {
            const int64_t k = p.CycleMode == 0 ? std::llabs(int64_t(p.CycleCounter) - p.CyclePeriod)
                                               : int64_t(p.CyclePeriod) - p.CycleCounter;
            v = std::trunc(v + (ColourChannel(p.CycleColor, c) - 100) * 2.55 * 2 * double(k) / p.CyclePeriod);
        }
        e[c] = TruncToInt32(v);
    }
}


void DrawPicture(Picture &p, bool draw) {
    if (p.Broken || p.NotReady) return;
    if (p.MoveFrames < 1) p.MoveFrames = 1;
    const int32_t r = std::max(p.FramesLeft, 0), n = p.MoveFrames;
    if (p.Erasing) {
        p.StartX = p.TargetX, p.StartY = p.TargetY;
        p.StartZoomX = p.TargetZoomX, p.StartZoomY = p.TargetZoomY;
        p.StartAngle = p.TargetAngle;
        std::copy(p.TargetCornerX, p.TargetCornerX + 4, p.StartCornerX);
        std::copy(p.TargetCornerY, p.TargetCornerY + 4, p.StartCornerY);
    }
    // The kinds: a text, a window (skin or shape), an image placed by its four corners (texts and
    // windows ignore the corners), or an image placed by its anchor.
    const bool isString = p.IsString != 0;
    const bool isWindow = !isString && p.IsWindow != 0;
    const bool isImage = !isString && !isWindow;
    const bool corners = isImage && p.FreeTransform != 0;

    double xT = TruncToInt32(p.TargetX), xS = TruncToInt32(p.StartX);
    double yT = TruncToInt32(p.TargetY), yS = TruncToInt32(p.StartY);
    double zxT = p.TargetZoomX, zxS = p.StartZoomX, zyT = p.TargetZoomY, zyS = p.StartZoomY;
    int64_t aT = p.TargetAngle, aS = p.StartAngle;
    int64_t oT = p.TargetOpacity, oS = p.StartOpacity;
    int64_t kxT[4], kxS[4], kyT[4], kyS[4];
    for (int i = 0; i < 4; ++i) {
        kxT[i] = TruncToInt32(p.TargetCornerX[i]), kxS[i] = TruncToInt32(p.StartCornerX[i]);
        kyT[i] = TruncToInt32(p.TargetCornerY[i]), kyS[i] = TruncToInt32(p.StartCornerY[i]);
    }

    int32_t e[3];
    PictureColorOffsets(p, e);

    int64_t dX = EffectValue(p.TargetOffsetX, p.StartOffsetX, p.OffsetLeft, p.OffsetFrames);
    int64_t dY = EffectValue(p.TargetOffsetY, p.StartOffsetY, p.OffsetLeft, p.OffsetFrames);
    if (p.ShakeCount >= 1 && p.ShakePeriod != 0) {
        // A shake period of 0 has no swing (and divides by nothing).
        const int64_t sign = p.ShakeCount % 2 ? 1 : -1, period = p.ShakePeriod, phase = p.ShakePhase;
        dX += sign * (phase < period ? p.ShakeX * phase / period : p.ShakeX - p.ShakeX * (phase - period) / period);
        dY += sign * (phase < period ? p.ShakeY * phase / period : p.ShakeY - p.ShakeY * (phase - period) / period);
    }

    double cx = 0, cy = 0, z = 100;
    if (p.TargetExtraZoom != 100 || p.StartExtraZoom != p.TargetExtraZoom) {
        if (p.ExtraZoomLeft >= 1) {
            cx = EffectValue(p.TargetZoomCenterX, p.StartZoomCenterX, p.ExtraZoomLeft, p.ExtraZoomFrames);
            cy = EffectValue(p.TargetZoomCenterY, p.StartZoomCenterY, p.ExtraZoomLeft, p.ExtraZoomFrames);
            z = EffectValue(p.TargetExtraZoom, p.StartExtraZoom, p.ExtraZoomLeft, p.ExtraZoomFrames);
        } else {
            cx = p.TargetZoomCenterX, cy = p.TargetZoomCenterY, z = p.TargetExtraZoom;
        }
    }
    if (p.ScaleActive) {
        const double sx = EffectValue(p.TargetScaleX, p.StartScaleX, p.ScaleLeft, p.ScaleFrames) / 100.0;
        const double sy = EffectValue(p.TargetScaleY, p.StartScaleY, p.ScaleLeft, p.ScaleFrames) / 100.0;
        zxT *= sx, zxS *= sx, zyT *= sy, zyS *= sy;
    }
    if (p.PulseZoomPeriod != 0 && p.PulseZoomPhase >= 0) {
        const int64_t period = p.PulseZoomPeriod, k = HoldToInt32(period - std::llabs(p.PulseZoomPhase - period));
        const double addX = double(p.PulseZoomX * k / period), addY = double(p.PulseZoomY * k / period);
        zxT += addX, zxS += addX, zyT += addY, zyS += addY;
    }
    if (p.OffsetsActive) {
        const int32_t angle = EffectValue(p.TargetAngleOffset, p.StartAngleOffset, p.AngleOffsetLeft, p.AngleOffsetFrames);
        const int32_t opacity =
            EffectValue(p.TargetOpacityOffset, p.StartOpacityOffset, p.OpacityOffsetLeft, p.OpacityOffsetFrames);
        // Held in the int32 range, so that the run's products cannot overflow.
        aT = HoldToInt32(aT + angle), aS = HoldToInt32(aS + angle);
        oT = HoldToInt32(oT + opacity), oS = HoldToInt32(oS + opacity);
    }
    const double angle = double(aT + (aS - aT) * r / n) * kPi / 1800;
    const double zx = InterpolateDouble(zxT, zxS, r, n), zy = InterpolateDouble(zyT, zyS, r, n);
    if (p.PivotActive) {
        const double px = EffectValue(p.TargetPivotX, p.StartPivotX, p.PivotLeft, p.PivotFrames);
        const double py = EffectValue(p.TargetPivotY, p.StartPivotY, p.PivotLeft, p.PivotFrames);
        const double dx = std::trunc((std::cos(angle) * px * zx - std::sin(angle) * py * zy) / 100);
        const double dy = std::trunc((std::sin(angle) * px * zx + std::cos(angle) * py * zy) / 100);
        xT += dx, xS += dx, yT += dy, yS += dy;
        const int64_t ix = TruncToInt32(dx), iy = TruncToInt32(dy);
        for (int i = 0; i < 4; ++i) {
            kxT[i] = HoldToInt32(kxT[i] + ix), kxS[i] = HoldToInt32(kxS[i] + ix);
            kyT[i] = HoldToInt32(kyT[i] + iy), kyS[i] = HoldToInt32(kyS[i] + iy);
        }
    }

    // The anchor corner of each side, and the present corner between them (shifted by kShift). A
    // window is placed by its own size on both sides.
    double fxT, fyT, fxS, fyS;
    AnchorFactors(p.Anchor, fxT, fyT);
    AnchorFactors(p.StartAnchor, fxS, fyS);
    const double w = isWindow ? p.SplitX : p.PieceWidth, h = isWindow ? p.SplitY : p.PieceHeight;
    const double w0 = isWindow ? p.SplitX : p.PreviousPieceWidth, h0 = isWindow ? p.SplitY : p.PreviousPieceHeight;
    const double cornerXT = xT + kShift - fxT * w * zxT / 100, cornerYT = yT + kShift - fyT * h * zyT / 100;
    const double cornerXS = xS + kShift - fxS * w0 * zxS / 100, cornerYS = yS + kShift - fyS * h0 * zyS / 100;
    const double cornerX = cornerXT + (cornerXS - cornerXT) * r / n, cornerY = cornerYT + (cornerYS - cornerYT) * r / n;
    const bool turned = isImage && !corners && (aT != aS || aT % 3600 != 0);

    const MapState &map = GetMapState();
    const GameStateSetup &setup = GetGameStateSetup();
    const int32_t s = PicturePixelScale();
    const int version = GetGameSettings().VersionNumber();
    double left = 0, right = 0, top = 0, bottom = 0, centreX = 0, centreY = 0;
    double originX = 0, originY = 0;  // a text's, screen pixels
    // An image's corners, held in the int32 range at each step so that no product overflows.
    int64_t qx[4] = {0, 0, 0, 0}, qy[4] = {0, 0, 0, 0};
    if (isString) {
        // The text's top-left: the anchor point less the anchor offset turned with the text.
        const double c = std::cos(angle), sn = std::sin(angle);
        auto origin = [&](double x, double y, double fx, double fy, double tw, double th, double tzx, double tzy,
                          double &ox, double &oy) {
            const double ax = fx * tw * tzx / 100, ay = fy * th * tzy / 100;
            ox = x - (c * ax - sn * ay);
            oy = y - (sn * ax + c * ay);
        };
        double oxT, oyT, oxS, oyS;
        origin(xT, yT, fxT, fyT, w, h, zxT, zyT, oxT, oyT);
        origin(xS, yS, fxS, fyS, w0, h0, zxS, zyS, oxS, oyS);
        originX = (oxT + (oxS - oxT) * r / n) * s;
        originY = (oyT + (oyS - oyT) * r / n) * s;
    } else if (corners) {
        int64_t sumX = 0, sumY = 0;
        for (int i = 0; i < 4; ++i) {
            qx[i] = HoldToInt32(kxT[i] + (kxS[i] - kxT[i]) * r / n);
            qy[i] = HoldToInt32(kyT[i] + (kyS[i] - kyT[i]) * r / n);
            sumX += qx[i], sumY += qy[i];
        }
        // Turned about the centre by the present angle, then zoomed about it.
        const int64_t mx = sumX / 4, my = sumY / 4;
        const double c = std::cos(angle), sn = std::sin(angle);
        for (int i = 0; i < 4; ++i) {
            const double ddx = double(qx[i] - mx), ddy = double(qy[i] - my);
            const double tx = std::trunc(double(mx) + c * ddx - sn * ddy);
            const double ty = std::trunc(double(my) + sn * ddx + c * ddy);
            qx[i] = HoldToInt32(mx + TruncToInt32((tx - double(mx)) * zx / 100));
            qy[i] = HoldToInt32(my + TruncToInt32((ty - double(my)) * zy / 100));
        }
    } else if (!turned) {
        left = std::trunc(cornerX) - kShift;
        top = std::trunc(cornerY) - kShift;
        if (isWindow) {
            right = std::trunc(left + kShift + double(p.SplitX) * zx / 100) - kShift;
            bottom = std::trunc(top + kShift + double(p.SplitY) * zy / 100) - kShift;
            if (p.ShapeKind == -1) {
                if (right < left) std::swap(left, right);
                if (bottom < top) std::swap(top, bottom);
            }
        } else {
            right = std::trunc(float(left + kShift) + float(p.PieceWidth) * float(zx) / 100.0f) - kShift;
            bottom = std::trunc(float(top + kShift) + float(p.PieceHeight) * float(zy) / 100.0f) - kShift;
        }
    } else {
        double ctX = cornerXT + w * zxT / 200, ctY = cornerYT + h * zyT / 200;
        if (version < 230 && (p.Anchor == 5 || p.Anchor == 6)) {
            ctX = xT + kShift + w * zxT / 200;
            ctY = yT + kShift - (p.Anchor == 6 ? h * zyT / 100 : 0.0);
        }
        const double csX = cornerXS + w0 * zxS / 200, csY = cornerYS + h0 * zyS / 200;
        centreX = std::trunc(ctX + (csX - ctX) * r / n) - kShift;
        centreY = std::trunc(ctY + (csY - ctY) * r / n) - kShift;
        left = right = centreX;
        top = bottom = centreY;
    }

    // The map's scroll and loop, then the extra zoom about its centre and the displacement.
    p.WrapOffsetX = p.WrapOffsetY = 0;
    const int32_t mapW = map.GetWidth() * ChipSize(), mapH = map.GetHeight() * ChipSize();
    if (p.FollowsMap) {
        const double ox = std::trunc(map.displayX / 4.0), oy = std::trunc(map.displayY / 4.0);
        if (isString) {
            originX -= ox * s, originY -= oy * s;
            double unused = 0;
            if (map.loopX) WrapOnLoop(originX, unused, p.WrapOffsetX, mapW, setup.screenWidth, s);
            if (map.loopY) WrapOnLoop(originY, unused, p.WrapOffsetY, mapH, setup.screenHeight, s);
        } else if (corners) {
            for (int i = 0; i < 4; ++i) {
                qx[i] = HoldToInt32(qx[i] - int64_t(ox));
                qy[i] = HoldToInt32(qy[i] - int64_t(oy));
            }
        } else {
            left -= ox, right -= ox, centreX -= ox, top -= oy, bottom -= oy, centreY -= oy;
            if (map.loopX)
                WrapOnLoop(turned ? centreX : left, turned ? left : right, p.WrapOffsetX, mapW, setup.screenWidth);
            if (map.loopY)
                WrapOnLoop(turned ? centreY : top, turned ? top : bottom, p.WrapOffsetY, mapH, setup.screenHeight);
            if (turned) right = left, bottom = top;
        }
    }
    auto zoomX = [&](double edge) { return double(dX) + edge + std::trunc((edge - cx) * (z - 100) / 100); };
    auto zoomY = [&](double edge) { return double(dY) + edge + std::trunc((edge - cy) * (z - 100) / 100); };
    if (isString) {
        const float fz = float(z - 100) / 100.0f;
        originX = float(originX) + (float(originX) - float(s * cx)) * fz + float(s * dX);
        originY = float(originY) + (float(originY) - float(s * cy)) * fz + float(s * dY);
        p.Text.OriginX = float(originX), p.Text.OriginY = float(originY);
    } else if (corners) {
        const int64_t zi = int64_t(z) - 100, cxi = int64_t(cx), cyi = int64_t(cy);
        for (int i = 0; i < 4; ++i) {
            qx[i] = HoldToInt32(dX + qx[i] + zi * HoldToInt32(qx[i] - cxi) / 100);
            qy[i] = HoldToInt32(dY + qy[i] + zi * HoldToInt32(qy[i] - cyi) / 100);
        }
        if (p.FollowsMap && (map.loopX || map.loopY)) {
            // The loop moves the four corners as one, by where their centre lies.
            const double mx0 = double((qx[0] + qx[1] + qx[2] + qx[3]) / 4);
            const double my0 = double((qy[0] + qy[1] + qy[2] + qy[3]) / 4);
            double mx = mx0, my = my0, unused = 0;
            if (map.loopX) WrapOnLoop(mx, unused, p.WrapOffsetX, mapW, setup.screenWidth);
            if (map.loopY) WrapOnLoop(my, unused, p.WrapOffsetY, mapH, setup.screenHeight);
            for (int i = 0; i < 4; ++i) {
                qx[i] = HoldToInt32(qx[i] + int64_t(mx - mx0));
                qy[i] = HoldToInt32(qy[i] + int64_t(my - my0));
            }
        }
    } else if (!turned) {
        left = zoomX(left), right = zoomX(right), top = zoomY(top), bottom = zoomY(bottom);
    } else {
        centreX = zoomX(centreX), centreY = zoomY(centreY);
    }

    // The drawn geometry for the mouse-over test: the unturned extent (a corner-placed image: its
    // corners and the box around them).
    if (corners) {
        for (int i = 0; i < 4; ++i) p.DrawnCornerX[i] = double(qx[i]), p.DrawnCornerY[i] = double(qy[i]);
        p.DrawnLeft = double(*std::min_element(qx, qx + 4)), p.DrawnRight = double(*std::max_element(qx, qx + 4));
        p.DrawnTop = double(*std::min_element(qy, qy + 4)), p.DrawnBottom = double(*std::max_element(qy, qy + 4));
    } else if (turned || isString) {
        p.DrawnLeft = cornerX - kShift + double(dX);
        p.DrawnTop = cornerY - kShift + double(dY);
        p.DrawnRight = p.DrawnLeft + w * zx / 100;
        p.DrawnBottom = p.DrawnTop + h * zy / 100;
    } else {
        p.DrawnLeft = left, p.DrawnRight = right, p.DrawnTop = top, p.DrawnBottom = bottom;
    }

    const int32_t pieces = p.PieceCount();
    const int32_t pattern = p.AnimInterval >= 1 ? std::min(p.AnimPattern, pieces) : p.Pattern;
    if (isImage && (pattern < 1 || pattern > pieces)) return;
    if (oT + (oS - oT) * r / n < 1) return;
    if (isImage && !turned && !corners) {
        const int32_t screenW = setup.screenWidth / s, screenH = setup.screenHeight / s;
        if (std::min(left, right) > screenW || std::min(top, bottom) > screenH || std::max(left, right) < 0 ||
            std::max(top, bottom) < -10)
            return;
    }
    if (!draw) return;

    SetMaskScreenUse(p.MaskUse);
    if (p.NearestFilter == 1) ApplyDrawMode(0);
    const int32_t opacity = p.Erasing ? TruncToInt32(double(oT) * r / n) : TruncToInt32(double(oT) + r * double(oS - oT) / n);
    ApplyBlendMode(BlendCode(p.BlendMode), opacity);
    p.DrawnOpacity = opacity;
    int32_t toneFactor[3] = {255, 255, 255};
    if (p.Number < 0 && version >= 306)
        for (int c = 0; c < 3; ++c) {
            const int32_t t = GetScreenState().toneCurrent[c];
            toneFactor[c] = t <= 0 ? 255 + t : 255;
        }
    int32_t colour[3];
    for (int c = 0; c < 3; ++c)
        colour[c] = HoldToInt32(int64_t(e[c]) + TruncToInt32(p.TargetColor[c] + double(p.StartColor[c] - p.TargetColor[c]) * r / n));
    ApplyDrawBright(HoldToInt32(int64_t(colour[0] <= 0 ? colour[0] + 255 : 255) * toneFactor[0] / 255),
                    HoldToInt32(int64_t(colour[1] <= 0 ? colour[1] + 255 : 255) * toneFactor[1] / 255),
                    HoldToInt32(int64_t(colour[2] <= 0 ? colour[2] + 255 : 255) * toneFactor[2] / 255));

    const PictureDrawCalls &calls = GetPictureDrawCalls();
    const int32_t piece = isImage ? p.PieceHandles[size_t(pattern - 1)] : 0;
    const int32_t graph = isImage && p.Crop == 1 ? CreateSubGraph(p.CropX, p.CropY, p.CropWidth, p.CropHeight, piece) : piece;
    auto px = [&](double v) { return TruncToInt32(s * v); };
    auto blit = [&] {
        if (isString) {
            const PictureLinks &links = GetPictureLinks();
            if (links.renderText) links.renderText(p.Text, angle, zx / 100 * (z / 100), zy / 100 * (z / 100));
        } else if (isWindow) {
            if (p.ShapeKind == -1) DrawWindowSkin(p, px(left), px(top), px(right), px(bottom), s, angle);
            else DrawShape(p, px(left), px(top), px(right), px(bottom), s, setup.screenWidth, setup.screenHeight);
        } else if (corners) {
            const float f = float(s);
            calls.blitQuadF(f * float(qx[0]), f * float(qy[0]), f * float(qx[1]), f * float(qy[1]), f * float(qx[3]),
                            f * float(qy[3]), f * float(qx[2]), f * float(qy[2]), graph, 1);
        } else if (!turned) {
            calls.blitStretched(px(left), px(top), px(right), px(bottom), graph, 1);
        } else if (version >= 230) {
            calls.blitRotatedScaledXYFast(px(centreX), px(centreY), p.PieceWidth / 2, p.PieceHeight / 2,
                                          float(zx * 0.01 * s * z / 100), float(zy * 0.01 * s * z / 100), float(angle),
                                          graph, 1, 0, 0);
        } else {
            const double oneT = (zxT == 100.0 ? zyT : zxT) * z / 100, oneS = (zxS == 100.0 ? zyS : zxS) * z / 100;
            calls.blitRotated(float(s * centreX), float(s * centreY), InterpolateDouble(oneT, oneS, r, n) * 0.01 * s,
                              angle, graph, 1, 0, 0);
        }
    };
    blit();
    bool secondPass = false;
    for (int c = 0; c < 3; ++c) secondPass |= int64_t(p.TargetColor[c]) + e[c] >= 1 || int64_t(p.StartColor[c]) + e[c] >= 1;
    if (secondPass) {
        ApplyDrawBright(std::max(colour[0], 0), std::max(colour[1], 0), std::max(colour[2], 0));
        ApplyBlendMode(2, opacity);
        blit();
    }
    if (graph != piece) ReleaseHandle(graph);
    ApplyBlendMode(0, 255);
    ApplyDrawBright(255, 255, 255);
    if (p.NearestFilter == 1) ApplyDrawMode(GetGameSettings().DrawMode());
}
