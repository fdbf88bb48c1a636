// The blend operations of the hardware back ends (MdGraphFilterPasses.h): every blend code but the
// channel mix draws its mode's program over the source and the blend graph; the channel mix picks
// a program by its four selectors (precompiled, named or general) and draws it the same way.
#include "MdGraphFilterPasses.h"

#include "MdGfxDispatch.h"
#include "MdGraphFilterBackend.h"
#include "MdHandle.h"
#include "MdGraph.h"
#include "MdLog.h"
#include "MdShaderPack.h"

#include <cstdint>
#include <utility>

static_assert(int(FILTER_SHADER_MIX_END) <= int(FILTER_SHADER_CACHE_ENTRIES), "the shader cache holds the channel mix");

namespace {

const char kMixFailure[] = "RGBAMixS フィルター用シェーダーの作成に失敗しました\n";
const char kNamedMixFailure[] = "RGBAMixS フィルター用シェーダーの作成に失敗しました %s\n";

// Every blend code but the channel mix: s + (f(s, b) - s) x the blend alpha x the ratio, per mode.
int Blend(GRAPH_FILTER_INFO *info, int) {
    const int code = info->code;
    if (code < 0 || code >= GRAPH_BLEND_CODE_NUM || code == 1 || code == GRAPH_BLEND_PMA_FIRST + 1) return -1;
    FILTER_PASS_DRAW d = {};
    d.program = FILTER_SHADER_BLEND + code;
    d.linear = 1;
    d.second = -1; // the blend graph is the pass's second texture
    const float r = info->blendRatio;
    for (float &v : d.registers[0]) v = r;
    // Direct3D 9's Screen programs read One from c1.
    d.registerCount = g_GraphicsApi == GRAPHICS_API_D3D9 ? 2 : 1;
    for (float &v : d.registers[1]) v = 1.0f;
    return RunFilterPass(info, &d) < 0 ? -1 : 0;
}

// The general program: each output channel's selector read from a register.
int GeneralMixShader(const GRAPH_FILTER_PASS_API *api, int pma) {
    return FetchFilterShader(&g_FilterShaderCache[FILTER_SHADER_MIX_GENERAL + pma],
                             pma ? "RGBAMix_Base_PMA.pso" : "RGBAMix_Base.pso", api->loadShader);
}

// The precompiled program of four source channels, made from the back end's table on first use.
// Without a table or a program in its slot the general program serves.
int PrecompiledMixShader(const GRAPH_FILTER_PASS_API *api, const int s[4], int pma) {
    const int index = pma + 2 * (s[3] + 4 * (s[2] + 4 * (s[1] + 4 * s[0])));
    int32_t &entry = g_FilterShaderCache[FILTER_SHADER_MIX_PRECOMPILED + index];
    if (entry >= 0) return entry;
    const int made = api->createMixShader ? api->createMixShader(index) : -2;
    if (made == -2) return GeneralMixShader(api, pma);
    if (made < 0) {
        WriteLogUtf8(kMixFailure);
        return -1;
    }
    entry = made;
    SetHandleDeleteNotify(entry, &entry);
    return entry;
}

// A named program: red, green and blue from the source's channels r, g and b, alpha from the
// blend graph's channel a (0..3).
int NamedMixShader(const GRAPH_FILTER_PASS_API *api, int32_t *entry, int r, int g, int b, int a, int pma) {
    char name[64];
    FormatChannelMixShaderName(name, r, g, b, a, pma);
    return FetchFilterShader(entry, name, api->loadShader, kNamedMixFailure);
}

bool AllIn(const int s[4], int low, int high) {
    for (int i = 0; i < 4; ++i)
        if (s[i] < low || s[i] > high) return false;
    return true;
}

// Selectors 0..3 are the source's red, green, blue and alpha, 4..7 the blend graph's, 8..15 one
// minus the channel of selector - 8. Where every selector reads one graph, or the colour reads one
// graph and the alpha the other, the two graphs are swapped as needed so that a program of the
// source's channels serves: each graph is still read where it is read unswapped (the source's
// rectangle, the blend graph's blend coordinates), only their texture slots change. Selectors
// outside 0..15 are refused.
int ChannelMix(GRAPH_FILTER_INFO *info, int red, int green, int blue, int alpha, int pmaFlag) {
    int s[4] = {red, green, blue, alpha};
    if (!AllIn(s, 0, 15)) return -1;
    const GRAPH_FILTER_PASS_API *api = ActiveFilterPassApi();
    if (!api) return -1;
    const int pma = pmaFlag ? 1 : 0;
    bool swap = false;
    int shader = -1;
    if (!AllIn(s, 0, 7)) {
        shader = GeneralMixShader(api, pma);
    } else if (AllIn(s, 0, 3) || AllIn(s, 4, 7)) {
        if (s[0] >= 4) {
            for (int &v : s) v -= 4;
            swap = true;
        }
        shader = PrecompiledMixShader(api, s, pma);
    } else if (s[0] == s[1] && s[1] == s[2] && (s[0] & 3) != 3) {
        // Grey: one channel in red, green and blue, the alpha from the other graph.
        if (s[0] >= 4) {
            s[0] -= 4, s[1] -= 4, s[2] -= 4, s[3] += 4;
            swap = true;
        }
        shader = NamedMixShader(api, &g_FilterShaderCache[FILTER_SHADER_MIX_GREY + pma + 2 * (s[3] + 4 * s[0])], s[0],
                                s[0], s[0], s[3] - 4, pma);
    } else if ((s[0] & 3) == 0 && s[1] == s[0] + 1 && s[2] == s[0] + 2) {
        // Ordered: red, green and blue of one graph, the alpha from the other.
        if (s[0] >= 4) {
            s[0] -= 4, s[1] -= 4, s[2] -= 4, s[3] += 4;
            swap = true;
        }
        shader = NamedMixShader(api, &g_FilterShaderCache[FILTER_SHADER_MIX_ORDERED + pma + 2 * s[3]], 0, 1, 2,
                                s[3] - 4, pma);
    } else {
        shader = GeneralMixShader(api, pma);
    }
    if (shader < 0) return -1;
    FILTER_PASS_DRAW d = {};
    d.swapGraphs = swap ? 1 : 0;
    d.program = FILTER_SHADER_BLEND + info->code;
    d.shader = shader;
    d.second = -1;
    const float selectors[4] = {float(s[0]) + 0.5f, float(s[1]) + 0.5f, float(s[2]) + 0.5f, float(s[3]) + 0.5f};
    if (g_GraphicsApi == GRAPHICS_API_D3D9) {
        // Nearest sampling; c0 the ratio (unread), c1 the selectors.
        d.linear = 0;
        d.registerCount = 2;
        for (float &v : d.registers[0]) v = info->blendRatio;
        for (int i = 0; i < 4; ++i) d.registers[1][i] = selectors[i];
    } else {
        d.linear = info->gpuOption ? 1 : 0;
        d.registerCount = 1;
        for (int i = 0; i < 4; ++i) d.registers[0][i] = selectors[i];
    }
    return RunFilterPass(info, &d) < 0 ? -1 : 0;
}

} // namespace

int CreateMixShaderFromSlot(const SHADER_CODE_SLOT *slots, int slotCount, int index) {
    if (!slots || index < 0 || index >= slotCount) return -2;
    const SHADER_CODE_SLOT &slot = slots[index];
    if (!slot.code || slot.size == 0 || slot.size > uint32_t(INT32_MAX)) return -2;
    return CreatePixelShaderHandle(slot.code, int(slot.size));
}

void SetBlendFilterOps(GRAPH_FILTER_BACKEND_FUNCS *f, const GRAPH_FILTER_PASS_API *api) {
    RegisterFilterPassApi(api);
    f->ApplyBlendFilter = Blend;
    f->ApplyChannelMixBlend = ChannelMix;
}
