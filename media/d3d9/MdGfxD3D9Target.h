// The Direct3D 9 back end's clears and fills of draw targets. The batch is drawn and an open scene
// ended before either touches a surface. Main thread only.
#pragma once

#include "MdGfxD3D9Types.h"
#include "MdGraph.h"

// Clears the current draw target (the whole of it, or rect) to the front end's background colour,
// with the viewport opened to the whole target for the clear and set back to the draw area. 0,
// also without a device.
int ClearDrawTarget_D3D9(const MD_RECT *rect);
// Fills each piece of a render-target graph with the colour, only the piece's rectangle of its
// tile (a graph cut from part of an image leaves the rest of the tile alone). 0; 2 for a graph that
// is not a render target; -1 without a device.
int FillGraph_D3D9(GRAPH_RECORD *graph, int red, int green, int blue, int alpha);
