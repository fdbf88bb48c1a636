// The media layer's drawing calls a picture makes, in one table. The program's entries are the
// media layer's own; tests put recorders in their place to see each call's arguments.
#pragma once

#include "MdGfx.h"

#include <cstdint>

// Each entry is a function pointer initialised to a media layer function, so a default-constructed
// table draws without any set-up. Calls through a pointer cannot use default arguments, so callers
// pass every parameter.
struct PictureDrawCalls {
    int (*blitStretched)(int x1, int y1, int x2, int y2, int graph, int trans) = BlitGraphStretched;
    int (*blitStretchedF)(float x1, float y1, float x2, float y2, int graph, int trans) = BlitGraphStretchedF;
    int (*blitRotated)(float x, float y, double scale, double angle, int graph, int trans, int turnX,
                       int turnY) = BlitGraphRotated;
    // The position arguments are ints here, while blitRotated takes floats, so a fraction is lost
    // in the call: an x of 10.75 arrives as 10.
    int (*blitRotatedScaledXYFast)(int x, int y, int cx, int cy, float scaleX, float scaleY, float angle, int graph,
                                   int trans, int turnX, int turnY) = BlitGraphRotatedScaledXYFast;
    int (*blitQuadF)(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                     int trans) = BlitGraphQuadF;
    int (*blitTiled)(int x1, int y1, int x2, int y2, int offsetX, int offsetY, double scale, double angle, int graph,
                     int trans) = BlitGraphTiled;
    int (*drawBox)(int x1, int y1, int x2, int y2, uint32_t color, int fill) = DrawBoxShape;
    int (*drawLine)(int x1, int y1, int x2, int y2, uint32_t color, int thickness) = DrawLineShape;
    int (*drawOval)(int cx, int cy, int radiusX, int radiusY, uint32_t color, int fill, int thickness) = DrawOvalShape;
    int (*drawTriangle)(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill) = DrawTriangleShape;
    uint32_t (*packColor)(int red, int green, int blue) = PackScreenColor;
};

// The result is a mutable reference, so assigning an entry through it changes the table itself. A
// test that does so must put the old pointer back.
PictureDrawCalls &GetPictureDrawCalls();
