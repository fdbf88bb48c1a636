// What the hardware back ends compute alike for a blit: the preparation flags a graph brings, the
// source-alpha choice of the draw preparation, where a rotated tile's corners land, the blend
// texture's coordinates, the caller's vertex quads, and a quad written into the vertex batch. Each
// back end keeps its own pixel-centre rules (the rotation plan) and passes its differences as
// parameters.
#pragma once

#include "MdGfxState.h"

#include <cstdint>

struct GRAPH_RECORD;
struct QUAD_LIST_PARAM;
struct TEXTURE_DRAW_INFO;

// The preparation flags of a textured blit of g.
DRAW_PREP_FLAGS BlitPrepFlags(const GRAPH_RECORD *g, int transparent, bool integerCoords);

// Whether a textured, transparent draw takes the texture's alpha or its colour key. A blend other
// than none or the alpha-test one, or bilinear drawing at fractional coordinates, takes the texture
// alpha whatever the graph brings.
struct SOURCE_ALPHA_CHOICE {
    int textureAlpha, colorKey;
};
SOURCE_ALPHA_CHOICE ChooseSourceAlpha(DRAW_PREP_FLAGS flags, int blendMode, int drawMode);

// Where a rotated graph lands: the centre, the graph point that goes there, whether the quad is
// symmetric about the centre and whether the centre was moved onto a pixel centre.
struct ROTATION_PLAN {
    float cx, cy, hx, hy;
    bool symmetric, moved;
};

struct ROTATED_CORNER_RULES {
    float sx, sy, sine, cosine; // scale with the turns folded in; the rotation
    bool rotate;
    bool centreAddedFirst; // centre + x cos - y sin, else x cos - y sin + centre (the rounding differs)
    bool reflect;          // C and D are B and A reflected through the centre
    bool snapQuarterTurns; // a quarter turn's edge on whole coordinates moves half a pixel left or up
};

// The four corners A, B, C, D (graph points gx, gy) placed by plan p: x and y receive them.
void PlaceRotatedCorners(const ROTATION_PLAN &p, const ROTATED_CORNER_RULES &r, const float gx[4], const float gy[4],
                         float x[4], float y[4]);

// Where a stretched blit puts graph g into the rectangle (x1, y1)-(x2, y2) (given also as floats;
// reversed corners mirror it): the graph's point (x, y) lands on (ox + x sx, oy + y sy). In
// general the graph's edges lie on the float corners. Drawn nearest at whole corners, the device
// samples at every pixel centre the source pixel the software renderer shows there: its walk steps
// step = 65536 x (destination size) / size (truncated) per source pixel and shows at destination
// pixel j, counted from the rectangle's low edge, source pixel floor(j x 65536 / step), counted
// from the far side when reversed. The graph is then laid out with that step, moved off the low
// edge by less than half a pixel, so that each pixel centre falls halfway into the range of
// positions that all give the software's pixel, never on a texel's edge (where the device's
// choice is its own); the pixels covered stay the rectangle's, and at whole factors (1, 2, 3, ...)
// the placement is the general one.
struct STRETCH_PLACEMENT {
    float ox, oy, sx, sy;
};
STRETCH_PLACEMENT PlaceStretchedGraph(const GRAPH_RECORD *g, int x1, int y1, int x2, int y2, float fx1, float fy1,
                                      float fx2, float fy2);

// One corner of a quad: target position, graph texture coordinates, blend texture coordinates.
struct BLIT_CORNER {
    float x, y, u, v, bu, bv;
};

// The blend graph's entry paired with the graph's tile k: the same index when both have as many
// tiles, else its first; null without a blend graph.
const TEXTURE_DRAW_INFO *BlendEntryForTile(GRAPH_RECORD *graph, GRAPH_RECORD *blend, int k);

// The blend texture's coordinates of a corner: from its place on the screen (the blend graph's
// position mode 1), or from its place in the drawn graph's own pixels (graphX, graphY); invWidth and
// invHeight are the blend texture's. Nothing without a blend entry.
void SetBlitBlendCoords(BLIT_CORNER &c, const TEXTURE_DRAW_INFO *blendEntry, float graphX, float graphY,
                        float invWidth, float invHeight);

// The corners of the caller's quad q (QUAD_LIST_PARAM) drawn with a one-tile graph's entry e:
// positions and texture coordinates as given, the blend coordinates from the graph pixel each texture
// coordinate names (the tile's texels start at its corner A).
void VertexQuadCorners(const QUAD_LIST_PARAM *param, int q, const TEXTURE_DRAW_INFO &e,
                       const TEXTURE_DRAW_INFO *blendEntry, float invWidth, float invHeight, BLIT_CORNER out[4]);

// The affine quad blit's corners of the tile entry e (TL, TR, BL, BR; no blend coordinates): the
// graph of width x height onto the quadrangle of corners x, y (TL, TR, BL, BR) by one affine map
// for each half of the graph, split by its diagonal from top-right to bottom-left, moved by shift on
// both axes. Whether the corners go in the swapped order (they turn the other way round).
bool PlaceAffineTileCorners(const TEXTURE_DRAW_INFO &e, const int x[4], const int y[4], float width, float height,
                            float shift, BLIT_CORNER c[4]);

// A back end's vertex batch as WriteBatchQuad uses it: room for n vertices of a primitive type (or
// null), the n written with their stride, and the second colour its blend vertices carry.
struct QUAD_BATCH_FUNCS {
    uint8_t *(*reserve)(int n, uint32_t type);
    void (*commit)(int n, uint32_t stride);
    uint32_t blendSecondColor;
};

// One quad of corners TL, TR, BL, BR as two triangles (TL-TR-BL, BR-BL-TR; swapped: TL-BL-TR,
// BR-TR-BL) in the batch's vertex form: 1 textured, 2 with the blend texture (any other form writes
// nothing). The colour and depth go on every vertex.
void WriteBatchQuad(const QUAD_BATCH_FUNCS *f, int form, uint32_t color, float z, const BLIT_CORNER k[4], bool swapped);
