// A stand-in for the system's Direct3D 11 under the back end's wrappers in the benchmarks: it
// answers every call the back end's state, batch and blit code make, hands out objects from one
// block and memory for mapped buffers, and counts its calls (and its draws), so that what a
// benchmark times is the back end's own work.
#pragma once

#include "MdGfxD3D11Platform.h"
#include "MdGfxD3D11Wrap.h"

#include <cstddef>
#include <cstdint>

namespace benchdevice {

struct Counts {
    uint64_t calls = 0;
    uint64_t draws = 0;
};
inline Counts &Counted() {
    static Counts c;
    return c;
}

// A new object of any kind (they are never read).
template <class T> int Make(T **out) {
    static char objects[1 << 16];
    static size_t next = 2; // 0 and 1 are the device and the context
    ++Counted().calls;
    *out = reinterpret_cast<T *>(&objects[next++ % sizeof objects]);
    return MD_S_OK;
}

// The table, and the device and context installed as the back end's.
inline D3D11_PLATFORM_FUNCS CountingDevice() {
    static char device, context;
    static uint8_t mapped[1 << 20];
    g_D3D11.device = reinterpret_cast<ID3D11Device *>(&device);
    g_D3D11.context = reinterpret_cast<ID3D11DeviceContext *>(&context);
    D3D11_PLATFORM_FUNCS f = *GetSystemD3D11Platform();
    f.release = [](void *) { return ++Counted().calls, 0u; };
    f.deviceCreateBuffer = [](ID3D11Device *, const MD_D3D11_BUFFER_DESC *, const MD_D3D11_SUBRESOURCE_DATA *,
                              ID3D11Buffer **o) { return Make(o); };
    f.deviceCreateBlendState = [](ID3D11Device *, const MD_D3D11_BLEND_DESC *, ID3D11BlendState **o) { return Make(o); };
    f.deviceCreateDepthStencilState = [](ID3D11Device *, const MD_D3D11_DEPTH_STENCIL_DESC *,
                                         ID3D11DepthStencilState **o) { return Make(o); };
    f.deviceCreateRasterizerState = [](ID3D11Device *, const MD_D3D11_RASTERIZER_DESC *, ID3D11RasterizerState **o) {
        return Make(o);
    };
    f.deviceCreateSamplerState = [](ID3D11Device *, const MD_D3D11_SAMPLER_DESC *, ID3D11SamplerState **o) {
        return Make(o);
    };
    f.texture2DGetDesc = [](ID3D11Texture2D *, MD_D3D11_TEXTURE2D_DESC *d) { return *d = {}, ++Counted().calls, 0; };
    f.renderTargetViewGetDesc = [](ID3D11RenderTargetView *, MD_D3D11_RENDER_TARGET_VIEW_DESC *d) {
        return *d = {}, ++Counted().calls, 0;
    };
    f.contextMap = [](ID3D11DeviceContext *, ID3D11Resource *, uint32_t, uint32_t, uint32_t,
                      MD_D3D11_MAPPED_SUBRESOURCE *m) {
        *m = MD_D3D11_MAPPED_SUBRESOURCE{mapped, sizeof mapped, sizeof mapped};
        return ++Counted().calls, 0;
    };
    f.contextDraw = [](ID3D11DeviceContext *, uint32_t, uint32_t) {
        ++Counted().draws;
        return ++Counted().calls, 0;
    };
#define ZV_COUNT(entry, ...) f.entry = [](ID3D11DeviceContext *, __VA_ARGS__) { return ++Counted().calls, 0; };
    ZV_COUNT(contextUnmap, ID3D11Resource *, uint32_t)
    ZV_COUNT(contextUpdateSubresource, ID3D11Resource *, uint32_t, const MD_D3D11_BOX *, const void *, uint32_t, uint32_t)
    ZV_COUNT(contextVSSetConstantBuffers, uint32_t, uint32_t, ID3D11Buffer *const *)
    ZV_COUNT(contextPSSetConstantBuffers, uint32_t, uint32_t, ID3D11Buffer *const *)
    ZV_COUNT(contextRSSetState, ID3D11RasterizerState *)
    ZV_COUNT(contextOMSetBlendState, ID3D11BlendState *, const float *, uint32_t)
    ZV_COUNT(contextOMSetDepthStencilState, ID3D11DepthStencilState *, uint32_t)
    ZV_COUNT(contextPSSetSamplers, uint32_t, uint32_t, ID3D11SamplerState *const *)
    ZV_COUNT(contextPSSetShaderResources, uint32_t, uint32_t, ID3D11ShaderResourceView *const *)
    ZV_COUNT(contextPSSetShader, ID3D11PixelShader *)
    ZV_COUNT(contextVSSetShader, ID3D11VertexShader *)
    ZV_COUNT(contextGSSetShader, ID3D11GeometryShader *)
    ZV_COUNT(contextHSSetShader, ID3D11HullShader *)
    ZV_COUNT(contextDSSetShader, ID3D11DomainShader *)
    ZV_COUNT(contextCSSetShader, ID3D11ComputeShader *)
    ZV_COUNT(contextIASetInputLayout, ID3D11InputLayout *)
    ZV_COUNT(contextIASetIndexBuffer, ID3D11Buffer *, uint32_t, uint32_t)
    ZV_COUNT(contextIASetVertexBuffers, uint32_t, uint32_t, ID3D11Buffer *const *, const uint32_t *, const uint32_t *)
    ZV_COUNT(contextIASetPrimitiveTopology, uint32_t)
    ZV_COUNT(contextRSSetViewports, uint32_t, const MD_D3D11_VIEWPORT *)
    ZV_COUNT(contextOMSetRenderTargets, uint32_t, ID3D11RenderTargetView *const *, ID3D11DepthStencilView *)
#undef ZV_COUNT
    return f;
}

} // namespace benchdevice
