// Shadow maps on the Direct3D 11 back end: the five objects of a "ShadowMap" handle (its texture,
// the texture's shader-resource and render-target views, its depth texture and depth-stencil view),
// made and released, and the per-slot parameters and matrices the 3-D shaders read
// (ShadowParamBlock and TexShadowMatrixBlock). The front end's three shadow-map slots name the maps
// the draws receive shadows from.
#pragma once

#include "MdGfxD3D11Types.h"
#include "MdGraph.h"

// The record's back-end area as the five objects, in their order.
struct SHADOW_MAP_OBJECTS_D3D11 {
    SHADOW_MAP_RECORD *r;
    ID3D11Texture2D *&Texture() { return reinterpret_cast<ID3D11Texture2D *&>(r->backendArea[0]); }
    ID3D11ShaderResourceView *&View() { return reinterpret_cast<ID3D11ShaderResourceView *&>(r->backendArea[1]); }
    ID3D11RenderTargetView *&TargetView() { return reinterpret_cast<ID3D11RenderTargetView *&>(r->backendArea[2]); }
    ID3D11Texture2D *&DepthTexture() { return reinterpret_cast<ID3D11Texture2D *&>(r->backendArea[3]); }
    ID3D11DepthStencilView *&DepthView() { return reinterpret_cast<ID3D11DepthStencilView *&>(r->backendArea[4]); }
};
inline SHADOW_MAP_OBJECTS_D3D11 ShadowMapObjects(SHADOW_MAP_RECORD *record) { return SHADOW_MAP_OBJECTS_D3D11{record}; }

// Chooses the formats (16 bits: texture format index 42, or 43 with a float channel, and 16-bit
// depth; otherwise 44 and 32-bit depth) and makes each missing object: the depth texture and its
// view first, then, when the texture is missing, the texture and its two views. 0, or -1 (logged;
// what was made stays for the release). With async set the device calls go to the main thread.
int CreateShadowMapObjects_D3D11(SHADOW_MAP_RECORD *record, int async);
// The five objects released in their order and nulled. 0.
int ReleaseShadowMapObjects_D3D11(SHADOW_MAP_RECORD *record);
// The view the pixel shaders sample a shadow map through (its texture's), or null.
ID3D11ShaderResourceView *GetShadowMapView_D3D11(int handle);
// ShadowParamBlock: for each of the three slots its map's two depth parameters (1.0 and 0.0 for an
// empty slot) and, for the first three enabled lights, 0.0 where the light does not use the slot.
// Nothing without a device. 0.
int UpdateShadowParams_D3D11();
// TexShadowMatrixBlock floats 0..47: each slot's map's light view-projection, transposed, or for an
// empty slot the matrix of four rows (0, 0, 0, -1). Nothing without a device. 0.
int UpdateShadowMatrices_D3D11();
