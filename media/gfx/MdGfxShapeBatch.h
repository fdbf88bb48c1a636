// The untextured shapes the hardware back ends draw alike, over a small table of each back end's
// device, draw preparation and vertex batch (SHAPE_BATCH_FUNCS).
//
// Circles, ovals and rings are the shared round walk's points and rows (MdGfxRoundShape.h),
// gathered in the front end's scratch buffer 0 and drawn at once in calls of at most 2,000
// vertices, each vertex placed by the back end's offsets. Filled boxes, box outlines, triangles and
// the back ends' own lines and quadrangles go into the vertex batch. Primitive types are the numbers
// both APIs give them. All run on the main thread and return 0, or -1 without a
// device (and for the cases each names).
#pragma once

#include <cstdint>

// The primitive types, the same numbers in D3DPRIMITIVETYPE and D3D11_PRIMITIVE_TOPOLOGY.
constexpr uint32_t SHAPE_POINT_LIST = 1, SHAPE_LINE_LIST = 2, SHAPE_LINE_STRIP = 3, SHAPE_TRIANGLE_LIST = 4,
                   SHAPE_TRIANGLE_STRIP = 5;

// An untextured 2-D vertex (the layout VTX2D_PLAIN): target position, depth, rhw 1, colour.
struct SHAPE_VERTEX {
    float x, y, z, w;
    uint32_t color;
};
static_assert(sizeof(SHAPE_VERTEX) == 20, "VTX2D_PLAIN");

// Where a round shape's vertices lie, added to its pixels' top-left corners: a point; a filled
// row's line from its first pixel (fillFrom) to the pixel past its last (fillTo), at fillY in the
// row; a ring's row likewise.
struct ROUND_SHAPE_OFFSETS {
    float pointX, pointY;
    float fillFrom, fillTo, fillY;
    float ringFrom, ringTo, ringY;
};

// What a back end gives the shared shapes.
struct SHAPE_BATCH_FUNCS {
    int (*deviceCreated)();
    // Draws what the vertex batch and the model queue hold.
    void (*flushPendingDraws)();
    // The opening of every untextured shape (the draw texture dropped, the draw preparation when
    // anything changed); the shape's vertex colour for the colour code.
    uint32_t (*beginShape)(uint32_t color);
    // Before a round shape's vertices are drawn at once (may be null).
    void (*beginDirectDraw)();
    // n vertices of the primitive type drawn at once, outside the batch. 0, or -1 (logged) when
    // they could not be drawn.
    int (*drawNow)(uint32_t type, const SHAPE_VERTEX *vertices, int n);
    // The vertex batch: room for n vertices of the primitive type, or null; then the n written. The
    // batch takes untextured vertices only while its vertex form is 0.
    int (*batchVertexForm)();
    SHAPE_VERTEX *(*reserveBatch)(int n, uint32_t type);
    void (*commitBatch)(int n);
    ROUND_SHAPE_OFFSETS (*roundOffsets)();
};

// The vertex colour of an untextured shape from the draw vertex colour `base` (the parameter as
// alpha, the bright colour) and the colour code's channels r, g, b: each channel through the bright
// colour as the software renderer takes it, unchanged under a white bright colour and else times
// the bright channel / 256, truncated; the alpha kept. redShift: red's place in base and in the
// result, 16 or 0 (blue at the other).
uint32_t UntexturedShapeColor(uint32_t base, int r, int g, int b, int redShift);

// n batch vertices of the primitive type with the shape colour and the draw depth at the corners xy
// (x, y pairs); false when the batch holds another vertex form or cannot take them (the shapes then
// return -1).
bool PutShapeVertices(const SHAPE_BATCH_FUNCS *f, uint32_t type, uint32_t color, const float *xy, int n);

// The last two arguments of the circle and the oval are not read (the front end passes 0).
int DrawBatchedCircle(const SHAPE_BATCH_FUNCS *f, int cx, int cy, int radius, uint32_t color, int fill);
// -1 also for a radius of 0 (the batch is drawn all the same).
int DrawBatchedOval(const SHAPE_BATCH_FUNCS *f, int cx, int cy, int rx, int ry, uint32_t color, int fill);
// A ring thickness pixels wide around the outline; -1 for a thickness below 2 (and for an oval
// whose inner or outer radius is not positive).
int DrawBatchedThickCircle(const SHAPE_BATCH_FUNCS *f, int cx, int cy, int radius, uint32_t color, int thickness);
int DrawBatchedThickOval(const SHAPE_BATCH_FUNCS *f, int cx, int cy, int rx, int ry, uint32_t color, int thickness);
// (x1, y1)-(x2, y2) with the corners in any order, right and bottom exclusive, as two triangles.
// With clip the box is first cut to the draw area (nothing, and 0, when that leaves nothing).
int DrawBatchedFilledBox(const SHAPE_BATCH_FUNCS *f, int x1, int y1, int x2, int y2, uint32_t color, bool clip);
// Four one-pixel bands: top, right, left, bottom.
int DrawBatchedBoxOutline(const SHAPE_BATCH_FUNCS *f, int x1, int y1, int x2, int y2, uint32_t color);
// Filled, wound so that the cull mode (0 none, 1 counter-clockwise, 2 clockwise; any other value
// counts as 0) keeps it; or its outline as a line list.
int DrawBatchedTriangle(const SHAPE_BATCH_FUNCS *f, int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color,
                        int fill);
