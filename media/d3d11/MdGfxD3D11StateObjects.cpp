// The state objects of the Direct3D 11 back end: the blend-mode table, the four appliers that turn
// a dirty description of the state cache into a bound object (from a cache slot keyed by the fields
// the back end varies, or made for that description alone and released when replaced), the step
// every draw runs before its Draw call, and the releases.
#include "MdGfxD3D11State.h"

#include "MdGfxD3D11Wrap.h"

#include "MdLog.h"

#include <cfloat>
#include <cstring>

namespace {

// Keeps the bound Direct3D 11 state objects in step with the descriptions held in g_D3D11State. A
// changed description has to be marked dirty; before a draw, ApplyPendingDeviceStates_D3D11 runs
// the applier of each dirty group and then uploads the constant blocks. An applier drops the bound
// pointer, finds or creates the object, stores it in g_D3D11State and binds it. The owned flag
// beside each pointer decides who releases the object: 1 means the pointer itself, 0 means the
// cache. Blending takes one step more, as BuildBlendDesc_D3D11 first turns its parameters into a
// description.
#define B(name) MD_D3D11_BLEND_##name
#define OP(name) MD_D3D11_BLEND_OP_##name
// Kind, enable, src, dest, op, src alpha, dest alpha, op alpha, default alpha test.
const D3D11_BLEND_MODE_ROW kBlendModes[32] = {
    {0, 0, B(ONE), B(ZERO), OP(ADD), B(ONE), B(ZERO), OP(ADD), 1},                                   // 0
    {0, 1, B(SRC_ALPHA), B(INV_SRC_ALPHA), OP(ADD), B(SRC_ALPHA), B(INV_SRC_ALPHA), OP(ADD), 1},     // 1
    {0, 1, B(SRC_ALPHA), B(ONE), OP(ADD), B(SRC_ALPHA), B(ONE), OP(ADD), 1},                         // 2
    {0, 1, B(INV_DEST_COLOR), B(ZERO), OP(ADD), B(INV_DEST_ALPHA), B(ZERO), OP(ADD), 1},             // 3
    {0, 1, B(ZERO), B(SRC_COLOR), OP(ADD), B(ZERO), B(SRC_ALPHA), OP(ADD), 0},                       // 4
    {0, 1, B(SRC_ALPHA), B(ONE), OP(ADD), B(SRC_ALPHA), B(ONE), OP(ADD), 1},                         // 5
    {0, 0, B(ONE), B(ZERO), OP(ADD), B(ONE), B(ZERO), OP(ADD), 1},                                   // 6
    {0, 0, B(ONE), B(ZERO), OP(ADD), B(ONE), B(ZERO), OP(ADD), 1},                                   // 7
    {0, 1, B(ZERO), B(ONE), OP(ADD), B(ZERO), B(ONE), OP(ADD), 0},                                   // 8
    {0, 1, B(INV_DEST_COLOR), B(ZERO), OP(ADD), B(INV_DEST_ALPHA), B(ZERO), OP(ADD), 0},             // 9
    {2, 1, B(SRC_ALPHA), B(INV_SRC_ALPHA), OP(ADD), B(SRC_ALPHA), B(INV_SRC_ALPHA), OP(ADD), 1},     // 10
    {1, 1, B(ZERO), B(SRC_COLOR), OP(ADD), B(ZERO), B(SRC_ALPHA), OP(ADD), 1},                       // 11
    {3, 1, B(SRC_ALPHA), B(INV_SRC_ALPHA), OP(ADD), B(SRC_ALPHA), B(INV_SRC_ALPHA), OP(ADD), 1},     // 12
    {3, 1, B(SRC_ALPHA), B(ONE), OP(ADD), B(SRC_ALPHA), B(ONE), OP(ADD), 1},                         // 13
    {0, 1, B(ONE), B(ZERO), OP(ADD), B(ONE), B(ZERO), OP(ADD), 0},                                   // 14
    {0, 1, B(ONE), B(INV_SRC_ALPHA), OP(ADD), B(ONE), B(INV_SRC_ALPHA), OP(ADD), 0},                 // 15
    {0, 1, B(SRC_ALPHA), B(ONE), OP(REV_SUBTRACT), B(SRC_ALPHA), B(ONE), OP(REV_SUBTRACT), 1},       // 16
    {4, 1, B(ONE), B(INV_SRC_ALPHA), OP(ADD), B(ONE), B(INV_SRC_ALPHA), OP(ADD), 1},                 // 17
    {4, 1, B(ONE), B(ONE), OP(ADD), B(ONE), B(ONE), OP(ADD), 1},                                     // 18
    {4, 1, B(ONE), B(ONE), OP(REV_SUBTRACT), B(ONE), B(ONE), OP(REV_SUBTRACT), 1},                   // 19
    {5, 1, B(ONE), B(INV_SRC_ALPHA), OP(ADD), B(ONE), B(INV_SRC_ALPHA), OP(ADD), 1},                 // 20
    {6, 1, B(ONE), B(INV_SRC_ALPHA), OP(ADD), B(ONE), B(INV_SRC_ALPHA), OP(ADD), 1},                 // 21
    {6, 1, B(ONE), B(ONE), OP(ADD), B(ONE), B(ONE), OP(ADD), 1},                                     // 22
    {0, 1, B(ZERO), B(ZERO), OP(ADD), B(ZERO), B(ZERO), OP(ADD), 0},                                 // 23
    {0, 1, B(ONE), B(INV_SRC_ALPHA), OP(ADD), B(ONE), B(INV_SRC_ALPHA), OP(ADD), 0},                 // 24
    {0, 1, B(ONE), B(ONE), OP(ADD), B(ZERO), B(ONE), OP(ADD), 0},                                    // 25
    {0, 1, B(DEST_COLOR), B(INV_SRC_ALPHA), OP(ADD), B(ZERO), B(ONE), OP(ADD), 0},                   // 26
    {0, 1, B(ZERO), B(INV_SRC_COLOR), OP(ADD), B(ZERO), B(INV_SRC_ALPHA), OP(ADD), 0},               // 27
    {0, 1, B(SRC_ALPHA), B(INV_SRC_ALPHA), OP(ADD), B(ONE), B(INV_SRC_ALPHA), OP(ADD), 0},           // 28
    {0, 1, B(SRC_ALPHA), B(ONE), OP(ADD), B(ONE), B(ONE), OP(ADD), 0},                               // 29
    {0, 1, B(DEST_COLOR), B(INV_SRC_ALPHA), OP(ADD), B(INV_SRC_ALPHA), B(INV_SRC_ALPHA), OP(ADD), 0}, // 30
    // The alpha part takes the alpha form of the colour part's factor (1 − source alpha): a blend
    // description refuses colour factors there.
    {0, 1, B(ONE), B(INV_SRC_COLOR), OP(ADD), B(INV_SRC_ALPHA), B(INV_SRC_ALPHA), OP(ADD), 0},       // 31
};

// The position in this array is the factor code that a custom blend passes in parameters 2, 3, 5
// and 6, so reordering it changes what those codes mean. Code 3, for example, gives INV_SRC_COLOR.
const uint32_t kFactorCodes[11] = {B(ZERO),      B(ONE),        B(SRC_COLOR),  B(INV_SRC_COLOR),
                                   B(SRC_ALPHA), B(INV_SRC_ALPHA), B(DEST_COLOR), B(INV_DEST_COLOR),
                                   B(DEST_ALPHA), B(INV_DEST_ALPHA), B(SRC_ALPHA_SAT)};
// Indexed in the same way by parameters 4 (colour) and 7 (alpha) of a custom blend.
const uint32_t kOpCodes[5] = {OP(ADD), OP(SUBTRACT), OP(REV_SUBTRACT), OP(MIN), OP(MAX)};
#undef B
#undef OP

// The 18 cacheable filters, in the order of their cache index.
const uint32_t kCacheableFilters[18] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15, 0x55,
                                        0x80, 0x81, 0x84, 0x85, 0x90, 0x91, 0x94, 0x95, 0xD5};

// Turns a filter value into its position in kCacheableFilters through a 256-entry reverse map:
// 0x15 gives 7 and 0xD5 gives 17. Filters missing from the list, and values of 256 or more, which
// lie outside the map, give -1.
int FilterIndex(uint32_t filter) {
    // Filled on the first sampler application.
    static int8_t map[256];
    static bool made = false;
    if (!made) {
        std::memset(map, -1, sizeof map);
        for (int i = 0; i < 18; ++i) map[kCacheableFilters[i]] = int8_t(i);
        made = true;
    }
    return filter < 256 ? map[filter] : -1;
}

// Only 1, 2 and 16 have a place in the key. A value such as 4 or 8 gives -1, and the sampler is
// then made outside the cache.
int AnisotropyIndex(uint32_t a) { return a == 1 ? 0 : a == 2 ? 1 : a == 16 ? 2 : -1; }

// The five Direct3D 11 address modes are numbered 1 to 5. The bound matters to SamplerKey, where a
// larger value would run into the next field's range.
bool AddressCacheable(uint32_t a) { return a >= 1 && a <= 5; }

// The cache slot of a sampler description, or -1 when it is made for itself alone.
int SamplerKey(const MD_D3D11_SAMPLER_DESC &d) {
    const int filter = FilterIndex(d.Filter), anisotropy = AnisotropyIndex(d.MaxAnisotropy);
    // The key holds only filter, addresses and anisotropy, so every other field must have its one
    // accepted value. Without these tests, two samplers that differ in LOD bias or border colour,
    // for instance, would share one slot.
    if (filter < 0 || anisotropy < 0 || d.MipLODBias != 0.0f || d.ComparisonFunc != MD_D3D11_COMPARISON_ALWAYS ||
        d.BorderColor[0] != 0.0f || d.BorderColor[1] != 0.0f || d.BorderColor[2] != 0.0f || d.BorderColor[3] != 0.0f ||
        d.MinLOD != -FLT_MAX || d.MaxLOD != FLT_MAX || !AddressCacheable(d.AddressU) || !AddressCacheable(d.AddressV) ||
        !AddressCacheable(d.AddressW))
        return -1;
    // Mixed-radix key: anisotropy is 0 to 2, each address 1 to 5, so W and anisotropy stay below
    // 18, V with them below 108, and U with them below 648. Filter index 7 with all addresses 3
    // and anisotropy 16 gives 4536 + 324 + 54 + 9 + 2 = 4925. The largest key is 11663, so
    // g_D3D11SamplerCache needs 18 * 648 = 11664 slots.
    return filter * 648 + int(d.AddressU) * 108 + int(d.AddressV) * 18 + int(d.AddressW) * 3 + anisotropy;
}

// True for a face whose test passes in all cases and changes nothing. The depth-stencil cache key
// has no stencil part, so both faces must satisfy this before a slot may be used.
bool OrdinaryStencil(const MD_D3D11_DEPTH_STENCILOP_DESC &f) {
    return f.StencilFailOp == MD_D3D11_STENCIL_OP_KEEP && f.StencilDepthFailOp == MD_D3D11_STENCIL_OP_KEEP &&
           f.StencilPassOp == MD_D3D11_STENCIL_OP_KEEP && f.StencilFunc == MD_D3D11_COMPARISON_ALWAYS;
}

// Releases the bound object when it was made for its description alone, and forgets it.
template <class T> void DropBound(T *&bound, int32_t &owned, int (*release)(T *)) {
    // A cached object is only borrowed by the bound pointer, so it is left alone here; releasing
    // it would leave its slot pointing at a dead object. Clearing both values also means a
    // creation that fails afterwards leaves null, not the old pointer.
    if (owned) release(bound);
    bound = nullptr;
    owned = 0;
}

template <class T, size_t N> void ReleaseCache(T *(&cache)[N], int (*release)(T *)) {
    for (T *&slot : cache) {
        // Slots that were never filled are passed too, as null. Clearing the slot lets a later
        // applier create the object again.
        release(slot);
        slot = nullptr;
    }
}

void LogCreateFailure(const char *object, int place) {
    // Place 1 is an object made for its description alone, 2 one meant for a cache slot, 3 a
    // custom blend. The number indexes this array directly, so it must stay within 0 to 3.
    static const char *const places[] = {"", "１", "２", "３"};
    WriteLogFormatUtf8("%s の作成に失敗しました　箇所%s", object, places[place]);
}

} // namespace

const D3D11_BLEND_MODE_ROW *GetBlendModeRow_D3D11(int mode) { return mode >= 0 && mode < 32 ? &kBlendModes[mode] : nullptr; }

// A code outside 0 to 10 gives 0, which is not a Direct3D 11 blend factor, as those start at 1.
// The operation lookup below does the same for codes outside 0 to 4.
uint32_t BlendFactorFromCode_D3D11(int code) { return code >= 0 && code <= 10 ? kFactorCodes[code] : 0; }
uint32_t BlendOpFromCode_D3D11(int code) { return code >= 0 && code <= 4 ? kOpCodes[code] : 0; }

// Lets the alpha half of a custom blend use the same codes as the colour half: code 3 becomes
// INV_SRC_COLOR and then INV_SRC_ALPHA. Factors without a colour form pass through unchanged.
uint32_t AlphaFormOfBlendFactor_D3D11(uint32_t factor) {
    switch (factor) {
    case MD_D3D11_BLEND_SRC_COLOR: return MD_D3D11_BLEND_SRC_ALPHA;
    case MD_D3D11_BLEND_INV_SRC_COLOR: return MD_D3D11_BLEND_INV_SRC_ALPHA;
    case MD_D3D11_BLEND_DEST_COLOR: return MD_D3D11_BLEND_DEST_ALPHA;
    case MD_D3D11_BLEND_INV_DEST_COLOR: return MD_D3D11_BLEND_INV_DEST_ALPHA;
    default: return factor;
    }
}

// Parameter 0 picks the path: the custom mode reads parameters 1 to 7, a table mode reads its row
// and the flags in parameter 8. Only the description is produced; storing it in g_D3D11State is
// left to the applier, which does so once an object exists.
void BuildBlendDesc_D3D11(const int32_t p[D3D11_BLEND_PARAM_NUM], MD_D3D11_BLEND_DESC *desc) {
    MD_D3D11_RENDER_TARGET_BLEND_DESC t = {};
    if (p[0] == D3D11_BLEND_MODE_CUSTOM) {
        t = MD_D3D11_RENDER_TARGET_BLEND_DESC{p[1],
                                              BlendFactorFromCode_D3D11(p[2]),
                                              BlendFactorFromCode_D3D11(p[3]),
                                              BlendOpFromCode_D3D11(p[4]),
                                              AlphaFormOfBlendFactor_D3D11(BlendFactorFromCode_D3D11(p[5])),
                                              AlphaFormOfBlendFactor_D3D11(BlendFactorFromCode_D3D11(p[6])),
                                              BlendOpFromCode_D3D11(p[7]),
                                              MD_D3D11_COLOR_WRITE_ENABLE_ALL};
    } else if (const D3D11_BLEND_MODE_ROW *r = GetBlendModeRow_D3D11(p[0])) {
        t = MD_D3D11_RENDER_TARGET_BLEND_DESC{r->enable,   r->src,       r->dest,   r->op,
                                              r->srcAlpha, r->destAlpha, r->opAlpha, MD_D3D11_COLOR_WRITE_ENABLE_ALL};
        // Takes the source colour unscaled. Mode 1 changes from source * alpha + dest * (1 -
        // alpha) to source + dest * (1 - alpha); the alpha factors stay as they are.
        if (p[8] & D3D11_BLEND_WHOLE_TERM) t.SrcBlend = MD_D3D11_BLEND_ONE;
        // Makes the blended alpha 0 * source + 1 * dest, so the target keeps its alpha. The
        // operation is reset as well because a row such as 16 brings REV_SUBTRACT.
        if (p[8] & D3D11_BLEND_KEEP_DEST_ALPHA) {
            t.SrcBlendAlpha = MD_D3D11_BLEND_ZERO;
            t.DestBlendAlpha = MD_D3D11_BLEND_ONE;
            t.BlendOpAlpha = MD_D3D11_BLEND_OP_ADD;
        }
    } else {
        *desc = g_D3D11State.blendDesc;
        // A mode that is neither custom nor in the table keeps the description already stored,
        // with all its render targets, so the common fill below must be skipped.
        return;
    }
    desc->AlphaToCoverageEnable = 0;
    desc->IndependentBlendEnable = 0;
    // Independent blending is off, so Direct3D reads entry 0 only; the others are filled alike to
    // leave no entry undefined.
    for (MD_D3D11_RENDER_TARGET_BLEND_DESC &entry : desc->RenderTarget) entry = t;
}

int ApplyBlendState_D3D11() {
    if (!g_D3D11State.blendDirty && !g_D3D11State.forceRefresh) return 0;
    g_D3D11State.blendDirty = 0;
    DropBound(g_D3D11State.blend, g_D3D11State.blendOwned, ReleaseBlendState_D3D11);
    const int mode = g_D3D11State.blendParams[0];
    ID3D11BlendState *object = nullptr;
    if (mode >= 0 && mode < D3D11_BLEND_MODE_CUSTOM) {
        const int flags = g_D3D11State.blendParams[8];
        // Two slots per mode, the odd one for kept destination alpha, and a second half of the
        // cache for the whole-term flag. Mode 5 with kept alpha uses slot 11, or 11 past the
        // middle when both flags are set. A new flag that alters the description needs its own
        // part in this index.
        ID3D11BlendState *&slot =
            g_D3D11State.blendCache[(flags & D3D11_BLEND_WHOLE_TERM ? D3D11_BLEND_CACHE_NUM / 2 : 0) + mode * 2 +
                         (flags & D3D11_BLEND_KEEP_DEST_ALPHA ? 1 : 0)];
        MD_D3D11_BLEND_DESC desc;
        // Built even when the slot is filled, because blendDesc must follow the bound object: an
        // unknown mode later starts from it.
        BuildBlendDesc_D3D11(g_D3D11State.blendParams, &desc);
        if (!slot && (DeviceCreateBlendState_D3D11(&desc, &slot) != MD_S_OK || !slot)) {
            slot = nullptr;
            LogCreateFailure("ID3D11BlendState", 2);
            return -1;
        }
        g_D3D11State.blendDesc = desc;
        object = slot;
    } else {
        MD_D3D11_BLEND_DESC desc;
        BuildBlendDesc_D3D11(g_D3D11State.blendParams, &desc);
        // Custom parameters have too many combinations for the index above, so the object belongs
        // to the bound pointer and is released at the next change.
        if (DeviceCreateBlendState_D3D11(&desc, &object) != MD_S_OK || !object) {
            LogCreateFailure("ID3D11BlendState", mode == D3D11_BLEND_MODE_CUSTOM ? 3 : 1);
            return -1;
        }
        g_D3D11State.blendDesc = desc;
        g_D3D11State.blendOwned = 1;
    }
    g_D3D11State.blend = object;
    // No table or custom factor refers to the constant blend factor, so zeros do. The mask lets
    // all samples be written. StretchRect_D3D11 restores the blend with these same two values.
    const float factor[4] = {0, 0, 0, 0};
    ContextOMSetBlendState_D3D11(object, factor, 0xFFFFFFFFu);
    return 0;
}

int ApplyDepthStencilState_D3D11() {
    if (!g_D3D11State.depthStencilDirty && !g_D3D11State.forceRefresh) return 0;
    g_D3D11State.depthStencilDirty = 0;
    DropBound(g_D3D11State.depthStencil, g_D3D11State.depthStencilOwned, ReleaseDepthStencilState_D3D11);
    const MD_D3D11_DEPTH_STENCIL_DESC &d = g_D3D11State.depthStencilDesc;
    // The cache index covers depth enable, write mask and comparison only. Any other field away
    // from its plain value, or a value outside the index range, sends the description to an object
    // of its own.
    const bool owned = d.StencilEnable || d.StencilReadMask != 0xFF || d.StencilWriteMask != 0xFF ||
                       !OrdinaryStencil(d.FrontFace) || !OrdinaryStencil(d.BackFace) || d.DepthFunc < 1 ||
                       d.DepthFunc > 8 || d.DepthWriteMask > 1;
    ID3D11DepthStencilState *object = nullptr;
    if (owned) {
        if (DeviceCreateDepthStencilState_D3D11(&d, &object) != MD_S_OK || !object) {
            LogCreateFailure("ID3D11DepthStencilState", 1);
            return -1;
        }
        g_D3D11State.depthStencilOwned = 1;
    } else {
        // Comparisons run from 1 to 8, so each group of nine leaves its first slot empty. Depth
        // enabled, writing on and comparison 4 give 18 + 9 + 4 = 31; the largest index is 35.
        ID3D11DepthStencilState *&slot =
            g_D3D11State.depthStencilCache[(d.DepthEnable ? 18 : 0) + (d.DepthWriteMask == MD_D3D11_DEPTH_WRITE_MASK_ALL ? 9 : 0) +
                                int(d.DepthFunc)];
        if (!slot && (DeviceCreateDepthStencilState_D3D11(&d, &slot) != MD_S_OK || !slot)) {
            slot = nullptr;
            LogCreateFailure("ID3D11DepthStencilState", 2);
            return -1;
        }
        object = slot;
    }
    g_D3D11State.depthStencil = object;
    ContextOMSetDepthStencilState_D3D11(object, 0);
    return 0;
}

int ApplyRasterizerState_D3D11() {
    if (!g_D3D11State.rasterizerDirty && !g_D3D11State.forceRefresh) return 0;
    g_D3D11State.rasterizerDirty = 0;
    DropBound(g_D3D11State.rasterizer, g_D3D11State.rasterizerOwned, ReleaseRasterizerState_D3D11);
    const MD_D3D11_RASTERIZER_DESC &d = g_D3D11State.rasterizerDesc;
    // Same split as for depth: these fields have no part in the index, and the ranges of cull and
    // fill mode keep it inside the cache.
    const bool owned = d.FrontCounterClockwise || d.DepthBias || d.ScissorEnable || d.AntialiasedLineEnable ||
                       d.DepthBiasClamp != 0.0f || d.SlopeScaledDepthBias != 0.0f || d.CullMode < 1 || d.CullMode > 3 ||
                       d.FillMode < 2 || d.FillMode > 3;
    ID3D11RasterizerState *object = nullptr;
    if (owned) {
        if (DeviceCreateRasterizerState_D3D11(&d, &object) != MD_S_OK || !object) {
            LogCreateFailure("ID3D11RasterizerState", 1);
            return -1;
        }
        g_D3D11State.rasterizerOwned = 1;
    } else {
        // Fill mode is 2 or 3, so fill and the two flags reach at most 15 and never touch the cull
        // part. Cull 3, fill 3, depth clip on and multisampling off give 48 + 12 + 2 = 62.
        ID3D11RasterizerState *&slot = g_D3D11State.rasterizerCache[int(d.CullMode) * 16 + int(d.FillMode) * 4 +
                                                         (d.DepthClipEnable ? 2 : 0) + (d.MultisampleEnable ? 1 : 0)];
        if (!slot && (DeviceCreateRasterizerState_D3D11(&d, &slot) != MD_S_OK || !slot)) {
            slot = nullptr;
            LogCreateFailure("ID3D11RasterizerState", 2);
            return -1;
        }
        object = slot;
    }
    g_D3D11State.rasterizer = object;
    ContextRSSetState_D3D11(object);
    return 0;
}

int ApplySamplerStates_D3D11() {
    // The per-slot marks are looked at only after this test, so whoever sets samplerDirty[i] must
    // set anySamplerDirty too.
    if (!g_D3D11State.anySamplerDirty && !g_D3D11State.forceRefresh) return 0;
    g_D3D11State.anySamplerDirty = 0;
    int runStart = -1;
    // Binds neighbouring changed slots with one call. With slots 0, 1 and 3 dirty, the calls are
    // (start 0, count 2) and (start 3, count 1). When no run is open it does nothing, so it can be
    // called at each unchanged slot.
    auto send = [&](int end) {
        if (runStart >= 0) ContextPSSetSamplers_D3D11(uint32_t(runStart), uint32_t(end - runStart), &g_D3D11State.sampler[runStart]);
        runStart = -1;
    };
    for (int i = 0; i < D3D11_SAMPLER_NUM; ++i) {
        if (!g_D3D11State.samplerDirty[i] && !g_D3D11State.forceRefresh) {
            send(i);
            continue;
        }
        g_D3D11State.samplerDirty[i] = 0;
        DropBound(g_D3D11State.sampler[i], g_D3D11State.samplerOwned[i], ReleaseSamplerState_D3D11);
        const MD_D3D11_SAMPLER_DESC &d = g_D3D11State.samplerDesc[i];
        const int key = SamplerKey(d);
        ID3D11SamplerState *object = nullptr;
        if (key >= 0) {
            ID3D11SamplerState *&slot = g_D3D11SamplerCache[key];
            if (!slot && (DeviceCreateSamplerState_D3D11(&d, &slot) != MD_S_OK || !slot)) {
                slot = nullptr;
                LogCreateFailure("ID3D11SamplerState", 2);
                return -1;
            }
            object = slot;
        } else {
            if (DeviceCreateSamplerState_D3D11(&d, &object) != MD_S_OK || !object) {
                LogCreateFailure("ID3D11SamplerState", 1);
                return -1;
            }
            g_D3D11State.samplerOwned[i] = 1;
        }
        g_D3D11State.sampler[i] = object;
        if (runStart < 0) runStart = i;
    }
    // Closes a run that reaches the last slot, which no unchanged slot has ended.
    send(D3D11_SAMPLER_NUM);
    return 0;
}

// Tests the dirty marks itself, so forceRefresh alone starts no applier here; it acts when an
// applier is called directly, or widens a sampler pass already due. The appliers' results are not
// passed on: the return value is 0 even when one fails.
int ApplyPendingDeviceStates_D3D11() {
    if (g_D3D11State.anySamplerDirty) ApplySamplerStates_D3D11();
    if (g_D3D11State.rasterizerDirty) ApplyRasterizerState_D3D11();
    if (g_D3D11State.depthStencilDirty) ApplyDepthStencilState_D3D11();
    if (g_D3D11State.blendDirty) ApplyBlendState_D3D11();
    const D3D11_STANDARD_BLOCKS &b = g_D3D11Blocks;
    SHADER_CONST_BLOCK_D3D11 *const blocks[7] = {b.lighting, b.transform,   b.texShadow, b.model,
                                                 b.pixelBase, b.shadowParam, b.filter};
    for (SHADER_CONST_BLOCK_D3D11 *block : blocks) UploadConstantBlock_D3D11(block);
    return 0;
}

int CommitDeviceStates_D3D11() { return ApplyPendingDeviceStates_D3D11(); }

// Clearing the mark keeps the next commit from recreating a blend nobody asked for. The bound
// pointer is forgotten along with the cache because it may point at a cached object. The
// description stays, so marking it dirty again rebuilds the object. The next two releases follow
// the same pattern.
int ReleaseBlendStates_D3D11() {
    g_D3D11State.blendDirty = 0;
    DropBound(g_D3D11State.blend, g_D3D11State.blendOwned, ReleaseBlendState_D3D11);
    ReleaseCache(g_D3D11State.blendCache, ReleaseBlendState_D3D11);
    return 0;
}

int ReleaseDepthStencilStates_D3D11() {
    g_D3D11State.depthStencilDirty = 0;
    DropBound(g_D3D11State.depthStencil, g_D3D11State.depthStencilOwned, ReleaseDepthStencilState_D3D11);
    ReleaseCache(g_D3D11State.depthStencilCache, ReleaseDepthStencilState_D3D11);
    return 0;
}

int ReleaseRasterizerStates_D3D11() {
    g_D3D11State.rasterizerDirty = 0;
    DropBound(g_D3D11State.rasterizer, g_D3D11State.rasterizerOwned, ReleaseRasterizerState_D3D11);
    ReleaseCache(g_D3D11State.rasterizerCache, ReleaseRasterizerState_D3D11);
    return 0;
}

int ReleaseSamplerStates_D3D11() {
    g_D3D11State.anySamplerDirty = 0;
    for (int i = 0; i < D3D11_SAMPLER_NUM; ++i) {
        g_D3D11State.samplerDirty[i] = 0;
        DropBound(g_D3D11State.sampler[i], g_D3D11State.samplerOwned[i], ReleaseSamplerState_D3D11);
    }
    // Comes after the loop, when no slot of g_D3D11State.sampler refers to a cached sampler any
    // more.
    ReleaseCache(g_D3D11SamplerCache, ReleaseSamplerState_D3D11);
    return 0;
}

int ReleaseStateObjects_D3D11() {
    ReleaseBlendStates_D3D11();
    ReleaseDepthStencilStates_D3D11();
    ReleaseRasterizerStates_D3D11();
    ReleaseSamplerStates_D3D11();
    return 0;
}
