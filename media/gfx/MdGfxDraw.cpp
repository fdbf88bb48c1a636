// The graph drawing entry points and their draw-call path: checks, 2-D mode, the bracket of
// MdGfxDrawPath.h (blend-mode-3 emulation, masked drawing), and the dispatch to the back end
// (texture graphs) or to the software path (MEMIMG graphs).
#include "MdGfx.h"
#include "MdGraphLoad.h"
#include "MdGraphMovie.h"

#include "MdMemory.h"
#include "MdBaseFunc.h"
#include "MdMask.h"
#include "MdGfxDrawPath.h"
#include "MdGfxOs.h"

#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

// Callers swap corners to mirror a picture, while bounds and clips need left before right and top
// before bottom; this sorts them for the latter use.
MD_RECT Ordered(int x1, int y1, int x2, int y2) {
    return MD_RECT{x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
}

// The preparation of one graph: the active wait, the graph and blend-graph checks, the movie frame
// and the 2-D mode. False when the call fails with -1.
struct Prepared {
    GRAPH_RECORD *graph;
    GRAPH_RECORD *blend;
};

// Step order matters: the graph is checked first, then the blend graph, and the movie frame and
// 2-D mode are touched after both have passed. `blend` stays null unless the draw state names a
// blend graph above 0.
bool Prepare(int handle, Prepared *p, bool checkBlend = true, bool movieAnd2D = true) {
    GfxActiveWait();
    p->graph = GetGraphRecord(handle, 0);
    if (!p->graph || !p->graph->source) return false;
    p->blend = nullptr;
    if (g_GraphicsState.draw.blendGraph > 0) {
        p->blend = GetGraphRecord(g_GraphicsState.draw.blendGraph, 0);
        if (checkBlend && CheckBlendGraphCoversGraph(p->graph) < 0) return false;
        // The record is looked up anew, so the pointer taken before the blend check is not relied
        // on after it.
        p->graph = GetGraphRecord(handle, 0);
        if (!p->graph) return false;
    }
    if (movieAnd2D) {
        // A negative movieHandle means that no movie feeds the graph; otherwise its frame is
        // brought up to date before the blit reads the pixels.
        if (p->graph->source->movieHandle >= 0) UpdateGraphMovie(p->graph->source->movieHandle);
        if (GfxHardwarePath() && !g_GraphicsState.draw.projection2DCurrent) BeginDraw2D();
    }
    return true;
}

// Blend mode 3 needs emulation when the device cannot subtract and the graph goes to the back end.
// Software blits of MEMIMG graphs get false here.
bool Emulate(const GRAPH_RECORD *g) {
    return g_GraphicsState.draw.blendMode == 3 && !g_GraphicsState.caps.blendSubtractSupported && IsTextureGraph(g);
}

// The path of one graph blit after the start check: the empty draw area, the preparation, then the
// bracket around the back end's blit (texture graphs) or the software one. A software blit that can
// take the mask screen as its stencil (`stenciled`, or null) is made in one pass without the bracket.
template <typename RectFn, typename Hardware, typename Software, typename Stenciled = std::nullptr_t>
int DrawGraphCall(int graph, RectFn rectFn, Hardware hardware, Software software, Stenciled stenciled = nullptr) {
    // An empty draw area succeeds before the handle is looked at, so even an invalid graph returns
    // 0 here and no movie frame is updated.
    if (g_GraphicsState.draw.drawAreaEmpty) return 0;
    Prepared p;
    if (!Prepare(graph, &p)) return -1;
    GRAPH_RECORD *g = p.graph;
    // The branch must be removed at compile time when no stenciled callable was given, because a
    // null pointer constant cannot be called.
    if constexpr (!std::is_same_v<Stenciled, std::nullptr_t>) {
        if (IsMaskDrawingOn() && !IsTextureGraph(g)) {
            MEMIMG *target = GetDrawTargetMemImg();
            ptrdiff_t pitch = 0;
            // When the mask offers no stencil for this target, control falls through to the
            // bracket, which handles the masked draw.
            if (const uint8_t *stencil = MaskStencilFor(target, &pitch)) return stenciled(g, target, stencil, pitch);
        }
    }
    return RunDrawBracket(
        Emulate(g), [&] { return rectFn(g); }, [&] { return IsTextureGraph(g) ? hardware(g, p.blend) : software(g); });
}

// The corners of a graph of w x h turned about its centre and placed at (x, y).
template <typename T>
void RotatedBounds(int w, int h, T x, T y, T scale, T s, T c, T *minX, T *minY, T *maxX, T *maxY) {
    // The half is rounded down on the left and the remainder goes to the right, so the corners
    // stay w apart: a width of 5 spans -2 to 3.
    const T xs[2] = {T(-(w / 2)), T(w - w / 2)}, ys[2] = {T(-(h / 2)), T(h - h / 2)};
    *minX = *minY = T(1e30);
    *maxX = *maxY = T(-1e30);
    for (T dx : xs)
        for (T dy : ys) {
            // Each corner is turned about the origin, then scaled, then moved. Taking the extremes
            // of all four gives a box that holds at any angle.
            const T px = (dx * c - dy * s) * scale + x, py = (dx * s + dy * c) * scale + y;
            if (px < *minX) *minX = px;
            if (px > *maxX) *maxX = px;
            if (py < *minY) *minY = py;
            if (py > *maxY) *maxY = py;
        }
}

int TiledTileCount(double w, double h, int W, int H, double scale) {
    const double countScale = scale <= 0.0 ? 0.0001 : scale;
    // The diagonal of the area divided by the shorter tile side covers it at any angle, with 2
    // tiles to spare. An 800 pixel diagonal and 100x100 tiles at scale 1 give 10, made odd as 11
    // so that one tile sits in the middle.
    const double n = std::sqrt(w * w + h * h) / (double(W < H ? W : H) * countScale) + 2.0;
    // Tested as a double before the conversion, since a value too large for an int cannot be
    // converted. The negated form also catches a NaN.
    if (!(n < double(kMaxTiledBlitTilesPerAxis) + 1)) return -1;
    int count = int(n);
    if (count % 2 == 0) ++count;
    return count > kMaxTiledBlitTilesPerAxis ? -1 : count;
}

} // namespace

// ---- 2-D and 3-D modes -----------------------------------------------------------------------------

void BeginDraw2D() {
    if (!GfxHardwarePath() || g_GraphicsState.draw.projection2DCurrent) return;
    // Queued draws belong to the old projection and must go out before it is replaced.
    FlushPendingDraws();
    g_GraphicsState.draw.projection2DCurrent = 1;
    // These flags tell BeginDraw3D which matrices the device has; clearing them marks both for
    // sending again.
    g_GraphicsState.camera.deviceHasWorld = 0;
    g_GraphicsState.camera.deviceHasView = 0;
    SendProjection_Platform();
}

// With skipWorld set, the world matrix may remain unsent. mode3DSetUp then stays 0, so a later
// call without skipWorld can still complete the set-up.
void BeginDraw3D(int skipWorld) {
    CAMERA_STATE &C = g_GraphicsState.camera;
    if (!GfxHardwarePath() || C.mode3DSetUp) return;
    if (!skipWorld && !C.deviceHasWorld) {
        SetWorldMatrix_Platform(&C.worldF);
        C.deviceHasWorld = 1;
    }
    if (!C.deviceHasView) {
        SetViewMatrix_Platform(&C.viewF);
        FlushPendingDraws();
        // The flag changes before SendProjection_Platform here, as it does in BeginDraw2D. Keep
        // that order, and keep the flush ahead of both.
        g_GraphicsState.draw.projection2DCurrent = 0;
        SendProjection_Platform();
        SetDeviceTransform_Platform(0, &C.viewportF);
        C.deviceHasView = 1;
    }
    if (C.deviceHasWorld) C.mode3DSetUp = 1;
}

// ---- Blits -----------------------------------------------------------------------------------------

namespace {
MD_RECT GraphRectAt(int x, int y, const GRAPH_RECORD *g) {
    // The far edges are added in 64 bits and clamped, so a graph placed near the integer limit
    // does not wrap round to a negative edge.
    return ClampToDrawArea(MD_RECT{x, y, ClampToInt(int64_t(x) + g->width), ClampToInt(int64_t(y) + g->height)});
}
} // namespace

int BlitGraph(int x, int y, int graph, int trans) {
    if (!GfxHostStarted()) return -1;
    return DrawGraphCall(
        graph, [&](GRAPH_RECORD *g) { return GraphRectAt(x, y, g); },
        [&](GRAPH_RECORD *g, GRAPH_RECORD *blend) {
            return BlitGraph_Platform(x, y, float(x), float(y), g, blend, trans, 1);
        },
        [&](GRAPH_RECORD *g) { return BlitGraph_MemImg(x, y, g, trans); },
        [&](GRAPH_RECORD *g, MEMIMG *target, const uint8_t *stencil, ptrdiff_t pitch) {
            return BlitGraphStenciled_MemImg(target, x, y, g, trans, stencil, pitch);
        });
}

int BlitGraphF(float x, float y, int graph, int trans) {
    // The truncated position serves the bounds and the software blit; the back end also receives
    // the exact one.
    const int ix = TruncToInt(x), iy = TruncToInt(y);
    return DrawGraphCall(
        graph, [&](GRAPH_RECORD *g) { return GraphRectAt(ix, iy, g); },
        [&](GRAPH_RECORD *g, GRAPH_RECORD *blend) { return BlitGraph_Platform(ix, iy, x, y, g, blend, trans, 0); },
        [&](GRAPH_RECORD *g) { return BlitGraph_MemImg(ix, iy, g, trans); },
        [&](GRAPH_RECORD *g, MEMIMG *target, const uint8_t *stencil, ptrdiff_t pitch) {
            return BlitGraphStenciled_MemImg(target, ix, iy, g, trans, stencil, pitch);
        });
}

namespace {
// Shared body of both stretched blits. Corners go to the blit unsorted, since a swapped pair means
// a mirrored picture; just the bounds are sorted. No stenciled callable is passed, so masked
// software stretches go through the bracket.
int StretchedCommon(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2, int graph, int trans,
                    int pixelCentre) {
    return DrawGraphCall(
        graph, [&](GRAPH_RECORD *) { return ClampToDrawArea(Ordered(x1, y1, x2, y2)); },
        [&](GRAPH_RECORD *g, GRAPH_RECORD *blend) {
            return BlitGraphStretched_Platform(x1, y1, x2, y2, fx1, fy1, fx2, fy2, g, blend, trans, pixelCentre);
        },
        [&](GRAPH_RECORD *g) { return BlitGraphStretched_MemImg(x1, y1, x2, y2, g, trans); });
}
} // namespace

int BlitGraphStretched(int x1, int y1, int x2, int y2, int graph, int trans) {
    return StretchedCommon(x1, y1, x2, y2, float(x1), float(y1), float(x2), float(y2), graph, trans, 1);
}

int BlitGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int trans) {
    return StretchedCommon(TruncToInt(x1), TruncToInt(y1), TruncToInt(x2), TruncToInt(y2), x1, y1, x2, y2, graph, trans,
                           0);
}

namespace {

// The rotated blits in double (the float sine of the float angle) or single precision (the table
// sine): the bounding box of the turned corners, widened by 5, brackets the draw.
template <typename T, typename SinCos, typename Hardware, typename Software>
int RotatedCommon(float x, float y, T scale, T angle, int graph, SinCos sinCos, Hardware hardware, Software software) {
    // The box is built from the truncated position while the blit uses the exact one. The margin
    // of 5 takes up that fraction and the rounding of the corners.
    return DrawGraphCall(
        graph,
        [&](GRAPH_RECORD *g) {
            T s, c;
            sinCos(angle, &s, &c);
            T minX, minY, maxX, maxY;
            RotatedBounds<T>(g->width, g->height, T(TruncToInt(x)), T(TruncToInt(y)), scale, s, c, &minX, &minY, &maxX,
                             &maxY);
            return ClampToDrawArea(MD_RECT{TruncToInt(minX - T(5)), TruncToInt(minY - T(5)), TruncToInt(maxX + T(5)),
                                           TruncToInt(maxY + T(5))});
        },
        hardware, software);
}

} // namespace

// One scale serves both axes; separate factors go through BlitGraphRotatedScaledXY, which calls
// this with scale 1.0 when there is rotation alone.
int BlitGraphRotated(float x, float y, double scale, double angle, int graph, int trans, int turnX, int turnY) {
    return RotatedCommon<double>(
        x, y, scale, angle, graph,
        [](double a, double *s, double *c) {
            float sf, cf;
            SinCosFloat(float(a), &sf, &cf);
            *s = sf;
            *c = cf;
        },
        [&](GRAPH_RECORD *g, GRAPH_RECORD *blend) {
            return BlitGraphRotated_Platform(TruncToInt(x), TruncToInt(y), x, y, scale, angle, g, blend, trans, turnX,
                                             turnY, 0);
        },
        [&](GRAPH_RECORD *g) { return BlitGraphRotated_MemImg(x, y, scale, angle, g, trans, turnX, turnY); });
}

int BlitGraphRotatedFast(float x, float y, float scale, float angle, int graph, int trans, int turnX, int turnY) {
    return RotatedCommon<float>(
        x, y, scale, angle, graph, [](float a, float *s, float *c) { GetSinCosFast(a, s, c); },
        [&](GRAPH_RECORD *g, GRAPH_RECORD *blend) {
            return BlitGraphRotatedFast_Platform(TruncToInt(x), TruncToInt(y), x, y, scale, angle, g, blend, trans,
                                                 turnX, turnY, 0);
        },
        [&](GRAPH_RECORD *g) { return BlitGraphRotatedFast_MemImg(x, y, scale, angle, g, trans, turnX, turnY); });
}

int BlitGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph, int trans,
                  int pixelCentre) {
    // Corners arrive top-left, top-right, bottom-right, bottom-left; they go on in the order
    // top-left, top-right, bottom-left, bottom-right.
    return DrawGraphCall(
        graph,
        [&](GRAPH_RECORD *) {
            // Extremes are taken over all four corners, so the box holds for mirrored, slanted or
            // crossed quads as well.
            const float xs[4] = {x1, x2, x3, x4}, ys[4] = {y1, y2, y3, y4};
            float minX = xs[0], maxX = xs[0], minY = ys[0], maxY = ys[0];
            for (int i = 1; i < 4; ++i) {
                minX = xs[i] < minX ? xs[i] : minX;
                maxX = xs[i] > maxX ? xs[i] : maxX;
                minY = ys[i] < minY ? ys[i] : minY;
                maxY = ys[i] > maxY ? ys[i] : maxY;
            }
            return MD_RECT{TruncToInt(minX), TruncToInt(minY), TruncToInt(maxX), TruncToInt(maxY)};
        },
        [&](GRAPH_RECORD *g, GRAPH_RECORD *blend) {
            return BlitGraphQuad_Platform(x1, y1, x2, y2, x4, y4, x3, y3, g, blend, trans, pixelCentre);
        },
        [&](GRAPH_RECORD *g) { return BlitGraphQuad_MemImg(x1, y1, x2, y2, x4, y4, x3, y3, g, trans); });
}

int BlitGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                   int trans) {
    return BlitGraphQuad(x1, y1, x2, y2, x3, y3, x4, y4, graph, trans, 0);
}

int BlitGraphVertexQuads(const QUAD_LIST_PARAM *param) {
    if (!GfxHostStarted() || !param) return -1;
    if (g_GraphicsState.draw.drawAreaEmpty) return 0;
    Prepared p;
    if (!Prepare(param->graph, &p)) return -1;
    // Past the graph check, an empty list, missing vertices or the software path draw nothing and
    // still return 0, whereas a bad graph has already given -1.
    if (!GfxHardwarePath() || param->quadCount <= 0 || !param->vertices) return 0;
    GRAPH_RECORD *g = p.graph;
    return RunDrawBracket(
        Emulate(g),
        [&] {
            int minX = 0x0FFFFFFF, minY = 0x0FFFFFFF, maxX = 0, maxY = 0;
            // Each quad has four vertices of its own, so the array must hold quadCount * 4
            // entries.
            for (int i = 0; i < param->quadCount * 4; ++i) {
                const int vx = TruncToInt(param->vertices[i].x), vy = TruncToInt(param->vertices[i].y);
                minX = vx < minX ? vx : minX;
                minY = vy < minY ? vy : minY;
                maxX = vx > maxX ? vx : maxX;
                maxY = vy > maxY ? vy : maxY;
            }
            // One pixel is added on each side because truncation can move an edge inwards by up to
            // a pixel.
            return MD_RECT{minX - 1, minY - 1, maxX + 1, maxY + 1};
        },
        [&] { return BlitGraphVertexQuads_Platform(param, g, p.blend); });
}

// Mirroring is done by a stretched blit at the original size with swapped edges: a graph 64 wide
// at x = 10 turned in X is drawn from 74 to 10.
int BlitGraphTurned(int x, int y, int graph, int trans, int turnX, int turnY) {
    GRAPH_RECORD *g = GetGraphRecord(graph, 0);
    if (!g) return -1;
    const int W = g->width, H = g->height;
    if (!turnX && !turnY) return BlitGraph(x, y, graph, trans);
    const int xw = ClampToInt(int64_t(x) + W), yh = ClampToInt(int64_t(y) + H);
    if (!turnX) return BlitGraphStretched(x, yh, xw, y, graph, trans);
    return BlitGraphStretched(xw, turnY ? yh : y, x, turnY ? y : yh, graph, trans);
}

int BlitGraphTurnedF(float x, float y, int graph, int trans, int turnX, int turnY) {
    GRAPH_RECORD *g = GetGraphRecord(graph, 0);
    if (!g) return -1;
    // The float form takes the graph's float size, so the swapped edges keep any fraction it has.
    const float W = g->widthF, H = g->heightF;
    if (!turnX && !turnY) return BlitGraphF(x, y, graph, trans);
    if (!turnX) return BlitGraphStretchedF(x, y + H, x + W, y, graph, trans);
    return BlitGraphStretchedF(x + W, turnY ? y + H : y, x, turnY ? y : y + H, graph, trans);
}

namespace {

// Puts the graph's point (cx, cy) on (x, y) by the simplest blit that fits: a quad for rotation
// with scaling, a rotated blit for rotation alone, a stretched one for scaling alone, and a turned
// one for neither.
template <typename T, typename SinCos, typename Rotated>
int RotatedScaledBody(T x, T y, T cx, T cy, T scaleX, T scaleY, T angle, int graph, int trans, int turnX, int turnY,
                      int pixelCentre, SinCos sinCos, Rotated rotated) {
    GRAPH_RECORD *g = GetGraphRecord(graph, 0);
    if (!g) return -1;
    const T W = T(g->width), H = T(g->height);
    if (angle != 0 && (scaleX != 1 || scaleY != 1)) {
        T s, c;
        sinCos(angle, &s, &c);
        // Corners are offsets from (cx, cy), scaled before they are turned. A width of 100 with cx
        // 25 and scaleX 2 gives -50 and 150.
        T px[4] = {-scaleX * cx, (W - cx) * scaleX, -scaleX * cx, (W - cx) * scaleX};
        T py[4] = {-scaleY * cy, -scaleY * cy, (H - cy) * scaleY, (H - cy) * scaleY};
        T qx[4], qy[4];
        for (int i = 0; i < 4; ++i) {
            qx[i] = px[i] * c - py[i] * s + x;
            qy[i] = px[i] * s + py[i] * c + y;
        }
        // Corner order top-left, top-right, bottom-left, bottom-right; the turns swap them.
        int order[4] = {0, 1, 2, 3};
        // Swapping the corner order mirrors the picture inside an unchanged outline; both turns
        // together amount to a half turn.
        if (turnX) {
            std::swap(order[0], order[1]);
            std::swap(order[2], order[3]);
        }
        if (turnY) {
            std::swap(order[0], order[2]);
            std::swap(order[1], order[3]);
        }
        // Half a pixel comes off each corner for integer-placed draws unless IsHalfPixelOffsetFree
        // reports that none is needed.
        const T shift = pixelCentre && !IsHalfPixelOffsetFree() ? T(0.5) : T(0);
        auto X = [&](int i) { return float(qx[order[i]] - shift); };
        auto Y = [&](int i) { return float(qy[order[i]] - shift); };
        // BlitGraphQuad takes its corners round the outline, so the last two indices are exchanged
        // here.
        return BlitGraphQuad(X(0), Y(0), X(1), Y(1), X(3), Y(3), X(2), Y(2), graph, trans, 1);
    }
    if (angle != 0) {
        T s, c;
        sinCos(angle, &s, &c);
        // The rotated blit turns about the graph's middle, so the way from (cx, cy) to the middle
        // is turned and added to the position. A 100x50 graph held at (0, 0) and turned with s =
        // 1, c = 0 has its middle at x - 25, y + 50.
        const T dx = W * T(0.5) - cx, dy = H * T(0.5) - cy;
        return rotated(x + dx * c - dy * s, y + dx * s + dy * c, angle);
    }
    if (scaleX != 1 || scaleY != 1) {
        // The edges follow from the scaled distance to (cx, cy). Swapping them afterwards mirrors
        // the picture within the same rectangle.
        T left = x - scaleX * cx, right = left + W * scaleX, top = y - scaleY * cy, bottom = top + H * scaleY;
        if (turnX) std::swap(left, right);
        if (turnY) std::swap(top, bottom);
        return BlitGraphStretchedF(float(left), float(top), float(right), float(bottom), graph, trans);
    }
    return BlitGraphTurnedF(float(x - cx), float(y - cy), graph, trans, turnX, turnY);
}

} // namespace

int BlitGraphRotatedScaledXY(int x, int y, int cx, int cy, double scaleX, double scaleY, double angle, int graph,
                             int trans, int turnX, int turnY) {
    // A plain or mirrored placement stays in integers, with the subtraction done in 64 bits and
    // clamped, and skips the sine and the float corners.
    if (angle == 0 && scaleX == 1 && scaleY == 1)
        return BlitGraphTurned(ClampToInt(int64_t(x) - cx), ClampToInt(int64_t(y) - cy), graph, trans, turnX, turnY);
    return RotatedScaledBody<double>(
        x, y, cx, cy, scaleX, scaleY, angle, graph, trans, turnX, turnY, 1,
        [](double a, double *s, double *c) {
            float sf, cf;
            SinCosFloat(float(a), &sf, &cf);
            *s = sf;
            *c = cf;
        },
        [&](double px, double py, double a) {
            return BlitGraphRotated(float(px), float(py), 1.0, a, graph, trans, turnX, turnY);
        });
}

int BlitGraphRotatedScaledXYFast(int x, int y, int cx, int cy, float scaleX, float scaleY, float angle, int graph,
                                 int trans, int turnX, int turnY) {
    if (angle == 0 && scaleX == 1 && scaleY == 1)
        return BlitGraphTurned(ClampToInt(int64_t(x) - cx), ClampToInt(int64_t(y) - cy), graph, trans, turnX, turnY);
    return RotatedScaledBody<float>(
        float(x), float(y), float(cx), float(cy), scaleX, scaleY, angle, graph, trans, turnX, turnY, 1,
        [](float a, float *s, float *c) { GetSinCosFast(a, s, c); },
        [&](float px, float py, float a) {
            return BlitGraphRotatedFast(px, py, 1.0f, a, graph, trans, turnX, turnY);
        });
}

namespace {

// The draw area narrowed to `area` for one region blit, a clip only. The hardware back ends build the
// 2-D projection from the draw area when a draw first needs it, so it is made current before the
// area narrows: one built from the narrowed area would map the whole target into the region and
// stretch every later draw of the frame until the area is applied again.
void NarrowDrawAreaForBlit(const MD_RECT &area) {
    if (GfxHardwarePath() && !g_GraphicsState.draw.projection2DCurrent) BeginDraw2D();
    SetDrawAreaDirect(&area);
}

} // namespace

// Draws the whole graph, shifted so that the wanted part falls inside a narrowed draw area. With x
// = 100, srcX = 32 and w = 16, the area is 100 to 116 and the graph starts at 68, which puts
// column 32 at 100.
int BlitGraphRegion(int x, int y, int srcX, int srcY, int w, int h, int graph, int trans, int turnX, int turnY) {
    if (w <= 0 || h <= 0) return -1;
    const MD_RECT saved = g_GraphicsState.draw.drawArea;
    MD_RECT area = {x, y, ClampToInt(int64_t(x) + w), ClampToInt(int64_t(y) + h)};
    // Intersecting with the caller's area keeps the region from drawing outside a clip that was
    // already set.
    ClipRectToRect(&area, &saved);
    NarrowDrawAreaForBlit(area);
    int result;
    if (!turnX && !turnY) {
        result = BlitGraph(ClampToInt(int64_t(x) - srcX), ClampToInt(int64_t(y) - srcY), graph, trans);
    } else if (GRAPH_RECORD *g = GetGraphRecord(graph, 0)) {
        const int64_t W = g->width, H = g->height;
        int64_t ox, oy;
        if (turnX) {
            // Mirrored, the part lies at its distance from the other edge. For W = 64, x = 100,
            // srcX = 32 and w = 16 the graph starts at 84, so column 47 lands on 100 and column 32
            // on 115.
            ox = int64_t(x) + srcX + w - W;
            oy = turnY ? int64_t(y) + srcY + h - H : int64_t(y) - srcY;
        } else {
            ox = int64_t(x) - srcX;
            oy = int64_t(y) + srcY + h - H;
        }
        result = BlitGraphTurned(ClampToInt(ox), ClampToInt(oy), graph, trans, turnX, turnY);
    } else {
        // An unknown graph sets the result instead of returning, because the narrowed draw area
        // must still be put back.
        result = -1;
    }
    if (IsMaskDrawingOn()) ApplyDrawArea(saved.left, saved.top, saved.right, saved.bottom);
    else SetDrawAreaDirect(&saved);
    return result;
}

int BlitGraphRegionStretched(int x1, int y1, int x2, int y2, int srcX, int srcY, int w, int h, int graph, int trans) {
    if (w <= 0 || h <= 0) return -1;
    GRAPH_RECORD *g = GetGraphRecord(graph, 0);
    if (!g) return -1;
    // Swapped corners ask for mirroring. The direction is noted here because the sorted box no
    // longer shows it.
    const bool mirrorX = x2 < x1, mirrorY = y2 < y1;
    const MD_RECT box = Ordered(x1, y1, x2, y2);
    const MD_RECT saved = g_GraphicsState.draw.drawArea;
    MD_RECT area = box;
    ClipRectToRect(&area, &saved);
    NarrowDrawAreaForBlit(area);
    // Target pixels per source pixel, taken from the region and then applied to the whole graph. A
    // box of 0 to 200 with w = 50 gives u = 4.
    const double u = (double(box.right) - box.left) / w, v = (double(box.bottom) - box.top) / h;
    const double W = g->width, H = g->height;
    int X1, X2, Y1, Y2;
    if (!mirrorX) {
        // The full graph is stretched and the draw area cuts out the part. With u = 4, srcX = 10
        // and W = 100 it runs from -40 to 360, so columns 10 to 60 fill 0 to 200.
        X1 = ClampToInt(int64_t(box.left) - TruncToInt(srcX * u));
        X2 = ClampToInt(int64_t(box.left) + TruncToInt((W - srcX) * u));
    } else {
        // Measured from the right edge with the signs reversed: the same numbers give 240 down to
        // -160, and the swapped edges make the stretched blit mirror.
        X1 = ClampToInt(int64_t(box.right) + TruncToInt(srcX * u));
        X2 = ClampToInt(int64_t(box.right) - TruncToInt((W - srcX) * u));
    }
    if (!mirrorY) {
        Y1 = ClampToInt(int64_t(box.top) - TruncToInt(srcY * v));
        Y2 = ClampToInt(int64_t(box.top) + TruncToInt((H - srcY) * v));
    } else {
        Y1 = ClampToInt(int64_t(box.bottom) + TruncToInt(srcY * v));
        Y2 = ClampToInt(int64_t(box.bottom) - TruncToInt((H - srcY) * v));
    }
    const int result = BlitGraphStretched(X1, Y1, X2, Y2, graph, trans);
    SetDrawAreaDirect(&saved);
    return result;
}

int BlitGraphRegionStretchedF(float x1, float y1, float x2, float y2, int srcX, int srcY, int w, int h, int graph,
                              int trans) {
    if (w <= 0 || h <= 0) return -1;
    // A temporary sub-graph carries the source rectangle, so float corners work without narrowing
    // the draw area. Its handle must be released after the draw.
    const int sub = CreateSubGraph(srcX, srcY, w, h, graph);
    if (sub < 0) return 0;
    BlitGraphStretchedF(x1, y1, x2, y2, sub, trans);
    ReleaseHandle(sub);
    return 0;
}

int BlitGraphRegionF(float x, float y, int srcX, int srcY, int w, int h, int graph, int trans, int turnX, int turnY) {
    GRAPH_RECORD *g = GetGraphRecord(graph, 0);
    if (!g) return -1;
    // A graph held in a single texture piece can address the region by texture coordinates, which
    // spares the temporary sub-graph used further down.
    if (IsTextureGraph(g) && g->drawEntryCount == 1) {
        const TEXTURE_DRAW_INFO &e = GraphDrawEntries(g)[0];
        const float tw = float(e.tile->textureWidth), th = float(e.tile->textureHeight);
        const float pieceX = float(e.srcX), pieceY = float(e.srcY);
        float l = x, r = x + float(w), t = y, b = y + float(h);
        // Positions are swapped while the texture coordinates stay, which mirrors the picture in
        // place.
        if (turnX) std::swap(l, r);
        if (turnY) std::swap(t, b);
        // srcX counts from the graph's own corner, so the start of its piece in the texture is
        // added before dividing. In a texture 256 wide with the piece at 0, srcX = 64 and w = 64
        // give 0.25 to 0.5.
        const float u0 = (float(srcX) + pieceX) / tw, u1 = (float(srcX) + pieceX + float(w)) / tw;
        const float v0 = (float(srcY) + pieceY) / th, v1 = (float(srcY) + pieceY + float(h)) / th;
        const VERTEX_XYUV quad[4] = {{l, t, u0, v0}, {r, t, u1, v0}, {l, b, u0, v1}, {r, b, u1, v1}};
        QUAD_LIST_PARAM p = {1, quad, graph, trans, 0};
        BlitGraphVertexQuads(&p);
        return 0;
    }
    // A region may cross several pieces, and MEMIMG graphs have no texture coordinates, so both go
    // through a sub-graph that lives for this one draw.
    const int sub = CreateSubGraph(srcX, srcY, w, h, graph);
    if (sub < 0) return 0;
    if (turnX || turnY) BlitGraphTurnedF(x, y, sub, trans, turnX, turnY);
    else BlitGraphF(x, y, sub, trans);
    ReleaseHandle(sub);
    return 0;
}

int BlitGraphTiled(int x1, int y1, int x2, int y2, int offsetX, int offsetY, double scale, double angle, int graph,
                   int trans) {
    if (x1 == x2 || y1 == y2) return 0;
    Prepared p;
    // Both options are off: the blend graph is not checked for coverage, the movie frame is not
    // updated here, and the 2-D mode is set below once the draw area is known.
    if (!Prepare(graph, &p, false, false)) return -1;
    GRAPH_RECORD *g = p.graph;
    if (g->width <= 0 || g->height <= 0) return 0;
    // The software path fills everything in one call inside the bracket. Emulation is false
    // because it applies to texture graphs on the back end.
    if (!GfxHardwarePath() || !IsTextureGraph(g)) {
        return RunDrawBracket(
            false, [&] { return ClampToDrawArea(Ordered(x1, y1, x2, y2)); },
            [&] { return BlitGraphTiled_MemImg(x1, y1, x2, y2, offsetX, offsetY, scale, angle, g, trans); });
    }
    // The hardware fill: rigidly rotated tiles as quads.
    const MD_RECT r = Ordered(x1, y1, x2, y2);
    const double w = double(r.right) - r.left, h = double(r.bottom) - r.top;
    const int W = g->width, H = g->height;
    if (scale == 0.0) return 0;
    const int n = TiledTileCount(w, h, W, H, scale);
    if (n < 0) return -1;
    // The pattern repeats with each tile, so only the remainder of the offset counts. It keeps the
    // sign of the offset: -70 with a width of 64 becomes -6.
    const int ox = offsetX % W, oy = offsetY % H;
    float sf, cf;
    SinCosFloat(float(angle), &sf, &cf);
    const double s = sf, c = cf;
    // Steps from one tile to the next along a row and down a column, already turned and scaled.
    // They double as the edges of each quad, so neighbouring tiles share corners.
    const double colX = W * c * scale, colY = W * s * scale, rowX = -H * s * scale, rowY = H * c * scale;
    const double cx = r.left + w * 0.5, cy = r.top + h * 0.5;
    const MD_RECT saved = g_GraphicsState.draw.drawArea;
    // Turned tiles stick out past the rectangle and are cut off by this draw area. The 2-D mode is
    // requested after it because the projection is built from the area.
    ApplyDrawArea(r.left, r.top, r.right, r.bottom);
    BeginDraw2D();
    // The grid is centred on the fill and shifted back by the offset. With W = 64, n = 11 and no
    // offset it starts 352 to the left, so the middle tile is centred.
    const double lx = (-ox - (int64_t(W) * n) / 2) * scale, ly = (-oy - (int64_t(H) * n) / 2) * scale;
    double startX = lx * c - ly * s + cx, startY = lx * s + ly * c + cy;
    for (int row = 0; row < n; ++row) {
        double px = startX, py = startY;
        for (int col = 0; col < n; ++col) {
            BlitGraphQuad_Platform(float(px), float(py), float(px + colX), float(py + colY), float(px + rowX),
                                   float(py + rowY), float(px + colX + rowX), float(py + colY + rowY), g, p.blend, trans, 1);
            px += colX;
            py += colY;
        }
        startX += rowX;
        startY += rowY;
    }
    // The caller's area returns first and the 2-D mode after it, in the same order as before the
    // tiles.
    ApplyDrawArea(saved.left, saved.top, saved.right, saved.bottom);
    BeginDraw2D();
    return 0;
}

int BlitGraphWithBlendGraph(int x, int y, int graph, int trans, int blendGraph, int borderParameter, int borderRange) {
    // The old blend graph and its border values are kept so that the draw state is the same for
    // the caller afterwards. The result of the blit itself is not passed on.
    const int oldGraph = g_GraphicsState.draw.blendGraph, oldParam = g_GraphicsState.draw.blendBorderParam, oldRange = g_GraphicsState.draw.blendBorderRange;
    ApplyBlendGraphParams(blendGraph, 1, borderParameter, borderRange);
    BlitGraph(x, y, graph, trans);
    ApplyBlendGraphParams(oldGraph, 1, oldParam, oldRange);
    return 0;
}

// ---- Helpers ---------------------------------------------------------------------------------------

int BlitBaseImage(int x, int y, const BASEIMAGE *image) {
    // The image becomes a graph for one blit and is released again. If it cannot be created,
    // nothing is drawn and 0 is returned.
    const int graph = CreateGraphFromBaseImage(image, nullptr, 1, nullptr);
    if (graph < 0) return 0;
    // Transparency is switched on when the image has alpha bits and off otherwise.
    BlitGraph(x, y, graph, image->colorFormat.alphaWidth != 0 ? 1 : 0);
    ReleaseHandle(graph);
    return 0;
}

int FillGraphRect(int graph, int x, int y, int w, int h, int red, int green, int blue, int alpha) {
    GRAPH_RECORD *g = GetGraphRecord(graph, 0);
    // A rectangle that reaches outside the graph is refused rather than cut. The sums are made in
    // 64 bits so that large values cannot wrap and pass the test.
    if (!g || x < 0 || y < 0 || w < 0 || h < 0 || int64_t(x) + w > g->width || int64_t(y) + h > g->height) return -1;
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    red = clamp(red);
    green = clamp(green);
    blue = clamp(blue);
    alpha = clamp(alpha);
    GRAPH_SOURCE_IMAGE *s = g->source;
    const bool wholeGraph = x == 0 && y == 0 && w == g->width && h == g->height;
    // Tells a graph that spans its entire source image from one that shows a part of it; the quick
    // fill and the render-target fill both require the former.
    const bool wholeSource = g->useX == 0 && g->useY == 0 && g->width == s->width && g->height == s->height;
    if (wholeGraph && wholeSource) return FillGraph(graph, red, green, blue, alpha);
    if (!s->format.texture) {
        // A plain fill of the graph's own pixels: neither the draw target's clip nor the blend mode
        // of the moment applies to it.
        const MD_RECT r = {x, y, x + w, y + h};
        MemImgFillRect(&g->memImg, &r, PackColorCode(g->memImg.base->colorFormat, red, green, blue, alpha));
        return 0;
    }
    if (s->format.renderTarget && wholeSource) {
        // The fill borrows the current draw target, area and blend mode, so the state is saved
        // first and must be restored after the box is drawn.
        DRAW_STATE_BACKUP backup;
        SaveDrawState(&backup);
        SelectDrawTarget(graph);
        // The area is applied after the target is selected, so that it covers the graph being
        // filled. Alpha travels with the blend mode because PackScreenColor takes none.
        ApplyDrawArea(0, 0, g->width, g->height);
        ApplyBlendMode(14, alpha);
        DrawFillBoxShape(x, y, x + w, y + h, PackScreenColor(red, green, blue));
        RestoreDrawState(&backup);
        return 0;
    }
    // Takes what is left: ordinary textures filled in part or through a sub-graph, and render
    // targets seen through a sub-graph.
    return FillGraphByUpload(graph, x, y, w, h, red, green, blue, alpha);
}
