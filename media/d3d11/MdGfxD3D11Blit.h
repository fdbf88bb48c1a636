// The graph blits of the Direct3D 11 back end: plain, stretched, into a free quadrilateral (affine
// or through an 8 × 8 grid), rotated (with the pixel-centre rules of nearest sampling, or fast from
// the table sine), and a caller's list of quads of one graph. Each writes one quad a texture tile into
// the vertex batch, so that draws from one texture share a Draw; positions are target pixels, with no
// half-pixel offset. All return 0, or -1 without a device (and for the cases each names).
#pragma once

#include "MdGfxD3D11Types.h"
#include "MdGfxDispatch.h"
#include "MdGraph.h"

#include <cstdint>

// The graph at (x, y) (the integers, the float position truncated, serve the draw-area test);
// clipped to the draw area unless user shaders draw in 2-D.
int BlitGraph_D3D11(int x, int y, float fx, float fy, GRAPH_RECORD *graph, GRAPH_RECORD *blend, int transparent,
                    int integerCoords);
// The graph scaled into (x1, y1)-(x2, y2); x2 < x1 or y2 < y1 mirrors it. -1 also for an empty
// width or height.
int BlitGraphStretched_D3D11(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2,
                             GRAPH_RECORD *graph, GRAPH_RECORD *blend, int transparent, int integerCoords);
// The graph into the quadrilateral whose corners 1..4 take its top-left, top-right, bottom-left
// and bottom-right.
int BlitGraphQuad_D3D11(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                        GRAPH_RECORD *graph, GRAPH_RECORD *blend, int transparent, int extra);
int BlitGraphQuadAffine_D3D11(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GRAPH_RECORD *graph,
                              GRAPH_RECORD *blend, int transparent, int extra);
// One tile into a quadrilateral: two triangles for a parallelogram (or with simple set), else an
// 8 × 8 grid drawn as strips.
void BlitTileToQuad_D3D11(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                          const TEXTURE_DRAW_INFO *tile, int simple);
// The caller's quads (corners top-left, top-right, bottom-left, bottom-right: target pixels and the
// graph's texture coordinates) with the graph's texture; the blend graph, when one is set, lies over
// the graph as in the other blits, through each corner's texture coordinates. -1 also for a graph of
// more than one tile.
int BlitGraphVertexQuads_D3D11(const QUAD_LIST_PARAM *param, GRAPH_RECORD *graph, GRAPH_RECORD *blend);
// The graph centred on (fx, fy), scaled, turned by angle radians, mirrored by the turn flags. -1
// also for a scale of 0.
int BlitGraphRotated_D3D11(int x, int y, float fx, float fy, double scale, double angle, GRAPH_RECORD *graph,
                           GRAPH_RECORD *blend, int transparent, int turnX, int turnY, int integerCoords);
int BlitGraphRotatedFast_D3D11(int x, int y, float fx, float fy, float scale, float angle, GRAPH_RECORD *graph,
                               GRAPH_RECORD *blend, int transparent, int turnX, int turnY, int integerCoords);
// The blend graph's first tile as the blend texture with its two parameters (null: no blend
// texture). 0, -1 without a device.
int SetDrawBlendGraph_D3D11(GRAPH_RECORD *graph, int kind, const int *params);
