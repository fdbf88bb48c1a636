// The graph filters on the Direct3D 11 back end: the pass control over the shared protocol
// (MdGraphFilterPasses.h), the filter shaders loaded by name from the filter archive pack, the pass
// draw (one quad through the stretch-rect pass with the filter's pixel shader and the filter
// constant block at pixel slot 3), the colour filters, the blur, down-scale and resampling filters,
// the blends and the channel mix, and the ambient occlusion. The back end's install hands them to
// the filter front end (InstallGraphFilterBackend).
#pragma once

#include "MdGraphFilterInfo.h"

struct STRETCH_CORNER_D3D11;

// The filter front end's table of this back end (null entries: not drawn here yet).
struct GRAPH_FILTER_BACKEND_FUNCS;
const GRAPH_FILTER_BACKEND_FUNCS *GetGraphFilterFuncs_D3D11();

// A shader handle of the kind (1 pixel) from the file of the filter archive, or -1 when the archive
// is not open, has no such file or the shader cannot be made.
int LoadFilterShader_D3D11(const char *name, int kind);

// Draws one pass: the record's source rectangle of its source into its destination at the
// destination position (scale > 1: the size divided by it) with the pixel shader, sampling the
// first two textures nearest (linear 0) or bilinear. second (>= 0) is a graph bound to slot 1 (its
// depth view with depth set), third (>= 0) a graph at slot 2, sampled wrapping with wrap set; a
// blend operation binds its blend graph at slot 1; swapped, its two graphs change slots and
// rectangles (the blend graph's rectangle at slot 0, the source's at slot 1), each read where it
// is read unswapped. 0, or -1 (nothing drawn) for an invalid source, destination, second or third
// graph or shader.
int DrawFilterQuad_D3D11(int shader, const GRAPH_FILTER_INFO *info, int linear, int scale, int second, int depth,
                         const STRETCH_CORNER_D3D11 *custom, int third, int wrap, int swapped = 0);
