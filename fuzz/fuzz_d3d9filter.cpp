// The graph-filter dispatcher on the Direct3D 9 back end over its recording fake, with random
// modes, codes, handles (drawable and plain graphs, a graph cut out of a larger one, the screen,
// handles that are none), rectangles, positions and arguments: each call returns 0 or -1, every
// quad the back end draws lies on the 64 x 48 screen or a smaller graph and reads inside its
// source texture, every call gives back the draw state it set, and the shader cache holds only -1
// or live shader handles (blend codes and channel-mix selectors on random values never index past
// it). The input's bytes are those of fuzz_graphfilter.
#include "MdBaseFunc.h"
#include "GraphFilterFuzz.h"
#include "MdGfx.h"
#include "MdGfxD3D9.h"
#include "MdGfxD3D9Internal.h"
#include "MdGfxD3D9Shaders.h"
#include "MdGfxHost.h"
#include "MdGraphFilter.h"
#include "MdGraphFilterBackend.h"
#include "MdGraphFilterPasses.h"
#include "MdShaderPack.h"
#include "ShaderPackWriter.h"
#include "unit/ChannelMixNames.h"
#include "unit/D3D9Fake.h"
#include "unit/VSyncFake.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Test packs: eight-byte programs for every basic and channel-mix slot, and every Direct3D 9
// filter and named channel-mix program by name.
void InstallShaderPacks() {
    static std::string texts[SHADER_PACK_COUNT];
    static EMBEDDED_DATA_BLOCK blocks[SHADER_PACK_COUNT];
    for (int pack : {SHADER_PACK_D3D9_BASIC, SHADER_PACK_D3D9_CODE, SHADER_PACK_D3D9_FILTER_ARCHIVE}) {
        ShaderPackInput input;
        input.id = pack;
        auto entry = [&](int slot, const char *name) {
            ShaderPackEntry e;
            e.slot = name ? -1 : slot;
            e.name = name ? name : "";
            e.code = {uint8_t(slot), uint8_t(slot >> 8), uint8_t(pack), 0, 0xFF, 0xFF, 0, 0};
            input.entries.push_back(e);
        };
        char name[64];
        if (pack == SHADER_PACK_D3D9_BASIC) {
            for (int i = 0; i < D3D9_BASIC_SHADER_COUNT; ++i) {
                GetD3D9BasicShaderName(i, name, sizeof name);
                entry(i, name);
            }
        } else if (pack == SHADER_PACK_D3D9_CODE) {
            for (int slot = 0; slot < D3D9_CODE_SLOTS; ++slot) entry(slot, nullptr);
        } else {
            for (int i = 0; i < FILTER_SHADER_COUNT; ++i)
                if (const char *file = GetFilterShaderName(GRAPHICS_API_D3D9, i)) entry(100 + i, file);
            const std::vector<std::string> mix = filtertest::ChannelMixProgramNames();
            for (size_t i = 0; i < mix.size(); ++i) entry(300 + int(i), mix[i].c_str());
        }
        std::vector<uint8_t> image;
        std::string error;
        if (!BuildShaderPackImage(input, image, &error)) std::abort();
        texts[pack] = PackShaderPackText(image);
        blocks[pack] = EMBEDDED_DATA_BLOCK{&texts[pack][0], texts[pack].size(), 0, 0};
        SetD3D9ShaderPackSourceForTests(pack, &blocks[pack]);
    }
}

struct Setup {
    std::unique_ptr<D3D9Fake> fake;
    vsynctest::FakeDisplay display;
    VSYNC_PLATFORM_FUNCS vsync = {};
    int graphs[GPU_FUZZ_GRAPHS] = {};
    Setup() {
        InstallShaderPacks();
        fake = std::make_unique<D3D9Fake>();
        vsynctest::FakeDisplay::Current() = &display;
        vsync = vsynctest::FakeDisplay::Table();
        SetVSyncPlatform(&vsync);
        static GRAPHICS_HOST host = {};
        host.getOutputWindowHandle = []() -> void * { return reinterpret_cast<void *>(uintptr_t(0x5A09)); };
        host.isWindowedMode = [] { return 1; };
        SetGraphicsHost(&host);
        InstallDirect3D9Backend();
        g_D3D9StartSpanProbe = nullptr;
        SelectDirect3D9(1);
        SetHardwareRenderingWanted(1);
        SetScreenMode(64, 48, 32, 0);
        BuildSineTable();
        if (InitGraphicsSystem() != 0 || GetGraphicsApi() != GRAPHICS_API_D3D9 || !g_GraphicsState.shaderAvailable)
            std::abort();
        SelectDrawTarget(SCREEN_BACK);
        MakeGpuFuzzGraphs(graphs);
    }
};

Setup &TheSetup() {
    static Setup s;
    return s;
}

int PickHandle(uint8_t byte) { return PickGpuFuzzHandle(TheSetup().graphs, byte); }

// Every filter quad (40-byte vertices) and source copy (28-byte ones) lies within the largest
// target, moved by the half pixel, and reads inside its texture.
void CheckDraws(const D3D9Fake &fake) {
    const float slack = 1e-4f;
    for (const D3D9Fake::DrawnUP &d : fake.drawnUP) {
        if (d.stride != 40 && d.stride != 28) continue;
        const size_t count = d.vertices.size() / d.stride;
        for (size_t i = 0; i < count; ++i) {
            float v[4], uv[2];
            std::memcpy(v, d.vertices.data() + i * d.stride, sizeof v);
            std::memcpy(uv, d.vertices.data() + i * d.stride + (d.stride == 40 ? 24 : 20), sizeof uv);
            if (!(v[0] >= -0.5f - slack && v[0] <= 64.0f + slack && v[1] >= -0.5f - slack && v[1] <= 48.0f + slack))
                std::abort();
            if (!(uv[0] >= -slack && uv[0] <= 1 + slack && uv[1] >= -slack && uv[1] <= 1 + slack)) std::abort();
        }
    }
}

// Every entry of the filter shader cache is -1 or a shader handle that lives.
void CheckShaderCache() {
    for (int i = 0; i < FILTER_SHADER_CACHE_ENTRIES; ++i)
        if (g_FilterShaderCache[i] != -1 && !GetShaderRecord(g_FilterShaderCache[i], 0)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Setup &s = TheSetup();
    GraphFilterFuzzReader r{data, size, PickHandle};
    const DRAW_SETTINGS &D = g_GraphicsState.draw;
    RunFuzzedGraphFilterCalls(
        r,
        [&] {
            // The fake records every call: cleared per call, or a long run fills the memory.
            s.fake->drawnUP.clear();
            s.fake->stretches.clear();
            s.fake->ClearCalls();
            s.fake->creations.clear();
            s.fake->presents.clear();
            s.fake->fills.clear();
            s.fake->ForgetReleased();
            ApplyBlendMode(1, 200);
        },
        [&](int) {
            CheckDraws(*s.fake);
            CheckShaderCache();
            // The filter's copy blend and sampling never outlive the call.
            if (D.blendMode != 1 || D.blendParam != 200) std::abort();
        });
    return 0;
}
