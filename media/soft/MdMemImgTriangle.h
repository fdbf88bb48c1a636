// The software renderer's triangle fill: one triangle of a destination MEMIMG, filled with the texels
// of a source MEMIMG addressed by texture coordinates at its corners, or with one flat colour.
#pragma once

#include "MdMemImg.h"

#include <cstdint>

// The largest corner position and texture coordinate (in either direction) that a triangle may
// have; a triangle with a corner beyond it is not drawn.
constexpr int32_t kMemImgMaxTriangleCoord = 1 << 24;

// Fills the triangle of the three vertices (in any order and winding): the rows from the top
// corner's row to the row above the bottom corner's, each from the left edge's column to the right
// edge's, both included, clipped to MemImgClipRect. With a source, every pixel takes the texel at its
// texture coordinates through the current blend mode, parameter, bright colour and blend image
// (sampled at the texel, at least as large as the source); transparent turns the colour key or the
// alpha tests on (only when the source uses its colour key). Without a source every pixel takes the
// colour, in the destination's pixel format, through the bright colour and blend mode. Draws nothing
// for images it cannot draw, collinear corners, or corners beyond kMemImgMaxTriangleCoord.
void MemImgFillTriangle(MEMIMG *dst, const MEMIMG *src, const MEMIMG_TRIANGLE_VERTEX *vertices, int transparent,
                        const MEMIMG *blend, uint32_t color);
