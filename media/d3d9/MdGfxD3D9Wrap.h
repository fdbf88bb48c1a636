// The Direct3D 9 back end's wrappers: every call the back end (and later the GPU filters, masks and
// models) makes on a Direct3D 9 object goes through one routine here. They own the back end's
// global objects (the Direct3D object, the device and its implicit swap chain), load and free
// "d3d9.dll", create the Direct3D object (Ex or plain) and the device with its present parameters,
// and fit the multisample settings to the adapter.
//
// Naming: Direct3D<Method>_D3D9 for the Direct3D object, Device<Method>_D3D9 for the device,
// Surface..., Texture..., CubeTexture... for resources (which take the object first). A routine
// takes the method's own parameters in order and returns the method's HRESULT (meaningless for
// methods without a result). A routine with a routed form takes a trailing async flag: set, the
// call is handed to the main thread (RunOnMainThread) and the result is what the main thread's call
// returned, or -1 when the request is refused (made from a thread that is not a loader thread). Its
// plain twin carries "Direct". No routine counts objects, logs, locks or tests the device pointer
// (except the two buffer creators); the device is single-threaded, so everything but a routed call
// with the flag set runs on the main thread.
#pragma once

#include "MdGfxD3D9Types.h"

// ---- Global objects ------------------------------------------------------------------------------

struct D3D9_GLOBAL_OBJECTS {
    void *module;                  // "d3d9.dll"
    IDirect3D9 *d3d;               // the Direct3D object in use
    IDirect3D9Ex *d3dEx;           // the same object when Direct3DCreate9Ex made it
    IDirect3DDevice9 *device;      // the device in use
    IDirect3DDevice9Ex *deviceEx;  // the same device when CreateDeviceEx made it
    IDirect3DSwapChain9 *swapChain; // the device's implicit swap chain 0
    // Once set, the next Direct3D objects are made without Direct3DCreate9Ex: a failed
    // CreateDeviceEx pair sets it for the process, and so does the plain Direct3D 9 choice.
    int32_t noEx;
    // 1 when the adapter reports vertex and pixel shaders of 2.0 or more and the device was made by
    // the first try (mixed vertex processing); else 0.
    int32_t hardwareVertexProcessing;
    uint32_t adapterVertexShaderVersion; // of the adapter's caps, read before the device was made
    uint32_t adapter;                    // the adapter of every query and of the device
};

extern D3D9_GLOBAL_OBJECTS g_D3D9;

// ---- Set-up and teardown -------------------------------------------------------------------------

// Loads "d3d9.dll"; 0, or -1 logged.
int LoadD3D9Library_D3D9();
// Frees the library when loaded (logged); 0.
int FreeD3D9Library_D3D9();
// Direct3DCreate9Ex (unless the no-Ex flag is set or the front end chose the plain interface), else
// Direct3DCreate9; an existing object is released first. 0, or -1 logged.
int CreateDirect3DObject_D3D9();
// Release's result, or 0 without an object; the Ex pointer stays until the next creation.
int ReleaseDirect3DObject_D3D9();
// Fills the present parameters from the front end's settings and creates the device, then sends
// the first clears and presents and takes the swap chain. 0; -1 (logged, no device left); -2 when
// the Ex device could not be made (the no-Ex flag is then set).
int CreateDirect3DDevice_D3D9();
// The back buffer's format of an exclusive full screen of that colour depth: R5G6B5 (X1R5G5B5 when
// the adapter has no R5G6B5 display mode) or X8R8G8B8; 0 (logged) for any other depth.
uint32_t ChooseFullScreenBackBufferFormat_D3D9(int colorBits);
// Releases the swap chain, then the device (logged); 0.
int ReleaseDeviceObject_D3D9();
// Fits *type and *quality to the adapter for the render format (and D3DFMT_D16): an unsupported
// type is lowered down to 0, or with exact set gives -1 and quality 0; the quality is capped below
// the smaller level count. The routed form hands the call to the main thread only when its last
// argument is exactly 1.
int Direct3DCheckMultisampleDirect_D3D9(uint32_t format, uint32_t *type, uint32_t *quality, int exact);
int Direct3DCheckMultisample_D3D9(uint32_t format, uint32_t *type, uint32_t *quality, int exact, int async);

int IsDirect3D9Created_D3D9();
int IsDirect3D9ExCreated_D3D9();
int IsDeviceCreated_D3D9();
// True while no device exists: the back end's routines then do nothing.
inline bool NoDevice_D3D9() { return !IsDeviceCreated_D3D9(); }
// 1 when TestCooperativeLevel answers anything but D3D_OK (also without a device: 0).
int IsDeviceLost_D3D9();
// With flag set, arms the front-screen timer of the main window; nothing with 0.
int StartFrontScreenTimer_D3D9(int flag);

// ---- The Direct3D object -------------------------------------------------------------------------

int Direct3DCheckDepthStencilMatch_D3D9(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                        uint32_t renderTargetFormat, uint32_t depthStencilFormat);
int Direct3DCheckDeviceFormat_D3D9(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat, uint32_t usage,
                                   uint32_t resourceType, uint32_t checkFormat);
int Direct3DGetAdapterIdentifier_D3D9(uint32_t adapter, uint32_t flags, MD_D3DADAPTER_IDENTIFIER9 *identifier);
void *Direct3DGetAdapterMonitor_D3D9(uint32_t adapter);
int Direct3DGetDeviceCaps_D3D9(uint32_t adapter, uint32_t deviceType, MD_D3DCAPS9 *caps);

// ---- The device ----------------------------------------------------------------------------------

int DeviceBeginScene_D3D9();
int DeviceClear_D3D9(uint32_t count, const MD_RECT *rects, uint32_t flags, uint32_t color, float z, uint32_t stencil);
int DeviceCreateVertexDeclaration_D3D9(const MD_D3DVERTEXELEMENT9 *elements, IDirect3DVertexDeclaration9 **out);
int DeviceCreateVolumeTexture_D3D9(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                                   uint32_t format, uint32_t pool, IDirect3DVolumeTexture9 **out);
int DeviceDrawIndexedPrimitive_D3D9(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                    uint32_t startIndex, uint32_t primitiveCount);
int DeviceDrawIndexedPrimitiveUP_D3D9(uint32_t type, uint32_t minIndex, uint32_t vertexCount, uint32_t primitiveCount,
                                      const void *indices, uint32_t indexFormat, const void *vertices,
                                      uint32_t stride);
int DeviceDrawPrimitiveUP_D3D9(uint32_t type, uint32_t primitiveCount, const void *vertices, uint32_t stride);
int DeviceEndScene_D3D9();
int DeviceGetBackBuffer_D3D9(uint32_t swapChain, uint32_t index, uint32_t type, IDirect3DSurface9 **out);
int DeviceGetDepthStencilSurface_D3D9(IDirect3DSurface9 **out);
int DeviceGetDeviceCaps_D3D9(MD_D3DCAPS9 *caps);
int DeviceGetMaterial_D3D9(MD_D3DMATERIAL9 *material);
int DeviceGetRenderTargetData_D3D9(IDirect3DSurface9 *renderTarget, IDirect3DSurface9 *destination);
int DeviceLightEnable_D3D9(uint32_t index, int32_t enable);
int DeviceSetDepthStencilSurface_D3D9(IDirect3DSurface9 *surface);
int DeviceSetDialogBoxMode_D3D9(int32_t enable);
int DeviceSetFVF_D3D9(uint32_t fvf);
int DeviceSetIndices_D3D9(IDirect3DIndexBuffer9 *buffer);
int DeviceSetLight_D3D9(uint32_t index, const MD_D3DLIGHT9 *light);
int DeviceSetMaterial_D3D9(const MD_D3DMATERIAL9 *material);
int DeviceSetPixelShader_D3D9(IDirect3DPixelShader9 *shader);
int DeviceSetPixelShaderConstantB_D3D9(uint32_t start, const int32_t *data, uint32_t count);
int DeviceSetPixelShaderConstantF_D3D9(uint32_t start, const float *data, uint32_t count);
int DeviceSetPixelShaderConstantI_D3D9(uint32_t start, const int32_t *data, uint32_t count);
int DeviceSetRenderState_D3D9(uint32_t state, uint32_t value);
int DeviceSetRenderTarget_D3D9(uint32_t index, IDirect3DSurface9 *surface);
int DeviceSetSamplerState_D3D9(uint32_t sampler, uint32_t type, uint32_t value);
int DeviceSetScissorRect_D3D9(const MD_RECT *rect);
int DeviceSetStreamSource_D3D9(uint32_t stream, IDirect3DVertexBuffer9 *buffer, uint32_t offset, uint32_t stride);
int DeviceSetTexture_D3D9(uint32_t stage, IDirect3DBaseTexture9 *texture);
int DeviceSetTextureStageState_D3D9(uint32_t stage, uint32_t type, uint32_t value);
int DeviceSetTransform_D3D9(uint32_t state, const MD_D3DMATRIX *matrix);
int DeviceSetVertexDeclaration_D3D9(IDirect3DVertexDeclaration9 *declaration);
int DeviceSetVertexShader_D3D9(IDirect3DVertexShader9 *shader);
int DeviceSetVertexShaderConstantB_D3D9(uint32_t start, const int32_t *data, uint32_t count);
int DeviceSetVertexShaderConstantF_D3D9(uint32_t start, const float *data, uint32_t count);
int DeviceSetVertexShaderConstantI_D3D9(uint32_t start, const int32_t *data, uint32_t count);
int DeviceSetViewport_D3D9(const MD_D3DVIEWPORT9 *viewport);
int DeviceStretchRect_D3D9(IDirect3DSurface9 *source, const MD_RECT *sourceRect, IDirect3DSurface9 *destination,
                           const MD_RECT *destinationRect, uint32_t filter);

int DeviceColorFillDirect_D3D9(IDirect3DSurface9 *surface, const MD_RECT *rect, uint32_t color);
int DeviceColorFill_D3D9(IDirect3DSurface9 *surface, const MD_RECT *rect, uint32_t color, int async);
int DeviceCreateCubeTextureDirect_D3D9(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                       IDirect3DCubeTexture9 **out);
int DeviceCreateCubeTexture_D3D9(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                 IDirect3DCubeTexture9 **out, int async);
int DeviceCreateDepthStencilSurfaceDirect_D3D9(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                               uint32_t quality, int32_t discard, IDirect3DSurface9 **out);
int DeviceCreateDepthStencilSurface_D3D9(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                         uint32_t quality, int32_t discard, IDirect3DSurface9 **out, int async);
int DeviceCreateOffscreenPlainSurfaceDirect_D3D9(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                                 IDirect3DSurface9 **out);
int DeviceCreateOffscreenPlainSurface_D3D9(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                           IDirect3DSurface9 **out, int async);
int DeviceCreatePixelShaderDirect_D3D9(const uint32_t *function, IDirect3DPixelShader9 **out);
int DeviceCreatePixelShader_D3D9(const uint32_t *function, IDirect3DPixelShader9 **out, int async);
int DeviceCreateRenderTargetDirect_D3D9(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                        uint32_t quality, int32_t lockable, IDirect3DSurface9 **out);
int DeviceCreateRenderTarget_D3D9(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                  uint32_t quality, int32_t lockable, IDirect3DSurface9 **out, int async);
int DeviceCreateTextureDirect_D3D9(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                                   uint32_t pool, IDirect3DTexture9 **out);
int DeviceCreateTexture_D3D9(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                             uint32_t pool, IDirect3DTexture9 **out, int async);
int DeviceCreateVertexShaderDirect_D3D9(const uint32_t *function, IDirect3DVertexShader9 **out);
int DeviceCreateVertexShader_D3D9(const uint32_t *function, IDirect3DVertexShader9 **out, int async);
int DeviceUpdateTextureDirect_D3D9(IDirect3DBaseTexture9 *source, IDirect3DBaseTexture9 *destination);
int DeviceUpdateTexture_D3D9(IDirect3DBaseTexture9 *source, IDirect3DBaseTexture9 *destination, int async);

// Length, usage, FVF or format, pool, out; -1 without a device, else 0 on D3D_OK and -1 otherwise.
int DeviceCreateIndexBuffer_D3D9(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                 IDirect3DIndexBuffer9 **out, int async);
int DeviceCreateVertexBuffer_D3D9(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                  IDirect3DVertexBuffer9 **out, int async);
// The destination point (x, y).
int DeviceUpdateSurface_D3D9(IDirect3DSurface9 *source, const MD_RECT *sourceRect, IDirect3DSurface9 *destination,
                             int32_t x, int32_t y, int async);

// ---- Resources -----------------------------------------------------------------------------------

// Lock and Unlock of a vertex or an index buffer.
int LockBufferDirect_D3D9(void *buffer, uint32_t offset, uint32_t size, void **data, uint32_t flags);
int LockBuffer_D3D9(void *buffer, uint32_t offset, uint32_t size, void **data, uint32_t flags, int async);
int UnlockBufferDirect_D3D9(void *buffer);
int UnlockBuffer_D3D9(void *buffer, int async);
int SurfaceGetDesc_D3D9(IDirect3DSurface9 *surface, MD_D3DSURFACE_DESC *desc);
int SurfaceLockRectDirect_D3D9(IDirect3DSurface9 *surface, MD_D3DLOCKED_RECT *locked, const MD_RECT *rect,
                               uint32_t flags);
int SurfaceLockRect_D3D9(IDirect3DSurface9 *surface, MD_D3DLOCKED_RECT *locked, const MD_RECT *rect, uint32_t flags,
                         int async);
int SurfaceUnlockRectDirect_D3D9(IDirect3DSurface9 *surface);
int SurfaceUnlockRect_D3D9(IDirect3DSurface9 *surface, int async);
int TextureGetSurfaceLevelDirect_D3D9(IDirect3DTexture9 *texture, uint32_t level, IDirect3DSurface9 **out);
int TextureGetSurfaceLevel_D3D9(IDirect3DTexture9 *texture, uint32_t level, IDirect3DSurface9 **out, int async);
int TextureLockRect_D3D9(IDirect3DTexture9 *texture, uint32_t level, MD_D3DLOCKED_RECT *locked, const MD_RECT *rect,
                         uint32_t flags, int async);
int TextureUnlockRect_D3D9(IDirect3DTexture9 *texture, uint32_t level, int async);
int CubeTextureGetCubeMapSurface_D3D9(IDirect3DCubeTexture9 *texture, uint32_t face, uint32_t level,
                                      IDirect3DSurface9 **out, int async);
int CubeTextureLockRect_D3D9(IDirect3DCubeTexture9 *texture, uint32_t face, uint32_t level, MD_D3DLOCKED_RECT *locked,
                             const MD_RECT *rect, uint32_t flags, int async);
int CubeTextureUnlockRect_D3D9(IDirect3DCubeTexture9 *texture, uint32_t face, uint32_t level, int async);
int VolumeTextureLockBoxDirect_D3D9(IDirect3DVolumeTexture9 *texture, uint32_t level, MD_D3DLOCKED_BOX *locked,
                                    const MD_D3DBOX *box, uint32_t flags);
int VolumeTextureUnlockBoxDirect_D3D9(IDirect3DVolumeTexture9 *texture, uint32_t level);
// Release of any resource (buffer, texture, surface, shader, declaration); null is skipped.
int ReleaseObject_D3D9(void *object, int async);
int SwapChainPresent_D3D9(IDirect3DSwapChain9 *swapChain, const MD_RECT *source, const MD_RECT *destination,
                          void *window, uint32_t flags);
