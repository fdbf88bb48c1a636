// The Direct3D 9 back end's device state cache: 1,000 mixed draws' worth of state (lighting on and
// off, fog switches and colours, two materials, lights 0 and 1, world matrices, the shaders of 2-D
// and 3-D draws, the texture-stage blend of each draw's blend mode and textures), set through the cache's setters with their mirror in constant set 0, against the
// same settings with every state sent (the force-refresh flag raised: what a back end without the
// cache would send), in the same run. The device is a table that only counts its calls, so the
// time is the back end's own; the device calls per 1,000 draws of both are printed beside the time
// ratio.
#include "BenchRatio.h"

#include "MdGfx.h"
#include "MdGfxD3D9Blend.h"
#include "MdGfxD3D9ConstSets.h"
#include "MdGfxD3D9Internal.h"
#include "MdGfxD3D9Platform.h"
#include "MdGfxD3D9State.h"
#include "MdGfxD3D9Wrap.h"
#include "MdLog.h"

#include <cstdint>
#include <vector>

namespace {

int64_t s_calls = 0;

template <typename... A> int Count(A...) { return ++s_calls, 0; }

D3D9_PLATFORM_FUNCS CountingDevice() {
    D3D9_PLATFORM_FUNCS f = *GetSystemD3D9Platform();
    f.deviceSetRenderState = Count<IDirect3DDevice9 *, uint32_t, uint32_t>;
    f.deviceSetLight = Count<IDirect3DDevice9 *, uint32_t, const MD_D3DLIGHT9 *>;
    f.deviceLightEnable = Count<IDirect3DDevice9 *, uint32_t, int32_t>;
    f.deviceSetMaterial = Count<IDirect3DDevice9 *, const MD_D3DMATERIAL9 *>;
    f.deviceSetTransform = Count<IDirect3DDevice9 *, uint32_t, const MD_D3DMATRIX *>;
    f.deviceSetVertexShader = Count<IDirect3DDevice9 *, IDirect3DVertexShader9 *>;
    f.deviceSetPixelShader = Count<IDirect3DDevice9 *, IDirect3DPixelShader9 *>;
    f.deviceSetVertexDeclaration = Count<IDirect3DDevice9 *, IDirect3DVertexDeclaration9 *>;
    f.deviceSetVertexShaderConstantF = Count<IDirect3DDevice9 *, uint32_t, const float *, uint32_t>;
    f.deviceSetVertexShaderConstantI = Count<IDirect3DDevice9 *, uint32_t, const int32_t *, uint32_t>;
    f.deviceSetVertexShaderConstantB = Count<IDirect3DDevice9 *, uint32_t, const int32_t *, uint32_t>;
    f.deviceSetPixelShaderConstantF = Count<IDirect3DDevice9 *, uint32_t, const float *, uint32_t>;
    f.deviceSetPixelShaderConstantI = Count<IDirect3DDevice9 *, uint32_t, const int32_t *, uint32_t>;
    f.deviceSetPixelShaderConstantB = Count<IDirect3DDevice9 *, uint32_t, const int32_t *, uint32_t>;
    f.deviceSetTexture = Count<IDirect3DDevice9 *, uint32_t, IDirect3DBaseTexture9 *>;
    f.deviceSetTextureStageState = Count<IDirect3DDevice9 *, uint32_t, uint32_t, uint32_t>;
    f.deviceSetSamplerState = Count<IDirect3DDevice9 *, uint32_t, uint32_t, uint32_t>;
    return f;
}

// One draw's state.
struct Draw {
    int lighting, fog, material, light1, shader;
    uint32_t fogColor;
    float fogEnd;
    int blendMode, texture; // texture 0: untextured, else one of two
};

std::vector<Draw> Mix() {
    const Draw kinds[] = {
        {0, 0, 0, 0, 0, 0, 100.0f, 1, 1}, // 2-D sprites
        {0, 0, 0, 0, 0, 0, 100.0f, 1, 1},
        {0, 0, 0, 0, 1, 0, 100.0f, 17, 2}, // 2-D with a blend shader
        {1, 1, 0, 0, 2, 0x808080, 100.0f, 0, 2}, // a lit, fogged model
        {1, 1, 0, 1, 2, 0x808080, 100.0f, 0, 2},
        {1, 1, 1, 1, 2, 0x808080, 100.0f, 0, 2},
        {1, 0, 1, 0, 3, 0, 100.0f, 0, 0},
        {0, 0, 0, 0, 0, 0, 100.0f, 2, 1},
        {1, 1, 0, 1, 2, 0x404040, 80.0f, 0, 2}, // a fog change
        {0, 0, 0, 0, 1, 0, 100.0f, 1, 0},
    };
    std::vector<Draw> mix;
    for (int i = 0; i < 1000; ++i) mix.push_back(kinds[(i * 7 + i / 10) % 10]);
    return mix;
}

struct Device {
    D3D9_PLATFORM_FUNCS table = CountingDevice();
    std::vector<Draw> mix = Mix();
    MD_D3DMATERIAL9 materials[2] = {};
    MD_D3DLIGHT9 light = {};
    MD_D3DMATRIX world = {};
    Device() {
        SetLogOutput(0);
        SetD3D9Platform(&table);
        g_D3D9.device = reinterpret_cast<IDirect3DDevice9 *>(uintptr_t(0x9000)); // never dereferenced
        g_GraphicsState.caps.programmableShaders = 1;
        g_D3D9DeviceInfo.textureStageCount = 8;
        ResetTextureStageBlend_D3D9();
        InitShaderConstantSets_D3D9(&g_D3D9ConstSets);
        SelectShaderConstantSets_D3D9(&g_D3D9ConstSets, 1);
        materials[0].Diffuse = {1, 1, 1, 1};
        materials[1].Diffuse = {0.5f, 0.5f, 0.5f, 1};
        light.Type = 3;
        light.Direction = {0, -1, 0};
        for (int i = 0; i < 4; ++i) world.m[i][i] = 1.0f;
    }
    void Run(bool everyStateSent) {
        D3D9_DEVICE_STATE &S = g_D3D9DeviceState;
        for (const Draw &d : mix) {
            S.forceRefresh = everyStateSent ? 1 : 0;
            SetLightingEnable_D3D9(d.lighting);
            SetFogEnable_D3D9(d.fog);
            SetFogColor_D3D9(d.fogColor);
            SetFogStartEnd_D3D9(10.0f, d.fogEnd);
            SetMaterial_D3D9(&materials[d.material], nullptr);
            SetDiffuseSource_D3D9(d.lighting ? 0 : 1);
            SetSpecularSource_D3D9(0);
            SetVertexShader_D3D9(reinterpret_cast<IDirect3DVertexShader9 *>(uintptr_t(0x100 + d.shader)), 0);
            SetPixelShader_D3D9(reinterpret_cast<IDirect3DPixelShader9 *>(uintptr_t(0x200 + d.shader)), 0);
            D3D9_DRAW_SETTINGS &blend = g_D3D9DrawSettings;
            IDirect3DBaseTexture9 *texture =
                d.texture ? reinterpret_cast<IDirect3DBaseTexture9 *>(uintptr_t(0x300 + d.texture)) : nullptr;
            // The draw preparation flags the blend when a setting changed.
            if (blend.blendMode != d.blendMode || (blend.drawTexture == nullptr) != (texture == nullptr))
                blend.blendSettingsChanged = 1;
            if (blend.drawTexture != texture) blend.texturesChanged = 1;
            blend.blendMode = d.blendMode;
            blend.drawTexture = texture;
            BuildTextureStageBlend_D3D9(nullptr, 0, 0, 0); // on the fixed stages
            if (d.lighting) {
                // The front end sends the lights only when they change.
                if (everyStateSent || S.lightEnable[1] != d.light1) {
                    SetLightEnable_D3D9(1, d.light1);
                    if (d.light1) SetLight_D3D9(1, &light);
                }
                SetWorldMatrix_D3D9(&world);
            }
        }
        S.forceRefresh = 0;
    }
};

Device &TheDevice() {
    static Device d;
    return d;
}

void Mixed(benchmark::State &state, bool everyStateSent) {
    Device &device = TheDevice();
    device.Run(everyStateSent);
    s_calls = 0;
    for (auto _ : state) device.Run(everyStateSent);
    state.counters["device calls per 1000 draws"] = double(s_calls) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * int64_t(device.mix.size()));
}

void CachedOurs(benchmark::State &s) { Mixed(s, false); }
void EverySentReference(benchmark::State &s) { Mixed(s, true); }

} // namespace

BENCHMARK(CachedOurs)->Name("MixedDrawStates1000/Ours");
BENCHMARK(EverySentReference)->Name("MixedDrawStates1000/Bare");

RATIO_BENCHMARK_MAIN();
