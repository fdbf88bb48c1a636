// What the Direct3D 9 back end takes from the system, one entry per system call: loading
// "d3d9.dll" and its two creators, the methods of the Direct3D 9 interfaces it calls, and the few
// window and GDI calls of the flip. The wrappers (MdGfxD3D9Wrap.h) are the only callers of the
// Direct3D entries. Windows/MdGfxD3D9PlatformWin.cpp fills the table with the real calls; the
// native build's Posix/MdGfxD3D9PlatformPosix.cpp has no Direct3D (the library never loads); the
// tests install a recording fake (tests/unit/D3D9Fake.h) with SetD3D9Platform.
//
// Every method entry takes its object first and returns the method's HRESULT (or, for a method
// without a result, 0). Objects are the incomplete interface types of MdGfxD3D9Types.h.
#pragma once

#include "MdGfxD3D9Types.h"

// What the flip needs to know about the window it presents into.
struct D3D9_WINDOW_FACTS {
    int32_t isWindow;   // the handle names a live window
    int32_t minimised;
    int32_t maximised;  // maximised, with the picture centred in maximisedClient
    MD_RECT maximisedClient;
};

struct D3D9_PLATFORM_FUNCS {
    // ---- The library --------------------------------------------------------------------------
    void *(*loadLibrary)(const char16_t *name); // null when it cannot be loaded
    int (*freeLibrary)(void *module);
    void *(*findEntry)(void *module, const char *name); // null when the library lacks it
    IDirect3D9 *(*callCreate9)(void *entry, uint32_t sdkVersion);
    int (*callCreate9Ex)(void *entry, uint32_t sdkVersion, IDirect3D9Ex **object);

    // ---- Any object ---------------------------------------------------------------------------
    uint32_t (*release)(void *object); // the reference count left

    // ---- The Direct3D object ------------------------------------------------------------------
    uint32_t (*d3dGetAdapterModeCount)(IDirect3D9 *d3d, uint32_t adapter, uint32_t format);
    int (*d3dGetAdapterDisplayMode)(IDirect3D9 *d3d, uint32_t adapter, MD_D3DDISPLAYMODE *mode);
    int (*d3dCheckDeviceFormat)(IDirect3D9 *d3d, uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                uint32_t usage, uint32_t resourceType, uint32_t checkFormat);
    int (*d3dCheckDepthStencilMatch)(IDirect3D9 *d3d, uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                     uint32_t renderTargetFormat, uint32_t depthStencilFormat);
    int (*d3dCheckDeviceMultiSampleType)(IDirect3D9 *d3d, uint32_t adapter, uint32_t deviceType, uint32_t format,
                                         int32_t windowed, uint32_t type, uint32_t *qualityLevels);
    int (*d3dGetAdapterIdentifier)(IDirect3D9 *d3d, uint32_t adapter, uint32_t flags,
                                   MD_D3DADAPTER_IDENTIFIER9 *identifier);
    void *(*d3dGetAdapterMonitor)(IDirect3D9 *d3d, uint32_t adapter); // HMONITOR
    int (*d3dGetDeviceCaps)(IDirect3D9 *d3d, uint32_t adapter, uint32_t deviceType, MD_D3DCAPS9 *caps);
    int (*d3dCreateDevice)(IDirect3D9 *d3d, uint32_t adapter, uint32_t deviceType, void *focusWindow,
                           uint32_t behaviourFlags, MD_D3DPRESENT_PARAMETERS *parameters, IDirect3DDevice9 **device);
    int (*d3dCreateDeviceEx)(IDirect3D9Ex *d3d, uint32_t adapter, uint32_t deviceType, void *focusWindow,
                             uint32_t behaviourFlags, MD_D3DPRESENT_PARAMETERS *parameters,
                             MD_D3DDISPLAYMODEEX *fullScreenMode, IDirect3DDevice9Ex **device);

    // ---- The device ---------------------------------------------------------------------------
    int (*deviceTestCooperativeLevel)(IDirect3DDevice9 *device);
    int (*deviceGetSwapChain)(IDirect3DDevice9 *device, uint32_t index, IDirect3DSwapChain9 **swapChain);
    int (*deviceSetMaximumFrameLatency)(IDirect3DDevice9Ex *device, uint32_t latency);
    int (*devicePresent)(IDirect3DDevice9 *device, const MD_RECT *source, const MD_RECT *destination,
                         void *window);
    int (*deviceBeginScene)(IDirect3DDevice9 *device);
    int (*deviceEndScene)(IDirect3DDevice9 *device);
    int (*deviceClear)(IDirect3DDevice9 *device, uint32_t count, const MD_RECT *rects, uint32_t flags,
                       uint32_t color, float z, uint32_t stencil);
    int (*deviceColorFill)(IDirect3DDevice9 *device, IDirect3DSurface9 *surface, const MD_RECT *rect, uint32_t color);
    int (*deviceCreateCubeTexture)(IDirect3DDevice9 *device, uint32_t edge, uint32_t levels, uint32_t usage,
                                   uint32_t format, uint32_t pool, IDirect3DCubeTexture9 **texture);
    int (*deviceCreateDepthStencilSurface)(IDirect3DDevice9 *device, uint32_t width, uint32_t height, uint32_t format,
                                           uint32_t multiSample, uint32_t quality, int32_t discard,
                                           IDirect3DSurface9 **surface);
    int (*deviceCreateIndexBuffer)(IDirect3DDevice9 *device, uint32_t length, uint32_t usage, uint32_t format,
                                   uint32_t pool, IDirect3DIndexBuffer9 **buffer);
    int (*deviceCreateOffscreenPlainSurface)(IDirect3DDevice9 *device, uint32_t width, uint32_t height,
                                             uint32_t format, uint32_t pool, IDirect3DSurface9 **surface);
    int (*deviceCreatePixelShader)(IDirect3DDevice9 *device, const uint32_t *function, IDirect3DPixelShader9 **shader);
    int (*deviceCreateRenderTarget)(IDirect3DDevice9 *device, uint32_t width, uint32_t height, uint32_t format,
                                    uint32_t multiSample, uint32_t quality, int32_t lockable,
                                    IDirect3DSurface9 **surface);
    int (*deviceCreateTexture)(IDirect3DDevice9 *device, uint32_t width, uint32_t height, uint32_t levels,
                               uint32_t usage, uint32_t format, uint32_t pool, IDirect3DTexture9 **texture);
    int (*deviceCreateVertexBuffer)(IDirect3DDevice9 *device, uint32_t length, uint32_t usage, uint32_t fvf,
                                    uint32_t pool, IDirect3DVertexBuffer9 **buffer);
    int (*deviceCreateVertexDeclaration)(IDirect3DDevice9 *device, const MD_D3DVERTEXELEMENT9 *elements,
                                         IDirect3DVertexDeclaration9 **declaration);
    int (*deviceCreateVertexShader)(IDirect3DDevice9 *device, const uint32_t *function,
                                    IDirect3DVertexShader9 **shader);
    int (*deviceCreateVolumeTexture)(IDirect3DDevice9 *device, uint32_t width, uint32_t height, uint32_t depth,
                                     uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                     IDirect3DVolumeTexture9 **texture);
    int (*deviceDrawIndexedPrimitive)(IDirect3DDevice9 *device, uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                      uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount);
    int (*deviceDrawIndexedPrimitiveUP)(IDirect3DDevice9 *device, uint32_t type, uint32_t minIndex,
                                        uint32_t vertexCount, uint32_t primitiveCount, const void *indices,
                                        uint32_t indexFormat, const void *vertices, uint32_t stride);
    int (*deviceDrawPrimitiveUP)(IDirect3DDevice9 *device, uint32_t type, uint32_t primitiveCount,
                                 const void *vertices, uint32_t stride);
    int (*deviceGetBackBuffer)(IDirect3DDevice9 *device, uint32_t swapChain, uint32_t index, uint32_t type,
                               IDirect3DSurface9 **surface);
    int (*deviceGetDepthStencilSurface)(IDirect3DDevice9 *device, IDirect3DSurface9 **surface);
    int (*deviceGetDeviceCaps)(IDirect3DDevice9 *device, MD_D3DCAPS9 *caps);
    int (*deviceGetMaterial)(IDirect3DDevice9 *device, MD_D3DMATERIAL9 *material);
    int (*deviceGetRenderTargetData)(IDirect3DDevice9 *device, IDirect3DSurface9 *renderTarget,
                                     IDirect3DSurface9 *destination);
    int (*deviceLightEnable)(IDirect3DDevice9 *device, uint32_t index, int32_t enable);
    int (*deviceSetDepthStencilSurface)(IDirect3DDevice9 *device, IDirect3DSurface9 *surface);
    int (*deviceSetDialogBoxMode)(IDirect3DDevice9 *device, int32_t enable);
    int (*deviceSetFVF)(IDirect3DDevice9 *device, uint32_t fvf);
    int (*deviceSetIndices)(IDirect3DDevice9 *device, IDirect3DIndexBuffer9 *buffer);
    int (*deviceSetLight)(IDirect3DDevice9 *device, uint32_t index, const MD_D3DLIGHT9 *light);
    int (*deviceSetMaterial)(IDirect3DDevice9 *device, const MD_D3DMATERIAL9 *material);
    int (*deviceSetPixelShader)(IDirect3DDevice9 *device, IDirect3DPixelShader9 *shader);
    int (*deviceSetPixelShaderConstantB)(IDirect3DDevice9 *device, uint32_t start, const int32_t *data, uint32_t count);
    int (*deviceSetPixelShaderConstantF)(IDirect3DDevice9 *device, uint32_t start, const float *data, uint32_t count);
    int (*deviceSetPixelShaderConstantI)(IDirect3DDevice9 *device, uint32_t start, const int32_t *data, uint32_t count);
    int (*deviceSetRenderState)(IDirect3DDevice9 *device, uint32_t state, uint32_t value);
    int (*deviceSetRenderTarget)(IDirect3DDevice9 *device, uint32_t index, IDirect3DSurface9 *surface);
    int (*deviceSetSamplerState)(IDirect3DDevice9 *device, uint32_t sampler, uint32_t type, uint32_t value);
    int (*deviceSetScissorRect)(IDirect3DDevice9 *device, const MD_RECT *rect);
    int (*deviceSetStreamSource)(IDirect3DDevice9 *device, uint32_t stream, IDirect3DVertexBuffer9 *buffer,
                                 uint32_t offset, uint32_t stride);
    int (*deviceSetTexture)(IDirect3DDevice9 *device, uint32_t stage, IDirect3DBaseTexture9 *texture);
    int (*deviceSetTextureStageState)(IDirect3DDevice9 *device, uint32_t stage, uint32_t type, uint32_t value);
    int (*deviceSetTransform)(IDirect3DDevice9 *device, uint32_t state, const MD_D3DMATRIX *matrix);
    int (*deviceSetVertexDeclaration)(IDirect3DDevice9 *device, IDirect3DVertexDeclaration9 *declaration);
    int (*deviceSetVertexShader)(IDirect3DDevice9 *device, IDirect3DVertexShader9 *shader);
    int (*deviceSetVertexShaderConstantB)(IDirect3DDevice9 *device, uint32_t start, const int32_t *data,
                                          uint32_t count);
    int (*deviceSetVertexShaderConstantF)(IDirect3DDevice9 *device, uint32_t start, const float *data, uint32_t count);
    int (*deviceSetVertexShaderConstantI)(IDirect3DDevice9 *device, uint32_t start, const int32_t *data,
                                          uint32_t count);
    int (*deviceSetViewport)(IDirect3DDevice9 *device, const MD_D3DVIEWPORT9 *viewport);
    int (*deviceStretchRect)(IDirect3DDevice9 *device, IDirect3DSurface9 *source, const MD_RECT *sourceRect,
                             IDirect3DSurface9 *destination, const MD_RECT *destinationRect, uint32_t filter);
    int (*deviceUpdateSurface)(IDirect3DDevice9 *device, IDirect3DSurface9 *source, const MD_RECT *sourceRect,
                               IDirect3DSurface9 *destination, int32_t x, int32_t y); // null point: (0, 0)
    int (*deviceUpdateTexture)(IDirect3DDevice9 *device, IDirect3DBaseTexture9 *source,
                               IDirect3DBaseTexture9 *destination);

    // ---- Resources and the swap chain ---------------------------------------------------------
    // Lock and Unlock of a vertex or an index buffer (the two interfaces lay them out alike).
    int (*bufferLock)(void *buffer, uint32_t offset, uint32_t size, void **data, uint32_t flags);
    int (*bufferUnlock)(void *buffer);
    int (*surfaceGetDesc)(IDirect3DSurface9 *surface, MD_D3DSURFACE_DESC *desc);
    int (*surfaceLockRect)(IDirect3DSurface9 *surface, MD_D3DLOCKED_RECT *locked, const MD_RECT *rect,
                           uint32_t flags);
    int (*surfaceUnlockRect)(IDirect3DSurface9 *surface);
    int (*textureGetSurfaceLevel)(IDirect3DTexture9 *texture, uint32_t level, IDirect3DSurface9 **surface);
    int (*textureLockRect)(IDirect3DTexture9 *texture, uint32_t level, MD_D3DLOCKED_RECT *locked, const MD_RECT *rect,
                           uint32_t flags);
    int (*textureUnlockRect)(IDirect3DTexture9 *texture, uint32_t level);
    int (*cubeTextureGetCubeMapSurface)(IDirect3DCubeTexture9 *texture, uint32_t face, uint32_t level,
                                        IDirect3DSurface9 **surface);
    int (*cubeTextureLockRect)(IDirect3DCubeTexture9 *texture, uint32_t face, uint32_t level,
                               MD_D3DLOCKED_RECT *locked, const MD_RECT *rect, uint32_t flags);
    int (*cubeTextureUnlockRect)(IDirect3DCubeTexture9 *texture, uint32_t face, uint32_t level);
    int (*volumeTextureLockBox)(IDirect3DVolumeTexture9 *texture, uint32_t level, MD_D3DLOCKED_BOX *locked,
                                const MD_D3DBOX *box, uint32_t flags);
    int (*volumeTextureUnlockBox)(IDirect3DVolumeTexture9 *texture, uint32_t level);
    int (*swapChainPresent)(IDirect3DSwapChain9 *swapChain, const MD_RECT *source, const MD_RECT *destination,
                            void *window, uint32_t flags);

    // ---- The window, the monitor and GDI ------------------------------------------------------
    void (*getWindowFacts)(void *window, D3D9_WINDOW_FACTS *facts);
    // The window's client rectangle as the system reports it now; 0 or -1.
    int (*getClientRect)(void *window, MD_RECT *rect);
    // rcMonitor of a monitor (MONITORINFOEX); 0 or -1.
    int (*getMonitorRect)(void *monitor, MD_RECT *rect);
    // Fills the rectangles of the window's client area with a solid brush of colorRef (0x00BBGGRR),
    // or with the stock black brush when useColor is 0 or the brush cannot be made.
    int (*fillWindowRects)(void *window, const MD_RECT *rects, int count, int useColor, uint32_t colorRef);
    // 1 when the system offers DwmEnableComposition.
    int (*hasDwmComposition)();
    // Makes sure the layer's Win32 function table is loaded (with the process's DPI awareness set
    // when the system offers it) before the first window call.
    void (*ensureSystemFunctions)();
};

// The table in use: the platform's own (the system's calls, or none natively) until a test
// installs another. SetD3D9Platform(nullptr) puts the platform's own back.
const D3D9_PLATFORM_FUNCS &D3D9Platform();
void SetD3D9Platform(const D3D9_PLATFORM_FUNCS *funcs);

// The platform half's own table.
const D3D9_PLATFORM_FUNCS *GetSystemD3D9Platform();
