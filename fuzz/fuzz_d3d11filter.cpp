// The graph-filter dispatcher on the Direct3D 11 back end over its recording fake, with random
// modes, codes, handles (drawable and plain graphs, a graph cut out of a larger one, the screen,
// handles that are none), rectangles, positions and arguments: each call returns 0 or -1, and
// every quad the back end draws lies inside its target and reads inside its source texture.
// The input's bytes are those of fuzz_graphfilter.
#include "MdBaseFunc.h"
#include "GraphFilterFuzz.h"
#include "MdGfx.h"
#include "MdGfxD3D11.h"
#include "MdGfxD3D11Shaders.h"
#include "MdGfxHost.h"
#include "MdGraphFilter.h"
#include "MdGraphFilterPasses.h"
#include "MdGraphLoad.h"
#include "MdShaderPack.h"
#include "ShaderPackWriter.h"
#include "unit/D3D11Fake.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Test packs: eight-byte programs in every slot, and every Direct3D 11 filter program by name.
void InstallShaderPacks() {
    static std::string texts[SHADER_PACK_COUNT];
    static EMBEDDED_DATA_BLOCK blocks[SHADER_PACK_COUNT];
    for (int pack = 0; pack < SHADER_PACK_COUNT; ++pack) {
        const SHADER_PACK_INFO *info = GetShaderPackInfo(pack);
        if (info->api != SHADER_API_D3D11) continue;
        ShaderPackInput input;
        input.id = pack;
        auto entry = [&](int slot, const char *name) {
            ShaderPackEntry e;
            e.slot = name ? -1 : slot;
            e.name = name ? name : "";
            e.code = {uint8_t(slot), uint8_t(slot >> 8), uint8_t(pack), 0, 0x5A, 0x56, 0x5A, 0x56};
            input.entries.push_back(e);
        };
        if (info->format == SHADER_PACK_SIZE_TABLE) {
            for (int slot = 0; slot < info->slotCount; ++slot) entry(slot, nullptr);
        } else {
            entry(0, "test.bin");
            for (int i = 0; pack == SHADER_PACK_D3D11_FILTER_ARCHIVE && i < FILTER_SHADER_COUNT; ++i)
                if (const char *name = GetFilterShaderName(GRAPHICS_API_D3D11, i)) entry(100 + i, name);
            // The channel mix's named programs and its general ones.
            char name[64];
            for (int i = 0; pack == SHADER_PACK_D3D11_FILTER_ARCHIVE && i < 32; ++i) {
                const int rgb = i & 3, a = (i >> 2) & 3, pma = i >> 4;
                FormatChannelMixShaderName(name, rgb == 3 ? 0 : rgb, rgb == 3 ? 1 : rgb, rgb == 3 ? 2 : rgb, a, pma);
                entry(300 + i, name);
            }
            if (pack == SHADER_PACK_D3D11_FILTER_ARCHIVE) {
                entry(332, "RGBAMix_Base.pso");
                entry(333, "RGBAMix_Base_PMA.pso");
            }
        }
        std::vector<uint8_t> image;
        std::string error;
        if (!BuildShaderPackImage(input, image, &error)) std::abort();
        texts[pack] = PackShaderPackText(image);
        blocks[pack] = EMBEDDED_DATA_BLOCK{&texts[pack][0], texts[pack].size(), 0, 0};
        SetShaderPackSourceForTests(pack, &blocks[pack]);
    }
}

struct Setup {
    std::unique_ptr<D3D11Fake> fake;
    int graphs[GPU_FUZZ_GRAPHS] = {};
    Setup() {
        InstallShaderPacks();
        fake = std::make_unique<D3D11Fake>();
        static GRAPHICS_HOST host = {};
        host.getOutputWindowHandle = []() -> void * { return reinterpret_cast<void *>(uintptr_t(0x5A00)); };
        host.isWindowedMode = [] { return 1; };
        SetGraphicsHost(&host);
        InstallDirect3D11Backend();
        SetHardwareRenderingWanted(1);
        SetScreenMode(64, 48, 32, 0);
        BuildSineTable();
        if (InitGraphicsSystem() != 0 || GetGraphicsApi() != GRAPHICS_API_D3D11) std::abort();
        SelectDrawTarget(SCREEN_BACK);
        MakeGpuFuzzGraphs(graphs);
    }
};

Setup &TheSetup() {
    static Setup s;
    return s;
}

int PickHandle(uint8_t byte) { return PickGpuFuzzHandle(TheSetup().graphs, byte); }

// Every quad drawn lies inside its target (clip space -1..1) and reads inside its source (0..1).
void CheckDraws(const D3D11Fake &fake) {
    const float slack = 1e-4f;
    for (const D3D11Fake::Drawn &d : fake.draws) {
        if (d.stride != 24 || d.vertices.size() < 4 * 24) continue;
        for (int i = 0; i < 4; ++i) {
            float v[4];
            std::memcpy(v, d.vertices.data() + size_t(i) * 24, sizeof v);
            if (!(v[0] >= -1 - slack && v[0] <= 1 + slack && v[1] >= -1 - slack && v[1] <= 1 + slack)) std::abort();
            if (!(v[2] >= -slack && v[2] <= 1 + slack && v[3] >= -slack && v[3] <= 1 + slack)) std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Setup &s = TheSetup();
    GraphFilterFuzzReader r{data, size, PickHandle};
    RunFuzzedGraphFilterCalls(
        r,
        [&] {
            // The fake records every call: cleared per call, or a long run fills the memory.
            s.fake->draws.clear();
            s.fake->ClearCalls();
        },
        [&](int) { CheckDraws(*s.fake); });
    return 0;
}
