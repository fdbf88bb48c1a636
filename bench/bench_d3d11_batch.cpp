// The Direct3D 11 back end's vertex batch: one frame of a map scene, 2,000 32 x 32 tiles from one
// texture and then 200 sprites from five textures (each sprite from the next texture, as characters
// sorted by depth come), drawn with BlitGraph_D3D11 (the batch, its flush rules and the state
// cache), against a minimal batcher that copies each quad's six vertices into the buffer and draws
// it at once, binding the quad's texture when it changes, in the same run. The device is a table
// that only counts its calls (and hands out memory for mapped buffers), so the time is the back
// end's own; draw calls per frame are printed beside the time ratio.
#include "BenchRatio.h"

#include "MdGfx.h"
#include "MdGfxD3D11.h"
#include "MdGfxD3D11Batch.h"
#include "MdGfxD3D11Blit.h"
#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11Platform.h"
#include "MdGfxD3D11Shaders.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Wrap.h"
#include "MdGfxHost.h"
#include "MdLog.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

uint64_t s_draws = 0;
char s_objects[1 << 16];
size_t s_nextObject = 0;
alignas(16) uint8_t s_mapped[1 << 20];

template <class T> int Make(T **out) {
    *out = reinterpret_cast<T *>(&s_objects[s_nextObject++ % sizeof s_objects]);
    return MD_S_OK;
}

// A device that answers every call the batch and the state code make, counting its draws.
D3D11_PLATFORM_FUNCS CountingDevice() {
    D3D11_PLATFORM_FUNCS f = *GetSystemD3D11Platform();
    f.release = [](void *) { return 0u; };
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
    f.texture2DGetDesc = [](ID3D11Texture2D *, MD_D3D11_TEXTURE2D_DESC *d) { return *d = {}, 0; };
    f.renderTargetViewGetDesc = [](ID3D11RenderTargetView *, MD_D3D11_RENDER_TARGET_VIEW_DESC *d) { return *d = {}, 0; };
    f.contextMap = [](ID3D11DeviceContext *, ID3D11Resource *, uint32_t, uint32_t, uint32_t,
                      MD_D3D11_MAPPED_SUBRESOURCE *m) {
        *m = MD_D3D11_MAPPED_SUBRESOURCE{s_mapped, sizeof s_mapped, sizeof s_mapped};
        return 0;
    };
    f.contextDraw = [](ID3D11DeviceContext *, uint32_t, uint32_t) { return ++s_draws, 0; };
#define ZV_ANSWER(entry, ...) f.entry = [](ID3D11DeviceContext *, __VA_ARGS__) { return 0; };
    ZV_ANSWER(contextUnmap, ID3D11Resource *, uint32_t)
    ZV_ANSWER(contextUpdateSubresource, ID3D11Resource *, uint32_t, const MD_D3D11_BOX *, const void *, uint32_t,
              uint32_t)
    ZV_ANSWER(contextVSSetConstantBuffers, uint32_t, uint32_t, ID3D11Buffer *const *)
    ZV_ANSWER(contextPSSetConstantBuffers, uint32_t, uint32_t, ID3D11Buffer *const *)
    ZV_ANSWER(contextRSSetState, ID3D11RasterizerState *)
    ZV_ANSWER(contextOMSetBlendState, ID3D11BlendState *, const float *, uint32_t)
    ZV_ANSWER(contextOMSetDepthStencilState, ID3D11DepthStencilState *, uint32_t)
    ZV_ANSWER(contextPSSetSamplers, uint32_t, uint32_t, ID3D11SamplerState *const *)
    ZV_ANSWER(contextPSSetShaderResources, uint32_t, uint32_t, ID3D11ShaderResourceView *const *)
    ZV_ANSWER(contextPSSetShader, ID3D11PixelShader *)
    ZV_ANSWER(contextVSSetShader, ID3D11VertexShader *)
    ZV_ANSWER(contextGSSetShader, ID3D11GeometryShader *)
    ZV_ANSWER(contextHSSetShader, ID3D11HullShader *)
    ZV_ANSWER(contextDSSetShader, ID3D11DomainShader *)
    ZV_ANSWER(contextCSSetShader, ID3D11ComputeShader *)
    ZV_ANSWER(contextIASetInputLayout, ID3D11InputLayout *)
    ZV_ANSWER(contextIASetIndexBuffer, ID3D11Buffer *, uint32_t, uint32_t)
    ZV_ANSWER(contextIASetVertexBuffers, uint32_t, uint32_t, ID3D11Buffer *const *, const uint32_t *, const uint32_t *)
    ZV_ANSWER(contextIASetPrimitiveTopology, uint32_t)
    ZV_ANSWER(contextRSSetViewports, uint32_t, const MD_D3D11_VIEWPORT *)
    ZV_ANSWER(contextOMSetRenderTargets, uint32_t, ID3D11RenderTargetView *const *, ID3D11DepthStencilView *)
#undef ZV_ANSWER
    return f;
}

// One graph of one tile, made by hand as the front end would.
struct BenchGraph {
    GRAPH_SOURCE_IMAGE source = {};
    TEXTURE_TILE tile = {};
    HW_TEXTURE_OBJECTS objects = {};
    GRAPH_RECORD record = {};
    BenchGraph(int size) {
        source.format.texture = 1;
        source.format.alphaChannel = 1;
        source.tileCount = 1;
        source.tiles = &tile;
        tile = TEXTURE_TILE{&objects, 0, 0, size, size, size, size};
        Make(reinterpret_cast<ID3D11Texture2D **>(&objects.texture));
        Make(reinterpret_cast<ID3D11ShaderResourceView **>(&objects.view));
        record.source = &source;
        record.width = record.height = size;
        record.widthF = record.heightF = float(size);
        record.drawEntryCount = 1;
        TEXTURE_DRAW_INFO &e = record.drawEntries[0];
        e.tile = &tile;
        e.width = e.height = size;
        e.widthF = e.heightF = float(size);
        const float s = float(size);
        e.vertex[0] = {0, 0, 0, 0};
        e.vertex[1] = {s, 0, 1, 0};
        e.vertex[2] = {0, s, 0, 1};
        e.vertex[3] = {s, s, 1, 1};
    }
};

struct Quad {
    int graph; // 0: the tile sheet, 1..5: a sprite sheet
    int x, y;
};

struct Scene {
    D3D11_PLATFORM_FUNCS table = CountingDevice();
    std::vector<BenchGraph *> graphs;
    std::vector<Quad> frame;
    ID3D11Buffer *buffer = nullptr;
    Scene() {
        SetLogOutput(0);
        SetGraphicsHost(nullptr);
        SetD3D11Platform(&table);
        // The front end's flushes reach the batch through the back end's table.
        EnableDirect3D11BackendForTests(1);
        g_GraphicsApi = GRAPHICS_API_D3D11;
        g_D3D11.device = reinterpret_cast<ID3D11Device *>(&s_objects[0]);
        g_D3D11.context = reinterpret_cast<ID3D11DeviceContext *>(&s_objects[1]);
        s_nextObject = 2;
        g_D3D11Outputs.mainIndex = -1;
        DRAW_SETTINGS &D = g_GraphicsState.draw;
        for (int i = 0; i < 16; ++i) D.addressU[i] = D.addressV[i] = D.addressW[i] = MD_D3D11_TEXTURE_ADDRESS_CLAMP;
        D.fillMode = MD_D3D11_FILL_SOLID;
        D.maxAnisotropy = 1;
        D.bright = 0xFFFFFF;
        D.blendMode = 1;
        D.blendParam = 255;
        D.drawArea = MD_RECT{0, 0, 640, 480};
        D.alphaTestMode = -1;
        g_GraphicsState.caps.programmableShaders = 1;
        CreateStandardConstantBlocks_D3D11();
        CreateVertexBatchBuffer_D3D11();
        InitDeviceStates_D3D11();
        Make(&buffer);
        for (int i = 0; i < 6; ++i) graphs.push_back(new BenchGraph(32));
        for (int i = 0; i < 2000; ++i) frame.push_back(Quad{0, (i % 40) * 16, (i / 40) * 9});
        for (int i = 0; i < 200; ++i) frame.push_back(Quad{1 + i % 5, (i * 37) % 600, (i * 2) % 440});
    }

    // The back end: each quad a blit into the batch, the frame's end a flush.
    void Batched() {
        for (const Quad &q : frame) {
            GRAPH_RECORD *g = &graphs[size_t(q.graph)]->record;
            BlitGraph_D3D11(q.x, q.y, float(q.x), float(q.y), g, nullptr, 1, 1);
        }
        FlushVertexBatch_D3D11(0, 0);
    }

    // The minimal batcher: per quad its six vertices copied into the buffer and one draw.
    void PerQuad() {
        struct Vertex {
            float x, y, z, w;
            uint32_t color;
            float u, v;
        };
        ID3D11ShaderResourceView *bound = nullptr;
        const uint32_t stride = sizeof(Vertex), offset = 0;
        ContextIASetVertexBuffers_D3D11(0, 1, &buffer, &stride, &offset);
        for (const Quad &q : frame) {
            const BenchGraph &g = *graphs[size_t(q.graph)];
            ID3D11ShaderResourceView *view = static_cast<ID3D11ShaderResourceView *>(g.objects.view);
            if (view != bound) {
                ContextPSSetShaderResources_D3D11(0, 1, &view);
                bound = view;
            }
            const float x0 = float(q.x), y0 = float(q.y), x1 = x0 + g.record.widthF, y1 = y0 + g.record.heightF;
            const Vertex quad[6] = {{x0, y0, 0.2f, 1, 0xFFFFFFFF, 0, 0}, {x1, y0, 0.2f, 1, 0xFFFFFFFF, 1, 0},
                                    {x0, y1, 0.2f, 1, 0xFFFFFFFF, 0, 1}, {x1, y1, 0.2f, 1, 0xFFFFFFFF, 1, 1},
                                    {x0, y1, 0.2f, 1, 0xFFFFFFFF, 0, 1}, {x1, y0, 0.2f, 1, 0xFFFFFFFF, 1, 0}};
            MD_D3D11_MAPPED_SUBRESOURCE mapped = {};
            ContextMapDirect_D3D11(ComBase<ID3D11Resource>(buffer), 0, MD_D3D11_MAP_WRITE_DISCARD, 0, &mapped);
            std::memcpy(mapped.pData, quad, sizeof quad);
            ContextUnmap_D3D11(ComBase<ID3D11Resource>(buffer), 0, 0);
            ContextDraw_D3D11(6, 0);
        }
    }
};

Scene &TheScene() {
    static Scene s;
    return s;
}

void Frame(benchmark::State &state, bool batched) {
    Scene &scene = TheScene();
    batched ? scene.Batched() : scene.PerQuad(); // the state objects exist before the timing
    s_draws = 0;
    for (auto _ : state) batched ? scene.Batched() : scene.PerQuad();
    state.counters["draw calls per frame"] = double(s_draws) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * int64_t(scene.frame.size()));
}

void BatchedOurs(benchmark::State &s) { Frame(s, true); }
void PerQuadReference(benchmark::State &s) { Frame(s, false); }

} // namespace

BENCHMARK(BatchedOurs)->Name("MapFrame2200Quads/Ours");
BENCHMARK(PerQuadReference)->Name("MapFrame2200Quads/Reference");

RATIO_BENCHMARK_MAIN();
