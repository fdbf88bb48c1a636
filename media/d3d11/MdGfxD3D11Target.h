// Draw targets on the Direct3D 11 back end: the draw target (a graph, a shadow map or the screen)
// and the extra render targets with the depth buffer that goes with them, the alpha-target flag,
// clears and graph fills, region copies between graphs and from the screen, and the read-back of
// a target's pixels through a staging texture. Multisampled graphs are resolved when they stop being
// a target and before their pixels are read or copied. All on the main thread.
#pragma once

#include "MdBaseImage.h"
#include "MdGfxD3D11Types.h"
#include "MdGraph.h"
#include "MdRect.h"

// The screen's render target: the sub back buffer when it exists (its multisample texture when it
// has one), else the main output window's back buffer. False when there is none.
bool GetScreenTarget_D3D11(ID3D11Texture2D **texture, ID3D11RenderTargetView **view);

// The real draw target (the mask screen aside: a shadow map, a graph at its face and mip level, or
// the screen): the texture and view drawing goes into (a multisampled one's multisample texture)
// and, with `read`, the texture and view its picture is read from (resolved first; null for a
// graph's other faces and mip levels). False when there is no render-target view.
struct D3D11_TARGET_VIEWS {
    ID3D11Texture2D *drawTexture;
    ID3D11RenderTargetView *drawView;
    ID3D11Texture2D *readTexture;
    ID3D11ShaderResourceView *readView;
};
bool GetRealDrawTarget_D3D11(D3D11_TARGET_VIEWS *out, bool read);

// The draw target (slot 0) becomes the mask screen while mask drawing is on, else the shadow map,
// else the graph, else the screen; every pixel-shader view is unbound and the previous graph, when
// multisampled, resolved. Then the depth buffer that goes with it. 0, -1 without a device.
int SetDrawTarget_D3D11(GRAPH_RECORD *target, GRAPH_RECORD *previous, SHADOW_MAP_RECORD *shadowMap);
// An extra render target (or slot 0 at another face or mip level): a valid graph handle binds its
// first tile's view for the face and mip level (-1 when it is no render target, or the face or
// level does not exist); any other handle empties the slot. The graph the slot held before is
// resolved when multisampled. -1 also without programmable shaders.
int BindRenderTarget_D3D11(int slot, int handle, int face, int mipLevel);
// The depth buffer of the current draw target: a shadow map's own; the depth graph's when it has
// exactly the target's size; else the target graph's own, else the screen's when the sizes match,
// else none. 0.
int RebindDrawTarget_D3D11();
// The draw settings' alpha-target flag: 1 while a graph with an alpha channel is the only render
// target. A change makes the pixel shader be chosen again. 0.
int UpdateAlphaTargetFlag_D3D11();

// Every bound render target (rect null: whole; else only that rectangle) to the background colour,
// and the bound depth buffer to 1.0. 0.
int ClearDrawTarget_D3D11(const MD_RECT *rect);
// The graph's pixels to (red, green, blue, alpha), 0..255 each: 0; 2 when the graph is no render
// target (nothing changed: the front end fills it by an upload); -1 without a device.
int FillGraph_D3D11(GRAPH_RECORD *graph, int red, int green, int blue, int alpha);
// The rectangle of the source graph (null: the screen) to (x, y) of the destination graph: a render
// target through the stretch pass, another graph through a lock of the source and an upload. 0, -1
// when the source cannot be locked.
int CopyGraphRegionToGraph_D3D11(GRAPH_RECORD *source, GRAPH_RECORD *destination, const MD_RECT *rect, int x, int y);
// A multisampled graph's picture resolved into the texture its reads use (after a draw through the
// multisample texture); nothing for any other graph or null.
void ResolveGraph_D3D11(const GRAPH_RECORD *graph);

// 0xFFRRGGBB of the current draw target's pixel (x, y), or -1 when it cannot be read.
int ReadDrawTargetPixel_D3D11(int x, int y);
// The rectangle (null: all) of a graph's texture (null: the shadow map the handle names, else the
// screen) at an array slice and mip level,
// read into a staging texture that stays mapped until UnlockDrawTarget_D3D11; out describes it.
// A lock still open is ended first. 0, or -1 (logged).
int LockDrawTarget_D3D11(const MD_RECT *rect, BASEIMAGE *out, int handle, GRAPH_RECORD *graph, int slice,
                         int mipLevel);
int UnlockDrawTarget_D3D11();
// The read of one subresource of any 2-D texture into a mapped staging texture (*staging; null on
// failure): a multisampled one resolved first, one of several levels or slices copied alone. 0, -1.
int MapTextureForRead_D3D11(ID3D11Texture2D *texture, int slice, int mipLevel, const MD_RECT *rect, BASEIMAGE *out,
                            ID3D11Texture2D **staging);

// The one-texel texture the rectangle clears draw from, released with the device.
int ReleaseClearTexture_D3D11();
