// The Direct3D 11 back end's device state cache: 1,000 mixed 2-D draws (alpha and colour-keyed
// blits in several blend modes, bilinear and nearest, shapes, blend-texture draws, 3-D depth and
// fog switches), each prepared (PrepareDraw_D3D11), its pending state objects and constant blocks
// applied and drawn, against the same draws with every state sent again before each draw (a full
// refresh: what a back end without the cache would send), in the same run. The device is a table
// that only counts its calls (D3D11CountingDevice.h), so the time is the back end's own; the
// device calls per 1,000 draws of both are printed beside the time ratio.
#include "BenchRatio.h"
#include "D3D11CountingDevice.h"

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

using benchdevice::Counted;
using benchdevice::Make;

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
    D3D11_PLATFORM_FUNCS table = benchdevice::CountingDevice();
    std::vector<Draw> mix = Mix();
    ID3D11Texture2D *textures[5] = {};
    ID3D11ShaderResourceView *views[5] = {};
    Device() {
        SetLogOutput(0);
        SetGraphicsHost(nullptr);
        SetD3D11Platform(&table);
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
    Counted().calls = 0;
    for (auto _ : state) device.Run(everyStateSent);
    state.counters["device calls per 1000 draws"] = double(Counted().calls) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * int64_t(device.mix.size()));
}

void CachedOurs(benchmark::State &s) { Mixed(s, false); }
void EverySentReference(benchmark::State &s) { Mixed(s, true); }

} // namespace

BENCHMARK(CachedOurs)->Name("MixedDraws1000/Ours");
BENCHMARK(EverySentReference)->Name("MixedDraws1000/Bare");

RATIO_BENCHMARK_MAIN();
