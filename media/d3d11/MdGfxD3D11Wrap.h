// The Direct3D 11 back end's wrappers: every call the back end (and the GPU filters, masks and the
// front end's dispatch) makes on a DXGI or Direct3D 11 object goes through one routine here. They
// own the back end's global objects (factory, adapter, device, immediate context, DXGI device),
// load and free "d3d11.dll" and "dxgi.dll", create the factory and the device, fit multisample
// settings to the device, and count the live objects of every kind the back end creates.
//
// Naming: Context<Method>_D3D11 for the immediate context, Device<Method>_D3D11, Factory...,
// Adapter..., Output..., SwapChain..., Release<Object>_D3D11. A routine takes the method's own
// parameters in order (the object first where it is not one of the globals) and returns the
// method's HRESULT (meaningless for methods without a result). A routine with a routed form takes a
// trailing async flag: set, the call is handed to the main thread (RunOnMainThread) and the result
// is what the main thread's call returned, or -1 when the request is refused (made from a thread
// that is not a loader thread, the main thread included). Its plain twin carries "Direct" (the one
// exception: ReleaseTexture2D_D3D11 is the plain release, ReleaseTexture2DAsync_D3D11 the routed).
//
// Counting: a create routine adds one to its kind's counter only when the method returned exactly
// S_OK; a release routine subtracts one before it calls Release, on the thread that calls it. A
// release never clears the caller's pointer. The device is single-threaded: everything but a
// routed call with the flag set runs on the main thread.
#pragma once

#include "MdGfxD3D11Types.h"

// ---- Global objects ------------------------------------------------------------------------------

struct D3D11_LIVE_OBJECT_COUNTS {
    int32_t buffer;
    int32_t texture1D; // nothing creates 1-D textures: stays 0
    int32_t texture2D;
    int32_t texture3D;
    int32_t shaderResourceView;
    int32_t renderTargetView;
    int32_t depthStencilView;
    int32_t inputLayout;
    int32_t vertexShader;
    int32_t geometryShader;
    int32_t pixelShader;
    int32_t blendState;
    int32_t depthStencilState;
    int32_t rasterizerState;
    int32_t samplerState;
};

// Never reset: they live for the process.
extern D3D11_LIVE_OBJECT_COUNTS g_D3D11LiveObjects;

struct D3D11_GLOBAL_OBJECTS {
    void *d3d11Module;
    void *dxgiModule;
    // The factory in use; factory1 and factory2 name the same object when it came from
    // CreateDXGIFactory1 or CreateDXGIFactory2; factory6 is its IDXGIFactory6 when it answers.
    IDXGIFactory *factory;
    IDXGIFactory1 *factory1;
    IDXGIFactory2 *factory2;
    IDXGIFactory6 *factory6;
    IDXGIAdapter *adapter;
    IDXGIAdapter1 *adapter1;
    IDXGIAdapter2 *adapter2;
    IDXGIAdapter3 *adapter3;
    IDXGIAdapter4 *adapter4;
    ID3D11Device *device;
    ID3D11DeviceContext *context;
    IDXGIDevice1 *dxgiDevice1;
    uint32_t featureLevel;  // the level the device was created at
    int32_t adapterIndex;   // in the adapter list (MdGfxD3D11Internal.h)
};

extern D3D11_GLOBAL_OBJECTS g_D3D11;

// ---- Set-up and teardown -------------------------------------------------------------------------

int LoadD3D11Library_D3D11();
// On failure "d3d11.dll" is freed too.
int LoadDxgiLibrary_D3D11(int log);
int FreeD3D11Library_D3D11();
int FreeDxgiLibrary_D3D11(int log);
// CreateDXGIFactory2, else CreateDXGIFactory1, else CreateDXGIFactory; then IDXGIFactory6 when the
// factory answers for it. A factory made earlier is released first.
int CreateFactory_D3D11(int log);
int ReleaseFactory_D3D11();
// Chooses the adapter by the output window's rectangle on the desktop and creates the device at
// feature level 11_1 or 11_0 with its immediate context and DXGI device.
int CreateDeviceAndContext_D3D11();
// The immediate context (cleared and flushed), the DXGI device, the device, the adapters and the
// factory; the counters are not touched.
int ReleaseDeviceObjects_D3D11();
// Fits *count and *quality to what the device offers for format (and for DXGI_FORMAT_D16_UNORM):
// count 1 (or less) gives quality 0; an unsupported count is lowered until both formats support
// it, or with exact set gives -1 and quality 0; the quality is capped below the smaller level count.
int DeviceCheckMultisampleDirect_D3D11(uint32_t format, uint32_t *count, uint32_t *quality, int exact);
int DeviceCheckMultisample_D3D11(uint32_t format, uint32_t *count, uint32_t *quality, int exact, int async);
// Writes the counters above zero to the log with their sum.
int DumpLiveObjectCounts_D3D11();

int IsDeviceCreated_D3D11();
// True while no device exists: the back end's routines then do nothing.
inline bool NoDevice_D3D11() { return !IsDeviceCreated_D3D11(); }
int IsFactoryCreated_D3D11();
int IsFactory6Created_D3D11();

// ---- Immediate context ---------------------------------------------------------------------------

int ContextCSSetShader_D3D11(ID3D11ComputeShader *shader);
int ContextCopyResource_D3D11(ID3D11Resource *destination, ID3D11Resource *source);
int ContextCopySubresourceRegion_D3D11(ID3D11Resource *destination, uint32_t destinationSubresource, uint32_t x,
                                       uint32_t y, uint32_t z, ID3D11Resource *source, uint32_t sourceSubresource,
                                       const MD_D3D11_BOX *box);
int ContextDSSetShader_D3D11(ID3D11DomainShader *shader);
int ContextDraw_D3D11(uint32_t vertexCount, uint32_t startVertex);
int ContextDrawIndexed_D3D11(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex);
int ContextGSSetShader_D3D11(ID3D11GeometryShader *shader);
int ContextHSSetShader_D3D11(ID3D11HullShader *shader);
int ContextIASetIndexBuffer_D3D11(ID3D11Buffer *buffer, uint32_t format, uint32_t offset);
int ContextIASetInputLayout_D3D11(ID3D11InputLayout *layout);
int ContextIASetPrimitiveTopology_D3D11(uint32_t topology);
int ContextIASetVertexBuffers_D3D11(uint32_t startSlot, uint32_t count, ID3D11Buffer *const *buffers,
                                    const uint32_t *strides, const uint32_t *offsets);
int ContextOMSetBlendState_D3D11(ID3D11BlendState *state, const float factor[4], uint32_t sampleMask);
int ContextOMSetDepthStencilState_D3D11(ID3D11DepthStencilState *state, uint32_t stencilRef);
int ContextOMSetRenderTargets_D3D11(uint32_t count, ID3D11RenderTargetView *const *views,
                                    ID3D11DepthStencilView *depthView);
int ContextPSSetConstantBuffers_D3D11(uint32_t startSlot, uint32_t count, ID3D11Buffer *const *buffers);
int ContextPSSetSamplers_D3D11(uint32_t startSlot, uint32_t count, ID3D11SamplerState *const *samplers);
int ContextPSSetShader_D3D11(ID3D11PixelShader *shader);
int ContextPSSetShaderResources_D3D11(uint32_t startSlot, uint32_t count, ID3D11ShaderResourceView *const *views);
int ContextRSSetState_D3D11(ID3D11RasterizerState *state);
int ContextRSSetViewports_D3D11(uint32_t count, const MD_D3D11_VIEWPORT *viewports);
int ContextResolveSubresource_D3D11(ID3D11Resource *destination, uint32_t destinationSubresource,
                                    ID3D11Resource *source, uint32_t sourceSubresource, uint32_t format);
int ContextVSSetConstantBuffers_D3D11(uint32_t startSlot, uint32_t count, ID3D11Buffer *const *buffers);
int ContextVSSetShader_D3D11(ID3D11VertexShader *shader);

int ContextClearDepthStencilViewDirect_D3D11(ID3D11DepthStencilView *view, uint32_t clearFlags, float depth,
                                             uint8_t stencil);
int ContextClearDepthStencilView_D3D11(ID3D11DepthStencilView *view, uint32_t clearFlags, float depth,
                                       uint8_t stencil, int async);
int ContextClearRenderTargetViewDirect_D3D11(ID3D11RenderTargetView *view, const float color[4]);
int ContextClearRenderTargetView_D3D11(ID3D11RenderTargetView *view, const float color[4], int async);
int ContextMapDirect_D3D11(ID3D11Resource *resource, uint32_t subresource, uint32_t mapType, uint32_t mapFlags,
                           MD_D3D11_MAPPED_SUBRESOURCE *mapped);
int ContextMap_D3D11(ID3D11Resource *resource, uint32_t subresource, uint32_t mapType, uint32_t mapFlags,
                     MD_D3D11_MAPPED_SUBRESOURCE *mapped, int async);
int ContextUnmap_D3D11(ID3D11Resource *resource, uint32_t subresource, int async);
int ContextUpdateSubresourceDirect_D3D11(ID3D11Resource *resource, uint32_t subresource, const MD_D3D11_BOX *box,
                                         const void *data, uint32_t rowPitch, uint32_t depthPitch);
int ContextUpdateSubresource_D3D11(ID3D11Resource *resource, uint32_t subresource, const MD_D3D11_BOX *box,
                                   const void *data, uint32_t rowPitch, uint32_t depthPitch, int async);

// ---- Device --------------------------------------------------------------------------------------

int DeviceCheckFormatSupport_D3D11(uint32_t format, uint32_t *support);
int DeviceCreateBlendState_D3D11(const MD_D3D11_BLEND_DESC *desc, ID3D11BlendState **state);
int DeviceCreateDepthStencilState_D3D11(const MD_D3D11_DEPTH_STENCIL_DESC *desc, ID3D11DepthStencilState **state);
int DeviceCreateInputLayout_D3D11(const MD_D3D11_INPUT_ELEMENT_DESC *elements, uint32_t count, const void *bytecode,
                                  size_t length, ID3D11InputLayout **layout);
int DeviceCreateRasterizerState_D3D11(const MD_D3D11_RASTERIZER_DESC *desc, ID3D11RasterizerState **state);
int DeviceCreateSamplerState_D3D11(const MD_D3D11_SAMPLER_DESC *desc, ID3D11SamplerState **state);

int DeviceCreateBufferDirect_D3D11(const MD_D3D11_BUFFER_DESC *desc, const MD_D3D11_SUBRESOURCE_DATA *data,
                                   ID3D11Buffer **buffer);
int DeviceCreateBuffer_D3D11(const MD_D3D11_BUFFER_DESC *desc, const MD_D3D11_SUBRESOURCE_DATA *data,
                             ID3D11Buffer **buffer, int async);
int DeviceCreateDepthStencilViewDirect_D3D11(ID3D11Resource *resource, const MD_D3D11_DEPTH_STENCIL_VIEW_DESC *desc,
                                             ID3D11DepthStencilView **view);
int DeviceCreateDepthStencilView_D3D11(ID3D11Resource *resource, const MD_D3D11_DEPTH_STENCIL_VIEW_DESC *desc,
                                       ID3D11DepthStencilView **view, int async);
int DeviceCreateGeometryShaderDirect_D3D11(const void *bytecode, size_t length, ID3D11GeometryShader **shader);
int DeviceCreateGeometryShader_D3D11(const void *bytecode, size_t length, ID3D11GeometryShader **shader, int async);
int DeviceCreatePixelShaderDirect_D3D11(const void *bytecode, size_t length, ID3D11PixelShader **shader);
int DeviceCreatePixelShader_D3D11(const void *bytecode, size_t length, ID3D11PixelShader **shader, int async);
int DeviceCreateRenderTargetViewDirect_D3D11(ID3D11Resource *resource, const MD_D3D11_RENDER_TARGET_VIEW_DESC *desc,
                                             ID3D11RenderTargetView **view);
int DeviceCreateRenderTargetView_D3D11(ID3D11Resource *resource, const MD_D3D11_RENDER_TARGET_VIEW_DESC *desc,
                                       ID3D11RenderTargetView **view, int async);
int DeviceCreateShaderResourceViewDirect_D3D11(ID3D11Resource *resource,
                                               const MD_D3D11_SHADER_RESOURCE_VIEW_DESC *desc,
                                               ID3D11ShaderResourceView **view);
int DeviceCreateShaderResourceView_D3D11(ID3D11Resource *resource, const MD_D3D11_SHADER_RESOURCE_VIEW_DESC *desc,
                                         ID3D11ShaderResourceView **view, int async);
int DeviceCreateTexture2DDirect_D3D11(const MD_D3D11_TEXTURE2D_DESC *desc, const MD_D3D11_SUBRESOURCE_DATA *data,
                                      ID3D11Texture2D **texture);
int DeviceCreateTexture2D_D3D11(const MD_D3D11_TEXTURE2D_DESC *desc, const MD_D3D11_SUBRESOURCE_DATA *data,
                                ID3D11Texture2D **texture, int async);
int DeviceCreateVertexShaderDirect_D3D11(const void *bytecode, size_t length, ID3D11VertexShader **shader);
int DeviceCreateVertexShader_D3D11(const void *bytecode, size_t length, ID3D11VertexShader **shader, int async);
int DeviceCreateTexture3D_D3D11(const MD_D3D11_TEXTURE3D_DESC *desc, const MD_D3D11_SUBRESOURCE_DATA *data,
                                ID3D11Texture3D **texture, int async);

// ---- DXGI ----------------------------------------------------------------------------------------

int FactoryEnumAdapters_D3D11(uint32_t index, IDXGIAdapter **adapter);
int FactoryEnumAdapterByGpuPreference_D3D11(uint32_t index, uint32_t preference, IDXGIAdapter **adapter);
int FactoryMakeWindowAssociation_D3D11(void *window, uint32_t flags);
// With the device itself.
int FactoryCreateSwapChain_D3D11(MD_DXGI_SWAP_CHAIN_DESC *desc, IDXGISwapChain **swapChain);
// On IDXGIFactory2; the swap chain comes back as its IDXGISwapChain base.
int FactoryCreateSwapChainForHwnd_D3D11(ID3D11Device *device, void *window, const MD_DXGI_SWAP_CHAIN_DESC1 *desc,
                                        const MD_DXGI_SWAP_CHAIN_FULLSCREEN_DESC *fullScreenDesc,
                                        IDXGIOutput *restrictToOutput, IDXGISwapChain **swapChain);
int AdapterEnumOutputs_D3D11(IDXGIAdapter *adapter, uint32_t index, IDXGIOutput **output);
int OutputWaitForVBlank_D3D11(IDXGIOutput *output);
// Counts a 2-D texture on S_OK.
int SwapChainGetBuffer_D3D11(IDXGISwapChain *swapChain, uint32_t index, ID3D11Texture2D **texture);
int SwapChainGetContainingOutput_D3D11(IDXGISwapChain *swapChain, IDXGIOutput **output);
int SwapChainPresent_D3D11(IDXGISwapChain *swapChain, uint32_t syncInterval, uint32_t flags);
int SwapChainResizeBuffers_D3D11(IDXGISwapChain *swapChain, uint32_t count, uint32_t width, uint32_t height,
                                 uint32_t format, uint32_t flags);
int SwapChainSetFullscreenState_D3D11(IDXGISwapChain *swapChain, int32_t fullScreen, IDXGIOutput *output);

// The descriptions: of an adapter or a view, of a 2-D texture, of an output (or a view's resource),
// and of a swap chain.
int AdapterOrViewGetDesc_D3D11(IDXGIAdapter *adapter, MD_DXGI_ADAPTER_DESC *desc);
int AdapterOrViewGetDesc_D3D11(ID3D11ShaderResourceView *view, MD_D3D11_SHADER_RESOURCE_VIEW_DESC *desc);
int AdapterOrViewGetDesc_D3D11(ID3D11RenderTargetView *view, MD_D3D11_RENDER_TARGET_VIEW_DESC *desc);
int AdapterOrViewGetDesc_D3D11(ID3D11DepthStencilView *view, MD_D3D11_DEPTH_STENCIL_VIEW_DESC *desc);
int Texture2DGetDesc_D3D11(ID3D11Texture2D *texture, MD_D3D11_TEXTURE2D_DESC *desc);
int OutputGetDescOrViewGetResource_D3D11(IDXGIOutput *output, MD_DXGI_OUTPUT_DESC *desc);
int OutputGetDescOrViewGetResource_D3D11(ID3D11View *view, ID3D11Resource **resource);
int GetComObjectDesc(IDXGISwapChain *swapChain, MD_DXGI_SWAP_CHAIN_DESC *desc);
// Releases any object without touching a counter (adapters, outputs, swap chains); null is skipped.
int ReleaseComObject(void *object);

// ---- Releases ------------------------------------------------------------------------------------
// Each does nothing for a null object.

int ReleaseBufferDirect_D3D11(ID3D11Buffer *buffer);
int ReleaseBuffer_D3D11(ID3D11Buffer *buffer, int async);
int ReleaseTexture2D_D3D11(ID3D11Texture2D *texture);
int ReleaseTexture2DAsync_D3D11(ID3D11Texture2D *texture, int async);
int ReleaseTexture3DDirect_D3D11(ID3D11Texture3D *texture);
int ReleaseTexture3D_D3D11(ID3D11Texture3D *texture, int async);
int ReleaseShaderResourceView_D3D11(ID3D11ShaderResourceView *view);
int ReleaseRenderTargetView_D3D11(ID3D11RenderTargetView *view);
int ReleaseDepthStencilViewDirect_D3D11(ID3D11DepthStencilView *view);
int ReleaseDepthStencilView_D3D11(ID3D11DepthStencilView *view, int async);
int ReleaseInputLayout_D3D11(ID3D11InputLayout *layout);
int ReleaseVertexShaderDirect_D3D11(ID3D11VertexShader *shader);
int ReleaseVertexShader_D3D11(ID3D11VertexShader *shader, int async);
int ReleaseGeometryShader_D3D11(ID3D11GeometryShader *shader);
int ReleasePixelShaderDirect_D3D11(ID3D11PixelShader *shader);
int ReleasePixelShader_D3D11(ID3D11PixelShader *shader, int async);
int ReleaseBlendState_D3D11(ID3D11BlendState *state);
int ReleaseDepthStencilState_D3D11(ID3D11DepthStencilState *state);
int ReleaseRasterizerState_D3D11(ID3D11RasterizerState *state);
int ReleaseSamplerState_D3D11(ID3D11SamplerState *state);
