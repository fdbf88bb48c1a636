// The untextured shapes of the Direct3D 9 back end and its draws of caller-made vertex lists.
//
// Circles and ovals are not tessellated: they cover the pixels of the software renderer's walks
// (MdMemImgShape.h), an outline as one point a pixel, a filled or thick shape as one or two lines a
// row (each row once, so a translucent shape blends no pixel twice), gathered in the front end's
// scratch buffer 0 and drawn with DrawPrimitiveUP in calls of at most 2,000 vertices. The filled
// spans' ends carry the back end's calibrated span offsets; thick rings and points carry none.
// Boxes, lines and triangles go into the vertex batch; the quadrangle and the vertex list are drawn
// at once after the batch is emptied. All run on the main thread and return 0, or -1 without a
// device (and for the cases each names).
#pragma once

#include "MdGfxD3D9Types.h"
#include "MdGfxDispatch.h"

#include <cstdint>

// The opening of every untextured shape: the scene, the draw texture dropped, the draw preparation
// of untextured drawing when anything changed. The shape's vertex colour: the draw colour with
// each channel scaled by the colour code's (of the screen format), as a D3DCOLOR.
uint32_t BeginUntexturedShape_D3D9(uint32_t color);

// The last two arguments of the circle and the oval are not read (the front end passes 0).
int DrawCircle_D3D9(int cx, int cy, int radius, uint32_t color, int fill, int, int);
// -1 also for a radius of 0.
int DrawOval_D3D9(int cx, int cy, int rx, int ry, uint32_t color, int fill, int, int);
// A ring thickness pixels wide around the outline; -1 for a thickness below 2 (and for an oval
// whose inner or outer radius is not positive).
int DrawThickCircle_D3D9(int cx, int cy, int radius, uint32_t color, int thickness);
int DrawThickOval_D3D9(int cx, int cy, int rx, int ry, uint32_t color, int thickness);
// (x1, y1)-(x2, y2) with the corners in any order, right and bottom exclusive. The filled box is cut
// to the draw area (nothing, and 0, when that leaves nothing); the outline is four one-pixel bands.
int DrawFilledBox_D3D9(int x1, int y1, int x2, int y2, uint32_t color);
int DrawBoxOutline_D3D9(int x1, int y1, int x2, int y2, uint32_t color);
// One pixel wide; an axis-parallel line ends a tenth of a pixel short. Nothing for a line of no
// length.
int DrawLineShape_D3D9(int x1, int y1, int x2, int y2, uint32_t color);
// Filled, wound so that the cull mode (0 none, 1 counter-clockwise, 2 clockwise; any other value
// counts as 0) keeps it; or its outline as a line list.
int DrawTriangleShape_D3D9(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill);
// Four corners in order around the outline: filled as a strip wound either way, or outlined.
int DrawQuadrangleShape_D3D9(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                             uint32_t color, int fill);
// The caller's vertices as they are (no offset, no clipping, drawn from the caller's memory), with
// the graph's tile `tile` as the texture or untextured (graph null); primitive type a
// D3DPRIMITIVETYPE (outside 1..6 nothing is drawn). flags: DRAW_PREP_TRANSPARENT or 0. -1 also for a
// tile the graph does not have.
int DrawVertexList2D_D3D9(const VTX2D_TEX *vertices, int count, int primitiveType, GRAPH_RECORD *graph, int flags,
                          int tile);
// The graph filters' pass draw: a vertex list as DrawVertexList2D_D3D9 draws it, always textured by
// the graph's tile `tile`, in the textured vertex format of the batch (format index 2: its own
// declaration on the 2-D shader path). -1 also without a graph.
int DrawGraphVertexList_D3D9(const VTX2D_TEX *vertices, int count, int primitiveType, GRAPH_RECORD *graph, int flags,
                             int tile);
