// Drawing a picture: its present state from the target and start values and the running effects,
// placed by its anchor, following the map when map-linked, its drawn geometry recorded for the
// mouse-over test, then drawn with its blend, opacity and colour (a second additive pass brightens
// positive colour offsets).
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
#include "scene/PictureNumbers.h"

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

int32_t Channel(int32_t packed, int c) {
    return c == 0 ? packed / 65536 : c == 1 ? (packed % 65536) / 256 : packed % 256;
}

int32_t PixelScale() {
    const int scale = GetGameStateSetup().scale;
    return scale >= 1 ? scale : 1;
}

// The looping-map wrap of one axis: a position below the lower bound moves by a map length right
// (down), one beyond the screen left (up); checked twice.
void WrapOnLoop(double &pos, double &other, int32_t &offset, int32_t mapPixels, int32_t screenPixels) {
    if (mapPixels <= 0) return;
    const int32_t b = (screenPixels - mapPixels) / 2;
    const double lower = b >= 0 ? -b : 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (pos < lower) {
            pos += mapPixels, other += mapPixels;
            offset = HoldToInt32(int64_t(offset) + mapPixels);
        } else if (pos > screenPixels) {
            pos -= mapPixels, other -= mapPixels;
            offset = HoldToInt32(int64_t(offset) - mapPixels);
        }
    }
}

}  // namespace

void PictureColorOffsets(const Picture &p, int32_t e[3]) {
    for (int c = 0; c < 3; ++c) {
        double v = 0.0;
        if (p.FlashLeft >= 1)
            v = std::trunc((Channel(p.FlashColor, c) - 100) * 2.55 * 2 * p.FlashLeft / std::max(p.FlashFrames, 1));
        if (p.PulseLeft >= 1) {
            // A pulse rises to half a flash's strength and falls again; one of a single frame shows its peak.
            const int32_t h = p.PulseFrames / 2;
            const double k = h >= 1 ? double(h - std::abs(int64_t(p.PulseLeft) - h)) / h : 1.0;
            v = std::trunc(v + (Channel(p.PulseColor, c) - 100) * 2.55 * k);
        }
        const int32_t tone = p.ToneLeft < 1 ? Channel(p.TargetTone, c)
                                            : EffectValue(Channel(p.TargetTone, c), Channel(p.StartTone, c), p.ToneLeft,
                                                          p.ToneFrames);
        v = std::trunc(v + (tone - 100) * 2.55 * 2);
        if (p.CyclePeriod >= 1 && (p.CycleMode == 0 || p.CycleMode == 1)) {
            const int64_t k = p.CycleMode == 0 ? std::llabs(int64_t(p.CycleCounter) - p.CyclePeriod)
                                               : int64_t(p.CyclePeriod) - p.CycleCounter;
            v = std::trunc(v + (Channel(p.CycleColor, c) - 100) * 2.55 * 2 * double(k) / p.CyclePeriod);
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
    // Strings, windows, shapes and corner-placed images are drawn with the text and window drawing,
    // which comes with the message windows; until then they are not drawn.
    if (p.IsString || p.IsWindow || p.FreeTransform) return;

    double xT = TruncToInt32(p.TargetX), xS = TruncToInt32(p.StartX);
    double yT = TruncToInt32(p.TargetY), yS = TruncToInt32(p.StartY);
    double zxT = p.TargetZoomX, zxS = p.StartZoomX, zyT = p.TargetZoomY, zyS = p.StartZoomY;
    int64_t aT = p.TargetAngle, aS = p.StartAngle;
    int64_t oT = p.TargetOpacity, oS = p.StartOpacity;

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
        const int64_t period = p.PulseZoomPeriod, k = period - std::llabs(p.PulseZoomPhase - period);
        const double addX = double(p.PulseZoomX * k / period), addY = double(p.PulseZoomY * k / period);
        zxT += addX, zxS += addX, zyT += addY, zyS += addY;
    }
    if (p.OffsetsActive) {
        const int32_t angle = EffectValue(p.TargetAngleOffset, p.StartAngleOffset, p.AngleOffsetLeft, p.AngleOffsetFrames);
        const int32_t opacity =
            EffectValue(p.TargetOpacityOffset, p.StartOpacityOffset, p.OpacityOffsetLeft, p.OpacityOffsetFrames);
        aT += angle, aS += angle, oT += opacity, oS += opacity;
    }
    const double angle = double(aT + (aS - aT) * r / n) * kPi / 1800;
    const double zx = InterpolateDouble(zxT, zxS, r, n), zy = InterpolateDouble(zyT, zyS, r, n);
    if (p.PivotActive) {
        const double px = EffectValue(p.TargetPivotX, p.StartPivotX, p.PivotLeft, p.PivotFrames);
        const double py = EffectValue(p.TargetPivotY, p.StartPivotY, p.PivotLeft, p.PivotFrames);
        const double dx = std::trunc((std::cos(angle) * px * zx - std::sin(angle) * py * zy) / 100);
        const double dy = std::trunc((std::sin(angle) * px * zx + std::cos(angle) * py * zy) / 100);
        xT += dx, xS += dx, yT += dy, yS += dy;
    }

    // The anchor corner of each side, and the present corner between them (shifted by kShift).
    double fxT, fyT, fxS, fyS;
    AnchorFactors(p.Anchor, fxT, fyT);
    AnchorFactors(p.StartAnchor, fxS, fyS);
    const double w = p.PieceWidth, h = p.PieceHeight, w0 = p.PreviousPieceWidth, h0 = p.PreviousPieceHeight;
    const double cornerXT = xT + kShift - fxT * w * zxT / 100, cornerYT = yT + kShift - fyT * h * zyT / 100;
    const double cornerXS = xS + kShift - fxS * w0 * zxS / 100, cornerYS = yS + kShift - fyS * h0 * zyS / 100;
    const double cornerX = cornerXT + (cornerXS - cornerXT) * r / n, cornerY = cornerYT + (cornerYS - cornerYT) * r / n;
    const bool turned = aT != aS || aT % 3600 != 0;

    const MapState &map = GetMapState();
    const GameStateSetup &setup = GetGameStateSetup();
    const int32_t s = PixelScale();
    const int version = GetGameSettings().VersionNumber();
    double left, right, top, bottom, centreX = 0, centreY = 0;
    if (!turned) {
        left = std::trunc(cornerX) - kShift;
        top = std::trunc(cornerY) - kShift;
        right = std::trunc(float(left + kShift) + float(p.PieceWidth) * float(zx) / 100.0f) - kShift;
        bottom = std::trunc(float(top + kShift) + float(p.PieceHeight) * float(zy) / 100.0f) - kShift;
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

    p.WrapOffsetX = p.WrapOffsetY = 0;
    if (p.FollowsMap) {
        const double ox = std::trunc(map.displayX / 4.0), oy = std::trunc(map.displayY / 4.0);
        left -= ox, right -= ox, centreX -= ox, top -= oy, bottom -= oy, centreY -= oy;
        if (map.loopX) WrapOnLoop(turned ? centreX : left, turned ? left : right, p.WrapOffsetX,
                                  map.GetWidth() * ChipSize(), setup.screenWidth);
        if (map.loopY) WrapOnLoop(turned ? centreY : top, turned ? top : bottom, p.WrapOffsetY,
                                  map.GetHeight() * ChipSize(), setup.screenHeight);
        if (turned) right = left, bottom = top;
    }
    auto zoomX = [&](double edge) { return double(dX) + edge + std::trunc((edge - cx) * (z - 100) / 100); };
    auto zoomY = [&](double edge) { return double(dY) + edge + std::trunc((edge - cy) * (z - 100) / 100); };
    if (!turned) {
        left = zoomX(left), right = zoomX(right), top = zoomY(top), bottom = zoomY(bottom);
        p.DrawnLeft = left, p.DrawnRight = right, p.DrawnTop = top, p.DrawnBottom = bottom;
    } else {
        centreX = zoomX(centreX), centreY = zoomY(centreY);
        p.DrawnLeft = cornerX - kShift + double(dX);
        p.DrawnTop = cornerY - kShift + double(dY);
        p.DrawnRight = p.DrawnLeft + w * zx / 100;
        p.DrawnBottom = p.DrawnTop + h * zy / 100;
    }

    const int32_t pieces = p.PieceCount();
    const int32_t pattern = p.AnimInterval >= 1 ? std::min(p.AnimPattern, pieces) : p.Pattern;
    if (pattern < 1 || pattern > pieces) return;
    if (oT + (oS - oT) * r / n < 1) return;
    if (!turned) {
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

    const int32_t piece = p.PieceHandles[size_t(pattern - 1)];
    const int32_t graph = p.Crop == 1 ? CreateSubGraph(p.CropX, p.CropY, p.CropWidth, p.CropHeight, piece) : piece;
    auto blit = [&] {
        if (!turned) {
            BlitGraphStretched(TruncToInt32(s * left), TruncToInt32(s * top), TruncToInt32(s * right),
                               TruncToInt32(s * bottom), graph, 1);
        } else if (version >= 230) {
            BlitGraphRotatedScaledXYFast(TruncToInt32(s * centreX), TruncToInt32(s * centreY), p.PieceWidth / 2,
                                         p.PieceHeight / 2, float(zx * 0.01 * s * z / 100), float(zy * 0.01 * s * z / 100),
                                         float(angle), graph, 1, 0, 0);
        } else {
            const double oneT = (zxT == 100.0 ? zyT : zxT) * z / 100, oneS = (zxS == 100.0 ? zyS : zxS) * z / 100;
            BlitGraphRotated(float(s * centreX), float(s * centreY), InterpolateDouble(oneT, oneS, r, n) * 0.01 * s, angle,
                             graph, 1, 0, 0);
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
