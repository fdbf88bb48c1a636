// The Direct3D 9 back end's draw targets, clears, fills, copies and read-back. Render targets are
// surfaces: a graph's multisample surface when it has one, else its face's level-0 surface; the
// screen's is the sub back buffer when it exists, else the back buffer. Every operation draws the
// batch and ends an open scene before it touches a surface. Main thread only.
#pragma once

#include "MdBaseImage.h"
#include "MdGfxD3D9Types.h"
#include "MdGraph.h"

// ---- Targets ---------------------------------------------------------------------------------------

// Makes the graph (or shadow map, or the screen when both are null) draw target 0, after resolving
// the previous target graph's multisample surface into its face surface (previousFace); while mask
// drawing is on, the mask screen stays target 0. The front end has already recorded the new handle
// in slot 0. 0; -1 without a device.
int SetDrawTarget_D3D9(int previousFace, GRAPH_RECORD *target, GRAPH_RECORD *previous, SHADOW_MAP_RECORD *shadowMap);
// Binds a graph's face to a render-target slot (a handle that names no graph clears the slot),
// resolving what the slot held before. 0; -1 without programmable shaders or a device, or for a
// graph that is not a render target.
int BindRenderTarget_D3D9(int slot, int handle, int face);
// Binds the depth surface that goes with draw target 0: a shadow map's own; the depth graph's when
// it is at least as large as the target; else the target graph's own; else the screen's when it is
// at least as large as the target; else none. 0.
int RebindDrawTarget_D3D9();
// The front end's alpha-target flag; a change marks the blend as changed. 0.
int UpdateAlphaTargetFlag_D3D9();
// The surface the draw target recorded in slot 0 is drawn into, the mask screen aside: a shadow
// map's, a graph's (GraphTargetSurface_D3D9 of slot 0's face), else the screen's (the sub back
// buffer's when there is one, else the back buffer). Null when there is none.
IDirect3DSurface9 *RealDrawTargetSurface_D3D9();
// The surface a graph's face is drawn into: its multisample surface when it has one, else the
// face's level-0 surface; null for a face outside or a graph without textures.
IDirect3DSurface9 *GraphTargetSurface_D3D9(const GRAPH_RECORD *graph, int face);
// A multisampled graph's picture resolved into its face's level-0 surface (which its textures
// show); nothing for a graph without a multisample surface.
void ResolveMultiSampleTarget_D3D9(const GRAPH_RECORD *graph, int face);
// 0 when the graph may serve as depth graph (null, or a render target whose first tile has a depth
// surface), else -1.
int CheckDepthGraph_D3D9(const GRAPH_RECORD *graph);

// ---- The screen's depth buffer ------------------------------------------------------------------------

// (Re)makes the screen's depth surface (g_D3D9State.screenDepth) with the screen's multisampling,
// binds it and clears it to 1.0. Its size: the stored one when set, else the smallest powers of two
// not below the screen's width and height (stored); its format: the depth format of 24 or 32 bits
// when that count was set, else 16. 0; -1 (logged) without a device or when it cannot be made.
int CreateDepthBuffer_D3D9();
// Releases the screen's depth surface. 0.
int ReleaseDepthBuffer_D3D9();

// ---- Clears and fills --------------------------------------------------------------------------------

// Clears the current draw target (the whole of it, or rect) to the front end's background colour,
// with the viewport opened to the whole target for the clear and set back to the draw area. 0,
// also without a device.
int ClearDrawTarget_D3D9(const MD_RECT *rect);
// Fills each piece of a render-target graph with the colour, only the piece's rectangle of its
// tile (a graph cut from part of an image leaves the rest of the tile alone). 0; 2 for a graph that
// is not a render target; -1 without a device.
int FillGraph_D3D9(GRAPH_RECORD *graph, int red, int green, int blue, int alpha);

// ---- Copies and read-back ----------------------------------------------------------------------------

// The rectangle of the source graph (the screen when null) to (x, y) of the destination: a
// render-target destination by StretchRect, any other through a lock of the source and an upload.
// 0; -1 without a device, for a bad argument or when the lock fails.
int CopyGraphRegionToGraph_D3D9(GRAPH_RECORD *source, GRAPH_RECORD *destination, const MD_RECT *rect, int x, int y);
// The draw target's pixel as 0xFFRRGGBB; -1 when it cannot be read.
int ReadDrawTargetPixel_D3D9(int x, int y);
// Locks the rectangle of a graph's face (the screen when graph is null) into out: the screen's
// surface itself when its back buffer can be locked, else a copy through a render target into a
// work-pool surface. One lock at a time. 0; -1 (logged when a surface cannot be had).
int LockDrawTarget_D3D9(const MD_RECT *rect, BASEIMAGE *out, GRAPH_RECORD *graph, int face, int readOnly);
// Unlocks the open lock and gives a pool surface back to the pool. 0.
int UnlockDrawTarget_D3D9();

// ---- Movies --------------------------------------------------------------------------------------------

// Copies a movie's frame surface into the graph's first tile over its used rectangle. 0; -1
// without a device or without a frame surface (nothing is copied).
int CopyMovieFrameToGraph_D3D9(IDirect3DSurface9 *frame, GRAPH_RECORD *graph);
