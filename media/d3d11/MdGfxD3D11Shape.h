// The untextured shapes of the Direct3D 11 back end and its draw of a caller's vertex list.
//
// Circles and ovals are not tessellated: they cover the pixels of the software renderer's walks
// (MdMemImgShape.h), an outline as one point a pixel, a filled or thick shape as one or two lines a
// row (each row once, so a translucent shape blends no pixel twice), gathered in the front end's
// scratch buffer 0 and drawn in calls of at most 2,000 vertices. Boxes, lines, triangles and the
// quadrangle go into the vertex batch, so that runs of them cost one Draw; the vertex list is drawn
// at once. Positions are target pixels; points and lines carry small offsets that put them inside
// the pixels they light. All run on the main thread and return 0, or -1 without a device (and for
// the cases each names).
#pragma once

#include "MdGfxD3D11Types.h"
#include "MdGfxDispatch.h"

#include <cstdint>

// The opening of every untextured shape: the draw texture dropped, the draw preparation of
// untextured drawing when anything changed. The shape's vertex colour: the draw colour with each
// channel scaled by the colour code's (of the screen format).
uint32_t BeginUntexturedShape_D3D11(uint32_t color);

// The last two arguments of the circle and the oval are not read (the front end passes 0).
int DrawCircle_D3D11(int cx, int cy, int radius, uint32_t color, int fill, int, int);
// -1 also for a radius of 0.
int DrawOval_D3D11(int cx, int cy, int rx, int ry, uint32_t color, int fill, int, int);
// A ring thickness pixels wide around the outline; -1 for a thickness below 2 (and for an oval
// whose inner or outer radius is not positive).
int DrawThickCircle_D3D11(int cx, int cy, int radius, uint32_t color, int thickness);
int DrawThickOval_D3D11(int cx, int cy, int rx, int ry, uint32_t color, int thickness);
// (x1, y1)-(x2, y2) with the corners in any order, right and bottom exclusive; the filled box is
// cut to the draw area unless user shaders draw in 2-D.
int DrawFilledBox_D3D11(int x1, int y1, int x2, int y2, uint32_t color);
int DrawBoxOutline_D3D11(int x1, int y1, int x2, int y2, uint32_t color);
// One pixel wide; nothing for a line of no length.
int DrawLineShape_D3D11(int x1, int y1, int x2, int y2, uint32_t color);
// Filled, wound so that the cull mode (0 none, 1 counter-clockwise, 2 clockwise; any other value
// counts as 0) keeps it; or its outline.
int DrawTriangleShape_D3D11(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill);
// Four corners in order around the outline, filled or outlined.
int DrawQuadrangleShape_D3D11(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                              uint32_t color, int fill);
// The caller's vertices as they are (no offset, no clipping), with the graph's first tile as the
// texture or untextured; primitive types 1 point list, 2 line list, 3 line strip, 4 triangle list,
// 5 triangle strip, 6 triangle fan (drawn as the list of its triangles). -1 also for another type.
// flags: DRAW_PREP_TRANSPARENT or 0.
int DrawVertexList2D_D3D11(const VTX2D_TEX *vertices, int count, int primitiveType, GRAPH_RECORD *graph, int flags);
