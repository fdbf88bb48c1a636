// The Direct3D 11 back end's vertex batch: one frame of a map scene (MapFrame.h: 2,000 32 x 32
// tiles from one texture, then 200 sprites from five textures), drawn with BlitGraph_D3D11 (the
// batch, its flush rules and the state cache), against a minimal batcher that copies each quad's
// six vertices into the buffer and draws it at once, binding the quad's texture when it changes, in
// the same run. The device is a table that only counts its calls (D3D11CountingDevice.h), so the
// time is the back end's own; draw calls per frame are printed beside the time ratio.
#include "BenchRatio.h"
#include "D3D11CountingDevice.h"
#include "MapFrame.h"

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

using benchdevice::Counted;
using benchdevice::Make;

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

using mapframe::Quad;

struct Scene {
    D3D11_PLATFORM_FUNCS table = benchdevice::CountingDevice();
    std::vector<BenchGraph *> graphs;
    std::vector<Quad> frame;
    ID3D11Buffer *buffer = nullptr;
    Scene() {
        SetLogOutput(0);
        SetGraphicsHost(nullptr);
        SetD3D11Platform(&table);
        // The front end's flushes reach the batch through the back end's table.
        InstallDirect3D11Backend();
        g_GraphicsApi = GRAPHICS_API_D3D11;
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
        for (int i = 0; i < mapframe::kGraphs; ++i) graphs.push_back(new BenchGraph(mapframe::kGraphSize));
        frame = mapframe::Quads();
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
    Counted().draws = 0;
    for (auto _ : state) batched ? scene.Batched() : scene.PerQuad();
    state.counters["draw calls per frame"] = double(Counted().draws) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * int64_t(scene.frame.size()));
}

void BatchedOurs(benchmark::State &s) { Frame(s, true); }
void PerQuadReference(benchmark::State &s) { Frame(s, false); }

} // namespace

BENCHMARK(BatchedOurs)->Name("MapFrame2200Quads/Ours");
BENCHMARK(PerQuadReference)->Name("MapFrame2200Quads/Bare");

RATIO_BENCHMARK_MAIN();
