// The Direct3D 11 back end's device state cache: 1,000 mixed 2-D draws (alpha and colour-keyed
// blits in several blend modes, bilinear and nearest, shapes, blend-texture draws, 3-D depth and
// fog switches), each prepared (PrepareDraw_D3D11), its pending state objects and constant blocks
// applied and drawn, against the same draws with every state sent again before each draw (a full
// refresh: what a back end without the cache would send), in the same run. The device is a table
// that only counts its calls, so the time is the back end's own; the device calls per 1,000 draws
// of both are printed beside the time ratio.
#include "BenchRatio.h"

#include "MdGfx.h"
#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11Platform.h"
#include "MdGfxD3D11Shaders.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Wrap.h"
#include "MdLog.h"

#include <cstdio>
#include <vector>

namespace {

uint64_t s_deviceCalls = 0;
char s_objects[1 << 16];
size_t s_nextObject = 0;

template <class T> int Make(T **out) {
    ++s_deviceCalls;
    *out = reinterpret_cast<T *>(&s_objects[s_nextObject++ % sizeof s_objects]);
    return MD_S_OK;
}

// A device that answers every call the state code makes and counts it.
D3D11_PLATFORM_FUNCS CountingDevice() {
    D3D11_PLATFORM_FUNCS f = *GetSystemD3D11Platform();
    f.release = [](void *) { return ++s_deviceCalls, 0u; };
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
    f.texture2DGetDesc = [](ID3D11Texture2D *, MD_D3D11_TEXTURE2D_DESC *d) { return *d = {}, ++s_deviceCalls, 0; };
    f.renderTargetViewGetDesc = [](ID3D11RenderTargetView *, MD_D3D11_RENDER_TARGET_VIEW_DESC *d) {
        return *d = {}, ++s_deviceCalls, 0;
    };
#define ZV_COUNT(entry, ...) f.entry = [](ID3D11DeviceContext *, __VA_ARGS__) { return ++s_deviceCalls, 0; };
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
    ZV_COUNT(contextDraw, uint32_t, uint32_t)
#undef ZV_COUNT
    return f;
}

// One draw of the mix: the front end's settings, the textures, the flag word.
struct Draw {
    int blendMode, drawMode, alphaTest, depth3D, fog;
    int texture;      // 0 none, 1..4 a graph's texture
    int blendTexture; // 0 none, else the blend-texture kind + 1
    DRAW_PREP_FLAGS flags;
};

std::vector<Draw> Mix() {
    const DRAW_PREP_FLAGS blit = DRAW_PREP_TRANSPARENT | DRAW_PREP_TEXTURED | DRAW_PREP_INTEGER_COORDS;
    const Draw kinds[] = {
        {1, 0, -1, 0, 0, 1, 0, blit | DRAW_PREP_SRC_ALPHA_CHANNEL},   // sprites
        {1, 0, -1, 0, 0, 1, 0, blit | DRAW_PREP_SRC_ALPHA_CHANNEL},
        {1, 0, -1, 0, 0, 2, 0, blit | DRAW_PREP_SRC_ALPHA_CHANNEL},
        {0, 0, -1, 0, 0, 3, 0, blit | DRAW_PREP_SRC_COLOR_KEY},       // tiles
        {0, 0, -1, 0, 0, 3, 0, blit | DRAW_PREP_SRC_COLOR_KEY},
        {2, 1, -1, 0, 0, 4, 0, DRAW_PREP_TRANSPARENT | DRAW_PREP_TEXTURED | DRAW_PREP_SRC_ALPHA_CHANNEL}, // effects
        {1, 0, -1, 0, 0, 0, 0, DRAW_PREP_MODULATE_COLOR},             // window boxes
        {17, 0, -1, 0, 0, 2, 0, blit | DRAW_PREP_SRC_ALPHA_CHANNEL},
        {1, 0, -1, 0, 0, 1, 1, blit},                                 // a cross-fade
        {1, 1, 5, 1, 1, 2, 0, DRAW_PREP_TEXTURED | DRAW_PREP_DEPTH_3D | DRAW_PREP_FOG | DRAW_PREP_CULLING},
    };
    std::vector<Draw> mix;
    for (int i = 0; i < 1000; ++i) mix.push_back(kinds[(i * 7 + i / 10) % 10]);
    return mix;
}

struct Device {
    D3D11_PLATFORM_FUNCS table = CountingDevice();
    std::vector<Draw> mix = Mix();
    ID3D11Texture2D *textures[5] = {};
    ID3D11ShaderResourceView *views[5] = {};
    Device() {
        SetLogOutput(0);
        SetGraphicsHost(nullptr);
        SetD3D11Platform(&table);
        g_D3D11.device = reinterpret_cast<ID3D11Device *>(&s_objects[0]);
        g_D3D11.context = reinterpret_cast<ID3D11DeviceContext *>(&s_objects[1]);
        s_nextObject = 2;
        g_D3D11Outputs.mainIndex = -1;
        DRAW_SETTINGS &D = g_GraphicsState.draw;
        for (int i = 0; i < 16; ++i) D.addressU[i] = D.addressV[i] = D.addressW[i] = MD_D3D11_TEXTURE_ADDRESS_CLAMP;
        D.fillMode = MD_D3D11_FILL_SOLID;
        D.maxAnisotropy = 1;
        D.bright = 0xFFFFFF;
        D.depth3D[1] = 1;
        D.depth3D[2] = MD_D3D11_COMPARISON_LESS_EQUAL;
        D.depth2D[2] = MD_D3D11_COMPARISON_LESS_EQUAL;
        g_GraphicsState.caps.programmableShaders = 1;
        CreateStandardConstantBlocks_D3D11();
        InitDeviceStates_D3D11();
        for (int i = 1; i < 5; ++i) {
            Make(&textures[i]);
            Make(&views[i]);
        }
    }
    // The mix once: each draw's settings, its preparation, its states and its Draw.
    void Run(bool everyStateSent) {
        DRAW_SETTINGS &D = g_GraphicsState.draw;
        for (const Draw &d : mix) {
            D.blendMode = d.blendMode;
            D.drawMode = d.drawMode;
            D.alphaTestMode = d.alphaTest;
            D.depth3D[0] = d.depth3D;
            D.fogEnable = d.fog;
            SetDrawTexture_D3D11(textures[d.texture], views[d.texture]);
            SetDrawBlendTexture_D3D11(d.blendTexture ? textures[4] : nullptr, d.blendTexture ? views[4] : nullptr, 64, 64);
            const D3D11_DRAW_SETTING_CACHE &c = g_D3D11DrawCache;
            if (d.flags != c.lastFlags || g_D3D11State.changed || g_GraphicsState.stateChanged) PrepareDraw_D3D11(d.flags);
            if (everyStateSent) RefreshAllDeviceStates_D3D11();
            ApplyPendingDeviceStates_D3D11();
            ContextDraw_D3D11(6, 0);
        }
    }
};

Device &TheDevice() {
    static Device d;
    return d;
}

void Mixed(benchmark::State &state, bool everyStateSent) {
    Device &device = TheDevice();
    device.Run(everyStateSent); // the state objects of the mix exist before the timing
    s_deviceCalls = 0;
    for (auto _ : state) device.Run(everyStateSent);
    state.counters["device calls per 1000 draws"] = double(s_deviceCalls) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * int64_t(device.mix.size()));
}

void CachedOurs(benchmark::State &s) { Mixed(s, false); }
void EverySentReference(benchmark::State &s) { Mixed(s, true); }

} // namespace

BENCHMARK(CachedOurs)->Name("MixedDraws1000/Ours");
BENCHMARK(EverySentReference)->Name("MixedDraws1000/Reference");

RATIO_BENCHMARK_MAIN();
