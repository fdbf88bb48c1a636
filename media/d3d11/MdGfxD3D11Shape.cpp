// The untextured shapes and the vertex list of the Direct3D 11 back end (MdGfxD3D11Shape.h).
#include "MdGfxD3D11Shape.h"

#include "MdGfxD3D11Batch.h"
#include "MdGfxD3D11Shaders.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Texture.h"
#include "MdGfxD3D11Wrap.h"

#include "MdGfx.h"
#include "MdGfxHost.h"
#include "MdGfxRoundShape.h"

#include <cstring>
#include <utility>

namespace {

D3D11_DEVICE_STATE &S = g_D3D11State;
D3D11_DRAW_SETTING_CACHE &C = g_D3D11DrawCache;
DRAW_SETTINGS &D = g_GraphicsState.draw;

constexpr int kOwnBufferVertices = 2000;

struct VertexPlain {
    float x, y, z, w;
    uint32_t color;
};
static_assert(sizeof(VertexPlain) == 20, "VTX2D_PLAIN");

bool NoDevice() { return !IsDeviceCreated_D3D11(); }

// The vertices of a circle or oval gathered in scratch buffer 0 and drawn whenever 2,000 are held,
// and once more at the end. Positions are nudged inside the pixels they light: a point by a tenth
// of a pixel each way, a row's line a tenth right and (filled) 0.2 or (ring) 0.1 below the row's top.
class OwnBuffer {
public:
    OwnBuffer(uint32_t color, uint32_t topology)
        : v_(static_cast<VertexPlain *>(GetDrawScratchBuffer(0))), color_(color), z_(D.depth2DValue),
          topology_(topology) {}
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
        Put(float(x) + 0.1f, float(y) + 0.1f);
        Full();
    }
    void Run(int from, int to, int y, int ring) {
        const float dy = ring ? 0.1f : 0.2f;
        Put(float(from) + 0.1f, float(y) + dy);
        Put(float(int64_t(to) + 1) + 0.1f, float(y) + dy);
        Full();
    }
    void Put(float x, float y) { v_[n_++] = VertexPlain{x, y, z_, 1.0f, color_}; }
    void Full() {
        if (n_ >= kOwnBufferVertices) Draw();
    }
    void Draw() {
        if (n_ > 0) DrawVertexArray_D3D11(VERTEX_TYPE_2D_PLAIN, topology_, v_, n_, 1);
        n_ = 0;
    }
    VertexPlain *v_;
    int n_ = 0;
    uint32_t color_;
    float z_;
    uint32_t topology_;
};

// A circle or oval (thickness 0) or a ring: the batch and a pending model draw out, the own buffer
// had, the shape's points or rows drawn.
int DrawRound(int cx, int cy, int rx, int ry, int oval, uint32_t color, int fill, int thickness) {
    FlushPendingDraws();
    if (NoDevice() || ReserveDrawScratchBuffer(0, kOwnBufferVertices * sizeof(VertexPlain)) != 0) return -1;
    const uint32_t c = BeginUntexturedShape_D3D11(color);
    const MD_RECT area = D.drawArea;
    OwnBuffer out(c, fill || thickness ? MD_D3D11_PRIMITIVE_TOPOLOGY_LINELIST : MD_D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    const ROUND_SHAPE_SINK sink = out.Sink();
    return EmitRoundShape(cx, cy, rx, ry, oval, fill, thickness, &area, &sink);
}

// n batch vertices of the topology with the shape colour and the draw depth at the corners xy (x, y
// pairs); false when the batch could not take them.
bool PutBatch(uint32_t topology, uint32_t color, const float *xy, int n) {
    // Only untextured vertices are written here: a batch of another form would misread them.
    if (C.vertexForm != 0) return false;
    VertexPlain *v = reinterpret_cast<VertexPlain *>(ReserveBatchVertices_D3D11(n, topology));
    if (!v) return false;
    const float z = D.depth2DValue;
    for (int i = 0; i < n; ++i) v[i] = VertexPlain{xy[2 * i], xy[2 * i + 1], z, 1.0f, color};
    CommitBatchVertices_D3D11(n, sizeof(VertexPlain));
    return true;
}

// The rectangle (l, t)-(r, b) as two triangles in the filled box's order.
void RectCorners(float l, float t, float r, float b, float *xy) {
    const float corners[12] = {l, t, r, t, l, b, r, b, l, b, r, t};
    std::memcpy(xy, corners, sizeof corners);
}

void Order(int &a, int &b) {
    if (a > b) std::swap(a, b);
}

void DropDrawTexture() {
    if (!C.drawTexture) return;
    if (!S.forceRefresh) FlushPendingDraws();
    C.drawTexture = nullptr;
    C.drawTextureView = nullptr;
    C.blendSettingsChanged = 1;
    C.texturesChanged = 1;
    S.changed = 1;
}

} // namespace

uint32_t BeginUntexturedShape_D3D11(uint32_t color) {
    DropDrawTexture();
    PrepareDrawIfChanged_D3D11(DRAW_PREP_MODULATE_COLOR);
    int r = 0, g = 0, b = 0;
    UnpackScreenColor(color, &r, &g, &b);
    const uint32_t base = g_D3D11Batch.drawColor;
    const int redShift = g_GraphicsState.caps.colorOrder ? 16 : 0, blueShift = 16 - redShift;
    const uint32_t red = (base >> redShift & 255) * uint32_t(r) / 255, green = (base >> 8 & 255) * uint32_t(g) / 255;
    const uint32_t blue = (base >> blueShift & 255) * uint32_t(b) / 255;
    return (base & 0xFF000000u) | red << redShift | green << 8 | blue << blueShift;
}

// ---- Circles and ovals ---------------------------------------------------------------------------

int DrawCircle_D3D11(int cx, int cy, int radius, uint32_t color, int fill, int, int) {
    return DrawRound(cx, cy, radius, radius, 0, color, fill, 0);
}

int DrawOval_D3D11(int cx, int cy, int rx, int ry, uint32_t color, int fill, int, int) {
    if (rx == 0 || ry == 0) {
        FlushPendingDraws();
        return -1;
    }
    return DrawRound(cx, cy, rx, ry, 1, color, fill, 0);
}

int DrawThickCircle_D3D11(int cx, int cy, int radius, uint32_t color, int thickness) {
    return thickness < 2 ? -1 : DrawRound(cx, cy, radius, radius, 0, color, 0, thickness);
}

int DrawThickOval_D3D11(int cx, int cy, int rx, int ry, uint32_t color, int thickness) {
    return thickness < 2 ? -1 : DrawRound(cx, cy, rx, ry, 1, color, 0, thickness);
}

// ---- Boxes, lines, triangles, the quadrangle -----------------------------------------------------

int DrawFilledBox_D3D11(int x1, int y1, int x2, int y2, uint32_t color) {
    if (NoDevice()) return -1;
    Order(x1, x2);
    Order(y1, y2);
    if (!D.shader2D) {
        MD_RECT r = {x1, y1, x2, y2};
        ClipRectToRect(&r, &D.drawArea);
        if (r.right == r.left || r.bottom == r.top) return 0;
        x1 = r.left, y1 = r.top, x2 = r.right, y2 = r.bottom;
    }
    const uint32_t c = BeginUntexturedShape_D3D11(color);
    float xy[12];
    RectCorners(float(x1), float(y1), float(x2), float(y2), xy);
    PutBatch(MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, c, xy, 6);
    return 0;
}

int DrawBoxOutline_D3D11(int x1, int y1, int x2, int y2, uint32_t color) {
    if (NoDevice()) return -1;
    const uint32_t c = BeginUntexturedShape_D3D11(color);
    Order(x1, x2);
    Order(y1, y2);
    const float l = float(x1), t = float(y1), r = float(x2), b = float(y2);
    float xy[48];
    RectCorners(l, t, r, t + 1.0f, xy);               // top
    RectCorners(r - 1.0f, t + 1.0f, r, b, xy + 12);   // right
    RectCorners(l, t + 1.0f, l + 1.0f, b, xy + 24);   // left
    RectCorners(l + 1.0f, b - 1.0f, r - 1.0f, b, xy + 36); // bottom
    PutBatch(MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, c, xy, 24);
    return 0;
}

int DrawLineShape_D3D11(int x1, int y1, int x2, int y2, uint32_t color) {
    if (NoDevice()) return -1;
    if (x1 == x2 && y1 == y2) return 0;
    const uint32_t c = BeginUntexturedShape_D3D11(color);
    float xy[4] = {float(x1) + 0.5f, float(y1) + 0.5f, float(x2) + 0.5f, float(y2) + 0.5f};
    // An axis-parallel line steps back a tenth of a pixel along its own direction.
    if (x1 == x2) {
        const float d = y1 < y2 ? -0.1f : 0.1f;
        xy[1] += d, xy[3] += d;
    } else if (y1 == y2) {
        const float d = x1 < x2 ? -0.1f : 0.1f;
        xy[0] += d, xy[2] += d;
    }
    PutBatch(MD_D3D11_PRIMITIVE_TOPOLOGY_LINELIST, c, xy, 2);
    return 0;
}

int DrawTriangleShape_D3D11(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill) {
    if (NoDevice()) return -1;
    const uint32_t c = BeginUntexturedShape_D3D11(color);
    const float p1x = float(x1), p1y = float(y1), p2x = float(x2), p2y = float(y2), p3x = float(x3), p3y = float(y3);
    if (!fill) {
        const float xy[12] = {p1x, p1y, p2x, p2y, p2x, p2y, p3x, p3y, p3x, p3y, p1x, p1y};
        PutBatch(MD_D3D11_PRIMITIVE_TOPOLOGY_LINELIST, c, xy, 6);
        return 0;
    }
    const int64_t cross = (int64_t(x2) - x1) * (int64_t(y3) - y1) - (int64_t(x3) - x1) * (int64_t(y2) - y1);
    const bool swapped = D.cullMode == 1 ? !(cross > 0) : D.cullMode == 2 ? !(cross < 0) : false;
    const float xy[6] = {p1x, p1y, swapped ? p3x : p2x, swapped ? p3y : p2y, swapped ? p2x : p3x,
                         swapped ? p2y : p3y};
    PutBatch(MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, c, xy, 3);
    return 0;
}

int DrawQuadrangleShape_D3D11(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                              uint32_t color, int fill) {
    if (NoDevice()) return -1;
    const uint32_t c = BeginUntexturedShape_D3D11(color);
    if (fill) {
        const float xy[12] = {x1, y1, x2, y2, x4, y4, x3, y3, x4, y4, x2, y2};
        PutBatch(MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, c, xy, 6);
        return 0;
    }
    const float xy[16] = {x1, y1, x2, y2, x2, y2, x3, y3, x3, y3, x4, y4, x4, y4, x1, y1};
    PutBatch(MD_D3D11_PRIMITIVE_TOPOLOGY_LINELIST, c, xy, 8);
    return 0;
}

// ---- The vertex list -----------------------------------------------------------------------------

int DrawVertexList2D_D3D11(const VTX2D_TEX *vertices, int count, int primitiveType, GRAPH_RECORD *g, int flags) {
    if (NoDevice()) return -1;
    FlushPendingDraws();
    if (primitiveType < 1 || primitiveType > 6 || count < 0 || (count > 0 && !vertices)) return -1;
    if (g && g->drawEntryCount < 1) return -1;
    DRAW_PREP_FLAGS f = uint32_t(flags) | DRAW_PREP_CULLING | DRAW_PREP_TEX_ADDRESS;
    if (g) {
        f |= DRAW_PREP_TEXTURED;
        if (g->source->format.alphaChannel) f |= DRAW_PREP_SRC_ALPHA_CHANNEL;
        if (g->source->format.transparencyAsAlpha) f |= DRAW_PREP_SRC_COLOR_KEY;
        TILE_OBJECTS_D3D11 t = TileObjects(*GraphDrawEntries(g)[0].tile);
        if (C.drawTexture != t.Texture()) SetDrawTexture_D3D11(t.Texture(), t.View());
    } else {
        DropDrawTexture();
    }
    PrepareDrawIfChanged_D3D11(f);

    // Direct3D 11 draws no fan: its triangles (0, i, i + 1) go as a list. Colours whose order the
    // device reads the other way round are turned in a copy: the caller's vertices stay as they are.
    const bool fan = primitiveType == 6, turn = g_GraphicsState.caps.colorOrder == 0;
    const int n = fan ? (count >= 3 ? (count - 2) * 3 : 0) : count;
    if (n <= 0) return 0;
    const VTX2D_TEX *drawn = vertices;
    if (fan || turn) {
        if (ReserveDrawScratchBuffer(2, size_t(n) * sizeof(VTX2D_TEX)) < 0) return -1;
        VTX2D_TEX *copy = static_cast<VTX2D_TEX *>(GetDrawScratchBuffer(2));
        for (int i = 0; i < n; ++i) {
            const int from = fan ? (i % 3 == 0 ? 0 : i / 3 + i % 3) : i;
            copy[i] = vertices[from];
            if (turn) std::swap(copy[i].red, copy[i].blue);
        }
        drawn = copy;
    }
    const uint32_t topology = fan ? uint32_t(MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST) : uint32_t(primitiveType);
    DrawVertexArray_D3D11(VERTEX_TYPE_2D_TEX, topology, drawn, n, 1);
    return 0;
}
