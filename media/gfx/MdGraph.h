// Graph handles and their records: a graph is a rectangle (its use rectangle) inside a shared,
// reference-counted source image that holds either hardware texture tiles or one MEMIMG. Also the
// creation parameters, the texture colour formats and texture helpers, and the records of the other
// handle types the graphics system registers (shaders, buffers, constant buffers, shadow maps).
#pragma once

#include "MdBaseImage.h"
#include "MdHandle.h"
#include "MdRect.h"
#include "MdMemImg.h"
#include "MdGfxMath.h"
#include "MdGfxState.h"

#include <cstdint>

// ---- Creation parameters ---------------------------------------------------------------------------

// (GRAPH_CREATE_PARAM is in MdGfxState.h: the state keeps the current settings.)

// Copies the current creation settings.
int CaptureGraphCreateParam(GRAPH_CREATE_PARAM *param);
// Fixed parameters for internal graphs: colour key (255, 0, 255), mip count 1.
int InitGraphCreateParam(GRAPH_CREATE_PARAM *param, int colorBits, int alpha, int transparencyAsAlpha);
int InitScreenCreateParam(GRAPH_CREATE_PARAM *param, int colorBits, int alpha);
// A blank graph of width x height made with param (the graph's pixels are undefined).
int CreateBlankGraph(const GRAPH_CREATE_PARAM *param, int width, int height, int flag, int palette, int paletteBits,
                     int asyncFlag, void *asyncData);
int CreateTextureGraph(int width, int height, int flag);
int CreateScreenGraph(int width, int height, int alpha);
int SetTransparentColor(int red, int green, int blue);
int GetTransparentColor(int *red, int *green, int *blue);

// ---- Records ---------------------------------------------------------------------------------------

struct GRAPH_FORMAT_DESC {
    uint8_t texture;
    uint8_t cubeMap;
    uint8_t alphaChannel;
    uint8_t renderTarget;
    uint8_t softwareSource;
    uint8_t managed;
    uint8_t option;
    uint8_t formatOverride;
    uint8_t blockCode;
    uint8_t mipCount;
    uint8_t transparencyAsAlpha;
    uint8_t floatChannels;
    uint8_t colorBits;
    uint8_t channelCount;
    uint8_t bitsPerChannel;
    uint8_t blendImage;
    uint8_t palette;
    uint8_t multisampleCount;
    uint8_t multisampleQuality;
};

// The back end's texture record of one tile (filled by the Direct3D back ends).
struct HW_TEXTURE_OBJECTS {
    void *texture;
    void *view;
    void *renderTargetView;
    void *depthStencil;
    void *extra[5]; // Direct3D 11 uses four; Direct3D 9 lays nine slots over the record
};

struct TEXTURE_TILE {
    HW_TEXTURE_OBJECTS *textureObjects;
    int32_t x, y;                        // inside the source image
    int32_t usedWidth, usedHeight;       // the part that carries image pixels
    int32_t textureWidth, textureHeight;
};

struct TEXTURE_VERTEX_XYUV {
    float x, y, u, v;
};

// One piece of one graph, in graph coordinates.
struct TEXTURE_DRAW_INFO {
    int32_t dstX, dstY;
    float dstXF, dstYF;
    int32_t srcX, srcY;
    float srcXF, srcYF;
    int32_t width, height;
    float widthF, heightF;
    TEXTURE_VERTEX_XYUV vertex[4]; // top-left, top-right, bottom-left, bottom-right
    uint8_t cornerFlags[4];
    TEXTURE_TILE *tile;
};

enum {
    MAX_TEXTURE_TILE_SIZES = 32, // per axis
    MAX_TEXTURE_TILES = 256,
    GRAPH_INPLACE_DRAW_ENTRIES = 4,
    // Colour-format indices of software sources.
    GRAPH_MEMIMG_FORMAT_16 = 51,
    GRAPH_MEMIMG_FORMAT_16_ALPHA = 52,
    GRAPH_MEMIMG_FORMAT_32 = 53,
    GRAPH_MEMIMG_FORMAT_32_ALPHA = 54,
};

struct GRAPH_SOURCE_IMAGE {
    int32_t refCount;
    int32_t colorFormatIndex;
    GRAPH_FORMAT_DESC format;
    uint32_t colorKey;
    int32_t width, height;
    int32_t depthBuffer;
    int32_t depthBitsCode;
    int32_t restored;
    int32_t exactSize;
    int32_t movieHandle;
    // Texture source (the tiles and their texture records follow in the same allocation).
    // Direct3D 11: a texture (ID3D11Texture2D) the graph's creator supplies and keeps, which every
    // tile shows instead of one made by the back end; null for none. The back end never releases it.
    void *externalTexture;
    int32_t mipCount;
    int32_t tileCount;
    TEXTURE_TILE *tiles;
    // Software source.
    MEMIMG image;
};

struct GRAPH_RESTORE_SOURCE {
    int32_t reserved;
    char16_t *fileName;
    BASEIMAGE *colorImage;
    BASEIMAGE *alphaImage;
    void *memImage;
    int32_t memImageSize;
    void *alphaMemImage;
    int32_t alphaMemImageSize;
    int32_t reverse;
    int32_t loadOption;
    int32_t colorKeyOff;
    int32_t refCount;
};

struct GRAPH_RECORD {
    HANDLE_RECORD header;
    int32_t *deletedFlagTarget;
    GRAPH_RESTORE_SOURCE *restoreSource;
    int32_t imageX, imageY;
    float imageXF, imageYF;
    GRAPH_SOURCE_IMAGE *source;
    int32_t useX, useY;
    float useXF, useYF;
    int32_t width, height;
    float widthF, heightF;
    int32_t systemFlag;
    int32_t protectedFlag;
    int32_t notKeptOnReset;
    MEMIMG memImg;            // software source: the view of the use rectangle
    int32_t drawEntryCount;   // texture source: the entries below (more than four after a resize)
    TEXTURE_DRAW_INFO drawEntries[GRAPH_INPLACE_DRAW_ENTRIES];
};

inline TEXTURE_DRAW_INFO *GraphDrawEntries(GRAPH_RECORD *g) { return &g->drawEntries[0]; }
inline bool IsTextureGraph(const GRAPH_RECORD *g) { return g && g->source && g->source->format.texture; }

// ---- Graph handles ---------------------------------------------------------------------------------

int SetUpGraphRecord(const GRAPH_CREATE_PARAM *param, int handle, int width, int height, int alpha, int palette,
                     int paletteBits, int blockCode, int mipCount, void *asyncData);
// The graph's own part of its handle's end (TerminateGraphHandle unbinds it from the draw target
// first): the software target leaves its image, the source image and the restore source are
// released and the deleted flag is set.
int ReleaseGraphRecord(GRAPH_RECORD *g);
int DumpGraphHandle(HANDLE_RECORD *record);
int SetUpGraphDrawList(int handle, int floatMode, void *asyncData);
int SetUpGraphFormatDesc(GRAPH_FORMAT_DESC *desc, const GRAPH_CREATE_PARAM *param, int width, int height, int alpha,
                         int palette, int paletteBits, int blockCode, int mipCount);
int ListTextureTileSizes(int size, int *sizesOut, int maxSize, int blockCompressed);

int DeriveGraph(int newHandle, int floatMode, int x, float xf, int y, float yf, int w, float wf, int h, float hf,
                int baseHandle, void *asyncData);
int DeriveGraphChecked(int newHandle, int floatMode, int x, float xf, int y, float yf, int w, float wf, int h,
                       float hf, int baseHandle, void *asyncData);
int CreateSubGraphF(int floatMode, int x, float xf, int y, float yf, int w, float wf, int h, float hf, int baseHandle,
                    void *asyncData);
int CreateSubGraph(int x, int y, int w, int h, int baseHandle);

// Windows bitmaps (bitmap, alphaBitmap) are HBITMAPs passed as pointers; colorFormat describes them.
int SetGraphRestoreSource(int handle, const char16_t *fileName, const COLOR_FORMAT *colorFormat, void *bitmap,
                          void *alphaBitmap, const void *memImage, int memSize, const void *alphaMemImage,
                          int alphaMemSize, const BASEIMAGE *baseImage, const BASEIMAGE *alphaBaseImage, int reverse,
                          int loadOption, int colorKeyOff, int shareHandle, void *asyncData);

// After a reload gave the graph a new restore source: every other graph still sharing the previous
// one (its sub-graphs) shares the new one, so a restore gives them the reloaded image too. 0, or -1
// when there is nothing to move.
int MoveSharedRestoreSource(int handle, const GRAPH_RESTORE_SOURCE *previous);

GRAPH_RECORD *GetGraphRecord(int handle, int noWait);
int IsValidGraphHandle(int handle);
// The MEMIMG of the current draw target (the graph's view, else the screen), ignoring mask drawing.
MEMIMG *GetDrawTargetMemImg();
int GetGraphDimensions(int handle, int *widthOut, int *heightOut);
int GetGraphTextureSize(int handle, int *widthOut, int *heightOut);
int GetGraphHandleCount();
int IsGraphMultisampled(int handle);
int CheckBlendGraphCoversGraph(const GRAPH_RECORD *record);
int SetGraphCreateOption(int flag);
int GetGraphCreateOption();
int SetGraphNotKeptOnReset(int handle, int flag);
int SetGraphDeletedFlagTarget(int handle, int *target);
int DeleteResetVolatileGraphs();
// Releases the texture objects of every graph's source image on the active API, each after its
// handle's pending asynchronous load (a device release), and with a source that plays a movie the
// movie's video surface (InvalidateGraphMovieSurface); the records stay. 0.
int ReleaseAllGraphTextures();
int ReleaseAllGraphs();
int IsGraphKeptOnReleaseAll(HANDLE_RECORD *record); // the delete filter: 1 keeps
// Installs the function that refills the graphs after a device reset; null installs ReloadAllGraphs
// (MdGraphRestore.h).
int SetGraphRestoreCallback(GRAPH_RESTORE_CALLBACK callback);

// ---- Texture colour formats ------------------------------------------------------------------------

enum { TEXTURE_FORMAT_NUM = 49 };

const COLOR_FORMAT *GetTextureColorFormat(int index); // null above 48
int GetTextureFormatIndex(const GRAPH_FORMAT_DESC *desc);
const COLOR_FORMAT *GetTextureColorData(int alpha, int transparencyAsAlpha, int bits32, int renderTarget);
const COLOR_FORMAT *GetStandardColorData(int type);
int ComputeMipLevelSize(int width, int height, int level, int *widthOut, int *heightOut);
int ClipRectToTextureTile(const TEXTURE_DRAW_INFO *entry, int imageX, int imageY, int width, int height, int x, int y,
                          MD_RECT *textureRect, MD_RECT *imageRect, int roundTo4);
int ClipRectToImageTile(const TEXTURE_TILE *tile, int imageX, int imageY, int width, int height, int x, int y,
                        MD_RECT *textureRect, MD_RECT *imageRect, int roundTo4);

// ---- Shaders, buffers, shadow maps -----------------------------------------------------------------

struct SHADER_RECORD {
    HANDLE_RECORD header;
    int32_t kind; // 0 vertex, 1 pixel, 2 geometry
    void *codeCopy;
    int32_t codeSize;
    void *backendData;
    void *backendArea[3];
};

struct BUFFER_RECORD {
    HANDLE_RECORD header;
    int32_t kind;
    int32_t elementSize;
    int32_t elementCount;
    void *cpuCopy;
    void *backendData;
    void *backendArea[2];
};

struct CONSTANT_BUFFER_RECORD {
    HANDLE_RECORD header;
    void *backendData;
    void *backendArea[2];
};

struct SHADOW_MAP_RECORD {
    HANDLE_RECORD header;
    int32_t *deletedFlagTarget;
    int32_t word0, word1;
    MAT4F lightView;
    MAT4F lightProjection;
    MAT4F viewProjection;
    float shaderParam0;
    int32_t shaderParam1;
    float shaderParam2;
    MAT4F lightRotation;
    VEC3F lightDirection;
    int32_t width, height;
    int32_t bitDepth;          // 16, or anything else for 32
    int32_t floatFormat;       // 16 bits: a float channel
    int32_t textureFormatIndex, depthFormatIndex; // chosen by the back end
    void *backendData;
    void *backendArea[5];
};

struct SHADER_DRAW_STATE {
    int32_t textureSlots[16];
    int32_t vertexShader;
    int32_t geometryShader;
    int32_t pixelShader;
    int32_t lightingOff;
};
extern SHADER_DRAW_STATE g_ShaderDrawState;

// Shadow-map slots (0 = none) and their occupied count.
extern int32_t g_ShadowMapSlots[3];
extern int32_t g_ShadowMapSlotCount;

int CreateShaderHandle(int kind, const void *code, int codeSize, int freeCode, int asyncFlag, void *asyncData);
int CreatePixelShaderHandle(const void *code, int codeSize);
SHADER_RECORD *GetShaderRecord(int handle, int noFinish);
SHADOW_MAP_RECORD *GetShadowMapRecord(int handle, int noFinish);
int InitShaderHandleRecord(HANDLE_RECORD *record);
int TerminateShaderHandle(HANDLE_RECORD *record);
int InitBufferHandleRecord(HANDLE_RECORD *record);
int TerminateBufferHandle(HANDLE_RECORD *record);
int InitConstantBufferHandleRecord(HANDLE_RECORD *record);
int TerminateConstantBufferHandle(HANDLE_RECORD *record);
int InitShadowMapHandleRecord(HANDLE_RECORD *record);
int TerminateShadowMapHandle(HANDLE_RECORD *record);
int SelectFilterVertexShader(int handle);
int SelectFilterPixelShader(int handle);
int SetShaderTextureSlot(int slot, int handle);
int SetVertexBufferData(int first, const void *data, int count, int handle);
int SetIndexBufferData(int first, const void *data, int count, int handle);
int ApplyFogEnable(int on);
int SyncFogEnableToDevice();
int EnableLighting(int on);
int SetUseAlphaImageFile(int flag);
int SetUsePaletteTextures(int flag);
int SetUseColorKeyOnTransfer(int flag);
int GetUseColorKeyOnTransfer(); // 1 when transfers treat the colour key as transparent
void GetSinCosFast(float angle, float *sine, float *cosine);
// The table index GetSinCosFast reads for an angle within +-10 radians.
int GetSinCosFastIndex(float angle);
int ApplyShadowMapLightDirection(int handle, VEC3F direction);
// v rounded up to a multiple of 4 (a row pitch).
inline int GraphRoundUp4(int v) { return (v + 3) & ~3; }
