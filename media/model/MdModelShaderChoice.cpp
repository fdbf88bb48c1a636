// The choice of the Direct3D 11 model shaders: the draw state's digits, the light combinations, and
// the slot of each table of the model shader pack they select. Portable: it names pack indices only.
#include "MdModelRender.h"

namespace {

// Turns a draw state into shader pack indices. The state is first reduced to small digits, which
// are then combined as a mixed-radix number into an index within one table; the table's start, the
// sum of the sizes before it, makes that a pack index. The sizes here must therefore match the
// digit ranges used in the formulas and the order of the table enum, and they add up to 2476.
const int kTableSizes[MODEL_SHADER_TABLE_COUNT] = {2,  48, 192, 72, 240, 18, 6,  24,  6,  24,
                                                   960, 24, 2,  4,  4,   10, 320, 120, 400};

// A light type as the light combinations count it: 1 point, 2 spot, 3 directional, else 0.
int DeviceType(int type) { return type >= 1 && type <= 3 ? type : 0; }
// Point and spot lights count as 1 for the per-pixel combination, directional ones as 2.
int PixelType(int type) { return type == 3 ? 2 : type == 1 || type == 2 ? 1 : 0; }

// The index of a non-increasing triple (x >= y >= z >= 0) among all such triples; 0 otherwise.
int TripleIndex(int x, int y, int z) {
    // An unordered triple shares index 0 with the all-zero one: (0, 1, 0) counts as no light.
    if (x < y || y < z) return 0;
    // Counts the triples that sort before this one: (3, 1, 0) gives 10 + 1 + 0 = 11, and the
    // largest, (3, 3, 3), gives 10 + 6 + 3 = 19.
    return x * (x + 1) * (x + 2) / 6 + y * (y + 1) / 2 + z;
}

// An index past its table gives -1 instead of running into the next table's slots.
int Pick(int table, int index) {
    if (index < 0 || index >= kTableSizes[table]) return -1;
    return GetModelShaderTableStart_D3D11(table) + index;
}

} // namespace

int GetModelShaderTableSize_D3D11(int table) {
    return table >= 0 && table < MODEL_SHADER_TABLE_COUNT ? kTableSizes[table] : 0;
}

int GetModelShaderTableStart_D3D11(int table) {
    int start = 0;
    for (int t = 0; t < table && t < MODEL_SHADER_TABLE_COUNT; ++t) start += kTableSizes[t];
    return start;
}

// Takes table sizes off the slot until the rest fits: slot 60 becomes 58, then 10, which lies in
// the third table, a pixel one.
int GetModelShaderSlotKind_D3D11(int slot) {
    if (slot < 0) return -1;
    for (int t = 0; t < MODEL_SHADER_TABLE_COUNT; ++t) {
        if (slot < kTableSizes[t]) {
            const bool vertex = t == MODEL_SHADER_PIXEL_LIT_VERTEX || t == MODEL_SHADER_SHADOW_OUTLINE_VERTEX ||
                                t == MODEL_SHADER_OUTLINE_VERTEX || t == MODEL_SHADER_SHADOW_VERTEX ||
                                t == MODEL_SHADER_UNLIT_VERTEX || t == MODEL_SHADER_LIT_VERTEX;
            return vertex ? 0 : 1;
        }
        slot -= kTableSizes[t];
    }
    return -1;
}

int GetModelLightCombination_D3D11(const int32_t lightTypes[3]) {
    return TripleIndex(DeviceType(lightTypes[0]), DeviceType(lightTypes[1]), DeviceType(lightTypes[2]));
}

int GetModelPixelLightCombination_D3D11(const int32_t lightTypes[3]) {
    return TripleIndex(PixelType(lightTypes[0]), PixelType(lightTypes[1]), PixelType(lightTypes[2]));
}

void ChooseModelShaders_D3D11(const MODEL_SHADER_STATE_D3D11 *st, MODEL_SHADER_CHOICE_D3D11 *out) {
    *out = MODEL_SHADER_CHOICE_D3D11{};
    // Free-bone lists reach the device already skinned: they take the rigid shaders.
    const int s = st->skin == 1 || st->skin == 2 ? st->skin : 0;
    const int n = st->normalMap > 0 ? 1 : 0;
    // A fog mode outside 0..3 would spill into the next digit, so it counts as no fog.
    const int f = st->fogMode >= 0 && st->fogMode <= 3 ? st->fogMode : 0;
    // Function 5 selects the same shaders as a disabled alpha test.
    const int a = st->alphaTestEnable && st->alphaTestFunc != 5 ? 1 : 0;
    const int h = st->shadowMapInUse ? 1 : 0;
    // 0 stands for a single layer or an unknown blend type, 1 to 4 for blend types 0 to 3, hence
    // the factor 5 below.
    const int m =
        st->diffuseLayerCount <= 1 || st->secondLayerBlendType < 0 || st->secondLayerBlendType > 3 ? 0 : st->secondLayerBlendType + 1;
    const int d = st->toonDiffuseBlendType == 2 ? 1 : 0;
    const int p = st->toonSpecularBlendType == 1 ? 1 : 0;
    // Sphere map 0 counts as present, unlike normal map 0. Blend types 1 and 2 swap places as
    // digits.
    const int q = st->sphereMap < 0 ? 0 : st->sphereMapBlendType == 1 ? 2 : st->sphereMapBlendType == 2 ? 1 : 0;
    const int type = st->materialType;
    const int K = GetModelLightCombination_D3D11(st->lightTypes);
    const int L = GetModelPixelLightCombination_D3D11(st->lightTypes);
    int c = 0;
    // Counts all six slots, while K and L look at the first three only.
    for (int i = 0; i < 6; ++i) c += DeviceType(st->lightTypes[i]) != 0 ? 1 : 0;
    out->inputLayout = s + 3 * n;

    MODEL_SHADER_PAIR_D3D11 &pair = out->main;
    // The tests from here on run in order of precedence: an outline draw ignores the alternate
    // pass, material type and lighting.
    if (st->outline) {
        if (st->drawingShadowMap) pair = {Pick(MODEL_SHADER_SHADOW_OUTLINE_VERTEX, n + 2 * s), Pick(MODEL_SHADER_SHADOW_PIXEL, a)};
        else pair = {Pick(MODEL_SHADER_OUTLINE_VERTEX, f + 4 * (n + 2 * s)), Pick(MODEL_SHADER_NORMAL_UNLIT_PIXEL, a)};
        return;
    }
    if (st->alternatePass) {
        pair = {Pick(MODEL_SHADER_PIXEL_LIT_VERTEX, 4 * (n + 2 * s)), Pick(MODEL_SHADER_ALTERNATE_PIXEL, n)};
        out->pixelLit = pair;
        out->hasPixelLit = 1;
        out->pixelLitOnly = 1;
        return;
    }
    if (st->drawingShadowMap) {
        // Toon type 1 takes slots 0 to 3 of the shared table and type 2 starts at 12, reaching 12
        // + 1 + 8 = 21 at most.
        const int pixel = type == 1   ? Pick(MODEL_SHADER_SHADOW_TOON_PIXEL, a + 2 * d)
                          : type == 2 ? Pick(MODEL_SHADER_SHADOW_TOON_PIXEL, 12 + a + 4 * q)
                                      : Pick(MODEL_SHADER_SHADOW_PIXEL, a);
        pair = {Pick(MODEL_SHADER_SHADOW_VERTEX, n + 2 * s), pixel};
        return;
    }
    if (type >= 3 && type <= 8) {
        // Types 3 to 8 give slots 6 to 17, so the type is not rebased to zero. The fog digit stays
        // 0.
        pair = {Pick(MODEL_SHADER_UNLIT_VERTEX, 4 * (n + 2 * s)), Pick(MODEL_SHADER_SPECIAL_PIXEL, a + 2 * type)};
        return;
    }
    if (!st->lighting) {
        const int pixel = type == 1   ? Pick(MODEL_SHADER_TOON1_UNLIT_PIXEL, a + 2 * d)
                          : type == 2 ? Pick(MODEL_SHADER_TOON2_UNLIT_PIXEL, a)
                                      : Pick(MODEL_SHADER_NORMAL_UNLIT_PIXEL, a + 2 * m);
        pair = {Pick(MODEL_SHADER_UNLIT_VERTEX, f + 4 * (n + 2 * s)), pixel};
        return;
    }
    // The alpha digit varies fastest. A normal material with a = 1, L = 6, n = 1, m = 0 and h = 0
    // gives 1 + 2 * (6 + 10) = 33.
    const int lit = type == 1   ? Pick(MODEL_SHADER_TOON1_LIT_PIXEL, a + 2 * (L + 10 * (n + 2 * (p + 2 * (d + 2 * h)))))
                    : type == 2 ? Pick(MODEL_SHADER_TOON2_LIT_PIXEL, a + 2 * (L + 10 * (q + 3 * h)))
                                : Pick(MODEL_SHADER_NORMAL_LIT_PIXEL, a + 2 * (L + 10 * (n + 2 * (m + 5 * h))));
    pair = {Pick(MODEL_SHADER_LIT_VERTEX, K + 20 * (f + 4 * (n + 2 * (s + 3 * h)))), lit};
    // Without an active light c - 1 would be negative, so hasPixelLit stays 0 and only the main
    // pair is offered.
    if (c < 1) return;
    const int perPixel =
        type == 1   ? Pick(MODEL_SHADER_TOON1_PIXEL_LIT, a + 2 * ((c - 1) + 6 * (n + 2 * (p + 2 * (d + 2 * h)))))
        : type == 2 ? Pick(MODEL_SHADER_TOON2_PIXEL_LIT, a + 2 * ((c - 1) + 6 * (q + 3 * h)))
                    : Pick(MODEL_SHADER_NORMAL_PIXEL_LIT, a + 2 * ((c - 1) + 6 * (n + 2 * (m + 5 * h))));
    // The same digits as the lit vertex shader without K, as the per-pixel shader is chosen by
    // light count instead of light types.
    out->pixelLit = {Pick(MODEL_SHADER_PIXEL_LIT_VERTEX, f + 4 * (n + 2 * (s + 3 * h))), perPixel};
    out->hasPixelLit = 1;
}
