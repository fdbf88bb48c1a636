// Graph textures on the Direct3D 9 back end: the objects of every texture tile of a graph's source
// image (made, completed after a failure, released), images transferred into the tiles with and
// without mip levels (edge copies, block-compressed data, cube faces), through the work pools where
// a texture cannot be locked, and the graphs' objects made again after a new device.
#pragma once

#include "MdBaseImage.h"
#include "MdGfxD3D9Types.h"
#include "MdGfxUpload.h"
#include "MdGraph.h"

#include <cstdint>

// ---- The objects of one tile ---------------------------------------------------------------------
// Nine slots laid over the front end's HW_TEXTURE_OBJECTS (zero when it allocates the source image):
//   slot 0       the texture: IDirect3DTexture9, or IDirect3DCubeTexture9 for a cube map
//   slots 1..6   level-0 surfaces: slot 1 alone for a plain texture, faces 0..5 of a cube map
//   slot 7       render targets (not cube maps) drawn multisampled: the multisample surface
//   slot 8       render targets (not cube maps) with a depth buffer of their own: its surface
struct TILE_OBJECTS_D3D9 {
    HW_TEXTURE_OBJECTS *o;
    void *&Slot(int i) { return (&o->texture)[i]; }
    IDirect3DBaseTexture9 *Texture() { return static_cast<IDirect3DBaseTexture9 *>(Slot(0)); }
    IDirect3DSurface9 *&Surface(int face) { return reinterpret_cast<IDirect3DSurface9 *&>(Slot(1 + face)); }
    IDirect3DSurface9 *&Multisample() { return reinterpret_cast<IDirect3DSurface9 *&>(Slot(7)); }
    IDirect3DSurface9 *&Depth() { return reinterpret_cast<IDirect3DSurface9 *&>(Slot(8)); }
};
static_assert(sizeof(HW_TEXTURE_OBJECTS) >= 9 * sizeof(void *), "nine slots");
inline TILE_OBJECTS_D3D9 TileObjects_D3D9(const TEXTURE_TILE &tile) { return TILE_OBJECTS_D3D9{tile.textureObjects}; }

// The D3DFORMAT a graph's textures get: the explicit format code 1..22 of its format description,
// else the format table's entry of its format index (0: none).
uint32_t GraphTextureFormat_D3D9(const GRAPH_SOURCE_IMAGE *source);

// The texture of a "Graph" handle (its first piece's tile) or of a "ShadowMap" handle; null for any
// other handle or one without a Direct3D 9 texture.
IDirect3DBaseTexture9 *TextureOfHandle_D3D9(int handle);

// The texture of the white 8 x 8 graph (GetWhiteGraph8x8, made at the first call), which the
// fixed-function stages modulate for untextured draws of blend families 3 and 6; null when the
// graph cannot be made.
IDirect3DBaseTexture9 *WhiteTexture_D3D9();

// ---- The brightness volume -----------------------------------------------------------------------
// A 128 x 128 x 128 X8R8G8B8 volume texture in the default pool (g_D3D9State.brightnessVolume) whose
// texel (x, y, z) holds the colour (2x, 2y, 2z) at full brightness (FillBrightnessVolume), filled
// through a system-memory volume. Made by the start when shaders are used; 0, or -1 without a
// device or when a step fails (logged; nothing is left).
int CreateBrightnessVolumeTexture_D3D9();
int ReleaseBrightnessVolumeTexture_D3D9();
// The brightness volume as a texture to bind; null without one.
IDirect3DBaseTexture9 *BrightnessVolume_D3D9();

// Makes the objects of every tile that lacks them (with async set, each device call goes to the
// main thread). 0 (also for an image without textures), -1 without a device or when an object
// cannot be made (logged; what was made stays for the release).
int CreateGraphTexture_D3D9(GRAPH_SOURCE_IMAGE *source, int async);
// Releases every object of every tile. 0.
int ReleaseGraphTexture_D3D9(GRAPH_SOURCE_IMAGE *source);

// ---- Transfers -----------------------------------------------------------------------------------

// The source rectangle (x1, y1)-(x2, y2) of image (and of alphaImage when given) into the graph at
// (x, y), tile by tile: through the graph's draw entries, or with layout 1 through every tile of its
// source image. 0 (also for an empty rectangle), or -1 without a device or when a tile fails.
int UploadImageToGraph_D3D9(int x1, int y1, int x2, int y2, int x, int y, GRAPH_RECORD *graph, const BASEIMAGE *image,
                            const BASEIMAGE *alphaImage, int options, int layout, int async);

// One upload into one texture (a tile's own, or a work-pool texture standing in for it).
struct TILE_UPLOAD_D3D9 {
    const GRAPH_SOURCE_IMAGE *source; // cube-map flag, mip count, transparent colour
    MD_RECT sourceRect;               // in the image
    MD_RECT destRect;                 // in the texture
    int32_t workSurface;              // the texture cannot be locked: each level goes through a work surface
    IDirect3DBaseTexture9 *texture;
    uint32_t format;                  // the texture's D3DFORMAT
    int32_t textureWidth, textureHeight;
    int32_t usedWidth, usedHeight;    // the part of the tile that carries image pixels
    const BASEIMAGE *image;
    const BASEIMAGE *alphaImage;      // or null (its pixels may be null too)
    const COLOR_FORMAT *colorFormat;  // of the texture's format
    int32_t options;
    int32_t async;
};
// Level 0 of each face; the column right of the used part and the row below it repeat its edge. 0,
// -1 (a lock or work surface that cannot be had).
int UploadImageNoMips_D3D9(const TILE_UPLOAD_D3D9 *upload);
// Every mip level of each face: the image's own levels when it has enough, else levels halved from
// the converted rectangle, each copied row by row into its level's rectangle. 0, -1.
int UploadImageWithMips_D3D9(const TILE_UPLOAD_D3D9 *upload);
// Whether an image of these colour types must be converted before its transfer (block-compressed
// data into a texture of another format, or anything into a graph without textures). 0.
int ImageNeedsConversion_D3D9(const GRAPH_FORMAT_DESC *desc, int colorType, int *outColor, int alphaType,
                              int *outAlpha);

// A lent work-pool surface (texture), waiting with the message pump while everything it could use
// is lent; -1 when the program ends meanwhile or none can be made.
int AwaitSysMemSurface_D3D9(int width, int height, uint32_t format, int async);
int AwaitSysMemTexture_D3D9(int cube, int width, int height, int mipLevels, uint32_t format, int async);

// The graphs' texture objects made again after a new device (the pools' own are made by the
// restart). 0.
int RestoreHandleResources_D3D9();
