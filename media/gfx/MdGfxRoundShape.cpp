// The rows and points of circles, ovals and rings for the hardware back ends (MdGfxRoundShape.h).
#include "MdGfxRoundShape.h"

#include "MdGfx.h"
#include "MdLog.h"
#include "MdMemImgShape.h"

#include <cstdint>
#include <cstring>

namespace {

// The run xl..xr of row y cut to the clip's columns; nothing when it misses them.
void Run(const ROUND_SHAPE_SINK *sink, const MD_RECT &clip, int64_t xl, int64_t xr, int y, int ring) {
    if (xr < clip.left || xl >= clip.right) return;
    const int64_t from = xl < clip.left ? clip.left : xl, to = xr > clip.right - 1 ? clip.right - 1 : xr;
    sink->run(sink->context, int(from), int(to), y, ring);
}

} // namespace

int EmitRoundShape(int cx, int cy, int rx, int ry, int oval, int fill, int thickness, const MD_RECT *clip,
                   const ROUND_SHAPE_SINK *sink) {
    const MD_RECT area = *clip;
    const int rows = area.bottom > area.top ? area.bottom - area.top : 0;
    if (thickness >= 2) {
        if (ReserveDrawScratchBuffer(1, size_t(rows) * sizeof(SHAPE_SPAN_ROW)) < 0) return -1;
        SHAPE_SPAN_ROW *spans = static_cast<SHAPE_SPAN_ROW *>(GetDrawScratchBuffer(1));
        std::memset(spans, 0, size_t(rows) * sizeof(SHAPE_SPAN_ROW));
        const int result = oval ? ComputeThickOvalSpans(cx, cy, rx, ry, thickness, spans, area.top, area.bottom)
                                : ComputeThickCircleSpans(cx, cy, rx, thickness, spans, area.top, area.bottom);
        // A circle whose radius cannot be walked has no pixels; an oval without a ring is refused.
        if (result < 0) return oval ? -1 : 0;
        for (int i = 0; i < rows; ++i) {
            const SHAPE_SPAN_ROW &r = spans[i];
            if (!r.flags) continue;
            const int y = area.top + i;
            if ((r.flags & 12) && r.innerLeft < r.innerRight) {
                Run(sink, area, r.outerLeft, r.innerLeft, y, 1);
                Run(sink, area, r.innerRight, r.outerRight, y, 1);
            } else {
                Run(sink, area, r.outerLeft, r.outerRight, y, 1);
            }
        }
        return 0;
    }
    if (!fill) return WalkRoundShapeOutline(cx, cy, rx, ry, oval, &area, sink->point, sink->context);
    if (ReserveDrawScratchBuffer(1, size_t(rows) * sizeof(int32_t)) < 0) {
        WriteLogUtf8("メモリの確保に失敗しました in G_D3D_DrawCircle");
        return -1;
    }
    int32_t *widest = static_cast<int32_t *>(GetDrawScratchBuffer(1));
    ComputeRoundShapeRows(cx, cy, rx, ry, oval, &area, widest);
    for (int i = 0; i < rows; ++i)
        if (widest[i] >= 0) Run(sink, area, int64_t(cx) - widest[i], int64_t(cx) + widest[i], area.top + i, 0);
    return 0;
}
