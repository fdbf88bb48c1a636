// The software renderer's rotated and scaled blit, and the blit of a whole image into a
// quadrilateral (as two textured triangles) that draws the rotated blit's mirrored pictures.
#pragma once

#include "MdMemImg.h"
#include "MdMemImgTriangle.h"

#include <cstdint>

// The corners of a quadrilateral in destination pixels, by the source corner each shows: 0 the
// source's top-left (0, 0), 1 top-right (width, 0), 2 bottom-left (0, height), 3 bottom-right
// (width, height). Mirroring is only the order of the corners.
struct MEMIMG_QUAD {
    struct Corner {
        int32_t x, y;
    } corners[4];
};

// Draws the whole source into the quadrilateral: the triangles (0, 1, 2) and then (1, 2, 3), cut along
// the diagonal from corner 1 to corner 2 (its pixels are drawn by both). Nothing is set up when the
// quadrilateral's box, widened by 2 pixels left and above and 4 right and below, misses the clip
// rectangle. The record is only read.
void MemImgBlitQuad(MEMIMG *dst, const MEMIMG *src, const MEMIMG_QUAD *corners, int transparent, const MEMIMG *blend);

// Draws the whole source turned by `angle` (radians, clockwise on the screen) about the destination
// pixel (cx, cy), onto which the source's centre falls, its x and y axes scaled by scaleX and scaleY,
// in the current blend mode, parameter, bright colour and blend image (sampled at the texel, at
// least as large as the source). turnX mirrors it left to right and turnY top to bottom, through
// MemImgBlitQuad. Draws nothing for images it cannot draw, a zero or non-finite scale or angle, or a
// picture whose corners lie more than kMemImgMaxTriangleCoord pixels from the centre.
void MemImgBlitRotated(MEMIMG *dst, const MEMIMG *src, int cx, int cy, float angle, float scaleX, float scaleY,
                       int transparent, int turnX, int turnY, const MEMIMG *blend);
