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
#include "MdGfxRoundShape.h"
#include "MdRect.h"

#include <cstring>
#include <utility>

namespace {

DRAW_SETTINGS &D = g_GraphicsState.draw;

constexpr int kOwnBufferVertices = 2000;
constexpr int kPlainFormat = 1, kTexturedListFormat = 0, kTexturedBatchFormat = 2;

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
// and once more at the end: a point on its pixel's centre, a filled row from its first pixel's
// centre plus the left span offset to the pixel past its last plus the right one, a ring's row
// from its first pixel to the pixel past its last.
class OwnBuffer {
public:
    OwnBuffer(uint32_t color, uint32_t type)
        : v_(static_cast<VertexPlain *>(GetDrawScratchBuffer(0))), color_(color), z_(D.depth2DValue), type_(type),
          left_(g_D3D9State.spanOffsetLeft), right_(g_D3D9State.spanOffsetRight) {}
    ~OwnBuffer() { Draw(); }
    OwnBuffer(const OwnBuffer &) = delete;
    OwnBuffer &operator=(const OwnBuffer &) = delete;

    ROUND_SHAPE_SINK Sink() {
        return ROUND_SHAPE_SINK{[](void *p, int x, int y) { static_cast<OwnBuffer *>(p)->Point(x, y); },
                                [](void *p, int from, int to, int y, int ring) {
                                    static_cast<OwnBuffer *>(p)->Run(from, to, y, ring);
                                },
                                this};
    }

private:
    void Point(int x, int y) {
        Put(float(x), float(y));
        Full();
    }
    void Run(int from, int to, int y, int ring) {
        Put(float(from) + (ring ? 0.0f : left_), float(y));
        Put(float(int64_t(to) + 1) + (ring ? 0.0f : right_), float(y));
        Full();
    }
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
    float left_, right_;
};

// A circle or oval (thickness 0) or a ring: the batch and a pending model draw out, the own buffer
// had, the shape's points or rows drawn.
int DrawRound(int cx, int cy, int rx, int ry, int oval, uint32_t color, int fill, int thickness) {
    FlushPendingDraws_D3D9();
    if (NoDevice() || ReserveDrawScratchBuffer(0, kOwnBufferVertices * sizeof(VertexPlain)) != 0) return -1;
    const uint32_t c = BeginUntexturedShape_D3D9(color);
    SelectVertexFormat_D3D9(kPlainFormat);
    const MD_RECT area = D.drawArea;
    OwnBuffer out(c, fill || thickness ? MD_D3DPT_LINELIST : MD_D3DPT_POINTLIST);
    const ROUND_SHAPE_SINK sink = out.Sink();
    return EmitRoundShape(cx, cy, rx, ry, oval, fill, thickness, &area, &sink);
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
    return DrawRound(cx, cy, radius, radius, 0, color, fill, 0);
}

int DrawOval_D3D9(int cx, int cy, int rx, int ry, uint32_t color, int fill, int, int) {
    if (rx == 0 || ry == 0) {
        FlushPendingDraws_D3D9();
        return -1;
    }
    return DrawRound(cx, cy, rx, ry, 1, color, fill, 0);
}

int DrawThickCircle_D3D9(int cx, int cy, int radius, uint32_t color, int thickness) {
    return thickness < 2 ? -1 : DrawRound(cx, cy, radius, radius, 0, color, 0, thickness);
}

int DrawThickOval_D3D9(int cx, int cy, int rx, int ry, uint32_t color, int thickness) {
    return thickness < 2 ? -1 : DrawRound(cx, cy, rx, ry, 1, color, 0, thickness);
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

namespace {

// A caller's vertex list drawn at once with the graph's tile `tile` as texture (none without a
// graph) and the vertex format of formatIndex.
int DrawVertexListNow(const VTX2D_TEX *vertices, int count, int primitiveType, GRAPH_RECORD *g, int flags, int tile,
                      int formatIndex) {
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
    SelectVertexFormat_D3D9(formatIndex);
    if (count < 0 || (count > 0 && !vertices)) count = 0;
    // A primitive type outside 1..6 counts no primitives; the call is made as the caller asked.
    DrawNow(uint32_t(primitiveType), vertices, count, sizeof(VTX2D_TEX));
    return 0;
}

} // namespace

int DrawVertexList2D_D3D9(const VTX2D_TEX *vertices, int count, int primitiveType, GRAPH_RECORD *g, int flags,
                          int tile) {
    return DrawVertexListNow(vertices, count, primitiveType, g, flags, tile, kTexturedListFormat);
}

int DrawGraphVertexList_D3D9(const VTX2D_TEX *vertices, int count, int primitiveType, GRAPH_RECORD *g, int flags,
                             int tile) {
    if (!g) return -1;
    return DrawVertexListNow(vertices, count, primitiveType, g, flags, tile, kTexturedBatchFormat);
}
