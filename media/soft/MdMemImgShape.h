// The software renderer's shapes: filled boxes, one-pixel lines and line lists, circles and ovals
// (outlined or filled) and thick rings, drawn into a MEMIMG with the clip rectangle and blend state.
#pragma once

#include "MdMemImg.h"

#include <cstdint>

// One line of a list. `param` is the blend parameter current when the record was built; the line
// list does not read it.
struct LINE_RECORD {
    int32_t x1, y1, x2, y2;
    uint32_t color;
    int32_t param;
};

// One row of a thick outline: the outer boundary's extent and the inner boundary's inner edges.
// flags bit 0 outer left set, bit 1 outer right, bit 2 inner left, bit 3 inner right.
struct SHAPE_SPAN_ROW {
    int32_t outerLeft, outerRight, innerLeft, innerRight;
    int32_t flags;
};

// The largest radius whose outline is walked. A larger circle or oval is still drawn where it misses
// the clip rectangle entirely or (filled) covers it entirely; otherwise it is refused.
constexpr int32_t kMemImgMaxWalkRadius = 1 << 20;

void MemImgFillBox(MEMIMG *dst, const MD_RECT *rect, uint32_t color);
void MemImgDrawLine(MEMIMG *dst, int x1, int y1, int x2, int y2, uint32_t color);
void MemImgDrawLines(MEMIMG *dst, const LINE_RECORD *lines, int count);
void MemImgDrawCircle(MEMIMG *dst, int cx, int cy, int r, uint32_t color, int fill);
void MemImgDrawOval(MEMIMG *dst, int cx, int cy, int rx, int ry, uint32_t color, int fill);

// The walks of the two functions above for renderers that draw the pixels themselves (the hardware
// back ends), so that a circle or oval covers the same pixels everywhere. oval 0 takes rx as the
// circle's radius and ignores ry; an oval's radii count by their absolute values.
// Outline: each pixel of the walk inside clip (right and bottom exclusive) goes to point, in walk
// order; a pixel the walk reaches twice (on a diagonal) comes twice. Nothing is walked for a shape
// off the clip, an outline whose hole holds the whole clip, or a radius beyond the walk's limit.
// Always 0.
int WalkRoundShapeOutline(int cx, int cy, int rx, int ry, int oval, const MD_RECT *clip,
                          void (*point)(void *context, int x, int y), void *context);
// Filled: for each clip row y, widest[y - clip->top] = w when the shape's run on that row is
// cx - w .. cx + w, or -1 when the shape misses the row (every row -1 for a shape that is not
// walked). One run a row: a translucent shape blends each row once. Always 0.
int ComputeRoundShapeRows(int cx, int cy, int rx, int ry, int oval, const MD_RECT *clip, int32_t *widest);

// Thick rings: the spans of a ring `thickness` pixels wide around the circle or oval are recorded
// for the rows rowTop..rowBottom-1 (rows[y - rowTop], zero-filled by the caller) and then drawn as
// one or two lines a row, so no pixel is blended twice. Results: 0, or -1 when a derived radius is
// not positive (ovals), a radius is out of range or the row buffer cannot be had.
int ComputeThickCircleSpans(int cx, int cy, int radius, int thickness, SHAPE_SPAN_ROW *rows, int rowTop,
                            int rowBottom);
int ComputeThickOvalSpans(int cx, int cy, int rx, int ry, int thickness, SHAPE_SPAN_ROW *rows, int rowTop,
                          int rowBottom);
int MemImgDrawThickCircle(MEMIMG *dst, int cx, int cy, int r, uint32_t color, int thickness);
int MemImgDrawThickOval(MEMIMG *dst, int cx, int cy, int rx, int ry, uint32_t color, int thickness);
