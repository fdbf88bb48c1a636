// What the hardware back ends compute alike for a blit: the preparation flags a graph brings, the
// source-alpha choice of the draw preparation, and where a rotated tile's corners land. Each back
// end keeps its own pixel-centre rules (the rotation plan) and passes its differences as parameters.
#pragma once

#include "MdGfxState.h"

struct GRAPH_RECORD;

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
