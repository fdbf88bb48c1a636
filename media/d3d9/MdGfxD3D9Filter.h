// The graph filters on the Direct3D 9 back end: the pass control over the shared protocol
// (MdGraphFilterPasses.h), the draw state saved and set around all passes of a call, the filter
// programs loaded by name from the filter archive pack, the pass draw (one quad with the filter's
// pixel shader, its registers in constant set 1 from c0 on and up to two textures) and the colour
// filters, the blur, down-scale and bicubic resampling, the blends and the channel mix (its
// precompiled programs made from the code pack's slots). The back end's install hands them to the
// filter front end (InstallGraphFilterBackend); the filters it does not draw (Lanczos-3, ambient
// occlusion) stay null there and take the software road. Main thread only.
#pragma once

#include "MdGfxD3D9Types.h"
#include "MdGraphFilterInfo.h"

#include <cstdint>

// The filter front end's table of this back end (null entries: not drawn here yet).
struct GRAPH_FILTER_BACKEND_FUNCS;
const GRAPH_FILTER_BACKEND_FUNCS *GetGraphFilterFuncs_D3D9();

// A shader handle of the kind (1 pixel) from the file of the filter archive, or -1 when the packs
// are not open, the archive has no such file or the shader cannot be made.
int LoadFilterShader_D3D9(const char *name, int kind);

// What a filter call changes and gives back: the render targets of slots 0..7, the depth surface
// (a reference held while saved), and the front end's blend mode and parameter, alpha test, draw
// mode, fog and lighting.
struct FILTER_DRAW_STATE_BACKUP {
    IDirect3DSurface9 *renderTargets[8];
    IDirect3DSurface9 *depthStencil;
    int32_t blendMode, blendParam;
    int32_t alphaTestMode, alphaTestRef;
    int32_t drawMode;
    int32_t fogEnable;
    int32_t lightingEnable;
};
// The one backup the filter calls use (calls do not nest).
extern FILTER_DRAW_STATE_BACKUP g_FilterDrawStateBackup_D3D9;

// Saves the state into backup and sets the filters' own: render targets 1 and up unbound, blend
// mode blendMode (0: the plain copy, 14) at 255, bilinear sampling, every pixel passing the alpha
// test, no fog, no lighting, no depth surface. 0.
int PushFilterDrawState_D3D9(FILTER_DRAW_STATE_BACKUP *backup, int blendMode);
// Gives back what the push saved (the depth surface's reference released) and sends the draw area
// as the viewport again. 0.
int PopFilterDrawState_D3D9(FILTER_DRAW_STATE_BACKUP *backup);

// Draws one pass with the front end's selected pixel shader: the record's source rectangle of its
// source (texture slot 0, coordinates 0) into its destination at the destination position (scale
// > 1: the size divided by it), a blend operation's blend graph on slot 1 at coordinates 1.
// custom: four 84-byte vertices of eight coordinate pairs drawn instead (null: none). swapped: a
// blend operation's two graphs change slots and coordinate pairs (the blend graph on slot 0 at
// coordinates 0, the source on slot 1 at coordinates 1), each read where it is read unswapped. A
// multisampled destination is resolved after the draw. 0; -1 (nothing drawn) for an invalid
// source, destination or blend graph, or when the device refuses the draw.
int DrawFilterQuad_D3D9(const GRAPH_FILTER_INFO *info, int scale, const void *custom, int swapped = 0);
