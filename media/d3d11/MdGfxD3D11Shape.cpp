// The untextured shapes and the vertex list of the Direct3D 11 back end (MdGfxD3D11Shape.h).
#include "MdGfxD3D11Shape.h"

#include "MdGfxD3D11Batch.h"
#include "MdGfxD3D11Shaders.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Texture.h"
#include "MdGfxD3D11Wrap.h"

#include "MdGfx.h"
#include "MdGfxHost.h"
#include "MdGfxShapeBatch.h"

#include <cstring>
#include <utility>

namespace {

static_assert(uint32_t(MD_D3D11_PRIMITIVE_TOPOLOGY_POINTLIST) == SHAPE_POINT_LIST &&
                  uint32_t(MD_D3D11_PRIMITIVE_TOPOLOGY_LINELIST) == SHAPE_LINE_LIST &&
                  uint32_t(MD_D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP) == SHAPE_LINE_STRIP &&
                  uint32_t(MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST) == SHAPE_TRIANGLE_LIST &&
                  uint32_t(MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP) == SHAPE_TRIANGLE_STRIP,
              "primitive types");

void DropDrawTexture() {
    if (!g_D3D11DrawCache.drawTexture) return;
    if (!g_D3D11State.forceRefresh) FlushPendingDraws();
    g_D3D11DrawCache.drawTexture = nullptr;
    g_D3D11DrawCache.drawTextureView = nullptr;
    g_D3D11DrawCache.blendSettingsChanged = 1;
    g_D3D11DrawCache.texturesChanged = 1;
    g_D3D11State.changed = 1;
}

// The shared shapes on this device. A round shape's vertices are nudged inside the pixels they
// light: a point by a tenth of a pixel each way, a row's line a tenth right and (filled) 0.2 or
// (ring) 0.1 below the row's top.
const SHAPE_BATCH_FUNCS kShapes = {
    IsDeviceCreated_D3D11,
    FlushPendingDraws,
    BeginUntexturedShape_D3D11,
    nullptr,
    [](uint32_t type, const SHAPE_VERTEX *v, int n) {
        return DrawVertexArray_D3D11(VERTEX_TYPE_2D_PLAIN, type, v, n, 1);
    },
    [] { return g_D3D11DrawCache.vertexForm; },
    [](int n, uint32_t type) { return reinterpret_cast<SHAPE_VERTEX *>(ReserveBatchVertices_D3D11(n, type)); },
    [](int n) { CommitBatchVertices_D3D11(n, sizeof(SHAPE_VERTEX)); },
    [] { return ROUND_SHAPE_OFFSETS{0.1f, 0.1f, 0.1f, 0.1f, 0.2f, 0.1f, 0.1f, 0.1f}; },
};

} // namespace

uint32_t BeginUntexturedShape_D3D11(uint32_t color) {
    DropDrawTexture();
    PrepareDrawIfChanged_D3D11(DRAW_PREP_MODULATE_COLOR);
    int r = 0, g = 0, b = 0;
    UnpackScreenColor(color, &r, &g, &b);
    return UntexturedShapeColor(g_D3D11Batch.drawColor, r, g, b, g_GraphicsState.caps.colorOrder ? 16 : 0);
}

// ---- Circles and ovals ---------------------------------------------------------------------------

int DrawCircle_D3D11(int cx, int cy, int radius, uint32_t color, int fill, int, int) {
    return DrawBatchedCircle(&kShapes, cx, cy, radius, color, fill);
}

int DrawOval_D3D11(int cx, int cy, int rx, int ry, uint32_t color, int fill, int, int) {
    return DrawBatchedOval(&kShapes, cx, cy, rx, ry, color, fill);
}

int DrawThickCircle_D3D11(int cx, int cy, int radius, uint32_t color, int thickness) {
    return DrawBatchedThickCircle(&kShapes, cx, cy, radius, color, thickness);
}

int DrawThickOval_D3D11(int cx, int cy, int rx, int ry, uint32_t color, int thickness) {
    return DrawBatchedThickOval(&kShapes, cx, cy, rx, ry, color, thickness);
}

// ---- Boxes, lines, triangles, the quadrangle -----------------------------------------------------

// With a 2-D shader the box is not cut to the draw area.
int DrawFilledBox_D3D11(int x1, int y1, int x2, int y2, uint32_t color) {
    return DrawBatchedFilledBox(&kShapes, x1, y1, x2, y2, color, !g_GraphicsState.draw.shader2D);
}

int DrawBoxOutline_D3D11(int x1, int y1, int x2, int y2, uint32_t color) {
    return DrawBatchedBoxOutline(&kShapes, x1, y1, x2, y2, color);
}

int DrawLineShape_D3D11(int x1, int y1, int x2, int y2, uint32_t color) {
    if (NoDevice_D3D11()) return -1;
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
    return PutShapeVertices(&kShapes, MD_D3D11_PRIMITIVE_TOPOLOGY_LINELIST, c, xy, 2) ? 0 : -1;
}

int DrawTriangleShape_D3D11(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill) {
    return DrawBatchedTriangle(&kShapes, x1, y1, x2, y2, x3, y3, color, fill);
}

int DrawQuadrangleShape_D3D11(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                              uint32_t color, int fill) {
    if (NoDevice_D3D11()) return -1;
    const uint32_t c = BeginUntexturedShape_D3D11(color);
    if (fill) {
        const float xy[12] = {x1, y1, x2, y2, x4, y4, x3, y3, x4, y4, x2, y2};
        return PutShapeVertices(&kShapes, MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, c, xy, 6) ? 0 : -1;
    }
    const float xy[16] = {x1, y1, x2, y2, x2, y2, x3, y3, x3, y3, x4, y4, x4, y4, x1, y1};
    return PutShapeVertices(&kShapes, MD_D3D11_PRIMITIVE_TOPOLOGY_LINELIST, c, xy, 8) ? 0 : -1;
}

// ---- The vertex list -----------------------------------------------------------------------------

int DrawVertexList2D_D3D11(const VTX2D_TEX *vertices, int count, int primitiveType, GRAPH_RECORD *g, int flags) {
    if (NoDevice_D3D11()) return -1;
    FlushPendingDraws();
    if (primitiveType < 1 || primitiveType > 6 || count < 0 || (count > 0 && !vertices)) return -1;
    if (g && g->drawEntryCount < 1) return -1;
    DRAW_PREP_FLAGS f = uint32_t(flags) | DRAW_PREP_CULLING | DRAW_PREP_TEX_ADDRESS;
    if (g) {
        f |= DRAW_PREP_TEXTURED;
        if (g->source->format.alphaChannel) f |= DRAW_PREP_SRC_ALPHA_CHANNEL;
        if (g->source->format.transparencyAsAlpha) f |= DRAW_PREP_SRC_COLOR_KEY;
        TILE_OBJECTS_D3D11 t = TileObjects(*GraphDrawEntries(g)[0].tile);
        if (g_D3D11DrawCache.drawTexture != t.Texture()) SetDrawTexture_D3D11(t.Texture(), t.View());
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
    return DrawVertexArray_D3D11(VERTEX_TYPE_2D_TEX, topology, drawn, n, 1);
}
