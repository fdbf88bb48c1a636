// What the hardware back ends compute alike for a blit.
#include "MdGfxBlitGeometry.h"

#include "MdGraph.h"

#include <cmath>

DRAW_PREP_FLAGS BlitPrepFlags(const GRAPH_RECORD *g, int transparent, bool integerCoords) {
    DRAW_PREP_FLAGS f = DRAW_PREP_TEXTURED;
    if (transparent) f |= DRAW_PREP_TRANSPARENT;
    if (integerCoords) f |= DRAW_PREP_INTEGER_COORDS;
    if (g->source->format.alphaChannel) f |= DRAW_PREP_SRC_ALPHA_CHANNEL;
    if (g->source->format.transparencyAsAlpha) f |= DRAW_PREP_SRC_COLOR_KEY;
    return f;
}

SOURCE_ALPHA_CHOICE ChooseSourceAlpha(DRAW_PREP_FLAGS flags, int blendMode, int drawMode) {
    SOURCE_ALPHA_CHOICE c = {0, 0};
    const bool sourceBits = (flags & (DRAW_PREP_SRC_ALPHA_CHANNEL | DRAW_PREP_SRC_COLOR_KEY)) != 0;
    if (!(flags & DRAW_PREP_TEXTURED) || !(flags & DRAW_PREP_TRANSPARENT) || !sourceBits) return c;
    if ((blendMode != 0 && blendMode != 8) || (!(flags & DRAW_PREP_INTEGER_COORDS) && drawMode == 1)) {
        c.textureAlpha = 1;
    } else {
        c.textureAlpha = flags & DRAW_PREP_SRC_ALPHA_CHANNEL ? 1 : 0;
        c.colorKey = flags & DRAW_PREP_SRC_COLOR_KEY ? 1 : 0;
    }
    return c;
}

namespace {

bool FractionNearWhole(float v) {
    const float a = std::fabs(v);
    const float f = a - std::floor(a);
    return f < 0.001f || f > 0.999f;
}

} // namespace

void PlaceRotatedCorners(const ROTATION_PLAN &p, const ROTATED_CORNER_RULES &r, const float gx[4], const float gy[4],
                         float x[4], float y[4]) {
    auto place = [&](int i) {
        const float lx = (gx[i] - p.hx) * r.sx, ly = (gy[i] - p.hy) * r.sy;
        if (!r.rotate) {
            x[i] = p.cx + lx;
            y[i] = p.cy + ly;
        } else if (r.centreAddedFirst) {
            x[i] = p.cx + lx * r.cosine - ly * r.sine;
            y[i] = p.cy + lx * r.sine + ly * r.cosine;
        } else {
            x[i] = lx * r.cosine - ly * r.sine + p.cx;
            y[i] = lx * r.sine + ly * r.cosine + p.cy;
        }
    };
    place(0);
    place(1);
    if (r.reflect) {
        x[2] = 2.0f * p.cx - x[1], y[2] = 2.0f * p.cy - y[1];
        x[3] = 2.0f * p.cx - x[0], y[3] = 2.0f * p.cy - y[0];
    } else {
        place(2);
        place(3);
    }
    if (r.snapQuarterTurns && r.rotate && p.moved) {
        const float ax = x[0], ay = y[0];
        if ((std::fabs(ax - x[2]) <= 0.01f || std::fabs(ax - x[1]) <= 0.01f) && FractionNearWhole(ax))
            for (int i = 0; i < 4; ++i) x[i] -= 0.5f;
        if ((std::fabs(ay - y[2]) <= 0.01f || std::fabs(ay - y[1]) <= 0.01f) && FractionNearWhole(ay))
            for (int i = 0; i < 4; ++i) y[i] -= 0.5f;
    }
}
