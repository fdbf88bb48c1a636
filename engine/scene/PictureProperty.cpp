// One current value of a picture for the event commands and the debug window, and the mouse-over
// test against the picture as last drawn (a box, a turned box or the quadrilateral of its corners).
#include "scene/Picture.h"

#include "data/GameSettings.h"
#include "data/InputState.h"
#include "scene/MapState.h"
#include "scene/PictureLinks.h"
#include "scene/PictureNumbers.h"

#include "MdGraphMovie.h"
#include "MdGraphMoviePlayback.h"

#include <algorithm>
#include <cmath>

namespace {

// Picture angles count in tenths of a degree, so a value times this over 1800 is radians: 900
// gives about 1.57.
constexpr double kAnglePi = 3.1415926535;
// An angle sum above this puts the point inside the polygon (2 pi less a margin).
constexpr double kInsideAngleSum = 6.233185307;

struct Point {
    double x, y;
};

// The sum of the angles the polygon's edges subtend at the mouse; NaN when a vertex lies on it in a
// way that leaves an angle undefined (NaN never exceeds the threshold).
double AngleSum(const Point *poly, int count, double mx, double my) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        const Point &a = poly[i], &b = poly[(i + 1) % count];
        const double ax = a.x - mx, ay = a.y - my, bx = b.x - mx, by = b.y - my;
        // The lengths are cut to whole pixels, so the quotient can leave -1..1: two vectors of
        // (3.9, 0) give 15.21 / 9 = 1.69. Without the clamps below acos would return NaN. A vertex
        // under one pixel away has length 0; 0 / 0 stays NaN through both clamps.
        double c = (ax * bx + ay * by) / (std::trunc(std::hypot(ax, ay)) * std::trunc(std::hypot(bx, by)));
        if (c > 1.0) c = 1.0;
        if (c < -1.0) c = -1.0;
        sum += std::acos(c);
    }
    return sum;
}

}  // namespace

int32_t Picture::GetPictureProperty(int32_t index) {
    // At f = 0 every interpolation yields its target. With target 200, start 100 and 3 of 10
    // frames left the value is 170.
    const int32_t f = std::max(FramesLeft, 0), n = std::max(MoveFrames, 1);
    const MapState &map = GetMapState();
    const int32_t shiftX = FollowsMap == 1 ? map.displayX / 4 : 0, shiftY = FollowsMap == 1 ? map.displayY / 4 : 0;
    // Each corner is truncated before the sum, and the mean truncates again: 10, 10, 21, 21 give
    // 62 / 4 = 15.
    auto cornerSum = [&](const double (&targets)[4], const double (&starts)[4]) {
        int64_t sum = 0;
        for (int i = 0; i < 4; ++i) sum += TruncToInt32(InterpolateDouble(targets[i], starts[i], f, n));
        return sum / 4;
    };
    switch (index) {
    case 0:
        if (FreeTransform) return HoldToInt32(cornerSum(TargetCornerX, StartCornerX) + WrapOffsetX - shiftX);
        return TruncToInt32(InterpolateDouble(TargetX, StartX, f, n) - shiftX + WrapOffsetX);
    case 1:
        if (FreeTransform) return HoldToInt32(cornerSum(TargetCornerY, StartCornerY) + WrapOffsetY - shiftY);
        return TruncToInt32(InterpolateDouble(TargetY, StartY, f, n) - shiftY + WrapOffsetY);
    // A window keeps its pixel size in SplitX and SplitY. The target zoom is used, so the final
    // size is reported while a zoom is still running.
    case 2: return IsWindow ? TruncToInt32(SplitX * TargetZoomX / 100) : PieceWidth;
    case 3: return IsWindow ? TruncToInt32(SplitY * TargetZoomY / 100) : PieceHeight;
    case 4: return Pattern;
    case 5: return InterpolateInt(TargetOpacity, StartOpacity, f, n);
    case 6: return InterpolateInt(TargetAngle, StartAngle, f, n);
    case 7: {
        const double zoomX = InterpolateDouble(TargetZoomX, StartZoomX, f, n);
        // One number stands for both zooms: the horizontal one, unless it is exactly 100. So 120 x
        // 150 gives 120, and 100 x 150 gives 150.
        return TruncToInt32(zoomX == 100.0 ? InterpolateDouble(TargetZoomY, StartZoomY, f, n) : zoomX);
    }
    case 8: return IsMouseOver() ? 1 : 0;
    // A picture still fading out exists; one whose erase has run out does not, even before
    // UpdatePictures removes it.
    case 9: return Broken == 1 || (Erasing == 1 && FramesLeft <= 0) ? 0 : 1;
    case 10: {
        if (!IsString) return -1;
        const PictureLinks &links = GetPictureLinks();
        // With no hook installed the text counts as fully shown.
        return !links.isTextFullyShown || links.isTextFullyShown(Text) ? 1 : 0;
    }
    case 11: return TruncToInt32(InterpolateDouble(TargetZoomX, StartZoomX, f, n));
    case 12: return TruncToInt32(InterpolateDouble(TargetZoomY, StartZoomY, f, n));
    case 21:
    case 22: {
        // A frame time below 1 is raised to 1, which also keeps a failed query from turning the
        // total negative.
        int64_t frameTime = GetGraphMovieFrameTime(ImageHandle);
        if (frameTime < 1) frameTime = 1;
        const int64_t total = int64_t(GetGraphMovieLength(ImageHandle)) * frameTime / 1000;
        if (index == 22) return HoldToInt32(total);
        const int32_t position = GetGraphMovieTime(ImageHandle);
        // With MovieState 0, a position within 24 of the end is reported as the end: for a total
        // of 9999, 9980 gives 9999 but 9970 stays.
        return HoldToInt32(MovieState == 0 && total > 0 && total - position <= 24 ? total : position);
    }
    default:
        if (index >= 13 && index <= 20) {
            if (!FreeTransform) return -1;
            // Indices 13 to 20 alternate x and y per corner: 16 is corner 1, y.
            const int corner = (index - 13) / 2;
            return (index - 13) % 2 == 0
                       ? TruncToInt32(InterpolateDouble(TargetCornerX[corner], StartCornerX[corner], f, n) - shiftX)
                       : TruncToInt32(InterpolateDouble(TargetCornerY[corner], StartCornerY[corner], f, n) - shiftY);
        }
        return -1;
    }
}

bool Picture::IsMouseOver() {
    if (Broken) return false;
    // This must come before the tests, which read the Drawn fields.
    DrawPicture(*this, false);
    const InputState &input = GetGameInputState();
    const double mx = input.mouseX, my = input.mouseY;
    const int64_t f = std::max(FramesLeft, 0), n = std::max(MoveFrames, 1);
    // The angle offset runs on its own frame counter, apart from the move's. The 64-bit products
    // cannot overflow on large angles.
    const int64_t a = TargetAngleOffset + (int64_t(StartAngleOffset) - TargetAngleOffset) * AngleOffsetLeft /
                                              std::max(AngleOffsetFrames, 1);
    const int64_t b = TargetAngle + (int64_t(StartAngle) - TargetAngle) * f / n;
    const double theta = double(a) * kAnglePi / 1800 + double(b) * kAnglePi / 1800;
    // The exact comparison with 0 means a full turn of 3600 still takes the polygon test.
    if (GetGameSettings().VersionNumber() > 229 && !IsWindow && (FreeTransform || theta != 0)) {
        if (FreeTransform) {
            // Corners 2 and 3 change places here, and the triangle table indexes this order, not
            // the Drawn arrays.
            const Point p[4] = {{DrawnCornerX[0], DrawnCornerY[0]},
                                {DrawnCornerX[1], DrawnCornerY[1]},
                                {DrawnCornerX[3], DrawnCornerY[3]},
                                {DrawnCornerX[2], DrawnCornerY[2]}};
            // Both diagonal splits are tried and one hit is enough, so a point in the dent of a
            // concave shape also counts as over. An undefined angle spoils only its own triangle.
            const int triangles[4][3] = {{0, 2, 3}, {0, 1, 2}, {1, 2, 3}, {3, 0, 1}};
            for (const auto &t : triangles) {
                const Point tri[3] = {p[t[0]], p[t[1]], p[t[2]]};
                if (AngleSum(tri, 3, mx, my) > kInsideAngleSum) return true;
            }
            return false;
        }
        // The drawn box is turned about its own centre, cut to whole pixels.
        const double cx = std::trunc((DrawnLeft + DrawnRight) * 0.5), cy = std::trunc((DrawnTop + DrawnBottom) * 0.5);
        const double c = std::cos(theta), s = std::sin(theta);
        const Point box[4] = {{DrawnLeft, DrawnTop}, {DrawnRight, DrawnTop}, {DrawnRight, DrawnBottom}, {DrawnLeft, DrawnBottom}};
        Point turned[4];
        for (int i = 0; i < 4; ++i)
            turned[i] = {cx + c * (box[i].x - cx) - s * (box[i].y - cy), cy + s * (box[i].x - cx) + c * (box[i].y - cy)};
        return AngleSum(turned, 4, mx, my) > kInsideAngleSum;
    }
    if (FreeTransform) {
        // Here a free transform is tested by the upright box around its truncated corners, edges
        // included.
        double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
        for (int i = 0; i < 4; ++i) {
            x0 = std::min(x0, std::trunc(DrawnCornerX[i])), x1 = std::max(x1, std::trunc(DrawnCornerX[i]));
            y0 = std::min(y0, std::trunc(DrawnCornerY[i])), y1 = std::max(y1, std::trunc(DrawnCornerY[i]));
        }
        return x0 <= mx && mx <= x1 && y0 <= my && my <= y1;
    }
    // Left may exceed right, and top bottom, so the edges are ordered first.
    return std::min(DrawnLeft, DrawnRight) <= mx && mx <= std::max(DrawnLeft, DrawnRight) &&
           std::min(DrawnTop, DrawnBottom) <= my && my <= std::max(DrawnTop, DrawnBottom);
}
