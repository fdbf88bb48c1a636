// The back-end dispatch. The front end never calls a Direct3D back end directly: every device
// operation goes through a dispatcher named X_Platform that reads the graphics API word
// (0 software, 1 Direct3D 9, 2 Direct3D 11) and calls the operation of that back end. Each back end
// hands its operations over as one GRAPHICS_BACKEND_FUNCS table (InstallGraphicsBackend); an
// operation a back end leaves null does nothing and returns 0, and a back end without a device start
// cannot be chosen, so the start falls through to the next one.
#pragma once

#include "MdBaseImage.h"
#include "MdRect.h"

#include <cstdint>

// The operations take these records by pointer only. MdGraph.h, MdGfxState.h and MdGfxMath.h define
// them; the dispatch needs none of them (and the graph code calls the dispatchers).
struct GRAPH_FORMAT_DESC;
struct GRAPH_SOURCE_IMAGE;
struct GRAPH_RECORD;
struct SHADER_RECORD;
struct BUFFER_RECORD;
struct CONSTANT_BUFFER_RECORD;
struct SHADOW_MAP_RECORD;
struct LIGHT_PARAM;
struct MAT4F;

enum { GRAPHICS_API_SOFTWARE = 0, GRAPHICS_API_D3D9 = 1, GRAPHICS_API_D3D11 = 2 };

// The graphics API word. It keeps its value after the device ends.
extern int32_t g_GraphicsApi;

// One vertex of a textured quad.
struct VERTEX_XYUV {
    float x, y, u, v;
};

// The argument of BlitGraphVertexQuads: quadCount quads of four corners each (top-left, top-right,
// bottom-left, bottom-right of the texture).
struct QUAD_LIST_PARAM {
    int32_t quadCount;
    const VERTEX_XYUV *vertices;
    int32_t graph;
    int32_t transparent;
    int32_t flags;
};

// The option bits of TransferImageToTexture: the graph is a blend image, the colour key is made
// transparent, and the position and clipping refer to the whole source image instead of the graph.
enum { GRAPH_TRANSFER_BLEND = 1, GRAPH_TRANSFER_COLOR_KEY = 2, GRAPH_TRANSFER_WHOLE_SOURCE = 4 };

// The 2-D textured vertex of caller-supplied vertex lists.
struct VTX2D_TEX {
    float x, y, z, rhw;
    uint8_t blue, green, red, alpha;
    float u, v;
};

// OP(result, name, parameter list, argument list). The dispatcher name_Platform calls name_D3D9 or
// name_D3D11 through the installed tables.
#define ZV_GFX_BACKEND_OPS(OP)                                                                              \
    /* device steps */                                                                                      \
    OP(int, StartDevice, (void), ())                                                                        \
    OP(int, FinishDeviceStart, (void), ())                                                                  \
    OP(int, RestartDevice, (int change, int width, int height, int colorBits, int refreshRate),               \
       (change, width, height, colorBits, refreshRate))                                                      \
    OP(int, TerminateDevice, (void), ())                                                                    \
    OP(int, ReleaseDevice, (void), ())                                                                      \
    OP(int, CheckDeviceLost, (void), ())                                                                    \
    OP(int, Flip, (void), ())                                                                      \
    OP(int, GetShaderModelVersion, (void), ())                                                              \
    OP(int, HasGraphicsDevice, (void), ())                                                                  \
    /* textures and transfers */                                                                            \
    OP(int, GetTextureFormatCaps, (const GRAPH_FORMAT_DESC *desc, int codeA, int *outA, int codeB, int *outB), \
       (desc, codeA, outA, codeB, outB))                                                                     \
    OP(int, TransferImageToTexture,                                                                         \
       (GRAPH_RECORD * graph, const MD_RECT *srcRect, int dstX, int dstY, const BASEIMAGE *image,             \
        const BASEIMAGE *alphaImage, int options, int asyncThread),                                          \
       (graph, srcRect, dstX, dstY, image, alphaImage, options, asyncThread))                                \
    OP(int, CreateGraphTexture, (GRAPH_SOURCE_IMAGE * source, int asyncThread), (source, asyncThread))       \
    OP(int, ReleaseGraphTexture, (GRAPH_SOURCE_IMAGE * source), (source))                                   \
    OP(int, FillGraph, (GRAPH_RECORD * graph, int red, int green, int blue, int alpha),                       \
       (graph, red, green, blue, alpha))                                                                     \
    OP(int, CopyGraphRegion, (GRAPH_RECORD * src, GRAPH_RECORD *dst, const MD_RECT *srcRect, int dstX, int dstY), \
       (src, dst, srcRect, dstX, dstY))                                                                      \
    OP(int, UpdateGraphTextureFromSurface, (void *surface, GRAPH_RECORD *graph), (surface, graph))          \
    /* movie frame surfaces (Direct3D 9 only): made in a video FOURCC, with the range the device reads  \
       it in (fullRange 1: Y 0..255, 0: Y 16..235), locked whole for the decoder's copy, released; and \
       whether a movie graph made a render target takes a surface's frame (UpdateGraphTextureFromSurface) */ \
    OP(int, CreateMovieFrameSurface, (int width, int height, void **surface, uint32_t *fourcc, int *fullRange), \
       (width, height, surface, fourcc, fullRange))                                                          \
    OP(int, LockMovieFrameSurface, (void *surface, void **bits, int *pitch, int asyncThread),                  \
       (surface, bits, pitch, asyncThread))                                                                  \
    OP(int, UnlockMovieFrameSurface, (void *surface, int asyncThread), (surface, asyncThread))              \
    OP(int, ReleaseMovieFrameSurface, (void *surface), (surface))                                           \
    OP(int, CanCopyMovieFramesToGraphs, (void), ())                                                         \
    OP(int, ReleaseTransferSurfaces, (void), ())                                                            \
    OP(int, ReleaseStaleTransferSurfaces, (void), ())                                                       \
    /* draw target and pixels */                                                                            \
    OP(int, ClearDrawTarget, (const MD_RECT *rect), (rect))                                                 \
    OP(int, ReadDrawTargetPixel, (int x, int y), (x, y))                                                    \
    OP(int, LockDrawTarget,                                                                                 \
       (const MD_RECT *rect, BASEIMAGE *out, int handle, GRAPH_RECORD *graph, int face, int mipLevel, int readOnly, \
        int extra),                                                                                          \
       (rect, out, handle, graph, face, mipLevel, readOnly, extra))                                          \
    OP(int, ReleaseReadBack, (void), ())                                                                    \
    OP(int, UpdateAlphaTargetFlag, (void), ())                                                              \
    OP(int, ChangeDrawTarget,                                                                               \
       (int handle, int face, int mipLevel, GRAPH_RECORD *newGraph, GRAPH_RECORD *oldGraph,                   \
        SHADOW_MAP_RECORD *newShadowMap, SHADOW_MAP_RECORD *oldShadowMap),                                    \
       (handle, face, mipLevel, newGraph, oldGraph, newShadowMap, oldShadowMap))                             \
    OP(int, SetupTimedPresent, (int target), (target))                                                      \
    OP(int, BindRenderTargetSlot, (int slot, int handle, int face, int mipLevel), (slot, handle, face, mipLevel)) \
    OP(int, RebindDrawTarget, (void), ())                                                                   \
    OP(int, RefreshFullScreenScaling, (void), ())                                                           \
    /* drawing */                                                                                           \
    OP(int, BlitGraph,                                                                                      \
       (int x, int y, float xf, float yf, GRAPH_RECORD *graph, GRAPH_RECORD *blend, int trans, int pixelCentre), \
       (x, y, xf, yf, graph, blend, trans, pixelCentre))                                                     \
    OP(int, BlitGraphStretched,                                                                             \
       (int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f, GRAPH_RECORD *graph,      \
        GRAPH_RECORD *blend, int trans, int pixelCentre),                                                    \
       (x1, y1, x2, y2, x1f, y1f, x2f, y2f, graph, blend, trans, pixelCentre))                               \
    OP(int, BlitGraphRotated,                                                                               \
       (int x, int y, float xf, float yf, double scale, double angle, GRAPH_RECORD *graph, GRAPH_RECORD *blend, \
        int trans, int turnX, int turnY, int extra),                                                         \
       (x, y, xf, yf, scale, angle, graph, blend, trans, turnX, turnY, extra))                               \
    OP(int, BlitGraphRotatedFast,                                                                           \
       (int x, int y, float xf, float yf, float scale, float angle, GRAPH_RECORD *graph, GRAPH_RECORD *blend, \
        int trans, int turnX, int turnY, int extra),                                                         \
       (x, y, xf, yf, scale, angle, graph, blend, trans, turnX, turnY, extra))                               \
    OP(int, BlitGraphQuad,                                                                                  \
       (float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, GRAPH_RECORD *graph,   \
        GRAPH_RECORD *blend, int trans, int pixelCentre),                                                    \
       (x1, y1, x2, y2, x3, y3, x4, y4, graph, blend, trans, pixelCentre))                                   \
    OP(int, BlitGraphVertexQuads, (const QUAD_LIST_PARAM *param, GRAPH_RECORD *graph, GRAPH_RECORD *blend),   \
       (param, graph, blend))                                                                                \
    OP(int, FillBox, (int x1, int y1, int x2, int y2, uint32_t color), (x1, y1, x2, y2, color))             \
    OP(int, DrawBoxOutline, (int x1, int y1, int x2, int y2, uint32_t color), (x1, y1, x2, y2, color))      \
    OP(int, DrawLine, (int x1, int y1, int x2, int y2, uint32_t color), (x1, y1, x2, y2, color))            \
    OP(int, DrawCircle, (int cx, int cy, int r, uint32_t color, int fill, int a, int b),                     \
       (cx, cy, r, color, fill, a, b))                                                                       \
    OP(int, DrawThickCircle, (int cx, int cy, int r, uint32_t color, int thickness), (cx, cy, r, color, thickness)) \
    OP(int, DrawOval, (int cx, int cy, int rx, int ry, uint32_t color, int fill, int a, int b),              \
       (cx, cy, rx, ry, color, fill, a, b))                                                                  \
    OP(int, DrawThickOval, (int cx, int cy, int rx, int ry, uint32_t color, int thickness),                  \
       (cx, cy, rx, ry, color, thickness))                                                                   \
    OP(int, DrawTriangle, (int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill),        \
       (x1, y1, x2, y2, x3, y3, color, fill))                                                                \
    OP(int, DrawQuadrangle,                                                                                 \
       (float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, uint32_t color, int fill), \
       (x1, y1, x2, y2, x3, y3, x4, y4, color, fill))                                                        \
    OP(int, DrawVertexList2D,                                                                               \
       (const VTX2D_TEX *vertices, int count, int primitiveType, GRAPH_RECORD *graph, int trans),             \
       (vertices, count, primitiveType, graph, trans))                                                       \
    OP(int, FlushVertexBatch, (int flag), (flag))                                                           \
    /* draw state */                                                                                        \
    OP(int, ResetDeviceStates, (void), ())                                                                  \
    OP(int, RefreshDeviceStates, (void), ())                                                                \
    OP(int, SetBlendGraph, (GRAPH_RECORD * blend, int mode, const int *params), (blend, mode, params))       \
    OP(int, SetDrawAddColor, (int red, int green, int blue), (red, green, blue))                            \
    OP(int, RefreshDrawColor, (int a, int b, int c), (a, b, c))                                             \
    OP(int, SetViewport, (void), ())                                                                        \
    OP(int, SetDrawMode, (int mode), (mode))                                                                \
    OP(int, SetFogColor, (uint32_t color), (color))                                                         \
    OP(int, SetFogEnable, (int on), (on))                                                                   \
    OP(int, SetFogMode, (int mode), (mode))                                                                 \
    OP(int, SetFogStartEnd, (float start, float end), (start, end))                                         \
    OP(int, SyncFogEnable, (void), ())                                                                      \
    OP(int, SetMaxAnisotropyAll, (int value), (value))                                                      \
    OP(int, SetTextureAddressModes, (int modeU, int modeV, int stage), (modeU, modeV, stage))               \
    OP(int, DeviceDialogMode, (int on), (on))                                                            \
    /* transforms and lights */                                                                             \
    OP(int, SetViewMatrix, (const MAT4F *m), (m))                                                           \
    OP(int, SetWorldMatrix, (const MAT4F *m), (m))                                                          \
    OP(int, SetDeviceTransform, (int kind, const MAT4F *m), (kind, m))                                      \
    OP(int, SendProjection, (void), ())                                                                     \
    OP(int, SetLightEnable, (int index, int on), (index, on))                                               \
    OP(int, SetLightState, (int index, const LIGHT_PARAM *param), (index, param))                           \
    OP(int, SetLightingEnable, (int on), (on))                                                              \
    /* shaders, buffers, shadow maps */                                                                     \
    OP(int, CreateShader, (int handle, int kind, const void *code, int size, int freeCode, int asyncThread),  \
       (handle, kind, code, size, freeCode, asyncThread))                                                    \
    OP(int, ReleaseShader, (SHADER_RECORD * shader), (shader))                                              \
    OP(int, RefreshShaderChoice, (void), ())                                                                \
    OP(int, CheckShaderRenderTarget, (int handle, GRAPH_RECORD *graph), (handle, graph))                    \
    OP(int, SetVertexBufferData, (BUFFER_RECORD * buffer, int first, const void *data, int count),           \
       (buffer, first, data, count))                                                                         \
    OP(int, SetIndexBufferData, (BUFFER_RECORD * buffer, int first, const void *data, int count),            \
       (buffer, first, data, count))                                                                         \
    OP(int, ReleaseDeviceBuffer, (BUFFER_RECORD * buffer), (buffer))                                        \
    OP(int, ReleaseConstantBuffer, (CONSTANT_BUFFER_RECORD * buffer), (buffer))                             \
    OP(int, SendShadowMapParams, (void), ())                                                                \
    OP(int, SendShadowMapMatrices, (void), ())                                                              \
    OP(int, ReleaseShadowMap, (SHADOW_MAP_RECORD * shadowMap), (shadowMap))                                 \
    OP(int, RefreshShadowMapBinding, (int slot, int flag), (slot, flag))                                    \
    /* mask screens */                                                                                      \
    OP(int, BeginMaskedDraw, (const MD_RECT *rect), (rect))                                                 \
    OP(int, EndMaskedDraw, (const MD_RECT *rect), (rect))                                                   \
    OP(int, ApplyMaskEnable, (int on), (on))                                                                \
    OP(int, CreateMaskSurfaces, (int width, int height), (width, height))                                   \
    OP(int, SetAsideMaskSurfaces, (void), ())                                                               \
    OP(int, RestoreMaskSurfaces, (int oldWidth, int oldHeight), (oldWidth, oldHeight))                      \
    OP(int, ReleaseMaskSurfaces, (void), ())                                                                \
    OP(int, FillMaskScreen, (int flag), (flag))                                                             \
    OP(int, UpdateMaskTexture, (const MD_RECT *rect), (rect))

struct GRAPHICS_BACKEND_FUNCS {
#define ZV_GFX_BACKEND_FIELD(ret, name, params, args) ret(*name) params;
    ZV_GFX_BACKEND_OPS(ZV_GFX_BACKEND_FIELD)
#undef ZV_GFX_BACKEND_FIELD
};

// The back ends' operations, defined by the Direct3D 9 and Direct3D 11 back ends (Windows only).
// A back end builds its table from them with ZV_GFX_BACKEND_TABLE(D3D9) once it defines all of them.
#define ZV_GFX_BACKEND_DECLARE_D3D9(ret, name, params, args) ret name##_D3D9 params;
#define ZV_GFX_BACKEND_DECLARE_D3D11(ret, name, params, args) ret name##_D3D11 params;
#define ZV_GFX_BACKEND_ENTRY_D3D9(ret, name, params, args) name##_D3D9,
#define ZV_GFX_BACKEND_ENTRY_D3D11(ret, name, params, args) name##_D3D11,
#define ZV_GFX_BACKEND_TABLE(suffix) {ZV_GFX_BACKEND_OPS(ZV_GFX_BACKEND_ENTRY_##suffix)}

// Installs (or, with null, removes) the operations of API 1 or 2. 0, or -1 for another API.
int InstallGraphicsBackend(int api, const GRAPHICS_BACKEND_FUNCS *funcs);
// The installed table of API 1 or 2 (never null for those; all-null when nothing is installed).
const GRAPHICS_BACKEND_FUNCS *GetGraphicsBackend(int api);

// The dispatchers. PresentScreen_Platform, the device steps of the graphics start and
// SetDrawTarget_Platform also act for the software renderer and are written out by hand;
// G_D3D_DrawCircle is the circle's dispatcher.
#define ZV_GFX_BACKEND_DECLARE_PLATFORM(ret, name, params, args) ret name##_Platform params;
ZV_GFX_BACKEND_OPS(ZV_GFX_BACKEND_DECLARE_PLATFORM)
#undef ZV_GFX_BACKEND_DECLARE_PLATFORM
int G_D3D_DrawCircle(int cx, int cy, int r, uint32_t color, int fill, int a, int b);
int DrawLineShape_Platform(int x1, int y1, int x2, int y2, uint32_t color);
int DrawTriangleShape_Platform(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill);
int ApplyViewMatrix_Platform(const MAT4F *m);
int ApplyWorldMatrix_Platform(const MAT4F *m);
int SetDrawTarget_Platform(int target);
int StartGraphicsDevice_Platform();
int FinishGraphicsDeviceStart_Platform();
int RestartGraphicsSystem_Platform(int change, int width, int height, int colorBits, int refreshRate);
int TerminateGraphicsDevice_Platform();
int PresentScreen_Platform();
// Passes the dialog-box mode to the Direct3D 9 device whatever the API word.
int SetDeviceDialogMode_Platform(int on);
