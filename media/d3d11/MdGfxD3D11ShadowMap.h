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
