// The software drawing path: the screen-size MEMIMGs the software renderer draws into, and the
// _MemImg wrappers that turn the front end's drawing calls into calls of the software renderer on
// the current software target.
#include "MdGfx.h"

#include "MdMemImgShape.h"
#include "MdBaseFunc.h"
#include "MdLog.h"
#include "MdGfxDrawPath.h"

#include <cmath>
#include <utility>

namespace {

// Both pointers stay null until SetMemImgTriangleFunctions sets them. While s_fillTriangle is
// null, filled triangles, filled quadrangles, quad blits and tiled blits at an angle draw nothing,
// and a null s_blitRotated does the same to rotated blits. Those calls still return 0, and
// outlines, boxes and circles do not depend on either pointer.
MEMIMG_FILL_TRIANGLE_FUNC s_fillTriangle = nullptr;
MEMIMG_BLIT_ROTATED_FUNC s_blitRotated = nullptr;

// Looked up anew on each drawing call, so a change of softwareTarget takes effect at once. Null
// means there is nothing valid to draw into; the wrappers then skip the drawing and still return
// 0.
MEMIMG *Target() { return MemImgIsValid(g_GraphicsState.softwareTarget) ? g_GraphicsState.softwareTarget : nullptr; }
const MEMIMG *Blend() { return g_GraphicsState.softwareBlendImage; }

int Trunc(double v) { return TruncToInt(v); }

// Tests the target as well as the function, so callers may hand over Target() unchecked. With an
// image in src the vertices carry pixel positions in it and color is passed as 0; with a null src
// the triangle is plain and takes color.
void FillTriangle(MEMIMG *dst, const MEMIMG *src, MEMIMG_TRIANGLE_VERTEX a, MEMIMG_TRIANGLE_VERTEX b,
                  MEMIMG_TRIANGLE_VERTEX c, int trans, uint32_t color) {
    if (!s_fillTriangle || !dst) return;
    const MEMIMG_TRIANGLE_VERTEX v[3] = {a, b, c};
    s_fillTriangle(dst, src, v, trans, Blend(), color);
}

// The blend parameter is read when the record is built, so records must be made under the draw
// settings they are to be drawn with.
LINE_RECORD Line(int x1, int y1, int x2, int y2, uint32_t color) {
    return LINE_RECORD{x1, y1, x2, y2, color, g_GraphicsState.draw.blendParam};
}

} // namespace

// Passing null for either one switches that kind of drawing off again.
void SetMemImgTriangleFunctions(MEMIMG_FILL_TRIANGLE_FUNC fillTriangle, MEMIMG_BLIT_ROTATED_FUNC blitRotated) {
    s_fillTriangle = fillTriangle;
    s_blitRotated = blitRotated;
}

// ---- Blits -----------------------------------------------------------------------------------------

int BlitGraph_MemImg(int x, int y, GRAPH_RECORD *graph, int trans) {
    if (MEMIMG *t = Target()) MemImgBlit(t, &graph->memImg, x, y, trans, Blend());
    return 0;
}

// Draws into the caller's target as it stands, not into the current software target, and without
// the validity test of Target(); the caller must supply a usable image.
int BlitGraphStenciled_MemImg(MEMIMG *target, int x, int y, GRAPH_RECORD *graph, int trans, const uint8_t *stencil,
                              ptrdiff_t stencilPitch) {
    MemImgBlitStenciled(target, &graph->memImg, x, y, trans, Blend(), stencil, stencilPitch);
    return 0;
}

int BlitGraphStretched_MemImg(int x1, int y1, int x2, int y2, GRAPH_RECORD *graph, int trans) {
    const MD_RECT r = {x1, y1, x2, y2};
    if (MEMIMG *t = Target()) MemImgBlitStretched(t, &graph->memImg, &r, trans, Blend());
    return 0;
}

// The position is cut to whole pixels, so x = 10.9 draws at 10. The one scale is passed twice, and
// both scale and angle are narrowed to float.
int BlitGraphRotated_MemImg(float x, float y, double scale, double angle, GRAPH_RECORD *graph, int trans, int turnX,
                            int turnY) {
    MEMIMG *t = Target();
    if (t && s_blitRotated)
        s_blitRotated(t, &graph->memImg, Trunc(x), Trunc(y), float(angle), float(scale), float(scale), trans, turnX,
                      turnY, Blend());
    return 0;
}

int BlitGraphRotatedFast_MemImg(float x, float y, float scale, float angle, GRAPH_RECORD *graph, int trans, int turnX,
                                int turnY) {
    return BlitGraphRotated_MemImg(x, y, scale, angle, graph, trans, turnX, turnY);
}

int BlitGraphQuad_MemImg(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                         GRAPH_RECORD *graph, int trans) {
    return BlitMemImgQuad(Trunc(x1), Trunc(y1), Trunc(x2), Trunc(y2), Trunc(x3), Trunc(y3), Trunc(x4), Trunc(y4), graph,
                          trans);
}

// The corners come row by row: top left, top right, bottom left, bottom right, unlike
// DrawFilledQuad_MemImg, whose corners run round the outline. The image is split along the
// diagonal from corner 2 to corner 3, which both triangles share.
int BlitMemImgQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GRAPH_RECORD *graph, int trans) {
    const int W = graph->width, H = graph->height;
    const MEMIMG_TRIANGLE_VERTEX a = {x1, y1, 0, 0}, b = {x2, y2, W, 0}, c = {x3, y3, 0, H}, d = {x4, y4, W, H};
    MEMIMG *t = Target();
    FillTriangle(t, &graph->memImg, a, b, c, trans, 0);
    FillTriangle(t, &graph->memImg, b, c, d, trans, 0);
    return 0;
}

int BlitGraphTiled_MemImg(int x1, int y1, int x2, int y2, int offsetX, int offsetY, double scale, double angle,
                          GRAPH_RECORD *graph, int trans) {
    const int W = graph->width, H = graph->height;
    // A scale of 0 makes every tile empty: nothing to draw.
    if (W <= 0 || H <= 0 || scale == 0.0) return 0;
    const float stepScale = float(scale);
    // The count needs a positive divisor, so a negative scale is counted as 0.0001, while
    // stepScale keeps the sign for the steps.
    const double countScale = scale <= 0.0 ? 0.0001 : scale;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // Widened before subtracting, so corners far apart cannot overflow an int.
    const double w = double(x2) - x1, h = double(y2) - y1;
    // The box's diagonal over the shorter tile side covers the box at any angle, and 2 more tiles
    // allow for the offset and the truncation. A 300 x 400 box with 50 x 50 tiles at scale 1 gives
    // 500 / 50 + 2 = 12. A NaN fails the negated test below too, and that return comes before the
    // draw area is touched.
    const double tiles = std::sqrt(w * w + h * h) / (double(W < H ? W : H) * countScale) + 2.0;
    // More tiles than this would only draw parts of a pixel each, for an absurd time.
    if (!(tiles <= double(kMaxTiledBlitTilesPerAxis))) return -1;
    int n = int(tiles);
    // An odd count puts the middle tile's centre on the box's centre when the offsets are 0; 12
    // becomes 13.
    if (n % 2 == 0) ++n;
    // Whole tiles of offset change nothing in a repeating pattern, so only the remainder is kept,
    // with its sign: for a width of 64, 70 gives 6 and -70 gives -6.
    const int ox = offsetX % W, oy = offsetY % H;
    float s, c;
    SinCosFloat(float(angle), &s, &c);
    // The tile's width and height as turned, scaled vectors: col leads to the next tile in a row,
    // row to the next row. With sine 1 and cosine 0, col points down and row points left.
    const double colX = W * c * stepScale, colY = W * s * stepScale, rowX = -H * s * stepScale, rowY = H * c * stepScale;
    // The grid overruns the box, so the draw area is set to the box while the tiles are drawn. A
    // return added before the restoring call at the end would leave the caller's draw area
    // changed.
    const MD_RECT saved = g_GraphicsState.draw.drawArea;
    ApplyDrawArea(x1, y1, x2, y2);
    const double cx = x1 + w * 0.5, cy = y1 + h * 0.5;
    // The grid's first corner relative to the box's centre, before turning; the next line turns it
    // and adds the centre. For the 300 x 400 box at the origin with 13 tiles of 50, lx is -325 and
    // startX is 150 - 325 = -175, so the columns span -175 to 475.
    const double lx = (-ox - (int64_t(W) * n) / 2) * double(stepScale), ly = (-oy - (int64_t(H) * n) / 2) * double(stepScale);
    double startX = lx * c - ly * s + cx, startY = lx * s + ly * c + cy;
    MEMIMG *t = Target();
    for (int row = 0; row < n && t; ++row) {
        double px = startX, py = startY;
        for (int col = 0; col < n; ++col) {
            if (angle != 0.0) {
                // Each tile's far edge is truncated from the same sum that becomes the next tile's
                // near edge, so neighbours in a row meet without a gap.
                BlitMemImgQuad(Trunc(px), Trunc(py), Trunc(px + colX), Trunc(py + colY), Trunc(px + rowX), Trunc(py + rowY),
                               Trunc(px + colX + rowX), Trunc(py + colY + rowY), graph, trans);
            } else {
                const MD_RECT r = {Trunc(px), Trunc(py), Trunc(px + colX), Trunc(py + rowY)};
                MemImgBlitStretched(t, &graph->memImg, &r, trans, Blend());
            }
            px += colX;
            py += colY;
        }
        startX += rowX;
        startY += rowY;
    }
    ApplyDrawArea(saved.left, saved.top, saved.right, saved.bottom);
    return 0;
}

// ---- Shapes ----------------------------------------------------------------------------------------

int DrawFillBoxShape_MemImg(int x1, int y1, int x2, int y2, uint32_t color) {
    const MD_RECT r = {x1, y1, x2, y2};
    if (MEMIMG *t = Target()) MemImgFillBox(t, &r, color);
    return 0;
}

int DrawBoxOutlineShape_MemImg(int x1, int y1, int x2, int y2, uint32_t color) {
    // Right and bottom are exclusive, so a box from 10 to 20 has its edges at 10 and 19.
    const int r = x2 - 1, b = y2 - 1;
    const LINE_RECORD lines[4] = {Line(x1, y1, r, y1, color), Line(r, y1, r, b, color), Line(r, b, x1, b, color),
                                  Line(x1, b, x1, y1, color)};
    if (MEMIMG *t = Target()) MemImgDrawLines(t, lines, 4);
    return 0;
}

int DrawLineShape_MemImg(int x1, int y1, int x2, int y2, uint32_t color) {
    if (MEMIMG *t = Target()) MemImgDrawLine(t, x1, y1, x2, y2, color);
    return 0;
}

// Only a fill of exactly 1 fills; any other value draws the outline. The corners run round the
// shape, so the fill is split along the diagonal from corner 2 to corner 4.
int DrawFilledQuad_MemImg(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t color, int fill) {
    MEMIMG *t = Target();
    if (fill == 1) {
        FillTriangle(t, nullptr, {x1, y1, 0, 0}, {x2, y2, 0, 0}, {x4, y4, 0, 0}, 0, color);
        FillTriangle(t, nullptr, {x3, y3, 0, 0}, {x4, y4, 0, 0}, {x2, y2, 0, 0}, 0, color);
        return 0;
    }
    const LINE_RECORD lines[4] = {Line(x1, y1, x2, y2, color), Line(x2, y2, x3, y3, color), Line(x3, y3, x4, y4, color),
                                  Line(x4, y4, x1, y1, color)};
    if (t) MemImgDrawLines(t, lines, 4);
    return 0;
}

int DrawTriangleShape_MemImg(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill) {
    MEMIMG *t = Target();
    if (fill == 1) {
        FillTriangle(t, nullptr, {x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0}, 0, color);
        return 0;
    }
    const LINE_RECORD lines[3] = {Line(x1, y1, x2, y2, color), Line(x2, y2, x3, y3, color), Line(x3, y3, x1, y1, color)};
    if (t) MemImgDrawLines(t, lines, 3);
    return 0;
}

int DrawCircleShape_MemImg(int cx, int cy, int r, uint32_t color, int fill, int, int) {
    if (MEMIMG *t = Target()) MemImgDrawCircle(t, cx, cy, r, color, fill);
    return 0;
}

int DrawOvalShape_MemImg(int cx, int cy, int rx, int ry, uint32_t color, int fill, int, int) {
    if (MEMIMG *t = Target()) MemImgDrawOval(t, cx, cy, rx, ry, color, fill);
    return 0;
}

int DrawThickCircle_MemImg(int cx, int cy, int r, uint32_t color, int thickness) {
    MEMIMG *t = Target();
    // The renderer's result is passed on here, unlike in the plain circle and oval, which return 0
    // whatever happens.
    return t ? MemImgDrawThickCircle(t, cx, cy, r, color, thickness) : 0;
}

int DrawThickOval_MemImg(int cx, int cy, int rx, int ry, uint32_t color, int thickness) {
    MEMIMG *t = Target();
    return t ? MemImgDrawThickOval(t, cx, cy, rx, ry, color, thickness) : 0;
}

// ---- Screen images ---------------------------------------------------------------------------------

int SetUpScreenMemImgs() {
    const int format = g_GraphicsState.colorBits == 16 ? 0 : 1;
    // The old images go first, so this can be called again after the screen's size or colour depth
    // changes.
    MemImgRelease(&g_GraphicsState.screenImage);
    MemImgRelease(&g_GraphicsState.tempScreenImage);
    MemImgRelease(&g_GraphicsState.auxImage[0]);
    MemImgRelease(&g_GraphicsState.auxImage[1]);
    if (MemImgSetUpScreenFormat(&g_GraphicsState.screenImage, g_GraphicsState.effectiveScreenWidth, g_GraphicsState.effectiveScreenHeight, format) < 0) {
        WriteLogUtf16(u"仮画面用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    if (MemImgSetUpScreenFormat(&g_GraphicsState.tempScreenImage, g_GraphicsState.effectiveScreenWidth, g_GraphicsState.effectiveScreenHeight, format) < 0) {
        WriteLogUtf16(u"補助用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    for (int i = 0; i < 2; ++i) {
        g_GraphicsState.auxImage[i] = MEMIMG{};
        MemImgSetUp(&g_GraphicsState.auxImage[i], g_GraphicsState.effectiveScreenWidth, g_GraphicsState.effectiveScreenHeight, -1, 0, format, 0, i, 0, nullptr);
    }
    // Packed in the screen image's own colour format, so this must follow its creation.
    const uint32_t color = PackColorCode(g_GraphicsState.screenImage.base->colorFormat, g_GraphicsState.backgroundColor[0], g_GraphicsState.backgroundColor[1],
                                         g_GraphicsState.backgroundColor[2], g_GraphicsState.backgroundColor[3]);
    MemImgFillRect(&g_GraphicsState.screenImage, nullptr, color);
    g_GraphicsState.softwareTarget = &g_GraphicsState.screenImage;
    return 0;
}

int ReleaseScreenMemImgs() {
    MemImgRelease(&g_GraphicsState.screenImage);
    MemImgRelease(&g_GraphicsState.tempScreenImage);
    MemImgRelease(&g_GraphicsState.auxImage[0]);
    MemImgRelease(&g_GraphicsState.auxImage[1]);
    // A target that is some other image, such as a graph's, is left alone; only a pointer to one
    // of the two screen images released here is cleared.
    if (g_GraphicsState.softwareTarget == &g_GraphicsState.screenImage || g_GraphicsState.softwareTarget == &g_GraphicsState.tempScreenImage) g_GraphicsState.softwareTarget = nullptr;
    return 0;
}
