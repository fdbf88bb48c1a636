// The device state cache of the Direct3D 11 back end: every setter compares with what it sent last
// (unless force-refresh is set), flushes what is pending before a change that would alter it, and
// sends the state, writes it into a constant block, or marks a state object's description dirty.
// InitDeviceStates_D3D11 puts in the defaults; RefreshAllDeviceStates_D3D11 sends everything again.
#include "MdGfxD3D11State.h"

#include "MdGfxD3D11Batch.h"
#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11Shaders.h"
#include "MdGfxD3D11Wrap.h"

#include "MdGfx.h"
#include "MdGfxHost.h"
#include "MdGraph.h"
#include "MdHandle.h"

#include <cfloat>
#include <cmath>
#include <cstring>

// The CPU-side mirror of what the device was last given. It starts zeroed, so a default such as
// fog mode 0 would compare equal and not be sent; InitDeviceStates_D3D11 therefore runs its
// setters with forceRefresh on.
D3D11_DEVICE_STATE g_D3D11State = {};
ID3D11SamplerState *g_D3D11SamplerCache[D3D11_SAMPLER_CACHE_NUM] = {};

namespace {

// While forceRefresh is set, setters treat an equal value as a change. InitDeviceStates_D3D11 and
// RefreshAllDeviceStates_D3D11 turn it on and back off around their setter calls.
bool Forced() { return g_D3D11State.forceRefresh != 0; }

// The common frame of a cached setter: -1 without a device, 0 when nothing changes (1 to go on).
int BeginCachedSet(bool same) {
    // Callers return any value of 0 or less as their own result, so an unchanged state reports
    // success and a missing device reports failure. The comparison passed in has already been
    // evaluated by now, so it has to work without a device too.
    if (NoDevice_D3D11()) return -1;
    if (same && !Forced()) return 0;
    return 1;
}

// Passes a missing block on as null, so setters that read a constant back from the block have to
// test the pointer before they index it.
float *Floats(SHADER_CONST_BLOCK_D3D11 *block) { return block ? BlockFloats(block) : nullptr; }

// Index counts 4-byte words, not bytes. The integer's bits are copied without conversion: 5
// arrives as the integer 5, not as 5.0f.
void WriteInt(SHADER_CONST_BLOCK_D3D11 *block, int index, int32_t value) {
    if (!block) return;
    std::memcpy(BlockFloats(block) + index, &value, 4);
    block->dirty = 1;
}

// Nothing checks the range here, so index + count has to stay inside the block. A missing block is
// skipped without an error, while the setter's cached value in g_D3D11State still changes. The
// dirty mark leaves the upload for later.
void WriteFloats(SHADER_CONST_BLOCK_D3D11 *block, int index, const float *values, int count) {
    if (!block) return;
    std::memcpy(BlockFloats(block) + index, values, size_t(count) * 4);
    block->dirty = 1;
}

// The matrix's columns one after another (rows columns of it).
void WriteTransposed(SHADER_CONST_BLOCK_D3D11 *block, int index, const MAT4F *m, int columns) {
    // Element m[3][0], the x translation, lands in t[3], the end of the first group of four. The
    // view and world matrices pass 3 columns and write 12 floats, which drops a last column that
    // is (0, 0, 0, 1) in an affine matrix; projection and viewport pass 4 and write 16.
    float t[16];
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < 4; ++r) t[c * 4 + r] = m->m[r][c];
    WriteFloats(block, index, t, columns * 4);
}

// The light slot of LightingBlock from the cached record, its position and direction through the
// view matrix.
void FillLightSlot(int index, const MAT4F &view) {
    SHADER_CONST_BLOCK_D3D11 *block = g_D3D11Blocks.lighting;
    if (!block) return;
    const LIGHT_PARAM &l = g_D3D11State.lights[index];
    float *f = BlockFloats(block) + LIGHTING_SLOT_FLOATS * index;
    // Clears the whole slot first, so words not filled below hold zero. That also wipes the
    // colours UpdateLightColors_D3D11 left there, so a caller has to run it again or save them.
    // The slot needs at least 27 floats, as f[26] is the last one written.
    std::memset(f, 0, LIGHTING_SLOT_FLOATS * 4);
    // The type goes in as raw bits, like WriteInt does it, not as a converted float.
    std::memcpy(f, &l.type, 4);
    for (int c = 0; c < 3; ++c) {
        // Row vector times matrix: the position adds translation row 3, the direction does not.
        // With a view that only translates by (0, 0, 5), position (1, 2, 3) becomes (1, 2, 8) and
        // a direction stays as it was.
        f[4 + c] = l.position[0] * view.m[0][c] + l.position[1] * view.m[1][c] + l.position[2] * view.m[2][c] +
                   view.m[3][c];
        f[8 + c] = l.direction[0] * view.m[0][c] + l.direction[1] * view.m[1][c] + l.direction[2] * view.m[2][c];
        f[12 + c] = l.diffuse[c];
        f[16 + c] = l.specular[c];
    }
    // The range is stored squared: a range of 10 goes in as 100.
    f[7] = l.range * l.range;
    f[11] = l.falloff;
    // Phi and theta are full cone angles in radians, so each is halved before the cosine. For
    // theta 60 and phi 90 degrees the cosines are 0.866 and 0.707, and f[19] becomes 1 / 0.159,
    // about 6.29. Cones of equal size would divide by zero, so a difference below 1e-7 gives
    // 100000 instead, a very steep edge.
    const float cosPhi = std::cos(l.phi * 0.5f), cosTheta = std::cos(l.theta * 0.5f);
    f[15] = cosPhi;
    f[19] = std::fabs(cosTheta - cosPhi) < 1e-7f ? 100000.0f : 1.0f / (cosTheta - cosPhi);
    for (int c = 0; c < 4; ++c) f[20 + c] = l.ambient[c];
    f[24] = l.attenuation0;
    f[25] = l.attenuation1;
    f[26] = l.attenuation2;
    block->dirty = 1;
}

// The rasterizer, depth-stencil and blend descriptions a change marks for the next draw.
void MarkRasterizer() {
    // Two marks: rasterizerDirty names the description that changed, changed tells that something
    // did. Nothing reaches the device here; ApplyRasterizerState_D3D11 has its own call.
    g_D3D11State.rasterizerDirty = 1;
    g_D3D11State.changed = 1;
}
void MarkDepthStencil() {
    g_D3D11State.depthStencilDirty = 1;
    g_D3D11State.changed = 1;
}

// The flag for all samplers saves looking at 16 single ones when none changed. The general changed
// mark is left to ChangeSamplers, which sets it once for the whole range.
void MarkSampler(int i) {
    g_D3D11State.samplerDirty[i] = 1;
    g_D3D11State.anySamplerDirty = 1;
}

// Applies set(desc) to sampler index (all 16 for a negative index) where differs(desc) says the
// sampler changes; flushes once before the first change. The number of samplers changed.
template <class Differs, class Set> int ChangeSamplers(int index, Differs differs, Set set) {
    // An index above 15 would run past samplerDesc, so callers have to refuse it before they get
    // here. Any negative index becomes the range 0 to 15.
    const int first = index < 0 ? 0 : index, last = index < 0 ? D3D11_SAMPLER_NUM - 1 : index;
    int changed = 0;
    for (int i = first; i <= last; ++i) {
        MD_D3D11_SAMPLER_DESC &d = g_D3D11State.samplerDesc[i];
        if (!differs(d) && !Forced()) continue;
        // The flush has to come before set(d), so that draws still pending go out with the old
        // sampler. Counting here means one flush for a whole range and none when no sampler
        // differs.
        if (changed++ == 0) FlushPendingDraws();
        set(d);
        MarkSampler(i);
    }
    if (changed) g_D3D11State.changed = 1;
    return changed;
}

// The member pointer selects the U, V or W field, so the three axis setters share one body. With
// the flag false, as they pass it, only -1 stands for all samplers; -2 or 16 is refused with -1.
// Success is 0 whether or not a sampler changed.
int SetAddressOf(uint32_t MD_D3D11_SAMPLER_DESC::*axis, uint32_t mode, int sampler, bool anyNegativeMeansAll) {
    if (NoDevice_D3D11()) return -1;
    if (sampler > 15 || (sampler < 0 && !(anyNegativeMeansAll || sampler == -1))) return -1;
    ChangeSamplers(
        sampler, [&](const MD_D3D11_SAMPLER_DESC &d) { return d.*axis != mode; },
        [&](MD_D3D11_SAMPLER_DESC &d) { d.*axis = mode; });
    return 0;
}

void SendViewport() { ContextRSSetViewports_D3D11(1, &g_D3D11State.viewport); }

// Resolves a handle to the shader object and hands it to the setter, whose parameter type fixes T.
// The kind test protects the cast: a pixel shader's handle passed for a vertex shader fails with
// -1 instead of being used as the wrong interface. Kinds are 0 for vertex, 1 for pixel and 2 for
// geometry shaders.
template <class T> int ByHandle(int handle, int kind, int (*set)(T *)) {
    SHADER_RECORD *r = reinterpret_cast<SHADER_RECORD *>(GetHandleRecordForUse(handle, HANDLE_TYPE_SHADER));
    // The device object sits in the record's first back-end word (backendData points at the words).
    if (!r || r->kind != kind || !r->backendArea[0]) return -1;
    return set(static_cast<T *>(r->backendArea[0]));
}

// These two adapt the setters to the one-parameter form ByHandle takes, and pass 0 for ownChoice,
// so a shader set by handle counts as the caller's.
int SetVertexShaderOfHandle(ID3D11VertexShader *shader) { return SetVertexShader_D3D11(shader, 0); }
int SetPixelShaderOfHandle(ID3D11PixelShader *shader) { return SetPixelShader_D3D11(shader, 0); }

} // namespace

// ---- Viewport and rasterizer ---------------------------------------------------------------------

int SetViewport_D3D11(const MD_D3D11_VIEWPORT *v) {
    if (NoDevice_D3D11()) return -1;
    const bool same = v->TopLeftX == g_D3D11State.viewport.TopLeftX && v->TopLeftY == g_D3D11State.viewport.TopLeftY &&
                      v->Width == g_D3D11State.viewport.Width && v->Height == g_D3D11State.viewport.Height;
    // The flush comes before the cache is overwritten, so pending draws keep the old viewport. A
    // forced call resends without flushing. During a refresh v points at the cached viewport
    // itself, which makes the assignment below a harmless self-copy.
    if (!same && !Forced()) FlushPendingDraws();
    g_D3D11State.viewport = *v;
    if (same && !Forced()) return 0;
    SendViewport();
    return 0;
}

int SetViewportRect_D3D11(int x1, int y1, int x2, int y2) {
    // Takes two corners and turns them into origin and size, with x2 and y2 exclusive: (10, 20,
    // 110, 70) gives 100 by 50 at (10, 20). The depth range is the full 0 to 1.
    const MD_D3D11_VIEWPORT v = {float(x1), float(y1), float(x2 - x1), float(y2 - y1), 0.0f, 1.0f};
    return SetViewport_D3D11(&v);
}

// The pattern of the state-object setters: compare, flush while the old description still holds,
// change the description, mark it. Changing it before the flush could let pending draws pick up
// the new state. The value is stored untranslated, so callers pass the Direct3D constant.
int SetFillMode_D3D11(uint32_t fillMode) {
    const int go = BeginCachedSet(g_D3D11State.rasterizerDesc.FillMode == fillMode);
    if (go <= 0) return go;
    FlushPendingDraws();
    g_D3D11State.rasterizerDesc.FillMode = fillMode;
    MarkRasterizer();
    return 0;
}

int SetCullMode_D3D11(int cullMode) {
    // Cull mode uses the caller's own numbering: 1 is back, 2 is front, and everything else turns
    // culling off. RefreshAllDeviceStates_D3D11 maps the cached constant back to these numbers, so
    // the two mappings must be changed together.
    const uint32_t cull = cullMode == 1 ? MD_D3D11_CULL_BACK : cullMode == 2 ? MD_D3D11_CULL_FRONT : MD_D3D11_CULL_NONE;
    const int go = BeginCachedSet(g_D3D11State.rasterizerDesc.CullMode == cull);
    if (go <= 0) return go;
    FlushPendingDraws();
    g_D3D11State.rasterizerDesc.CullMode = cull;
    MarkRasterizer();
    return 0;
}

int SetDepthBias_D3D11(int bias) {
    const int go = BeginCachedSet(g_D3D11State.rasterizerDesc.DepthBias == bias);
    if (go <= 0) return go;
    FlushPendingDraws();
    g_D3D11State.rasterizerDesc.DepthBias = bias;
    MarkRasterizer();
    return 0;
}

// ---- Depth-stencil and blend ---------------------------------------------------------------------

int SetDepthEnable_D3D11(int enable) {
    // Reduced to 0 or 1 before the comparison, so 1 and then 5 count as the same setting and cause
    // no flush.
    const int32_t value = enable ? 1 : 0;
    const int go = BeginCachedSet(g_D3D11State.depthStencilDesc.DepthEnable == value);
    if (go <= 0) return go;
    FlushPendingDraws();
    g_D3D11State.depthStencilDesc.DepthEnable = value;
    MarkDepthStencil();
    return 0;
}

int SetDepthWriteEnable_D3D11(int enable) {
    // The description holds a write mask rather than a flag. The refresh turns it back into a flag
    // by comparing with the ALL mask.
    const uint32_t mask = enable ? MD_D3D11_DEPTH_WRITE_MASK_ALL : MD_D3D11_DEPTH_WRITE_MASK_ZERO;
    const int go = BeginCachedSet(g_D3D11State.depthStencilDesc.DepthWriteMask == mask);
    if (go <= 0) return go;
    FlushPendingDraws();
    g_D3D11State.depthStencilDesc.DepthWriteMask = mask;
    MarkDepthStencil();
    return 0;
}

int SetDepthFunc_D3D11(uint32_t function) {
    const int go = BeginCachedSet(g_D3D11State.depthStencilDesc.DepthFunc == function);
    if (go <= 0) return go;
    FlushPendingDraws();
    g_D3D11State.depthStencilDesc.DepthFunc = function;
    MarkDepthStencil();
    return 0;
}

int SetBlendParams_D3D11(const int32_t params[D3D11_BLEND_PARAM_NUM]) {
    // The size is taken from the cached array because params is only a pointer inside the
    // function, and sizeof params would give the size of that pointer. The caller must supply all
    // D3D11_BLEND_PARAM_NUM values.
    const int go = BeginCachedSet(std::memcmp(g_D3D11State.blendParams, params, sizeof g_D3D11State.blendParams) == 0);
    if (go <= 0) return go;
    FlushPendingDraws();
    std::memcpy(g_D3D11State.blendParams, params, sizeof g_D3D11State.blendParams);
    // Only the parameters are stored here; blendDesc is left alone and blendDirty shows that it no
    // longer matches them.
    g_D3D11State.blendDirty = 1;
    g_D3D11State.changed = 1;
    return 0;
}

// ---- Samplers ------------------------------------------------------------------------------------

int SetDrawMode_D3D11(int mode) {
    static const uint32_t filters[3] = {MD_D3D11_FILTER_MIN_MAG_MIP_POINT, MD_D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                                        MD_D3D11_FILTER_ANISOTROPIC};
    // Mode indexes the filter table, so it has to be 0 to 2. This also keeps out -1, the cached
    // value that means no draw mode is in force; after a direct SetSamplerFilter_D3D11 call each
    // valid mode therefore counts as a change.
    if (NoDevice_D3D11() || mode < 0 || mode > 2) return -1;
    if (mode == g_D3D11State.drawMode && !Forced()) return 0;
    SetSamplerFilter_D3D11(filters[mode], -1);
    g_D3D11State.drawMode = mode;
    g_D3D11State.changed = 1;
    return 0;
}

int SetSamplerFilter_D3D11(uint32_t filter, int sampler) {
    if (NoDevice_D3D11()) return -1;
    // A sampler above 15 is ignored with a result of 0 here and in SetMaxAnisotropy_D3D11, whereas
    // the address setters return -1 for it.
    if (sampler > 15) return 0;
    // The samplers no longer follow a draw mode (SetDrawMode_D3D11 stores its own after this).
    g_D3D11State.drawMode = -1;
    ChangeSamplers(
        sampler, [&](const MD_D3D11_SAMPLER_DESC &d) { return d.Filter != filter; },
        [&](MD_D3D11_SAMPLER_DESC &d) { d.Filter = filter; });
    return 0;
}

int SetMaxAnisotropy_D3D11(int value, int sampler) {
    if (NoDevice_D3D11()) return -1;
    if (sampler > 15) return 0;
    // Clamped to 1 through 16: 0 becomes 1, 8 stays 8, and 40 becomes 16. The comparison uses the
    // clamped value, so 16 and then 40 changes nothing.
    const uint32_t v = value <= 0 ? 1u : value > 16 ? 16u : uint32_t(value);
    // allAnisotropy remembers the value last given to all samplers, to skip the loop. A single
    // change sets it to -1, which matches no clamped value. Set all to 16, then sampler 3 to 4,
    // then all to 16 again: without that reset the last call would return early and leave sampler
    // 3 at 4.
    if (sampler < 0) {
        if (g_D3D11State.allAnisotropy == int32_t(v) && !Forced()) return 0;
        g_D3D11State.allAnisotropy = int32_t(v);
    } else {
        g_D3D11State.allAnisotropy = -1;
    }
    ChangeSamplers(
        sampler, [&](const MD_D3D11_SAMPLER_DESC &d) { return d.MaxAnisotropy != v; },
        [&](MD_D3D11_SAMPLER_DESC &d) { d.MaxAnisotropy = v; });
    return 0;
}

int SetTextureAddressU_D3D11(uint32_t mode, int sampler) {
    return SetAddressOf(&MD_D3D11_SAMPLER_DESC::AddressU, mode, sampler, false);
}
int SetTextureAddressV_D3D11(uint32_t mode, int sampler) {
    return SetAddressOf(&MD_D3D11_SAMPLER_DESC::AddressV, mode, sampler, false);
}
int SetTextureAddressW_D3D11(uint32_t mode, int sampler) {
    return SetAddressOf(&MD_D3D11_SAMPLER_DESC::AddressW, mode, sampler, false);
}

int SetTextureAddress_D3D11(uint32_t mode, int sampler) {
    // Here any negative index means all samplers, while the single-axis setters accept only -1.
    // The three axes are tested and set in one pass, so there is at most one flush.
    if (NoDevice_D3D11()) return -1;
    if (sampler > 15) return -1;
    ChangeSamplers(
        sampler,
        [&](const MD_D3D11_SAMPLER_DESC &d) { return d.AddressU != mode || d.AddressV != mode || d.AddressW != mode; },
        [&](MD_D3D11_SAMPLER_DESC &d) { d.AddressU = d.AddressV = d.AddressW = mode; });
    return 0;
}

int SetTextureAddressUVW_D3D11(uint32_t u, uint32_t v, uint32_t w, int sampler) {
    // All three calls run before the results are looked at, so a failure on one axis does not keep
    // the others from being tried.
    const int a = SetTextureAddressU_D3D11(u, sampler);
    const int b = SetTextureAddressV_D3D11(v, sampler);
    const int c = SetTextureAddressW_D3D11(w, sampler);
    return a < 0 || b < 0 || c < 0 ? -1 : 0;
}

// ---- Pixel constants -----------------------------------------------------------------------------

int SetAlphaTestFunc_D3D11(int function) {
    const int go = BeginCachedSet(g_D3D11State.alphaFunc == function);
    if (go <= 0) return go;
    FlushPendingDraws();
    g_D3D11State.alphaFunc = function;
    WriteInt(g_D3D11Blocks.pixelBase, PIXEL_ALPHA_FUNC, function);
    return 0;
}

// The reference is cached as the integer given and written as a fraction of 255: 128 goes into the
// block as about 0.502.
int SetAlphaTestRef_D3D11(int reference) {
    const int go = BeginCachedSet(g_D3D11State.alphaRef == reference);
    if (go <= 0) return go;
    FlushPendingDraws();
    g_D3D11State.alphaRef = reference;
    const float r = float(reference) / 255.0f;
    WriteFloats(g_D3D11Blocks.pixelBase, PIXEL_ALPHA_REF, &r, 1);
    return 0;
}

int SetTextureFactorColor_D3D11(float red, float green, float blue, float alpha) {
    const float color[4] = {red, green, blue, alpha};
    // No separate copy of this colour is kept; the constant block itself serves as the cache. The
    // comparison is by bits, so 0.0 and -0.0 count as different. Without a block the pointer is
    // null, the colour counts as changed, and WriteFloats then does nothing.
    const float *now = Floats(g_D3D11Blocks.pixelBase);
    const int go = BeginCachedSet(now && std::memcmp(now + PIXEL_FACTOR_COLOR, color, sizeof color) == 0);
    if (go <= 0) return go;
    FlushPendingDraws();
    WriteFloats(g_D3D11Blocks.pixelBase, PIXEL_FACTOR_COLOR, color, 4);
    return 0;
}

int SetMulAlphaColor_D3D11(int flag) {
    if (NoDevice_D3D11()) return -1;
    // Nothing is compared here, so each call flushes and marks the block dirty, even when the flag
    // is the one already set.
    FlushPendingDraws();
    const float v = flag ? 1.0f : 0.0f;
    WriteFloats(g_D3D11Blocks.pixelBase, PIXEL_MUL_ALPHA, &v, 1);
    return 0;
}

// ---- Lighting, material, fog ---------------------------------------------------------------------

int SetLightingEnable_D3D11(int enable) {
    const int32_t value = enable ? 1 : 0;
    const int go = BeginCachedSet(g_D3D11State.lightingEnable == value);
    if (go <= 0) return go;
    FlushPendingDraws();
    // Only recorded: no constant and no state object changes here, just the general changed mark.
    // Fog enable and fog mode below work the same way.
    g_D3D11State.lightingEnable = value;
    g_D3D11State.changed = 1;
    return 0;
}

namespace {

// The cached field comes in by reference, so the three flag setters share this body and differ
// only in field and constant index. The cache holds 0 or 1; the transform block gets 0.0f or 1.0f.
int SetTransformFlag(int32_t &cached, int flag, int index) {
    const int32_t value = flag ? 1 : 0;
    const int go = BeginCachedSet(cached == value);
    if (go <= 0) return go;
    FlushPendingDraws();
    cached = value;
    const float f = value ? 1.0f : 0.0f;
    WriteFloats(g_D3D11Blocks.transform, index, &f, 1);
    g_D3D11State.changed = 1;
    return 0;
}

} // namespace

int SetSpecularEnable_D3D11(int enable) {
    return SetTransformFlag(g_D3D11State.specularEnable, enable, TRANSFORM_SPECULAR_ENABLE);
}
int SetDiffuseFromVertex_D3D11(int flag) {
    return SetTransformFlag(g_D3D11State.diffuseFromVertex, flag, TRANSFORM_DIFFUSE_FROM_VERTEX);
}
int SetSpecularFromVertex_D3D11(int flag) {
    return SetTransformFlag(g_D3D11State.specularFromVertex, flag, TRANSFORM_SPECULAR_FROM_VERTEX);
}

int SetLightEnable_D3D11(int index, int enable) {
    if (NoDevice_D3D11()) return -1;
    if (index < 0 || index >= D3D11_LIGHT_NUM) return -1;
    const int32_t value = enable ? 1 : 0;
    if (g_D3D11State.lightEnable[index] == value && !Forced()) return 0;
    FlushPendingDraws();
    // Has to be stored before the search below, which starts at this very index and would stop
    // there at once if the light still counted as on.
    g_D3D11State.lightEnable[index] = value;
    if (value) {
        if (g_D3D11State.highestLight < index) g_D3D11State.highestLight = index;
    } else if (index == g_D3D11State.highestLight) {
        // highestLight is the upper bound for the lights in use. With lights 0, 2 and 5 on,
        // switching 5 off walks 5, 4, 3 and stops at 2. The walk ends at 0 even if light 0 is off,
        // so a value of 0 does not prove that any light is on.
        int h = index;
        while (h > 0 && !g_D3D11State.lightEnable[h]) --h;
        g_D3D11State.highestLight = h;
    }
    UpdateLightColors_D3D11();
    g_D3D11State.changed = 1;
    return 0;
}

int SetLightState_D3D11(int index, const LIGHT_PARAM *light) {
    if (NoDevice_D3D11()) return -1;
    if (index < 0 || index >= D3D11_LIGHT_NUM) return -1;
    // The whole record is compared byte by byte, so light must point at a complete LIGHT_PARAM.
    if (std::memcmp(&g_D3D11State.lights[index], light, sizeof *light) == 0 && !Forced()) return 0;
    FlushPendingDraws();
    g_D3D11State.lights[index] = *light;
    // The slot holds view-space values, so the record goes through the current camera's view
    // matrix. UpdateLightColors_D3D11 has to come after this call, because FillLightSlot clears
    // the whole slot, colours included.
    FillLightSlot(index, g_GraphicsState.camera.viewF);
    UpdateLightColors_D3D11();
    return 0;
}

int SetMaterial_D3D11(const DRAW_MATERIAL *material, const float extra[4]) {
    // Material and extra values are cached as one unit: a change in either one rewrites both.
    const int go = BeginCachedSet(std::memcmp(&g_D3D11State.material, material, sizeof *material) == 0 &&
                         std::memcmp(g_D3D11State.materialExtra, extra, sizeof g_D3D11State.materialExtra) == 0);
    if (go <= 0) return go;
    FlushPendingDraws();
    g_D3D11State.material = *material;
    std::memcpy(g_D3D11State.materialExtra, extra, sizeof g_D3D11State.materialExtra);
    if (SHADER_CONST_BLOCK_D3D11 *block = g_D3D11Blocks.lighting) {
        float *f = BlockFloats(block);
        std::memcpy(f + LIGHTING_MATERIAL_DIFFUSE, material->diffuse, 16);
        std::memcpy(f + LIGHTING_MATERIAL_SPECULAR, material->specular, 16);
        // The power is kept above zero: 0 or a negative value becomes 1e-11, while 20 goes through
        // unchanged. The cached material keeps the caller's value, so the comparison above still
        // works on the original.
        f[LIGHTING_MATERIAL_POWER] = material->power < 1e-11f ? 1e-11f : material->power;
        // Only the first three of the four extra floats go into the block. The fourth is still
        // cached and compared, so a change in it alone counts as a change.
        std::memcpy(f + LIGHTING_MATERIAL_EXTRA, extra, 12);
        block->dirty = 1;
    }
    UpdateLightColors_D3D11();
    g_D3D11State.changed = 1;
    return 0;
}

int SetFogEnable_D3D11(int enable) {
    const int32_t value = enable ? 1 : 0;
    const int go = BeginCachedSet(g_D3D11State.fogEnable == value);
    if (go <= 0) return go;
    FlushPendingDraws();
    g_D3D11State.fogEnable = value;
    g_D3D11State.changed = 1;
    return 0;
}

int SetFogMode_D3D11(int mode) {
    const int go = BeginCachedSet(g_D3D11State.fogMode == mode);
    if (go <= 0) return go;
    FlushPendingDraws();
    g_D3D11State.fogMode = mode;
    g_D3D11State.changed = 1;
    return 0;
}

int SetFogColor_D3D11(uint32_t color) {
    const int go = BeginCachedSet(g_D3D11State.fogColor == color);
    if (go <= 0) return go;
    FlushPendingDraws();
    g_D3D11State.fogColor = color;
    // The colour is packed with red in bits 16 to 23, then green, then blue: 0xFF8040 gives about
    // (1.0, 0.502, 0.251). The top byte is not sent and alpha is fixed at 1, though the top byte
    // still takes part in the comparison.
    const float f[4] = {float((color >> 16) & 255) / 255.0f, float((color >> 8) & 255) / 255.0f,
                        float(color & 255) / 255.0f, 1.0f};
    WriteFloats(g_D3D11Blocks.lighting, LIGHTING_FOG_COLOR, f, 4);
    g_D3D11State.changed = 1;
    return 0;
}

int SetFogRange_D3D11(float start, float end) {
    if (NoDevice_D3D11()) return -1;
    FlushPendingDraws();
    // Compared before the cache is overwritten. UpdateFogConstants_D3D11 takes no arguments, so
    // both limits are stored before it is called. Only that update depends on a difference; the
    // flush and the changed mark happen on each call.
    const bool differs = start != g_D3D11State.fogStart || end != g_D3D11State.fogEnd;
    g_D3D11State.fogStart = start;
    g_D3D11State.fogEnd = end;
    if (differs || Forced()) UpdateFogConstants_D3D11();
    g_D3D11State.changed = 1;
    return 0;
}

// ---- Matrices ------------------------------------------------------------------------------------

int SetTextureMatrix_D3D11(int enable, const MAT4F *matrix) {
    if (NoDevice_D3D11()) return -1;
    // Skips only the off-to-off case. An enabled matrix is not compared, so each such call flushes
    // and rewrites the constants. The matrix may be null only when enable is 0, since it is read
    // just in the enabled branch.
    if (!enable && !g_D3D11State.textureMatrixEnable && !Forced()) return 0;
    FlushPendingDraws();
    g_D3D11State.textureMatrixEnable = enable ? 1 : 0;
    if (enable) g_D3D11State.textureMatrix = *matrix;
    else LoadIdentityMatrix(&g_D3D11State.textureMatrix);
    // The first column, then the second.
    const MAT4F &m = g_D3D11State.textureMatrix;
    // Two columns are enough for the two resulting texture coordinates. A scale of 2 in u with an
    // offset of 0.5 in m[3][0] makes the first group (2, 0, 0, 0.5).
    const float columns[8] = {m.m[0][0], m.m[1][0], m.m[2][0], m.m[3][0], m.m[0][1], m.m[1][1], m.m[2][1], m.m[3][1]};
    WriteFloats(g_D3D11Blocks.texShadow, TEXSHADOW_TEXTURE_MATRIX, columns, 8);
    g_D3D11Blocks.textureMatrixChanged = 1;
    return 0;
}

int SetModelFloat_D3D11(float value) {
    // The constant block is the cache here too. The value is written four times, so reading the
    // first copy is enough for the comparison.
    const float *now = Floats(g_D3D11Blocks.transform);
    const int go = BeginCachedSet(now && now[TRANSFORM_MODEL_FLOAT] == value);
    if (go <= 0) return go;
    FlushPendingDraws();
    const float f[4] = {value, value, value, value};
    WriteFloats(g_D3D11Blocks.transform, TRANSFORM_MODEL_FLOAT, f, 4);
    return 0;
}

int SetViewportMatrix_D3D11(const MAT4F *matrix) {
    if (NoDevice_D3D11()) return -1;
    // The viewport, projection, view and world setters compare nothing and flush nothing
    // themselves; each call rewrites its constants and marks the block dirty.
    WriteTransposed(g_D3D11Blocks.transform, TRANSFORM_VIEWPORT, matrix, 4);
    return 0;
}

int SetProjectionMatrix_D3D11(const MAT4F *matrix) {
    if (NoDevice_D3D11()) return -1;
    WriteTransposed(g_D3D11Blocks.transform, TRANSFORM_PROJECTION, matrix, 4);
    return 0;
}

int SetViewMatrix_D3D11(const MAT4F *matrix) {
    if (NoDevice_D3D11()) return -1;
    WriteTransposed(g_D3D11Blocks.transform, TRANSFORM_VIEW, matrix, 3);
    // Light slots hold view-space positions and directions, so a new view makes all of them stale,
    // including those of disabled lights, which could be enabled later without being filled again.
    // The matrix passed in is used, not the camera's cached one.
    for (int i = 0; i < D3D11_LIGHT_NUM; ++i) {
        float *slot = Floats(g_D3D11Blocks.lighting);
        if (!slot) break;
        // Only the places of the lights change; their colours stay as UpdateLightColors left them.
        float ambient[4];
        // Floats 20 to 23 are saved around FillLightSlot, which would otherwise put the record's
        // own ambient colour there.
        std::memcpy(ambient, slot + LIGHTING_SLOT_FLOATS * i + 20, sizeof ambient);
        FillLightSlot(i, *matrix);
        std::memcpy(slot + LIGHTING_SLOT_FLOATS * i + 20, ambient, sizeof ambient);
    }
    return 0;
}

int SetWorldMatrix_D3D11(const MAT4F *matrix) {
    if (NoDevice_D3D11()) return -1;
    // Light slots need no update here: they depend on the view matrix alone, because the records
    // are in world space.
    WriteTransposed(g_D3D11Blocks.transform, TRANSFORM_WORLD, matrix, 3);
    return 0;
}

// ---- Render targets and resources ----------------------------------------------------------------

int ApplyRenderTargets_D3D11() {
    if (NoDevice_D3D11()) return -1;
    // Everything bound must share one size before anything is sent; otherwise the call waits and
    // still returns 0. This lets targets change one by one: going from 1920x1080 to 512x512, the
    // new colour target alone does not match the old depth texture, and the later depth call finds
    // equal sizes and sends both.
    const MD_D3D11_TEXTURE2D_DESC *first = nullptr;
    for (int i = 0; i < D3D11_RENDER_TARGET_SLOTS; ++i) {
        if (!g_D3D11State.targets[i]) continue;
        const MD_D3D11_TEXTURE2D_DESC &d = g_D3D11State.targetDescs[i];
        if (!first) first = &d;
        else if (d.Width != first->Width || d.Height != first->Height) return 0;
    }
    if (first && g_D3D11State.depthTexture &&
        (g_D3D11State.depthTextureDesc.Width != first->Width || g_D3D11State.depthTextureDesc.Height != first->Height))
        return 0;
    // Sends all slots in one call, so a null view in an unused slot unbinds what was there. With
    // only a depth view set there is no size to compare, and it is sent directly.
    ContextOMSetRenderTargets_D3D11(D3D11_RENDER_TARGET_SLOTS, g_D3D11State.targetViews, g_D3D11State.depthView);
    return 0;
}

int SetRenderTarget_D3D11(ID3D11Texture2D *texture, ID3D11RenderTargetView *view, int slot) {
    if (NoDevice_D3D11()) return -1;
    if (slot < 0 || slot >= D3D11_RENDER_TARGET_SLOTS) return -1;
    if (g_D3D11State.targets[slot] == texture && g_D3D11State.targetViews[slot] == view && !Forced()) return 0;
    FlushPendingDraws();
    // The cache stores bare pointers and takes no reference here, so the caller has to keep the
    // texture and view alive while they are set. The description is zeroed first, so that a null
    // texture leaves no old size behind.
    g_D3D11State.targets[slot] = texture;
    g_D3D11State.targetViews[slot] = view;
    g_D3D11State.targetDescs[slot] = MD_D3D11_TEXTURE2D_DESC{};
    if (texture) Texture2DGetDesc_D3D11(texture, &g_D3D11State.targetDescs[slot]);
    ApplyRenderTargets_D3D11();
    if (slot == 0 && texture && view) {
        MD_D3D11_RENDER_TARGET_VIEW_DESC v = {};
        AdapterOrViewGetDesc_D3D11(view, &v);
        // A view can select a smaller level of the texture. For the two view kinds tested, the
        // first word is taken as that level; other kinds count as level 0.
        const int mip = v.ViewDimension == MD_D3D11_RTV_DIMENSION_TEXTURE2D || v.ViewDimension == 5 ? int(v.Words[0]) : 0;
        const MD_D3D11_TEXTURE2D_DESC &d = g_D3D11State.targetDescs[0];
        int w = int(d.Width), h = int(d.Height);
        ComputeMipLevelSize(int(d.Width), int(d.Height), mip, &w, &h);
        // The viewport follows only when the level is smaller than the texture: a 1024x512 target
        // at level 2 gets a viewport of 256x128. At full size the viewport stays as the caller set
        // it.
        if (uint32_t(w) != d.Width || uint32_t(h) != d.Height) SetViewportRect_D3D11(0, 0, w, h);
    }
    return 0;
}

int SetDepthStencilView_D3D11(ID3D11Texture2D *texture, ID3D11DepthStencilView *view) {
    if (NoDevice_D3D11()) return -1;
    if (g_D3D11State.depthTexture == texture && g_D3D11State.depthView == view && !Forced()) return 0;
    FlushPendingDraws();
    g_D3D11State.depthTexture = texture;
    g_D3D11State.depthView = view;
    g_D3D11State.depthTextureDesc = MD_D3D11_TEXTURE2D_DESC{};
    if (texture) Texture2DGetDesc_D3D11(texture, &g_D3D11State.depthTextureDesc);
    return ApplyRenderTargets_D3D11();
}

int FindRenderTargetSlot_D3D11(ID3D11Texture2D *texture) {
    // A null texture gives -1, so this cannot be used to find a free slot.
    for (int i = 0; i < D3D11_RENDER_TARGET_SLOTS; ++i)
        if (texture && g_D3D11State.targets[i] == texture) return i;
    return -1;
}

int SetPixelShaderResources_D3D11(int first, int count, ID3D11ShaderResourceView *const *views) {
    if (NoDevice_D3D11()) return -1;
    if (count <= 0) return 0;
    if (first < 0 || first + count > D3D11_PS_VIEW_NUM) return -1;
    // One call covers the span from the first to the last change, including unchanged views in
    // between. With first 2, count 4 and changes at i = 1 and i = 3, it sends 3 views starting at
    // slot 3. The cache is written on the way, so the span must be sent once it has been found.
    int lo = -1, hi = -1;
    for (int i = 0; i < count; ++i) {
        if (g_D3D11State.psViews[first + i] == views[i] && !Forced()) continue;
        g_D3D11State.psViews[first + i] = views[i];
        if (lo < 0) lo = i;
        hi = i;
    }
    if (lo < 0) return 0;
    ContextPSSetShaderResources_D3D11(uint32_t(first + lo), uint32_t(hi - lo + 1), views + lo);
    return 0;
}

namespace {

// Shared by the vertex and pixel stages; cache and send must belong to the same stage. Unlike the
// shader views, a single different buffer resends the whole run. A count of 0 succeeds without a
// call, even during a refresh.
int SetConstantRun(ID3D11Buffer **cache, int first, int count, ID3D11Buffer *const *buffers,
                   int (*send)(uint32_t, uint32_t, ID3D11Buffer *const *)) {
    if (NoDevice_D3D11()) return -1;
    if (first < 0 || count < 0 || first + count > D3D11_CONSTANT_SLOT_NUM) return -1;
    bool differs = Forced();
    for (int i = 0; i < count && !differs; ++i) differs = cache[first + i] != buffers[i];
    if (!differs || count == 0) return 0;
    for (int i = 0; i < count; ++i) cache[first + i] = buffers[i];
    send(uint32_t(first), uint32_t(count), buffers);
    return 0;
}

} // namespace

int SetVertexConstantBuffers_D3D11(int first, int count, ID3D11Buffer *const *buffers) {
    return SetConstantRun(g_D3D11State.vsConstants, first, count, buffers, ContextVSSetConstantBuffers_D3D11);
}
int SetPixelConstantBuffers_D3D11(int first, int count, ID3D11Buffer *const *buffers) {
    return SetConstantRun(g_D3D11State.psConstants, first, count, buffers, ContextPSSetConstantBuffers_D3D11);
}

// ---- Shaders and input assembly ------------------------------------------------------------------

int SetVertexShader_D3D11(ID3D11VertexShader *shader, int ownChoice) {
    if (NoDevice_D3D11()) return -1;
    if (g_D3D11State.vertexShader != shader || Forced()) {
        g_D3D11State.vertexShader = shader;
        ContextVSSetShader_D3D11(shader);
        if (!ownChoice) g_D3D11State.changed = 1;
    }
    // Updated even when the shader is the same, since the same object can pass from an own choice
    // to the caller's. ResetVertexShader_D3D11 relies on this flag. An own choice does not mark
    // the state changed.
    g_D3D11State.vertexShaderOwn = ownChoice ? 1 : 0;
    return 0;
}

int SetPixelShader_D3D11(ID3D11PixelShader *shader, int ownChoice) {
    if (NoDevice_D3D11()) return -1;
    if (g_D3D11State.pixelShader != shader || Forced()) {
        g_D3D11State.pixelShader = shader;
        ContextPSSetShader_D3D11(shader);
        if (!ownChoice) g_D3D11State.changed = 1;
    }
    // Follows the same rule as the vertex shader: the ownership flag is stored whether or not the
    // shader was sent.
    g_D3D11State.pixelShaderOwn = ownChoice ? 1 : 0;
    return 0;
}

int SetGeometryShader_D3D11(ID3D11GeometryShader *shader) {
    if (NoDevice_D3D11()) return -1;
    if (g_D3D11State.geometryShader == shader && !Forced()) return 0;
    g_D3D11State.geometryShader = shader;
    ContextGSSetShader_D3D11(shader);
    g_D3D11State.changed = 1;
    return 0;
}

int ResetVertexShader_D3D11(int keep) {
    if (NoDevice_D3D11()) return -1;
    // With keep set, a shader recorded as an own choice stays bound, while one set by the caller
    // is removed either way.
    if (g_D3D11State.vertexShaderOwn && keep && !Forced()) return 0;
    if (g_D3D11State.vertexShader || Forced()) ContextVSSetShader_D3D11(nullptr);
    // The input layout goes with the vertex shader, because Direct3D 11 creates a layout against
    // the input signature of a vertex shader.
    if (g_D3D11State.inputLayout || Forced()) ContextIASetInputLayout_D3D11(nullptr);
    g_D3D11State.vertexShader = nullptr;
    g_D3D11State.inputLayout = nullptr;
    g_D3D11State.vertexShaderOwn = 0;
    g_D3D11State.changed = 1;
    return 0;
}

int ResetGeometryShader_D3D11() {
    if (NoDevice_D3D11()) return -1;
    if (g_D3D11State.geometryShader || Forced()) ContextGSSetShader_D3D11(nullptr);
    g_D3D11State.geometryShader = nullptr;
    g_D3D11State.changed = 1;
    return 0;
}

int SetVertexShaderByHandle_D3D11(int handle) { return ByHandle(handle, 0, SetVertexShaderOfHandle); }
int SetPixelShaderByHandle_D3D11(int handle) { return ByHandle(handle, 1, SetPixelShaderOfHandle); }
int SetGeometryShaderByHandle_D3D11(int handle) { return ByHandle(handle, 2, SetGeometryShader_D3D11); }

int SetInputLayout_D3D11(ID3D11InputLayout *layout) {
    const int go = BeginCachedSet(g_D3D11State.inputLayout == layout);
    if (go <= 0) return go;
    g_D3D11State.inputLayout = layout;
    // A null layout is only recorded and not sent; ResetVertexShader_D3D11 is what unbinds it. The
    // index and vertex buffer setters treat null the same way, so the next real buffer compares as
    // different and is sent.
    if (layout) ContextIASetInputLayout_D3D11(layout);
    g_D3D11State.changed = 1;
    return 0;
}

int SetIndexBuffer_D3D11(ID3D11Buffer *buffer, uint32_t format) {
    const int go = BeginCachedSet(g_D3D11State.indexBuffer == buffer && g_D3D11State.indexFormat == format);
    if (go <= 0) return go;
    g_D3D11State.indexBuffer = buffer;
    g_D3D11State.indexFormat = format;
    if (buffer) ContextIASetIndexBuffer_D3D11(buffer, format, 0);
    return 0;
}

int SetVertexBuffer_D3D11(ID3D11Buffer *buffer, uint32_t stride) {
    const int go = BeginCachedSet(g_D3D11State.vertexBuffer == buffer && g_D3D11State.vertexStride == stride);
    if (go <= 0) return go;
    g_D3D11State.vertexBuffer = buffer;
    g_D3D11State.vertexStride = stride;
    if (buffer) {
        // Only input slot 0 is used, with a fixed offset of 0. A changed stride alone also resends
        // the buffer.
        const uint32_t offset = 0;
        ContextIASetVertexBuffers_D3D11(0, 1, &buffer, &stride, &offset);
    }
    return 0;
}

int SetPrimitiveTopology_D3D11(uint32_t topology) {
    const int go = BeginCachedSet(g_D3D11State.topology == topology);
    if (go <= 0) return go;
    g_D3D11State.topology = topology;
    ContextIASetPrimitiveTopology_D3D11(topology);
    return 0;
}

int ApplyBaseStates_D3D11() {
    if (NoDevice_D3D11()) return -1;
    FlushPendingDraws();
    // The hull, domain and compute stages have no cached field here, so they are cleared on each
    // call without a comparison.
    ContextHSSetShader_D3D11(nullptr);
    ContextDSSetShader_D3D11(nullptr);
    ContextCSSetShader_D3D11(nullptr);
    // All four run before any result is checked, in the order written, as a braced list
    // guarantees. One failure makes the result -1 but does not keep the other state objects from
    // being applied.
    const int results[4] = {ApplySamplerStates_D3D11(), ApplyRasterizerState_D3D11(), ApplyDepthStencilState_D3D11(),
                            ApplyBlendState_D3D11()};
    for (int r : results)
        if (r < 0) return -1;
    return 0;
}

// ---- Defaults and refresh ------------------------------------------------------------------------

int InitDeviceStates_D3D11() {
    if (NoDevice_D3D11()) return -1;
    g_D3D11State.forceRefresh = 1;
    MD_D3D11_RASTERIZER_DESC &r = g_D3D11State.rasterizerDesc;
    // The descriptions are written straight into the cache without a dirty mark. The forced
    // setters below and in the refresh mark them, and ApplyBaseStates_D3D11 then applies them. The
    // values are positional, so they depend on the field order of the struct.
    r = MD_D3D11_RASTERIZER_DESC{MD_D3D11_FILL_SOLID, MD_D3D11_CULL_NONE, 0, 0, 0.0f, 0.0f, 1, 0, 1, 0};
    MD_D3D11_DEPTH_STENCIL_DESC &d = g_D3D11State.depthStencilDesc;
    const MD_D3D11_DEPTH_STENCILOP_DESC keep = {MD_D3D11_STENCIL_OP_KEEP, MD_D3D11_STENCIL_OP_KEEP,
                                                MD_D3D11_STENCIL_OP_KEEP, MD_D3D11_COMPARISON_ALWAYS};
    // Depth testing and depth writes both start off, with LESS_EQUAL ready for when testing is
    // enabled.
    d = MD_D3D11_DEPTH_STENCIL_DESC{0, MD_D3D11_DEPTH_WRITE_MASK_ZERO, MD_D3D11_COMPARISON_LESS_EQUAL, 0, 0xFF, 0xFF,
                                    keep, keep};
    g_D3D11State.blendDesc = MD_D3D11_BLEND_DESC{};
    // Blending starts off. The factors ONE and ZERO with ADD would give source times 1 plus
    // destination times 0, a plain overwrite, with all colour channels written.
    for (MD_D3D11_RENDER_TARGET_BLEND_DESC &t : g_D3D11State.blendDesc.RenderTarget)
        t = MD_D3D11_RENDER_TARGET_BLEND_DESC{0,
                                              MD_D3D11_BLEND_ONE,
                                              MD_D3D11_BLEND_ZERO,
                                              MD_D3D11_BLEND_OP_ADD,
                                              MD_D3D11_BLEND_ONE,
                                              MD_D3D11_BLEND_ZERO,
                                              MD_D3D11_BLEND_OP_ADD,
                                              MD_D3D11_COLOR_WRITE_ENABLE_ALL};
    // The level range from -FLT_MAX to FLT_MAX leaves mip selection unlimited. The anisotropy of
    // 16 has no effect until an anisotropic filter is chosen.
    for (MD_D3D11_SAMPLER_DESC &s : g_D3D11State.samplerDesc)
        s = MD_D3D11_SAMPLER_DESC{MD_D3D11_FILTER_MIN_MAG_MIP_POINT,
                                  MD_D3D11_TEXTURE_ADDRESS_CLAMP,
                                  MD_D3D11_TEXTURE_ADDRESS_CLAMP,
                                  MD_D3D11_TEXTURE_ADDRESS_CLAMP,
                                  0.0f,
                                  16,
                                  MD_D3D11_COMPARISON_ALWAYS,
                                  {0, 0, 0, 0},
                                  -FLT_MAX,
                                  FLT_MAX};
    DRAW_SETTINGS &D = g_GraphicsState.draw;
    for (int i = 0; i < D3D11_SAMPLER_NUM; ++i) {
        // Direct3D 11 address modes start at 1, so 0 can stand for a setting not yet made. Modes
        // already chosen are kept.
        if (D.addressU[i] == 0) D.addressU[i] = MD_D3D11_TEXTURE_ADDRESS_CLAMP;
        if (D.addressV[i] == 0) D.addressV[i] = MD_D3D11_TEXTURE_ADDRESS_CLAMP;
        if (D.addressW[i] == 0) D.addressW[i] = MD_D3D11_TEXTURE_ADDRESS_CLAMP;
    }
    SetSamplerFilter_D3D11(MD_D3D11_FILTER_MIN_MAG_MIP_POINT, -1);
    // Must follow the filter call, which sets drawMode to -1. Mode 0 is the point filter in
    // SetDrawMode_D3D11's table, so cache and samplers agree.
    g_D3D11State.drawMode = 0;
    SetMaxAnisotropy_D3D11(16, -1);

    SetTextureMatrix_D3D11(0, nullptr);
    SetLightingEnable_D3D11(1);
    const DRAW_MATERIAL material = {{0.8f, 0.8f, 0.8f, 1.0f}, {0, 0, 0, 0}, {0.8f, 0.8f, 0.8f, 0.0f}, {0, 0, 0, 0}, 20.0f};
    const float extra[4] = {0, 0, 0, 0};
    SetMaterial_D3D11(&material, extra);
    SetDiffuseFromVertex_D3D11(1);
    SetSpecularFromVertex_D3D11(1);
    SetSpecularEnable_D3D11(1);
    SetFogEnable_D3D11(0);
    SetFogColor_D3D11(0);
    SetFogMode_D3D11(0);
    // Stored before SetFogRange_D3D11, whose forced update of the fog constants then finds the
    // default in place.
    g_D3D11State.fogDensity = 1.0f;
    SetFogRange_D3D11(0.0f, 1.0f);
    for (float &a : g_D3D11State.globalAmbient) a = 0.0f;

    int width = 0, height = 0;
    GetMainScreenSize(&width, &height);
    const MD_D3D11_VIEWPORT viewport = {0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
    SetViewport_D3D11(&viewport);

    SetPixelOption1_D3D11(0);
    SetPixelOption2_D3D11(0);
    SetPixelOption3_D3D11(0);
    SetDrawKeepDestAlpha_D3D11(0);

    // The screen: the sub back buffer when the layer draws into one, else the main back buffer.
    const SUB_BACK_BUFFER &sub = g_D3D11SubBackBuffer;
    const int main = g_D3D11Outputs.mainIndex;
    if (sub.texture && sub.target) {
        SetRenderTarget_D3D11(sub.texture, sub.target, 0);
    } else if (main >= 0 && main < D3D11_OUTPUT_WINDOW_NUM) {
        const OUTPUT_WINDOW &o = g_D3D11Outputs.records[main];
        SetRenderTarget_D3D11(o.backBuffer, o.backBufferTarget, 0);
    }
    const int32_t params[D3D11_BLEND_PARAM_NUM] = {};
    SetBlendParams_D3D11(params);
    SetPrimitiveTopology_D3D11(MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    D3D11_DRAW_SETTING_CACHE &c = g_D3D11DrawCache;
    // The draw settings are cleared before the refresh below, which passes the cached draw texture
    // back to SetDrawTexture_D3D11 and would otherwise bind an old one.
    c.alphaTestMode = -1;
    c.alphaTestRef = 0;
    c.blendTexture = nullptr;
    c.blendTextureView = nullptr;
    c.drawTexture = nullptr;
    c.drawTextureView = nullptr;
    c.textureAlpha = 0;
    c.colorKey = 0;

    g_D3D11State.forceRefresh = 0;
    RefreshAllDeviceStates_D3D11();
    g_D3D11State.changed = 1;
    ResetVertexBatch_D3D11();
    return 0;
}

int RefreshAllDeviceStates_D3D11() {
    if (NoDevice_D3D11()) return 0;
    // Stays on until the end of the function. A return added in between would leave it set, and
    // from then on the setters would resend unchanged values and flush for them.
    g_D3D11State.forceRefresh = 1;
    g_D3D11State.changed = 1;
    SetFogEnable_D3D11(g_D3D11State.fogEnable);
    SetViewport_D3D11(&g_D3D11State.viewport);
    SetDrawTexture_D3D11(g_D3D11DrawCache.drawTexture, g_D3D11DrawCache.drawTextureView);
    // With -1 the filters were set directly and may differ by sampler; applying a draw mode would
    // write one filter to all 16.
    if (g_D3D11State.drawMode >= 0) SetDrawMode_D3D11(g_D3D11State.drawMode);
    SelectDrawPixelShader_D3D11();
    const MD_D3D11_DEPTH_STENCIL_DESC &d = g_D3D11State.depthStencilDesc;
    SetDepthEnable_D3D11(d.DepthEnable);
    SetDepthWriteEnable_D3D11(d.DepthWriteMask == MD_D3D11_DEPTH_WRITE_MASK_ALL);
    SetDepthFunc_D3D11(d.DepthFunc);
    SetDepthBias_D3D11(g_D3D11State.rasterizerDesc.DepthBias);
    SetFillMode_D3D11(g_D3D11State.rasterizerDesc.FillMode);
    const uint32_t cull = g_D3D11State.rasterizerDesc.CullMode;
    SetCullMode_D3D11(cull == MD_D3D11_CULL_FRONT ? 2 : cull == MD_D3D11_CULL_BACK ? 1 : 0);
    // The state objects after every setter that marks one: the device holds the whole state when
    // the refresh ends, and the next draw sends none of them again.
    ApplyBaseStates_D3D11();
    // SetMaterial_D3D11 copies its arguments into these same cached fields. Local copies keep its
    // memcpy from having the same memory as source and destination, which the standard does not
    // allow.
    const DRAW_MATERIAL material = g_D3D11State.material;
    float extra[4];
    std::memcpy(extra, g_D3D11State.materialExtra, sizeof extra);
    SetMaterial_D3D11(&material, extra);
    SetSpecularEnable_D3D11(g_D3D11State.specularEnable);
    SetDiffuseFromVertex_D3D11(g_D3D11State.diffuseFromVertex);
    SetSpecularFromVertex_D3D11(g_D3D11State.specularFromVertex);
    SetPrimitiveTopology_D3D11(g_D3D11State.topology);
    if (g_D3D11State.inputLayout) SetInputLayout_D3D11(g_D3D11State.inputLayout);
    // The cached ownership flag is passed back in, so a refresh does not turn an own choice into
    // the caller's shader or the reverse.
    SetVertexShader_D3D11(g_D3D11State.vertexShader, g_D3D11State.vertexShaderOwn);
    if (g_D3D11State.indexBuffer) SetIndexBuffer_D3D11(g_D3D11State.indexBuffer, g_D3D11State.indexFormat);
    SetGeometryShader_D3D11(g_D3D11State.geometryShader);
    SetPixelShader_D3D11(g_D3D11State.pixelShader, g_D3D11State.pixelShaderOwn);
    SetVertexBuffer_D3D11(g_D3D11State.vertexBuffer, g_D3D11State.vertexStride);
    ApplyRenderTargets_D3D11();
    SendViewport();
    // The position in each array is the constant buffer slot bound below, so the order has to
    // match the shaders. Lighting sits in slot 0 of both stages.
    SHADER_CONST_BLOCK_D3D11 *const vertexBlocks[4] = {g_D3D11Blocks.lighting, g_D3D11Blocks.transform, g_D3D11Blocks.texShadow, g_D3D11Blocks.model};
    SHADER_CONST_BLOCK_D3D11 *const pixelBlocks[4] = {g_D3D11Blocks.lighting, g_D3D11Blocks.pixelBase, g_D3D11Blocks.shadowParam, g_D3D11Blocks.filter};
    // Lists each distinct block once, so the lighting block shared by both stages is uploaded a
    // single time. The dirty mark is set by hand to include blocks whose contents have not
    // changed.
    SHADER_CONST_BLOCK_D3D11 *const all[7] = {g_D3D11Blocks.lighting, g_D3D11Blocks.transform,   g_D3D11Blocks.texShadow, g_D3D11Blocks.model,
                                              g_D3D11Blocks.pixelBase, g_D3D11Blocks.shadowParam, g_D3D11Blocks.filter};
    for (SHADER_CONST_BLOCK_D3D11 *block : all) {
        if (!block) continue;
        block->dirty = 1;
        UploadConstantBlock_D3D11(block);
    }
    for (int i = 0; i < 4; ++i) {
        // A missing block binds null to its slot instead of leaving the previous buffer there.
        ID3D11Buffer *v = vertexBlocks[i] ? vertexBlocks[i]->buffer : nullptr;
        ID3D11Buffer *p = pixelBlocks[i] ? pixelBlocks[i]->buffer : nullptr;
        SetVertexConstantBuffers_D3D11(i, 1, &v);
        SetPixelConstantBuffers_D3D11(i, 1, &p);
    }
    g_D3D11State.forceRefresh = 0;
    return 0;
}

int ResetDeviceStateCache_D3D11() {
    // Only forgets: no context call is made and nothing is released, so the owners have to release
    // the objects themselves. There is no device check, which lets it run after the device is
    // gone. The rasterizer, depth-stencil, blend and sampler descriptions are kept, as they are
    // plain values.
    std::memset(g_D3D11State.psViews, 0, sizeof g_D3D11State.psViews);
    std::memset(g_D3D11State.vsConstants, 0, sizeof g_D3D11State.vsConstants);
    std::memset(g_D3D11State.psConstants, 0, sizeof g_D3D11State.psConstants);
    std::memset(g_D3D11State.targets, 0, sizeof g_D3D11State.targets);
    std::memset(g_D3D11State.targetDescs, 0, sizeof g_D3D11State.targetDescs);
    std::memset(g_D3D11State.targetViews, 0, sizeof g_D3D11State.targetViews);
    g_D3D11State.depthTexture = nullptr;
    g_D3D11State.depthTextureDesc = MD_D3D11_TEXTURE2D_DESC{};
    g_D3D11State.depthView = nullptr;
    g_D3D11State.vertexShader = nullptr;
    g_D3D11State.vertexShaderOwn = 0;
    g_D3D11State.geometryShader = nullptr;
    g_D3D11State.pixelShader = nullptr;
    g_D3D11State.pixelShaderOwn = 0;
    g_D3D11State.inputLayout = nullptr;
    // The index format and vertex stride stay as they were; with the buffers null, the next real
    // buffer compares as different anyway.
    g_D3D11State.indexBuffer = nullptr;
    g_D3D11State.vertexBuffer = nullptr;
    std::memset(g_D3D11State.sampler, 0, sizeof g_D3D11State.sampler);
    std::memset(g_D3D11State.samplerOwned, 0, sizeof g_D3D11State.samplerOwned);
    std::memset(g_D3D11State.lights, 0, sizeof g_D3D11State.lights);
    std::memset(g_D3D11State.lightEnable, 0, sizeof g_D3D11State.lightEnable);
    g_D3D11State.highestLight = 0;
    g_D3D11State.lightingEnable = 0;
    std::memset(g_D3D11State.globalAmbient, 0, sizeof g_D3D11State.globalAmbient);
    D3D11_DRAW_SETTING_CACHE &c = g_D3D11DrawCache;
    c.drawTexture = nullptr;
    c.drawTextureView = nullptr;
    c.blendTexture = nullptr;
    c.blendTextureView = nullptr;
    return 0;
}
