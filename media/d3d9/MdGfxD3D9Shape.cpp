// The untextured shapes and the vertex lists of the Direct3D 9 back end (MdGfxD3D9Shape.h).
#include "MdGfxD3D9Shape.h"

#include "MdGfxD3D9Batch.h"
#include "MdGfxD3D9Blend.h"
#include "MdGfxD3D9Draw.h"
#include "MdGfxD3D9Internal.h"
#include "MdGfxD3D9State.h"
#include "MdGfxD3D9Texture.h"
#include "MdGfxD3D9Wrap.h"

#include "MdGfx.h"
#include "MdLog.h"
#include "MdMemImgShape.h"
#include "MdRect.h"

#include <cstring>
#include <utility>

namespace {

DRAW_SETTINGS &D = g_GraphicsState.draw;

constexpr int kOwnBufferVertices = 2000;
constexpr int kPlainFormat = 1, kTexturedListFormat = 0;
constexpr const char *kRowMemoryFailed = "メモリの確保に失敗しました in G_D3D_DrawCircle";

struct VertexPlain {
    float x, y, z, w;
    uint32_t color;
};
static_assert(sizeof(VertexPlain) == 20, "VTX2D_PLAIN");
static_assert(sizeof(VTX2D_TEX) == 28, "VTX2D_TEX");

bool NoDevice() { return !IsDeviceCreated_D3D9(); }

// One DrawPrimitiveUP of n vertices, counted on the front end's draw-call counter.
void DrawNow(uint32_t type, const void *vertices, int n, uint32_t stride) {
    DeviceDrawPrimitiveUP_D3D9(type, PrimitiveCount_D3D9(type, n), vertices, stride);
    g_GraphicsState.drawCount += 1;
}

// The vertices of a circle or oval gathered in scratch buffer 0 and drawn whenever 2,000 are held,
// and once more at the end.
class OwnBuffer {
public:
    OwnBuffer(uint32_t color, uint32_t type)
        : v_(static_cast<VertexPlain *>(GetDrawScratchBuffer(0))), color_(color), z_(D.depth2DValue), type_(type) {}
    ~OwnBuffer() { Draw(); }
    OwnBuffer(const OwnBuffer &) = delete;
    OwnBuffer &operator=(const OwnBuffer &) = delete;

    // One pixel of an outline, at its centre.
    void Point(int x, int y) {
        Put(float(x), float(y));
        Full();
    }
    // The pixels xl..xr of row y cut to the draw area's columns, as a line from the first pixel's
    // centre plus left to the pixel past the last plus right.
    void Run(int64_t xl, int64_t xr, int y, float left, float right) {
        const MD_RECT &a = D.drawArea;
        if (xr < a.left || xl >= a.right) return;
        const int64_t from = xl < a.left ? a.left : xl, to = xr > a.right - 1 ? a.right - 1 : xr;
        Put(float(from) + left, float(y));
        Put(float(to + 1) + right, float(y));
        Full();
    }

private:
    void Put(float x, float y) { v_[n_++] = VertexPlain{x, y, z_, 1.0f, color_}; }
    void Full() {
        if (n_ >= kOwnBufferVertices) Draw();
    }
    void Draw() {
        if (n_ > 0) DrawNow(type_, v_, n_, sizeof(VertexPlain));
        n_ = 0;
    }
    VertexPlain *v_;
    int n_ = 0;
    uint32_t color_;
    float z_;
    uint32_t type_;
};

// The start of a circle or oval: the batch and a pending model draw out, the own buffer had.
bool BeginRound() {
    FlushPendingDraws_D3D9();
    return !NoDevice() && ReserveDrawScratchBuffer(0, kOwnBufferVertices * sizeof(VertexPlain)) == 0;
}

int DrawRound(int cx, int cy, int rx, int ry, int oval, uint32_t color, int fill) {
    if (!BeginRound()) return -1;
    const uint32_t c = BeginUntexturedShape_D3D9(color);
    SelectVertexFormat_D3D9(kPlainFormat);
    const MD_RECT area = D.drawArea;
    if (!fill) {
        OwnBuffer out(c, MD_D3DPT_POINTLIST);
        WalkRoundShapeOutline(cx, cy, rx, ry, oval, &area,
                              [](void *p, int x, int y) { static_cast<OwnBuffer *>(p)->Point(x, y); }, &out);
        return 0;
    }
    const int rows = area.bottom > area.top ? area.bottom - area.top : 0;
    if (ReserveDrawScratchBuffer(1, size_t(rows) * sizeof(int32_t)) < 0) {
        WriteLogUtf8(kRowMemoryFailed);
        return -1;
    }
    int32_t *widest = static_cast<int32_t *>(GetDrawScratchBuffer(1));
    ComputeRoundShapeRows(cx, cy, rx, ry, oval, &area, widest);
    const float left = g_D3D9State.spanOffsetLeft, right = g_D3D9State.spanOffsetRight;
    OwnBuffer out(c, MD_D3DPT_LINELIST);
    for (int i = 0; i < rows; ++i)
        if (widest[i] >= 0) out.Run(int64_t(cx) - widest[i], int64_t(cx) + widest[i], area.top + i, left, right);
    return 0;
}

int DrawThick(int cx, int cy, int rx, int ry, int oval, uint32_t color, int thickness) {
    if (thickness < 2) return -1;
    if (!BeginRound()) return -1;
    const uint32_t c = BeginUntexturedShape_D3D9(color);
    SelectVertexFormat_D3D9(kPlainFormat);
    const MD_RECT area = D.drawArea;
    const int rows = area.bottom > area.top ? area.bottom - area.top : 0;
    if (ReserveDrawScratchBuffer(1, size_t(rows) * sizeof(SHAPE_SPAN_ROW)) < 0) return -1;
    SHAPE_SPAN_ROW *spans = static_cast<SHAPE_SPAN_ROW *>(GetDrawScratchBuffer(1));
    std::memset(spans, 0, size_t(rows) * sizeof(SHAPE_SPAN_ROW));
    const int result = oval ? ComputeThickOvalSpans(cx, cy, rx, ry, thickness, spans, area.top, area.bottom)
                            : ComputeThickCircleSpans(cx, cy, rx, thickness, spans, area.top, area.bottom);
    // A circle whose radius cannot be walked has no pixels; an oval without a ring is refused.
    if (result < 0) return oval ? -1 : 0;
    OwnBuffer out(c, MD_D3DPT_LINELIST);
    for (int i = 0; i < rows; ++i) {
        const SHAPE_SPAN_ROW &r = spans[i];
        if (!r.flags) continue;
        const int y = area.top + i;
        if ((r.flags & 12) && r.innerLeft < r.innerRight) {
            out.Run(r.outerLeft, r.innerLeft, y, 0.0f, 0.0f);
            out.Run(r.innerRight, r.outerRight, y, 0.0f, 0.0f);
        } else {
            out.Run(r.outerLeft, r.outerRight, y, 0.0f, 0.0f);
        }
    }
    return 0;
}

// n batch vertices of the primitive type with the shape colour and the draw depth at the corners xy
// (x, y pairs); false when the batch could not take them.
bool PutBatch(uint32_t type, uint32_t color, const float *xy, int n) {
    // Only untextured vertices are written here: a batch of another layout would misread them.
    if (g_D3D9Batch.vertexType != 0) return false;
    VertexPlain *v = reinterpret_cast<VertexPlain *>(ReserveBatchVertices_D3D9(n, type));
    if (!v) return false;
    const float z = D.depth2DValue;
    for (int i = 0; i < n; ++i) v[i] = VertexPlain{xy[2 * i], xy[2 * i + 1], z, 1.0f, color};
    CommitBatchVertices_D3D9(n);
    return true;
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

uint32_t BeginUntexturedShape_D3D9(uint32_t color) {
    BeginSceneIfNeeded_D3D9();
    SetDrawTexture_D3D9(nullptr);
    PrepareDrawIfChanged_D3D9(DRAW_PREP_MODULATE_COLOR);
    int r = 0, g = 0, b = 0;
    UnpackScreenColor(color, &r, &g, &b);
    const uint32_t base = GetDrawVertexColor_D3D9();
    const uint32_t red = (base >> 16 & 255) * uint32_t(r) / 255, green = (base >> 8 & 255) * uint32_t(g) / 255;
    const uint32_t blue = (base & 255) * uint32_t(b) / 255;
    return (base & 0xFF000000u) | red << 16 | green << 8 | blue;
}

// ---- Circles and ovals ---------------------------------------------------------------------------

int DrawCircle_D3D9(int cx, int cy, int radius, uint32_t color, int fill, int, int) {
    return DrawRound(cx, cy, radius, radius, 0, color, fill);
}

int DrawOval_D3D9(int cx, int cy, int rx, int ry, uint32_t color, int fill, int, int) {
    if (rx == 0 || ry == 0) {
        FlushPendingDraws_D3D9();
        return -1;
    }
    return DrawRound(cx, cy, rx, ry, 1, color, fill);
}

int DrawThickCircle_D3D9(int cx, int cy, int radius, uint32_t color, int thickness) {
    return DrawThick(cx, cy, radius, radius, 0, color, thickness);
}

int DrawThickOval_D3D9(int cx, int cy, int rx, int ry, uint32_t color, int thickness) {
    return DrawThick(cx, cy, rx, ry, 1, color, thickness);
}

// ---- Boxes, lines, triangles, the quadrangle -----------------------------------------------------

int DrawFilledBox_D3D9(int x1, int y1, int x2, int y2, uint32_t color) {
    if (NoDevice()) return -1;
    Order(x1, x2);
    Order(y1, y2);
    MD_RECT r = {x1, y1, x2, y2};
    ClipRectToRect(&r, &D.drawArea);
    if (r.right <= r.left || r.bottom <= r.top) return 0;
    const uint32_t c = BeginUntexturedShape_D3D9(color);
    float xy[12];
    RectCorners(float(r.left), float(r.top), float(r.right), float(r.bottom), xy);
    PutBatch(MD_D3DPT_TRIANGLELIST, c, xy, 6);
    return 0;
}

int DrawBoxOutline_D3D9(int x1, int y1, int x2, int y2, uint32_t color) {
    if (NoDevice()) return -1;
    const uint32_t c = BeginUntexturedShape_D3D9(color);
    Order(x1, x2);
    Order(y1, y2);
    const float l = float(x1), t = float(y1), r = float(x2), b = float(y2);
    float xy[48];
    RectCorners(l, t, r, t + 1.0f, xy);                    // top
    RectCorners(r - 1.0f, t + 1.0f, r, b, xy + 12);        // right
    RectCorners(l, t + 1.0f, l + 1.0f, b, xy + 24);        // left
    RectCorners(l + 1.0f, b - 1.0f, r - 1.0f, b, xy + 36); // bottom
    PutBatch(MD_D3DPT_TRIANGLELIST, c, xy, 24);
    return 0;
}

int DrawLineShape_D3D9(int x1, int y1, int x2, int y2, uint32_t color) {
    if (NoDevice()) return -1;
    if (x1 == x2 && y1 == y2) return 0;
    const uint32_t c = BeginUntexturedShape_D3D9(color);
    float xy[4] = {float(x1), float(y1), float(x2), float(y2)};
    // An axis-parallel line is pulled back a tenth of a pixel at its far end.
    if (x1 == x2) xy[3] += y2 > y1 ? -0.1f : 0.1f;
    else if (y1 == y2) xy[2] += x2 > x1 ? -0.1f : 0.1f;
    PutBatch(MD_D3DPT_LINELIST, c, xy, 2);
    return 0;
}

int DrawTriangleShape_D3D9(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill) {
    if (NoDevice()) return -1;
    const uint32_t c = BeginUntexturedShape_D3D9(color);
    const float p1x = float(x1), p1y = float(y1), p2x = float(x2), p2y = float(y2), p3x = float(x3), p3y = float(y3);
    if (!fill) {
        const float xy[12] = {p1x, p1y, p2x, p2y, p2x, p2y, p3x, p3y, p3x, p3y, p1x, p1y};
        PutBatch(MD_D3DPT_LINELIST, c, xy, 6);
        return 0;
    }
    const int64_t cross = (int64_t(x2) - x1) * (int64_t(y3) - y1) - (int64_t(x3) - x1) * (int64_t(y2) - y1);
    const bool swapped = D.cullMode == 1 ? !(cross > 0) : D.cullMode == 2 ? !(cross < 0) : false;
    const float xy[6] = {p1x, p1y, swapped ? p3x : p2x, swapped ? p3y : p2y, swapped ? p2x : p3x,
                         swapped ? p2y : p3y};
    PutBatch(MD_D3DPT_TRIANGLELIST, c, xy, 3);
    return 0;
}

int DrawQuadrangleShape_D3D9(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                             uint32_t color, int fill) {
    FlushPendingDraws_D3D9();
    if (NoDevice()) return -1;
    const uint32_t c = BeginUntexturedShape_D3D9(color);
    SelectVertexFormat_D3D9(kPlainFormat);
    const float z = D.depth2DValue;
    auto at = [&](float x, float y) { return VertexPlain{x, y, z, 1.0f, c}; };
    VertexPlain v[5];
    if (fill) {
        // The strip P1, P2, P4, P3, or P1, P4, P2, P3 when P1-P2-P4 turns the other way (or is flat
        // and P3-P4-P2 is too), so that a quadrangle given either way round fills the same area.
        const float a = (x2 - x1) * (y4 - y1) - (y2 - y1) * (x4 - x1);
        const float b = (x4 - x3) * (y2 - y3) - (y4 - y3) * (x2 - x3);
        const bool exchange = a < 0 || (a == 0 && b <= 0);
        v[0] = at(x1, y1), v[1] = exchange ? at(x4, y4) : at(x2, y2), v[2] = exchange ? at(x2, y2) : at(x4, y4);
        v[3] = at(x3, y3);
        DrawNow(MD_D3DPT_TRIANGLESTRIP, v, 4, sizeof(VertexPlain));
        return 0;
    }
    v[0] = at(x1, y1), v[1] = at(x2, y2), v[2] = at(x3, y3), v[3] = at(x4, y4), v[4] = v[0];
    DrawNow(MD_D3DPT_LINESTRIP, v, 5, sizeof(VertexPlain));
    return 0;
}

// ---- The vertex list -----------------------------------------------------------------------------

int DrawVertexList2D_D3D9(const VTX2D_TEX *vertices, int count, int primitiveType, GRAPH_RECORD *g, int flags,
                          int tile) {
    if (NoDevice()) return -1;
    FlushPendingDraws_D3D9();
    if (g && (tile < 0 || tile >= g->drawEntryCount)) return -1;
    BeginSceneIfNeeded_D3D9();
    // The blend texture is not part of a vertex list's draw.
    SetDrawBlendTexture_D3D9(nullptr, 0, 0);
    DRAW_PREP_FLAGS f = uint32_t(flags) | DRAW_PREP_CULLING | DRAW_PREP_TEX_ADDRESS | DRAW_PREP_MODULATE_ALPHA |
                        DRAW_PREP_MODULATE_COLOR | DRAW_PREP_GOURAUD | 0x10;
    IDirect3DBaseTexture9 *texture = nullptr;
    if (g) {
        f |= DRAW_PREP_TEXTURED;
        if (g->source->format.alphaChannel) f |= DRAW_PREP_SRC_ALPHA_CHANNEL;
        if (g->source->format.transparencyAsAlpha) f |= DRAW_PREP_SRC_COLOR_KEY;
        texture = TileObjects_D3D9(*GraphDrawEntries(g)[tile].tile).Texture();
    }
    SetDrawTexture_D3D9(texture);
    PrepareDrawIfChanged_D3D9(f);
    SelectVertexFormat_D3D9(kTexturedListFormat);
    if (count < 0 || (count > 0 && !vertices)) count = 0;
    // A primitive type outside 1..6 counts no primitives; the call is made as the caller asked.
    DrawNow(uint32_t(primitiveType), vertices, count, sizeof(VTX2D_TEX));
    return 0;
}
