// What the Direct3D 11 back end takes from the system, one entry per system call: loading the two
// libraries and their entry points, the methods of the DXGI and Direct3D 11 interfaces it calls,
// and the few facts about the output window it reads. The wrappers (MdGfxD3D11Wrap.h) are the
// only callers. Windows/MdGfxD3D11PlatformWin.cpp fills the table with the real calls; the native
// build's Posix/MdGfxD3D11PlatformPosix.cpp has no Direct3D (no library loads); the tests install
// a recording fake (tests/unit/D3D11Fake.h) with SetD3D11Platform.
//
// Every method entry takes its object first and returns the method's HRESULT (or, for a method
// without a result, 0). Objects are the incomplete interface types of MdGfxD3D11Types.h.
#pragma once

#include "MdGfxD3D11Types.h"

// What the flip needs to know about an output window.
struct D3D11_WINDOW_FACTS {
    int32_t isWindow;       // the handle names a live window
    int32_t minimised;
    int32_t maximised;      // maximised, with the picture centred in maximisedClient
    MD_RECT maximisedClient;
    int32_t modeChanging;   // the window code is switching between windowed and full screen
};

struct D3D11_PLATFORM_FUNCS {
    // ---- Libraries ----------------------------------------------------------------------------
    void *(*loadLibrary)(const char16_t *name); // null when it cannot be loaded
    int (*freeLibrary)(void *module);
    void *(*findEntry)(void *module, const char *name); // null when the library lacks it
    // CreateDXGIFactory2 (version 2, flags 0), CreateDXGIFactory1 (1) or CreateDXGIFactory (0) at
    // entry, asked for IDXGIFactory2, IDXGIFactory1 or IDXGIFactory.
    int (*callCreateFactory)(void *entry, int version, void **factory);
    int (*callCreateDevice)(void *entry, IDXGIAdapter *adapter, uint32_t driverType, uint32_t flags,
                            const uint32_t *featureLevels, uint32_t levelCount, uint32_t sdkVersion,
                            ID3D11Device **device, uint32_t *featureLevel, ID3D11DeviceContext **context);

    // ---- Any object ---------------------------------------------------------------------------
    int (*queryInterface)(void *object, MD_IID iid, void **out);
    uint32_t (*release)(void *object); // the reference count left

    // ---- DXGI ---------------------------------------------------------------------------------
    int (*factoryEnumAdapters)(IDXGIFactory *factory, uint32_t index, IDXGIAdapter **adapter);
    int (*factoryEnumAdapterByGpuPreference)(IDXGIFactory6 *factory, uint32_t index, uint32_t preference,
                                             IDXGIAdapter **adapter);
    int (*factoryMakeWindowAssociation)(IDXGIFactory *factory, void *window, uint32_t flags);
    int (*factoryCreateSwapChain)(IDXGIFactory *factory, ID3D11Device *device, MD_DXGI_SWAP_CHAIN_DESC *desc,
                                  IDXGISwapChain **swapChain);
    // The swap chain comes back as its IDXGISwapChain base.
    int (*factoryCreateSwapChainForHwnd)(IDXGIFactory2 *factory, ID3D11Device *device, void *window,
                                         const MD_DXGI_SWAP_CHAIN_DESC1 *desc,
                                         const MD_DXGI_SWAP_CHAIN_FULLSCREEN_DESC *fullScreenDesc,
                                         IDXGIOutput *restrictToOutput, IDXGISwapChain **swapChain);
    int (*adapterGetDesc)(IDXGIAdapter *adapter, MD_DXGI_ADAPTER_DESC *desc);
    int (*adapterEnumOutputs)(IDXGIAdapter *adapter, uint32_t index, IDXGIOutput **output);
    int (*outputGetDesc)(IDXGIOutput *output, MD_DXGI_OUTPUT_DESC *desc);
    int (*outputWaitForVBlank)(IDXGIOutput *output);
    int (*swapChainGetBuffer)(IDXGISwapChain *swapChain, uint32_t index, ID3D11Texture2D **texture);
    int (*swapChainGetContainingOutput)(IDXGISwapChain *swapChain, IDXGIOutput **output);
    int (*swapChainGetDesc)(IDXGISwapChain *swapChain, MD_DXGI_SWAP_CHAIN_DESC *desc);
    int (*swapChainPresent)(IDXGISwapChain *swapChain, uint32_t syncInterval, uint32_t flags);
    int (*swapChainResizeBuffers)(IDXGISwapChain *swapChain, uint32_t count, uint32_t width, uint32_t height,
                                  uint32_t format, uint32_t flags);
    int (*swapChainSetFullscreenState)(IDXGISwapChain *swapChain, int32_t fullScreen, IDXGIOutput *output);
    int (*dxgiDeviceSetMaximumFrameLatency)(IDXGIDevice1 *device, uint32_t latency);

    // ---- Device -------------------------------------------------------------------------------
    int (*deviceCheckFormatSupport)(ID3D11Device *device, uint32_t format, uint32_t *support);
    int (*deviceCheckMultisampleQualityLevels)(ID3D11Device *device, uint32_t format, uint32_t count,
                                               uint32_t *levels);
    int (*deviceCreateBuffer)(ID3D11Device *device, const MD_D3D11_BUFFER_DESC *desc,
                              const MD_D3D11_SUBRESOURCE_DATA *data, ID3D11Buffer **buffer);
    int (*deviceCreateTexture2D)(ID3D11Device *device, const MD_D3D11_TEXTURE2D_DESC *desc,
                                 const MD_D3D11_SUBRESOURCE_DATA *data, ID3D11Texture2D **texture);
    int (*deviceCreateTexture3D)(ID3D11Device *device, const MD_D3D11_TEXTURE3D_DESC *desc,
                                 const MD_D3D11_SUBRESOURCE_DATA *data, ID3D11Texture3D **texture);
    int (*deviceCreateShaderResourceView)(ID3D11Device *device, ID3D11Resource *resource,
                                          const MD_D3D11_SHADER_RESOURCE_VIEW_DESC *desc,
                                          ID3D11ShaderResourceView **view);
    int (*deviceCreateRenderTargetView)(ID3D11Device *device, ID3D11Resource *resource,
                                        const MD_D3D11_RENDER_TARGET_VIEW_DESC *desc, ID3D11RenderTargetView **view);
    int (*deviceCreateDepthStencilView)(ID3D11Device *device, ID3D11Resource *resource,
                                        const MD_D3D11_DEPTH_STENCIL_VIEW_DESC *desc, ID3D11DepthStencilView **view);
    int (*deviceCreateInputLayout)(ID3D11Device *device, const MD_D3D11_INPUT_ELEMENT_DESC *elements,
                                   uint32_t count, const void *bytecode, size_t length, ID3D11InputLayout **layout);
    int (*deviceCreateVertexShader)(ID3D11Device *device, const void *bytecode, size_t length,
                                    ID3D11VertexShader **shader);
    int (*deviceCreateGeometryShader)(ID3D11Device *device, const void *bytecode, size_t length,
                                      ID3D11GeometryShader **shader);
    int (*deviceCreatePixelShader)(ID3D11Device *device, const void *bytecode, size_t length,
                                   ID3D11PixelShader **shader);
    int (*deviceCreateBlendState)(ID3D11Device *device, const MD_D3D11_BLEND_DESC *desc, ID3D11BlendState **state);
    int (*deviceCreateDepthStencilState)(ID3D11Device *device, const MD_D3D11_DEPTH_STENCIL_DESC *desc,
                                         ID3D11DepthStencilState **state);
    int (*deviceCreateRasterizerState)(ID3D11Device *device, const MD_D3D11_RASTERIZER_DESC *desc,
                                       ID3D11RasterizerState **state);
    int (*deviceCreateSamplerState)(ID3D11Device *device, const MD_D3D11_SAMPLER_DESC *desc,
                                    ID3D11SamplerState **state);

    // ---- Resources and views ------------------------------------------------------------------
    int (*texture2DGetDesc)(ID3D11Texture2D *texture, MD_D3D11_TEXTURE2D_DESC *desc);
    int (*viewGetResource)(ID3D11View *view, ID3D11Resource **resource);
    int (*shaderResourceViewGetDesc)(ID3D11ShaderResourceView *view, MD_D3D11_SHADER_RESOURCE_VIEW_DESC *desc);
    int (*renderTargetViewGetDesc)(ID3D11RenderTargetView *view, MD_D3D11_RENDER_TARGET_VIEW_DESC *desc);
    int (*depthStencilViewGetDesc)(ID3D11DepthStencilView *view, MD_D3D11_DEPTH_STENCIL_VIEW_DESC *desc);

    // ---- Immediate context --------------------------------------------------------------------
    int (*contextClearState)(ID3D11DeviceContext *context);
    int (*contextFlush)(ID3D11DeviceContext *context);
    int (*contextCSSetShader)(ID3D11DeviceContext *context, ID3D11ComputeShader *shader);
    int (*contextCopyResource)(ID3D11DeviceContext *context, ID3D11Resource *destination, ID3D11Resource *source);
    int (*contextCopySubresourceRegion)(ID3D11DeviceContext *context, ID3D11Resource *destination,
                                        uint32_t destinationSubresource, uint32_t x, uint32_t y, uint32_t z,
                                        ID3D11Resource *source, uint32_t sourceSubresource, const MD_D3D11_BOX *box);
    int (*contextDSSetShader)(ID3D11DeviceContext *context, ID3D11DomainShader *shader);
    int (*contextDraw)(ID3D11DeviceContext *context, uint32_t vertexCount, uint32_t startVertex);
    int (*contextDrawIndexed)(ID3D11DeviceContext *context, uint32_t indexCount, uint32_t startIndex, int32_t baseVertex);
    int (*contextGSSetShader)(ID3D11DeviceContext *context, ID3D11GeometryShader *shader);
    int (*contextHSSetShader)(ID3D11DeviceContext *context, ID3D11HullShader *shader);
    int (*contextIASetIndexBuffer)(ID3D11DeviceContext *context, ID3D11Buffer *buffer, uint32_t format,
                                   uint32_t offset);
    int (*contextIASetInputLayout)(ID3D11DeviceContext *context, ID3D11InputLayout *layout);
    int (*contextIASetPrimitiveTopology)(ID3D11DeviceContext *context, uint32_t topology);
    int (*contextIASetVertexBuffers)(ID3D11DeviceContext *context, uint32_t startSlot, uint32_t count,
                                     ID3D11Buffer *const *buffers, const uint32_t *strides, const uint32_t *offsets);
    int (*contextOMSetBlendState)(ID3D11DeviceContext *context, ID3D11BlendState *state, const float factor[4],
                                  uint32_t sampleMask);
    int (*contextOMSetDepthStencilState)(ID3D11DeviceContext *context, ID3D11DepthStencilState *state,
                                         uint32_t stencilRef);
    int (*contextOMSetRenderTargets)(ID3D11DeviceContext *context, uint32_t count,
                                     ID3D11RenderTargetView *const *views, ID3D11DepthStencilView *depthView);
    int (*contextPSSetConstantBuffers)(ID3D11DeviceContext *context, uint32_t startSlot, uint32_t count,
                                       ID3D11Buffer *const *buffers);
    int (*contextPSSetSamplers)(ID3D11DeviceContext *context, uint32_t startSlot, uint32_t count,
                                ID3D11SamplerState *const *samplers);
    int (*contextPSSetShader)(ID3D11DeviceContext *context, ID3D11PixelShader *shader);
    int (*contextPSSetShaderResources)(ID3D11DeviceContext *context, uint32_t startSlot, uint32_t count,
                                       ID3D11ShaderResourceView *const *views);
    int (*contextRSSetState)(ID3D11DeviceContext *context, ID3D11RasterizerState *state);
    int (*contextRSSetViewports)(ID3D11DeviceContext *context, uint32_t count, const MD_D3D11_VIEWPORT *viewports);
    int (*contextResolveSubresource)(ID3D11DeviceContext *context, ID3D11Resource *destination,
                                     uint32_t destinationSubresource, ID3D11Resource *source,
                                     uint32_t sourceSubresource, uint32_t format);
    int (*contextVSSetConstantBuffers)(ID3D11DeviceContext *context, uint32_t startSlot, uint32_t count,
                                       ID3D11Buffer *const *buffers);
    int (*contextVSSetShader)(ID3D11DeviceContext *context, ID3D11VertexShader *shader);
    int (*contextClearDepthStencilView)(ID3D11DeviceContext *context, ID3D11DepthStencilView *view,
                                        uint32_t clearFlags, float depth, uint8_t stencil);
    int (*contextClearRenderTargetView)(ID3D11DeviceContext *context, ID3D11RenderTargetView *view,
                                        const float color[4]);
    int (*contextMap)(ID3D11DeviceContext *context, ID3D11Resource *resource, uint32_t subresource, uint32_t mapType,
                      uint32_t mapFlags, MD_D3D11_MAPPED_SUBRESOURCE *mapped);
    int (*contextUnmap)(ID3D11DeviceContext *context, ID3D11Resource *resource, uint32_t subresource);
    int (*contextUpdateSubresource)(ID3D11DeviceContext *context, ID3D11Resource *resource, uint32_t subresource,
                                    const MD_D3D11_BOX *box, const void *data, uint32_t rowPitch,
                                    uint32_t depthPitch);

    // ---- The output window --------------------------------------------------------------------
    // The window's rectangle on the desktop (left, top, right, bottom); 0 or -1.
    int (*getWindowRect)(void *window, MD_RECT *rect);
    // The window's client size as the system reports it now; 0 or -1.
    int (*getClientRect)(void *window, MD_RECT *rect);
    void (*getWindowFacts)(void *window, D3D11_WINDOW_FACTS *facts);
    // Makes sure the layer's Win32 function table is loaded (with the process's DPI awareness set
    // when the system offers it) before the first window call.
    void (*ensureSystemFunctions)();
};

// The table in use: the platform's own (the system's calls, or none natively) until a test
// installs another. SetD3D11Platform(nullptr) puts the platform's own back.
const D3D11_PLATFORM_FUNCS &D3D11Platform();
void SetD3D11Platform(const D3D11_PLATFORM_FUNCS *funcs);

// The platform half's own table.
const D3D11_PLATFORM_FUNCS *GetSystemD3D11Platform();
