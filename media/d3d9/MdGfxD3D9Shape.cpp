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
#include "MdGfxShapeBatch.h"

namespace {

constexpr int kPlainFormat = 1, kTexturedListFormat = 0, kTexturedBatchFormat = 2;

static_assert(sizeof(VTX2D_TEX) == 28, "VTX2D_TEX");
static_assert(uint32_t(MD_D3DPT_POINTLIST) == SHAPE_POINT_LIST && uint32_t(MD_D3DPT_LINELIST) == SHAPE_LINE_LIST &&
                  uint32_t(MD_D3DPT_LINESTRIP) == SHAPE_LINE_STRIP && uint32_t(MD_D3DPT_TRIANGLELIST) == SHAPE_TRIANGLE_LIST &&
                  uint32_t(MD_D3DPT_TRIANGLESTRIP) == SHAPE_TRIANGLE_STRIP,
              "primitive types");

// One DrawPrimitiveUP of n vertices, counted on the front end's draw-call counter.
int DrawNow(uint32_t type, const void *vertices, int n, uint32_t stride) {
    const int drawn = DeviceDrawPrimitiveUP_D3D9(type, PrimitiveCount_D3D9(type, n), vertices, stride);
    g_GraphicsState.drawCount += 1;
    return drawn == MD_D3D_OK ? 0 : -1;
}

// The shared shapes on this device. A round shape's point lies on its pixel's centre, a filled row
// runs from its first pixel's centre plus the left span offset to the pixel past its last plus the
// right one, and a ring's row from its first pixel to the pixel past its last.
const SHAPE_BATCH_FUNCS kShapes = {
    IsDeviceCreated_D3D9,
    [] { FlushPendingDraws_D3D9(); },
    BeginUntexturedShape_D3D9,
    [] { SelectVertexFormat_D3D9(kPlainFormat); },
    [](uint32_t type, const SHAPE_VERTEX *v, int n) { return DrawNow(type, v, n, sizeof(SHAPE_VERTEX)); },
    [] { return g_D3D9Batch.vertexType; },
    [](int n, uint32_t type) { return reinterpret_cast<SHAPE_VERTEX *>(ReserveBatchVertices_D3D9(n, type)); },
    CommitBatchVertices_D3D9,
    [] {
        const float left = g_D3D9State.spanOffsetLeft, right = g_D3D9State.spanOffsetRight;
        return ROUND_SHAPE_OFFSETS{0.0f, 0.0f, left, right, 0.0f, 0.0f, 0.0f, 0.0f};
    },
};

} // namespace

uint32_t BeginUntexturedShape_D3D9(uint32_t color) {
    BeginSceneIfNeeded_D3D9();
    SetDrawTexture_D3D9(nullptr);
    PrepareDrawIfChanged_D3D9(DRAW_PREP_MODULATE_COLOR);
    int r = 0, g = 0, b = 0;
    UnpackScreenColor(color, &r, &g, &b);
    return UntexturedShapeColor(GetDrawVertexColor_D3D9(), r, g, b, 16);
}

// ---- Circles and ovals ---------------------------------------------------------------------------

int DrawCircle_D3D9(int cx, int cy, int radius, uint32_t color, int fill, int, int) {
    return DrawBatchedCircle(&kShapes, cx, cy, radius, color, fill);
}

int DrawOval_D3D9(int cx, int cy, int rx, int ry, uint32_t color, int fill, int, int) {
    return DrawBatchedOval(&kShapes, cx, cy, rx, ry, color, fill);
}

int DrawThickCircle_D3D9(int cx, int cy, int radius, uint32_t color, int thickness) {
    return DrawBatchedThickCircle(&kShapes, cx, cy, radius, color, thickness);
}

int DrawThickOval_D3D9(int cx, int cy, int rx, int ry, uint32_t color, int thickness) {
    return DrawBatchedThickOval(&kShapes, cx, cy, rx, ry, color, thickness);
}

// ---- Boxes, lines, triangles, the quadrangle -----------------------------------------------------

int DrawFilledBox_D3D9(int x1, int y1, int x2, int y2, uint32_t color) {
    return DrawBatchedFilledBox(&kShapes, x1, y1, x2, y2, color, true);
}

int DrawBoxOutline_D3D9(int x1, int y1, int x2, int y2, uint32_t color) {
    return DrawBatchedBoxOutline(&kShapes, x1, y1, x2, y2, color);
}

int DrawLineShape_D3D9(int x1, int y1, int x2, int y2, uint32_t color) {
    if (NoDevice_D3D9()) return -1;
    if (x1 == x2 && y1 == y2) return 0;
    const uint32_t c = BeginUntexturedShape_D3D9(color);
    float xy[4] = {float(x1), float(y1), float(x2), float(y2)};
    // An axis-parallel line is pulled back a tenth of a pixel at its far end.
    if (x1 == x2) xy[3] += y2 > y1 ? -0.1f : 0.1f;
    else if (y1 == y2) xy[2] += x2 > x1 ? -0.1f : 0.1f;
    return PutShapeVertices(&kShapes, MD_D3DPT_LINELIST, c, xy, 2) ? 0 : -1;
}

int DrawTriangleShape_D3D9(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill) {
    return DrawBatchedTriangle(&kShapes, x1, y1, x2, y2, x3, y3, color, fill);
}

int DrawQuadrangleShape_D3D9(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                             uint32_t color, int fill) {
    FlushPendingDraws_D3D9();
    if (NoDevice_D3D9()) return -1;
    const uint32_t c = BeginUntexturedShape_D3D9(color);
    SelectVertexFormat_D3D9(kPlainFormat);
    const float z = g_GraphicsState.draw.depth2DValue;
    auto at = [&](float x, float y) { return SHAPE_VERTEX{x, y, z, 1.0f, c}; };
    SHAPE_VERTEX v[5];
    if (fill) {
        // The strip P1, P2, P4, P3, or P1, P4, P2, P3 when P1-P2-P4 turns the other way (or is flat
        // and P3-P4-P2 is too), so that a quadrangle given either way round fills the same area.
        const float a = (x2 - x1) * (y4 - y1) - (y2 - y1) * (x4 - x1);
        const float b = (x4 - x3) * (y2 - y3) - (y4 - y3) * (x2 - x3);
        const bool exchange = a < 0 || (a == 0 && b <= 0);
        v[0] = at(x1, y1), v[1] = exchange ? at(x4, y4) : at(x2, y2), v[2] = exchange ? at(x2, y2) : at(x4, y4);
        v[3] = at(x3, y3);
        DrawNow(MD_D3DPT_TRIANGLESTRIP, v, 4, sizeof(SHAPE_VERTEX));
        return 0;
    }
    v[0] = at(x1, y1), v[1] = at(x2, y2), v[2] = at(x3, y3), v[3] = at(x4, y4), v[4] = v[0];
    DrawNow(MD_D3DPT_LINESTRIP, v, 5, sizeof(SHAPE_VERTEX));
    return 0;
}

// ---- The vertex list -----------------------------------------------------------------------------

namespace {

// A caller's vertex list drawn at once with the graph's tile `tile` as texture (none without a
// graph) and the vertex format of formatIndex.
int DrawVertexListNow(const VTX2D_TEX *vertices, int count, int primitiveType, GRAPH_RECORD *g, int flags, int tile,
                      int formatIndex) {
    if (NoDevice_D3D9()) return -1;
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
