// Shadow maps on the Direct3D 9 back end: a shadow-map handle's three device objects (in the order
// its record holds them: the render-target texture, its level-0 surface, the depth surface) and the
// shadow constants of the three slots in the constant sets.
#pragma once

#include "MdGfxD3D9Types.h"
#include "MdGraph.h"

struct SHADOW_MAP_OBJECTS_D3D9 {
    SHADOW_MAP_RECORD *r;
    IDirect3DTexture9 *&Texture() { return reinterpret_cast<IDirect3DTexture9 *&>(r->backendArea[0]); }
    IDirect3DSurface9 *&Surface() { return reinterpret_cast<IDirect3DSurface9 *&>(r->backendArea[1]); }
    IDirect3DSurface9 *&Depth() { return reinterpret_cast<IDirect3DSurface9 *&>(r->backendArea[2]); }
};
inline SHADOW_MAP_OBJECTS_D3D9 ShadowMapObjects_D3D9(SHADOW_MAP_RECORD *r) { return SHADOW_MAP_OBJECTS_D3D9{r}; }

// Chooses the formats as Direct3D 11 does and makes each missing object: the depth surface, then,
// when the texture is missing, the texture and its level-0 surface. 0, or -1 (logged; what was
// made stays for the release). With async set the device calls go to the main thread.
int CreateShadowMapObjects_D3D9(SHADOW_MAP_RECORD *record, int async);
// Releases the depth surface, the level-0 surface and the texture, in that order, nulling each. 0.
int ReleaseShadowMapObjects_D3D9(SHADOW_MAP_RECORD *record);
// Pixel-shader float registers 18 to 21: each slot's five shadow parameters at floats 5 x slot
// onwards (an empty slot gives 1.0, 0.0, 1.0, 1.0, 1.0), float 15 0.0. 0.
int UpdateShadowParams_D3D9();
// Vertex-shader float registers 44 to 55: each slot's transposed view-projection. 0.
int UpdateShadowMatrices_D3D9();
