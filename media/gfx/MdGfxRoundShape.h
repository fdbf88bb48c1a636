// The rows and points of a circle, oval or ring as the hardware back ends draw them: the software
// renderer's walks (MdMemImgShape.h), so that every renderer covers the same pixels, with each row
// of a filled shape given once (a translucent shape blends no pixel twice) and every run already
// cut to the clip's columns. The back ends turn them into their own points and lines.
#pragma once

#include "MdRect.h"

struct ROUND_SHAPE_SINK {
    void (*point)(void *context, int x, int y);
    // The pixels from..to (inclusive) of row y; ring is set for the runs of a thick shape.
    void (*run)(void *context, int from, int to, int y, int ring);
    void *context;
};

// An outline (fill 0, thickness below 2) as points, a filled shape as one run a row, a ring
// (thickness 2 or more) as one or two runs a row, within clip. oval 0 takes rx as the circle's
// radius. The rows live in the front end's scratch buffer 1. 0; -1 when that buffer cannot be had
// (for a filled shape after the log line "メモリの確保に失敗しました in G_D3D_DrawCircle") and for
// an oval ring whose inner or outer radius is not positive.
int EmitRoundShape(int cx, int cy, int rx, int ry, int oval, int fill, int thickness, const MD_RECT *clip,
                   const ROUND_SHAPE_SINK *sink);
