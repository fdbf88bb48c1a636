// The graph blits of the Direct3D 9 back end: plain, stretched, into a free quadrilateral (affine
// or through an 8 x 8 grid), and rotated (with the pixel-alignment rules of nearest sampling, or
// fast from the table sine). Each writes one quad a texture tile into the vertex batch, so that
// draws from one texture share a DrawPrimitiveUP. Positions are target pixels; the blits that place
// a graph on the pixel grid lower them by half a pixel, where Direct3D 9 puts pixel centres. All
// return 0, or -1 without a device (and for the cases each names).
#pragma once

#include "MdGfxD3D9Types.h"
#include "MdGfxDispatch.h"
#include "MdGraph.h"

#include <cstdint>

// The graph at (x, y) (the integers serve the draw-area test); clipped to the draw area unless
// user shaders draw in 2-D.
int BlitGraph_D3D9(int x, int y, float fx, float fy, GRAPH_RECORD *graph, GRAPH_RECORD *blend, int transparent,
                   int integerCoords);
// The graph scaled into (x1, y1)-(x2, y2); x2 < x1 or y2 < y1 mirrors it; an empty width or height
// draws nothing (0).
int BlitGraphStretched_D3D9(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2,
                            GRAPH_RECORD *graph, GRAPH_RECORD *blend, int transparent, int integerCoords);
// The graph into the quadrilateral whose corners 1..4 take its top-left, top-right, bottom-left
// and bottom-right; with a blend graph, by two affine maps at integer corners.
int BlitGraphQuad_D3D9(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                       GRAPH_RECORD *graph, GRAPH_RECORD *blend, int transparent, int extra);
int BlitGraphQuadAffine_D3D9(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GRAPH_RECORD *graph,
                             GRAPH_RECORD *blend, int transparent, int extra);
// Quads of four corners each (top-left, top-right, bottom-left, bottom-right), as given (no
// half-pixel offset), textured by a graph of one tile; the blend graph's coordinates follow the
// corners' places. -1 without a device or for a graph of several tiles.
int BlitGraphVertexQuads_D3D9(const QUAD_LIST_PARAM *param, GRAPH_RECORD *graph, GRAPH_RECORD *blend);
// One tile into a quadrilateral: two triangles for a parallelogram (or with twoTriangles set), else
// an 8 x 8 grid drawn as strips.
void BlitTileToQuad_D3D9(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                         const TEXTURE_DRAW_INFO *tile, int twoTriangles);
// Texture piece `piece` of the graph at its place in the graph (its corner vertices moved by half a
// pixel, z 0, white), under the current draw settings, into the bound render target; drawn at once.
// 0; -1 without a device, for a piece outside or a graph without textures, or while a blend graph
// is set (the piece alone is drawn here).
int DrawGraphTileVertices_D3D9(GRAPH_RECORD *graph, int piece);
// A row-major grid of width x height VTX2D_TEX vertices drawn as joined triangle strips, at most
// 1,000 indices a draw (width at most 499). 0 (also without a device), -1 when width or height is
// below 2 or width above 499.
int DrawVertexGrid_D3D9(const void *vertices, int width, int height);
// The graph centred on (fx, fy), scaled, turned by angle radians, mirrored by the turn flags. -1
// also for a scale of 0.
int BlitGraphRotated_D3D9(int x, int y, float fx, float fy, double scale, double angle, GRAPH_RECORD *graph,
                          GRAPH_RECORD *blend, int transparent, int turnX, int turnY, int last);
int BlitGraphRotatedFast_D3D9(int x, int y, float fx, float fy, float scale, float angle, GRAPH_RECORD *graph,
                              GRAPH_RECORD *blend, int transparent, int turnX, int turnY, int last);
// The blend graph's first tile as the blend texture with its kind and two parameters (null: no
// blend texture, and the front end's blend graph cleared). 0, -1 without a device.
int SetDrawBlendGraph_D3D9(GRAPH_RECORD *graph, int kind, const int *params);
