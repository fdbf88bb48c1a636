// Graph textures on the Direct3D 11 back end: the objects of every texture tile of a graph's source
// image (made, completed after a failure, released), images transferred into the tiles with and
// without mip levels (edge copies, block-compressed data, cube faces) through one growing staging
// block, the screen's depth buffer, the brightness volume texture, and the handles' objects made
// again after the device was.
#pragma once

#include "MdBaseImage.h"
#include "MdGfxD3D11Types.h"
#include "MdGfxUpload.h"
#include "MdGraph.h"

#include <cstddef>
#include <cstdint>

// ---- The objects of one tile ---------------------------------------------------------------------
// The front end's HW_TEXTURE_OBJECTS (zero when it allocates the source image) holds them:
//   texture           the single-sample texture            ID3D11Texture2D
//   view              its shader-resource view             ID3D11ShaderResourceView
//   renderTargetView  render targets: a table of faces × mip levels views, entry face × mips + mip
//   depthStencil      with an own depth buffer: a table of one depth-stencil view per mip level
//   extra[0]          the multisample texture (a render target sampled more than once)
//   extra[1]          the depth texture
//   extra[2]          the depth texture's shader-resource view (not for 16-bit depth)
// The two tables belong to the record (the layer's memory manager).
struct TILE_OBJECTS_D3D11 {
    HW_TEXTURE_OBJECTS *o;
    ID3D11Texture2D *&Texture() { return reinterpret_cast<ID3D11Texture2D *&>(o->texture); }
    ID3D11ShaderResourceView *&View() { return reinterpret_cast<ID3D11ShaderResourceView *&>(o->view); }
    ID3D11RenderTargetView **&TargetViews() { return reinterpret_cast<ID3D11RenderTargetView **&>(o->renderTargetView); }
    ID3D11DepthStencilView **&DepthViews() { return reinterpret_cast<ID3D11DepthStencilView **&>(o->depthStencil); }
    ID3D11Texture2D *&Multisample() { return reinterpret_cast<ID3D11Texture2D *&>(o->extra[0]); }
    ID3D11Texture2D *&DepthTexture() { return reinterpret_cast<ID3D11Texture2D *&>(o->extra[1]); }
    ID3D11ShaderResourceView *&DepthView() { return reinterpret_cast<ID3D11ShaderResourceView *&>(o->extra[2]); }
};
inline TILE_OBJECTS_D3D11 TileObjects(const TEXTURE_TILE &tile) { return TILE_OBJECTS_D3D11{tile.textureObjects}; }

// Makes the objects of every tile that lacks them (with async set, each device call goes to the
// main thread). 0 (also for an image without textures), -1 without a device or when an object
// cannot be made (logged; what was made stays for the release).
int CreateGraphTexture_D3D11(GRAPH_SOURCE_IMAGE *source, int async);
// Releases every object of every tile (a view bound for drawing is unbound first). 0.
int ReleaseGraphTexture_D3D11(GRAPH_SOURCE_IMAGE *source);
// Resolves the multisample texture of a tile into its texture. 0.
int ResolveGraphTile_D3D11(const TEXTURE_TILE *tile, uint32_t subresource, uint32_t format);
// Releases a view after taking it out of every pixel-shader slot it is bound in (and out of the
// next draw's texture). 0.
int ReleaseShaderResourceViewUnbinding_D3D11(ID3D11ShaderResourceView *view);

// ---- Transfers -----------------------------------------------------------------------------------

// The options of a transfer (TRANSFER_OPTION_*) are the front end's (MdGfxUpload.h).

// The source rectangle (x1, y1)-(x2, y2) of image (and of alphaImage when given) into the graph at
// (x, y), tile by tile: through the graph's draw entries, or with layout 1 through every tile of its
// source image. 0 (also for an empty rectangle), or -1 without a device or when a tile fails.
int UploadImageToGraph_D3D11(int x1, int y1, int x2, int y2, int x, int y, GRAPH_RECORD *graph,
                             const BASEIMAGE *image, const BASEIMAGE *alphaImage, int options, int layout, int async);

// One upload into one tile: what it reads and where it writes.
struct TILE_UPLOAD_D3D11 {
    const GRAPH_SOURCE_IMAGE *source;   // cube-map flag, mip count, transparent colour
    MD_RECT sourceRect;                 // in the image
    MD_RECT destRect;                   // in the texture
    ID3D11Texture2D *texture;
    int32_t textureWidth, textureHeight;
    int32_t usedWidth, usedHeight;      // the part of the tile that carries image pixels
    const BASEIMAGE *image;
    const BASEIMAGE *alphaImage;        // or null (its pixels may be null too)
    const COLOR_FORMAT *format;         // of the texture's format
    int32_t options;
    int32_t async;
};
// Level 0 of each face, the right column and bottom row past the image copied from its edge so
// that filtering at the edge sees no foreign texels. 0 (block-compressed data only whole), -1.
int UploadImageNoMips_D3D11(const TILE_UPLOAD_D3D11 *upload);
// Every mip level of each face: the image's own levels when it has enough and covers the texture,
// else levels halved from the converted rectangle. 0, -1.
int UploadImageWithMips_D3D11(const TILE_UPLOAD_D3D11 *upload);

// The staging block of the uploads made on the calling thread: grows to size bytes (the old
// contents are not kept), never shrinks. 0, -1 (logged; no block).
int Graphics_D3D11_Texture_SetupCommonBuffer(size_t size);
int FreeUploadStaging_D3D11();
struct D3D11_UPLOAD_STAGING {
    void *block;
    size_t size;
};
extern D3D11_UPLOAD_STAGING g_D3D11UploadStaging;

// Whether image data in block-compression code A (and B, -1 for none) must be converted before it
// goes into a texture of desc; either answer pointer may be null. 0.
int ImageNeedsConversion_D3D11(const GRAPH_FORMAT_DESC *desc, int codeA, int *outA, int codeB, int *outB);

// ---- The screen's depth buffer and the brightness volume -----------------------------------------

struct D3D11_AUX_RESOURCES {
    ID3D11Texture2D *depthTexture;
    ID3D11DepthStencilView *depthView;
    int32_t depthWidth, depthHeight, depthBits;
    int32_t depthRequested; // a depth width was asked for (depthBits); else 16 bits
    ID3D11Texture3D *volume;
    ID3D11ShaderResourceView *volumeView;
};
extern D3D11_AUX_RESOURCES g_D3D11Aux;

int CreateDepthBuffer_D3D11();
int ReleaseDepthBuffer_D3D11();
// 128 × 128 × 128 texels: the colour (2x, 2y, 2z) at full brightness (RGBToMaxBrightness).
int CreateBrightnessVolumeTexture_D3D11();
int ReleaseBrightnessVolumeTexture_D3D11();

// The objects of every live graph handle made again on a new device (the other handle types through
// their step). 0.
int RestoreHandleResources_D3D11();
