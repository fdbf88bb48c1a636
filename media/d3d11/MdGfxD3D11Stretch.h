// The stretch-rect pass of the Direct3D 11 back end: a rectangle of one texture copied (scaled,
// point-sampled or filtered, replaced or alpha-blended) into a rectangle of a render target by
// drawing one textured quad with the pass's own state objects, the device left afterwards exactly as
// the state cache describes it. The flip, the sub back buffer and the graph copies use it; the GPU
// filters pass their own shaders, more textures and, for multi-tap filters, their own corners.
#pragma once

#include "MdGfxD3D11Types.h"

#include <cstdint>

// The pass's own state objects (made by InitStretchRect_D3D11, released by TermStretchRect_D3D11).
struct D3D11_STRETCH_OBJECTS {
    ID3D11BlendState *copyBlend;
    ID3D11BlendState *alphaBlend;
    ID3D11SamplerState *pointSampler;
    ID3D11SamplerState *linearSampler;
    ID3D11SamplerState *pointWrapSampler;
    ID3D11RasterizerState *rasterizer;
    ID3D11DepthStencilState *depthStencil;
};
extern D3D11_STRETCH_OBJECTS g_D3D11Stretch;

// A caller's corner: x and y in pixels of the destination (floats 0 and 1), floats 2..4 unread,
// then eight u, v pairs.
struct STRETCH_CORNER_D3D11 {
    float x, y;
    float unused[3];
    float uv[16];
};
static_assert(sizeof(STRETCH_CORNER_D3D11) == 84, "the caller's corner vertex");

// The optional parts of a pass (null or 0 each: the pass's own shaders, no more textures).
struct STRETCH_EXTRA_D3D11 {
    ID3D11VertexShader *vertexShader;
    ID3D11PixelShader *pixelShader;
    ID3D11Texture2D *secondTexture;          // for its size
    ID3D11ShaderResourceView *secondView;    // slot 1
    const MD_RECT *secondRect;               // null: the whole second texture
    const STRETCH_CORNER_D3D11 *corners;     // four: top-left, top-right, bottom-left, bottom-right
    int32_t thirdSampler;                    // slot 2 gets a sampler
    ID3D11ShaderResourceView *thirdView;     // slot 2
    int32_t thirdWrap;                       // only its low byte counts: the point wrap sampler
};

// Copies source (null: the whole source texture) into destination (null: the whole target); the
// viewport covers the whole target. 0 (the callers make sure the device, views and objects exist).
int StretchRect_D3D11(ID3D11Texture2D *sourceTexture, ID3D11ShaderResourceView *sourceView, const MD_RECT *source,
                      ID3D11Texture2D *targetTexture, ID3D11RenderTargetView *targetView,
                      const MD_RECT *destination, int linearFilter, int alphaBlend,
                      const STRETCH_EXTRA_D3D11 *extra = nullptr);
// Creates each missing object of the pass; 0, or -1 at the first failure (logged).
int InitStretchRect_D3D11();
int TermStretchRect_D3D11();
