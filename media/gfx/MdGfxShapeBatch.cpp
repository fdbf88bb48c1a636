// The untextured shapes the hardware back ends draw alike (MdGfxShapeBatch.h).
#include "MdGfxShapeBatch.h"

#include "MdGfx.h"
#include "MdGfxRoundShape.h"
#include "MdRect.h"

#include <cstring>
#include <utility>

namespace {

// Turns untextured shapes into SHAPE_VERTEX lists and gives them to a back end through the
// function table SHAPE_BATCH_FUNCS. Circles, ovals and rings go through DrawRound: pending draws
// are flushed, EmitRoundShape feeds points or rows into an OwnBuffer, and that buffer draws itself
// whenever it is full. Boxes and triangles instead join the back end's running batch through
// PutShapeVertices. In both cases beginShape comes first, since it returns the colour that the
// vertices must carry.
constexpr int kOwnBufferVertices = 2000;

// The vertices of a round shape gathered in scratch buffer 0 and drawn whenever 2,000 are held, and
// once more at the end.
class OwnBuffer {
public:
    // ReserveDrawScratchBuffer must have succeeded before construction, because v_ is fetched once
    // and written without a check. Depth and offsets are also read once, so they stay the same for
    // the whole shape.
    OwnBuffer(const SHAPE_BATCH_FUNCS *f, uint32_t color, uint32_t type)
        : f_(f), v_(static_cast<SHAPE_VERTEX *>(GetDrawScratchBuffer(0))), color_(color), z_(g_GraphicsState.draw.depth2DValue),
          type_(type), at_(f->roundOffsets()) {}
    // Drawn() leaves n_ at 0, so after it the destructor has nothing more to draw.
    ~OwnBuffer() { Draw(); }
    // Every part drawn so far was drawn; false once one could not be.
    bool Drawn() {
        Draw();
        return !failed_;
    }
    // A copy would draw the same scratch vertices again when destroyed, and a sink made earlier
    // would still point to the first object.
    OwnBuffer(const OwnBuffer &) = delete;
    OwnBuffer &operator=(const OwnBuffer &) = delete;

    // The sink carries this as its context pointer, so it may be used only while the OwnBuffer
    // lives.
    ROUND_SHAPE_SINK Sink() {
        return ROUND_SHAPE_SINK{[](void *p, int x, int y) { static_cast<OwnBuffer *>(p)->Point(x, y); },
                                [](void *p, int from, int to, int y, int ring) {
                                    static_cast<OwnBuffer *>(p)->Run(from, to, y, ring);
                                },
                                this};
    }

private:
    void Point(int x, int y) {
        Put(float(x) + at_.pointX, float(y) + at_.pointY);
        Full();
    }
    void Run(int from, int to, int y, int ring) {
        const float dy = ring ? at_.ringY : at_.fillY;
        Put(float(from) + (ring ? at_.ringFrom : at_.fillFrom), float(y) + dy);
        // The end of a run is inclusive, hence the + 1: a run from 3 to 7 spans 3 to 8 before the
        // offsets. It is added in 64 bits because to may be the largest int.
        Put(float(int64_t(to) + 1) + (ring ? at_.ringTo : at_.fillTo), float(y) + dy);
        Full();
    }
    void Put(float x, float y) { v_[n_++] = SHAPE_VERTEX{x, y, z_, 1.0f, color_}; }
    void Full() {
        // A run adds two vertices and 2,000 is even, so a buffer fed by runs alone reaches the
        // limit exactly and no line is split between two draws.
        if (n_ >= kOwnBufferVertices) Draw();
    }
    void Draw() {
        // A failure is remembered but does not stop later parts. The count goes back to 0 either
        // way, so the failed vertices are dropped, not retried.
        if (n_ > 0 && f_->drawNow(type_, v_, n_) < 0) failed_ = true;
        n_ = 0;
    }
    const SHAPE_BATCH_FUNCS *f_;
    SHAPE_VERTEX *v_;
    int n_ = 0;
    bool failed_ = false;
    uint32_t color_;
    float z_;
    uint32_t type_;
    ROUND_SHAPE_OFFSETS at_;
};

// A circle or oval (thickness 0) or a ring: the batch and a pending model draw out, the own buffer
// had, the shape's points or rows drawn.
int DrawRound(const SHAPE_BATCH_FUNCS *f, int cx, int cy, int rx, int ry, int oval, uint32_t color, int fill,
              int thickness) {
    // Round shapes bypass the batch, so whatever is waiting there has to be drawn first to keep
    // the drawing order.
    f->flushPendingDraws();
    if (!f->deviceCreated() || ReserveDrawScratchBuffer(0, kOwnBufferVertices * sizeof(SHAPE_VERTEX)) != 0) return -1;
    const uint32_t c = f->beginShape(color);
    if (f->beginDirectDraw) f->beginDirectDraw();
    const MD_RECT area = g_GraphicsState.draw.drawArea;
    // Filled shapes and rings are made of horizontal lines; a thin outline is made of single
    // points.
    OwnBuffer out(f, c, fill || thickness ? SHAPE_LINE_LIST : SHAPE_POINT_LIST);
    const ROUND_SHAPE_SINK sink = out.Sink();
    const int emitted = EmitRoundShape(cx, cy, rx, ry, oval, fill, thickness, &area, &sink);
    // Drawn() sends the last, partly filled buffer before the result is decided, so a failure in
    // that part is reported too.
    return out.Drawn() ? emitted : -1;
}

// The rectangle (l, t)-(r, b) as two triangles: TL, TR, BL, then BR, BL, TR.
void RectCorners(float l, float t, float r, float b, float *xy) {
    const float corners[12] = {l, t, r, t, l, b, r, b, l, b, r, t};
    std::memcpy(xy, corners, sizeof corners);
}

void Order(int &a, int &b) {
    if (a > b) std::swap(a, b);
}

} // namespace

uint32_t UntexturedShapeColor(uint32_t base, int r, int g, int b, int redShift) {
    // Red and blue swap places around green: redShift 16 puts blue at 0, and redShift 0 puts blue
    // at 16.
    const int blueShift = 16 - redShift;
    const bool white = (base & 0xFFFFFF) == 0xFFFFFF;
    auto through = [&](int value, int shift) {
        // Dividing by 256 loses a little, since 255 * 255 >> 8 is 254, so a white base passes
        // values through unchanged. With a base channel of 128, 255 becomes 127. Values must lie
        // in 0 to 255, as nothing masks them before the shift.
        return (white ? uint32_t(value) : uint32_t(value) * (base >> shift & 255) >> 8) << shift;
    };
    return (base & 0xFF000000u) | through(r, redShift) | through(g, 8) | through(b, blueShift);
}

bool PutShapeVertices(const SHAPE_BATCH_FUNCS *f, uint32_t type, uint32_t color, const float *xy, int n) {
    // Only untextured vertices are written here: a batch of another form would misread them.
    if (f->batchVertexForm() != 0) return false;
    // Space is reserved for all n vertices at once and committed only after they are written; if
    // none can be had, the shape is not added at all.
    SHAPE_VERTEX *v = f->reserveBatch(n, type);
    if (!v) return false;
    const float z = g_GraphicsState.draw.depth2DValue;
    for (int i = 0; i < n; ++i) v[i] = SHAPE_VERTEX{xy[2 * i], xy[2 * i + 1], z, 1.0f, color};
    f->commitBatch(n);
    return true;
}

// ---- Circles and ovals ---------------------------------------------------------------------------

int DrawBatchedCircle(const SHAPE_BATCH_FUNCS *f, int cx, int cy, int radius, uint32_t color, int fill) {
    return DrawRound(f, cx, cy, radius, radius, 0, color, fill, 0);
}

int DrawBatchedOval(const SHAPE_BATCH_FUNCS *f, int cx, int cy, int rx, int ry, uint32_t color, int fill) {
    // A zero radius fails, but waiting draws are still sent, just as DrawRound would do first.
    if (rx == 0 || ry == 0) {
        f->flushPendingDraws();
        return -1;
    }
    return DrawRound(f, cx, cy, rx, ry, 1, color, fill, 0);
}

int DrawBatchedThickCircle(const SHAPE_BATCH_FUNCS *f, int cx, int cy, int radius, uint32_t color, int thickness) {
    return thickness < 2 ? -1 : DrawRound(f, cx, cy, radius, radius, 0, color, 0, thickness);
}

int DrawBatchedThickOval(const SHAPE_BATCH_FUNCS *f, int cx, int cy, int rx, int ry, uint32_t color, int thickness) {
    return thickness < 2 ? -1 : DrawRound(f, cx, cy, rx, ry, 1, color, 0, thickness);
}

// ---- Boxes and triangles -------------------------------------------------------------------------

int DrawBatchedFilledBox(const SHAPE_BATCH_FUNCS *f, int x1, int y1, int x2, int y2, uint32_t color, bool clip) {
    if (!f->deviceCreated()) return -1;
    // The corners are ordered before clipping because the emptiness test below takes right <= left
    // as nothing left to draw. That case returns 0, not an error.
    Order(x1, x2);
    Order(y1, y2);
    if (clip) {
        MD_RECT r = {x1, y1, x2, y2};
        ClipRectToRect(&r, &g_GraphicsState.draw.drawArea);
        if (r.right <= r.left || r.bottom <= r.top) return 0;
        x1 = r.left, y1 = r.top, x2 = r.right, y2 = r.bottom;
    }
    const uint32_t c = f->beginShape(color);
    float xy[12];
    RectCorners(float(x1), float(y1), float(x2), float(y2), xy);
    return PutShapeVertices(f, SHAPE_TRIANGLE_LIST, c, xy, 6) ? 0 : -1;
}

int DrawBatchedBoxOutline(const SHAPE_BATCH_FUNCS *f, int x1, int y1, int x2, int y2, uint32_t color) {
    if (!f->deviceCreated()) return -1;
    const uint32_t c = f->beginShape(color);
    Order(x1, x2);
    Order(y1, y2);
    const float l = float(x1), t = float(y1), r = float(x2), b = float(y2);
    // Four strips of two triangles, 24 vertices. The box (0, 0)-(10, 5) gives top (0, 0)-(10, 1),
    // right (9, 1)-(10, 5), left (0, 1)-(1, 5) and bottom (1, 4)-(9, 5). The strips share no area
    // when the box is at least 2 by 2, so blending does not darken or brighten the corners twice.
    float xy[48];
    RectCorners(l, t, r, t + 1.0f, xy);                    // top
    RectCorners(r - 1.0f, t + 1.0f, r, b, xy + 12);        // right
    RectCorners(l, t + 1.0f, l + 1.0f, b, xy + 24);        // left
    RectCorners(l + 1.0f, b - 1.0f, r - 1.0f, b, xy + 36); // bottom
    return PutShapeVertices(f, SHAPE_TRIANGLE_LIST, c, xy, 24) ? 0 : -1;
}

int DrawBatchedTriangle(const SHAPE_BATCH_FUNCS *f, int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color,
                        int fill) {
    if (!f->deviceCreated()) return -1;
    const uint32_t c = f->beginShape(color);
    const float p1x = float(x1), p1y = float(y1), p2x = float(x2), p2y = float(y2), p3x = float(x3), p3y = float(y3);
    if (!fill) {
        // A line list takes separate pairs, so each corner appears twice to close the three edges.
        const float xy[12] = {p1x, p1y, p2x, p2y, p2x, p2y, p3x, p3y, p3x, p3y, p1x, p1y};
        return PutShapeVertices(f, SHAPE_LINE_LIST, c, xy, 6) ? 0 : -1;
    }
    // The sign of the cross product gives the winding. Corners 2 and 3 trade places unless it is
    // positive in cull mode 1 or negative in mode 2, so the caller's corner order does not matter
    // there. (0, 0), (10, 0), (0, 10) gives 100: kept in mode 1, swapped in mode 2.
    const int64_t cross = (int64_t(x2) - x1) * (int64_t(y3) - y1) - (int64_t(x3) - x1) * (int64_t(y2) - y1);
    const bool swapped = g_GraphicsState.draw.cullMode == 1 ? !(cross > 0) : g_GraphicsState.draw.cullMode == 2 ? !(cross < 0) : false;
    const float xy[6] = {p1x, p1y, swapped ? p3x : p2x, swapped ? p3y : p2y, swapped ? p2x : p3x,
                         swapped ? p2y : p3y};
    return PutShapeVertices(f, SHAPE_TRIANGLE_LIST, c, xy, 3) ? 0 : -1;
}
