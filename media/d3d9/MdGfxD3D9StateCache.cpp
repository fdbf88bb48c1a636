// The setters of the Direct3D 9 state cache: shaders and declaration, lighting, material, fog and
// transforms with their mirror in constant set 0.
#include "MdGfxD3D9State.h"

#include "MdGfxD3D9Batch.h"
#include "MdGfxD3D9Blend.h"
#include "MdGfxD3D9ConstSets.h"
#include "MdGfxD3D9Internal.h"
#include "MdGfxD3D9Shaders.h"
#include "MdGfxD3D9Steps.h"
#include "MdGfxD3D9Wrap.h"

#include "MdGfx.h"
#include "MdGfxCamera.h"
#include "MdGraph.h"
#include "MdHandle.h"
#include "MdGfxState.h"
#include "MdLog.h"

#include <cmath>
#include <cstring>

D3D9_DEVICE_STATE g_D3D9DeviceState;

namespace {

D3D9_DEVICE_STATE &S = g_D3D9DeviceState;

} // namespace

int SetVertexShader_D3D9(IDirect3DVertexShader9 *shader, int own) {
    if (shader == S.vertexShader && !S.forceRefresh) return 0;
    if (!IsDeviceCreated_D3D9()) return -1;
    DeviceSetVertexShader_D3D9(shader);
    S.vertexShader = shader;
    S.vertexShaderOwn = own;
    S.changed = 1;
    return 0;
}

int SetPixelShader_D3D9(IDirect3DPixelShader9 *shader, int own) {
    if (shader == S.pixelShader && !S.forceRefresh) return 0;
    if (!IsDeviceCreated_D3D9()) return -1;
    DeviceSetPixelShader_D3D9(shader);
    S.pixelShader = shader;
    S.pixelShaderOwn = own;
    if (!own) S.changed = 1;
    return 0;
}

namespace {

// The device object of a "Shader" handle of that kind (0 vertex, 1 pixel), its pending load
// finished first: the first word of the record's back-end area, where the back ends keep it; null
// for another handle or one without an object.
void *ShaderOfHandle(int handle, int kind) {
    const SHADER_RECORD *r = reinterpret_cast<SHADER_RECORD *>(GetHandleRecordForUse(handle, HANDLE_TYPE_SHADER));
    return r && r->kind == kind ? r->backendArea[0] : nullptr;
}

} // namespace

int SetVertexShaderHandle_D3D9(int handle) {
    void *shader = ShaderOfHandle(handle, 0);
    return shader ? SetVertexShader_D3D9(static_cast<IDirect3DVertexShader9 *>(shader), 0) : -1;
}

int SetPixelShaderHandle_D3D9(int handle) {
    void *shader = ShaderOfHandle(handle, 1);
    return shader ? SetPixelShader_D3D9(static_cast<IDirect3DPixelShader9 *>(shader), 0) : -1;
}

int ClearVertexShader_D3D9(int keep) {
    if (S.vertexShaderOwn && keep && !S.forceRefresh) return 0;
    if (!S.forceRefresh && !S.vertexShader && !S.declaration) return 0;
    if (!IsDeviceCreated_D3D9()) return -1;
    if (S.forceRefresh || S.vertexShader) {
        DeviceSetVertexShader_D3D9(nullptr);
        S.vertexShader = nullptr;
    }
    if (S.forceRefresh || S.declaration) {
        DeviceSetVertexDeclaration_D3D9(nullptr);
        S.declaration = nullptr;
    }
    S.vertexShaderOwn = 0;
    S.fvf = 0;
    S.changed = 1;
    return 0;
}

int ClearPixelShader_D3D9(int keep) {
    if (S.pixelShaderOwn && keep && !S.forceRefresh) return 0;
    if (!S.forceRefresh && !S.pixelShader) return 0;
    if (!IsDeviceCreated_D3D9()) return -1;
    DeviceSetPixelShader_D3D9(nullptr);
    S.pixelShader = nullptr;
    S.pixelShaderOwn = 0;
    S.changed = 1;
    return 0;
}

void ForgetBoundObjects_D3D9() {
    for (IDirect3DSurface9 *&target : S.renderTargets) target = nullptr;
    S.vertexShader = nullptr;
    S.pixelShader = nullptr;
    S.declaration = nullptr;
    S.fvf = 0;
    S.vertexShaderOwn = S.pixelShaderOwn = 0;
    S.streamBuffer = nullptr;
    S.streamStride = 0;
    S.indexBuffer = nullptr;
    for (TEXTURE_STAGE_RECORD_D3D9 &stage : g_D3D9BlendCache.blend.stages) stage.texture = nullptr;
    // No request matches these, so the first of each goes through.
    S.diffuseFromVertex = S.specularFromVertex = 255;
    S.changed = 1;
}

// ---- Lighting, material, fog and transforms ------------------------------------------------------

namespace {

enum : uint32_t {
    RS_FOGENABLE = 28,
    RS_FOGCOLOR = 34,
    RS_FOGSTART = 36,
    RS_FOGEND = 37,
    RS_FOGDENSITY = 38,
    RS_AMBIENT = 139,
    RS_FOGVERTEXMODE = 140,
    RS_DIFFUSEMATERIALSOURCE = 145,
    RS_SPECULARMATERIALSOURCE = 146,
    TS_VIEW = 2,
    TS_WORLD = 256,
    LIGHT_POINT = 1,
    LIGHT_SPOT = 2,
    FOG_EXP = 1,
    FOG_EXP2 = 2,
    FOG_LINEAR = 3,
};

bool NoDevice() { return !IsDeviceCreated_D3D9(); }
void Flush() { FlushPendingDraws_D3D9(); }
void FlushUnlessForced() {
    if (!S.forceRefresh) Flush();
}
int Result(int hr) { return hr == MD_D3D_OK ? 0 : -1; }
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

void WriteVS(int reg, const float *v, int count = 1) {
    SetShaderConstants_D3D9(&g_D3D9ConstSets, D3D9_CONST_VS_FLOAT, 0, reg, v, count, 1);
}
void WritePS(int reg, const float *v, int count = 1) {
    SetShaderConstants_D3D9(&g_D3D9ConstSets, D3D9_CONST_PS_FLOAT, 0, reg, v, count, 1);
}
void WriteVB(int reg, int value) {
    const int32_t b = value ? 1 : 0;
    SetShaderConstants_D3D9(&g_D3D9ConstSets, D3D9_CONST_VS_BOOL, 0, reg, &b, 1, 1);
}
bool Programmable() { return g_GraphicsState.caps.programmableShaders == 1; }

void Color4(const MD_D3DCOLORVALUE &c, float out[4]) {
    out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
}
void ArgbTo4(uint32_t argb, float out[4]) {
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// VS 10. A zero-width fog band becomes a step at the end distance, steep but finite.
void WriteFogRegister() {
    float width = S.fogEnd - S.fogStart;
    if (std::fabs(width) < 1e-6f) width = 1e-6f;
    const float v[4] = {S.fogEnd / width, -1.0f / width, S.fogDensity, 2.7182817f};
    WriteVS(10, v);
}

void WriteMaterialSources() {
    const float v[4] = {S.diffuseFromVertex ? 1.0f : 0.0f, S.specularFromVertex ? 1.0f : 0.0f, 0.0f, 0.0f};
    WriteVS(43, v);
}

// Registers 0 and 1 of the light block: the position (with the view's translation) and the
// direction (without it) in view space.
void LightViewVectors(const MD_D3DLIGHT9 &l, float position[4], float direction[4]) {
    const float(*m)[4] = S.view.m;
    const float p[3] = {l.Position.x, l.Position.y, l.Position.z}, d[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
    for (int c = 0; c < 3; ++c) {
        position[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
        direction[c] = d[0] * m[0][c] + d[1] * m[1][c] + d[2] * m[2][c];
    }
    position[3] = 1.0f;
    direction[3] = 0.0f;
}

void LightBlock(const MD_D3DLIGHT9 &l, float block[7][4]) {
    LightViewVectors(l, block[0], block[1]);
    Color4(l.Diffuse, block[2]);
    Color4(l.Specular, block[3]);
    Color4(l.Ambient, block[4]);
    const float r[4] = {l.Range * l.Range, l.Falloff, l.Attenuation0, l.Attenuation1};
    std::memcpy(block[5], r, sizeof r);
    const float cosPhi = std::cos(l.Phi / 2.0f), cosTheta = std::cos(l.Theta / 2.0f);
    const float difference = cosTheta - cosPhi;
    const float v[4] = {l.Attenuation2, cosPhi, std::fabs(difference) < 1e-7f ? 100000.0f : 1.0f / difference, 0.0f};
    std::memcpy(block[6], v, sizeof v);
}

void WriteTransposed(int reg, const MD_D3DMATRIX *m) {
    float t[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t[r * 4 + c] = m->m[c][r];
    WriteVS(reg, t, 4);
}

} // namespace

void UpdateAmbientConstants_D3D9() {
    const MD_D3DCOLORVALUE &ma = S.material.Ambient;
    for (int i = 0; i <= S.highestLight && i < D3D9_LIGHT_RECORDS; ++i) {
        if (!S.lightEnable[i]) continue;
        const MD_D3DCOLORVALUE &la = S.lights[i].Ambient;
        const float c[4] = {la.r * ma.r, la.g * ma.g, la.b * ma.b, la.a * ma.a};
        if (i < 4) WriteVS(18 + 7 * i, c), WritePS(11 + 3 * i, c);
        if (i < D3D9_LIGHT_SLOTS) WritePS(36 + 7 * i, c);
    }
    const MD_D3DCOLORVALUE &e = S.material.Emissive;
    const float s[4] = {S.ambient[0] * ma.r + e.r, S.ambient[1] * ma.g + e.g, S.ambient[2] * ma.b + e.b,
                        S.ambient[3] * ma.a + e.a};
    WriteVS(1, s);
    WritePS(1, s);
}

int SetLightingEnable_D3D9(int flag) {
    if (NoDevice()) return 0;
    if (flag == S.lighting && !S.forceRefresh) return 0;
    S.lighting = flag;
    RefreshShaderIndex_D3D9();
    const int hr = DeviceSetRenderState_D3D9(MD_D3DRS_LIGHTING, uint32_t(flag));
    S.changed = 1;
    return Result(hr);
}

int SetAmbientColor_D3D9(uint32_t argb) {
    if (NoDevice()) return 0;
    Flush();
    ArgbTo4(argb, S.ambient);
    UpdateAmbientConstants_D3D9();
    return Result(DeviceSetRenderState_D3D9(RS_AMBIENT, argb));
}

int SetDiffuseSource_D3D9(int fromVertex) {
    if (NoDevice()) return 0;
    if (fromVertex == S.diffuseFromVertex && !S.forceRefresh) return 0;
    FlushUnlessForced();
    S.diffuseFromVertex = fromVertex;
    WriteMaterialSources();
    const int hr = DeviceSetRenderState_D3D9(RS_DIFFUSEMATERIALSOURCE, fromVertex ? 1u : 0u);
    S.changed = 1;
    return Result(hr);
}

int SetSpecularSource_D3D9(int fromVertex) {
    if (NoDevice()) return 0;
    if (fromVertex == S.specularFromVertex && !S.forceRefresh) return 0;
    FlushUnlessForced();
    S.specularFromVertex = fromVertex;
    WriteMaterialSources();
    const int hr = DeviceSetRenderState_D3D9(RS_SPECULARMATERIALSOURCE, fromVertex ? 2u : 0u);
    S.changed = 1;
    return Result(hr);
}

int SetFogEnable_D3D9(int flag) {
    if (NoDevice()) return 0;
    if (flag == S.fogEnable && !S.forceRefresh) return 0;
    Flush();
    S.fogEnable = flag;
    RefreshShaderIndex_D3D9();
    WriteVB(3, flag != 0);
    const int hr = DeviceSetRenderState_D3D9(RS_FOGENABLE, flag ? 1u : 0u);
    S.changed = 1;
    return Result(hr);
}

int SetFogVertexMode_D3D9(int mode) {
    if (NoDevice()) return 0;
    if (mode == S.fogVertexMode && !S.forceRefresh) return 0;
    Flush();
    S.fogVertexMode = mode;
    if (Programmable()) {
        WriteVB(0, mode == FOG_LINEAR);
        WriteVB(1, mode == FOG_EXP);
        WriteVB(2, mode == FOG_EXP2);
        WriteVB(3, mode != 0);
    }
    RefreshShaderIndex_D3D9();
    return Result(DeviceSetRenderState_D3D9(RS_FOGVERTEXMODE, uint32_t(mode)));
}

int SetFogColor_D3D9(uint32_t argb) {
    if (NoDevice()) return 0;
    if (argb == S.fogColor && !S.forceRefresh) return 0;
    Flush();
    S.fogColor = argb;
    float v[4];
    ArgbTo4(argb, v);
    v[3] = 1.0f;
    WritePS(8, v);
    return Result(DeviceSetRenderState_D3D9(RS_FOGCOLOR, argb));
}

int SetFogDensity_D3D9(float density) {
    if (NoDevice()) return 0;
    if (density == S.fogDensity && !S.forceRefresh) return 0;
    Flush();
    S.fogDensity = density;
    WriteFogRegister();
    return Result(DeviceSetRenderState_D3D9(RS_FOGDENSITY, FloatBits(density)));
}

int SetFogStartEnd_D3D9(float start, float end) {
    if (NoDevice()) return 0;
    Flush();
    if (start != S.fogStart || S.forceRefresh) {
        S.fogStart = start;
        DeviceSetRenderState_D3D9(RS_FOGSTART, FloatBits(start));
        WriteFogRegister();
    }
    if (end != S.fogEnd || S.forceRefresh) {
        S.fogEnd = end;
        DeviceSetRenderState_D3D9(RS_FOGEND, FloatBits(end));
        WriteFogRegister();
    }
    return 0;
}

int SetMaterial_D3D9(const MD_D3DMATERIAL9 *material, const float extra[4]) {
    if (NoDevice()) return 0;
    static const float noExtra[4] = {};
    if (!extra) extra = noExtra;
    if (!S.forceRefresh && std::memcmp(material, &S.material, sizeof *material) == 0 &&
        std::memcmp(extra, S.materialExtra, sizeof S.materialExtra) == 0)
        return 0;
    FlushUnlessForced();
    S.material = *material;
    std::memcpy(S.materialExtra, extra, sizeof S.materialExtra);
    float v[3][4];
    Color4(material->Diffuse, v[0]);
    Color4(material->Specular, v[1]);
    v[2][0] = material->Power;
    std::memcpy(&v[2][1], extra, 3 * sizeof(float));
    WriteVS(11, v[0], 3);
    WritePS(2, v[0], 3);
    UpdateAmbientConstants_D3D9();
    return Result(DeviceSetMaterial_D3D9(material));
}

int SetLightEnable_D3D9(int index, int flag) {
    if (NoDevice()) return 0;
    Flush();
    if (index >= 0 && index < D3D9_LIGHT_RECORDS) {
        S.lightEnable[index] = flag;
        if (flag == 1) {
            if (index > S.highestLight) S.highestLight = index;
        } else if (index == S.highestLight) {
            S.highestLight = 0;
            for (int i = index - 1; i >= 0; --i)
                if (S.lightEnable[i]) {
                    S.highestLight = i;
                    break;
                }
        }
    }
    UpdateAmbientConstants_D3D9();
    if (Programmable() && index >= 0 && index < 4) WriteVB(4 + 3 * index, flag);
    RefreshShaderIndex_D3D9();
    return Result(DeviceLightEnable_D3D9(uint32_t(index), flag));
}

int SetLight_D3D9(int index, const MD_D3DLIGHT9 *light) {
    if (NoDevice()) return 0;
    Flush();
    if (index >= 0 && index < D3D9_LIGHT_RECORDS) S.lights[index] = *light;
    if (index >= 0 && index < D3D9_LIGHT_SLOTS) {
        float block[7][4];
        LightBlock(S.lights[index], block);
        if (index < 4) {
            WriteVS(14 + 7 * index, block[0], 7);
            WritePS(9 + 3 * index, block[2], 3);
        }
        WritePS(32 + 7 * index, block[0], 7);
    }
    UpdateAmbientConstants_D3D9();
    if (index >= 0 && index < 4) {
        WriteVB(5 + 3 * index, light->Type == LIGHT_POINT || light->Type == LIGHT_SPOT);
        WriteVB(6 + 3 * index, light->Type == LIGHT_SPOT);
    }
    RefreshShaderIndex_D3D9();
    return Result(DeviceSetLight_D3D9(uint32_t(index), light));
}

int SetViewMatrix_D3D9(const MD_D3DMATRIX *m) {
    if (NoDevice()) return 0;
    DeviceSetTransform_D3D9(TS_VIEW, m);
    S.view = *m;
    WriteTransposed(6, m);
    for (int i = 0; i < D3D9_LIGHT_SLOTS; ++i) {
        float vectors[2][4];
        LightViewVectors(S.lights[i], vectors[0], vectors[1]);
        if (i < 4) WriteVS(14 + 7 * i, vectors[0], 2);
        WritePS(32 + 7 * i, vectors[0], 2);
    }
    return 0;
}

int SetWorldMatrix_D3D9(const MD_D3DMATRIX *m) {
    if (NoDevice()) return 0;
    DeviceSetTransform_D3D9(TS_WORLD, m);
    WriteTransposed(94, m);
    return 0;
}

// ---- Render states, filters and the scene ---------------------------------------------------------

namespace {

enum : uint32_t {
    RS_ZENABLE = 7,
    RS_FILLMODE = 8,
    RS_SHADEMODE = 9,
    RS_ZWRITEENABLE = 14,
    RS_CULLMODE = 22,
    RS_ZFUNC = 23,
    RS_SPECULARENABLE = 29,
    RS_DEPTHBIAS = 195,
    SAMP_MAGFILTER = 5,
    SAMP_MINFILTER = 6,
    SAMP_MIPFILTER = 7,
    TEXF_POINT = 1,
    TEXF_LINEAR = 2,
    TEXF_ANISOTROPIC = 3,
    CULL_NONE = 1,
    CULL_CW = 2,
    CULL_CCW = 3,
};

// The common shape of a compared render-state setter: compare, flush unless forced, send, store.
// The device's result (0 when nothing was sent), or noDevice.
int RenderState(int32_t &cached, int value, uint32_t state, uint32_t sent, int noDevice) {
    if (NoDevice()) return noDevice;
    if (value == cached && !S.forceRefresh) return MD_D3D_OK;
    FlushUnlessForced();
    const int hr = DeviceSetRenderState_D3D9(state, sent);
    cached = value;
    S.changed = 1;
    return hr;
}

} // namespace

// The setters whose result is 0 whenever there is a device.
int SetZEnable_D3D9(int value) {
    return NoDevice() ? -1 : (RenderState(S.zEnable, value, RS_ZENABLE, value == 1 ? 1u : 0u, 0), 0);
}
int SetZWriteEnable_D3D9(int flag) {
    return NoDevice() ? -1 : (RenderState(S.zWriteEnable, flag, RS_ZWRITEENABLE, uint32_t(flag), 0), 0);
}
int SetZFunc_D3D9(int func) {
    return NoDevice() ? -1 : (RenderState(S.zFunc, func, RS_ZFUNC, uint32_t(func), 0), 0);
}
int SetDepthBias_D3D9(int32_t bits) {
    return NoDevice() ? -1 : (RenderState(S.depthBias, bits, RS_DEPTHBIAS, uint32_t(bits), 0), 0);
}
int SetFillMode_D3D9(int mode) {
    return NoDevice() ? -1 : (RenderState(S.fillMode, mode, RS_FILLMODE, uint32_t(mode), 0), 0);
}
int SetCullMode_D3D9(int mode) {
    const uint32_t sent = mode == 0 ? CULL_NONE : mode == 2 ? CULL_CW : CULL_CCW;
    RenderState(S.cullMode, mode, RS_CULLMODE, sent, 0);
    return 0;
}
// The setters that give the device's result.
int SetShadeMode_D3D9(int mode) { return Result(RenderState(S.shadeMode, mode, RS_SHADEMODE, uint32_t(mode), 0)); }
int SetSpecularEnable_D3D9(int flag) {
    return Result(RenderState(S.specularEnable, flag, RS_SPECULARENABLE, uint32_t(flag), 0));
}

int SetDrawMode_D3D9(int mode) {
    if (NoDevice()) return -1;
    if (mode == S.drawMode && !S.forceRefresh) return 0;
    FlushUnlessForced();
    if (mode < 0 || mode > 2) return -1;
    const uint32_t mag = mode == 0 ? TEXF_POINT : TEXF_LINEAR;
    const uint32_t min = mode == 0 ? TEXF_POINT : mode == 1 ? TEXF_LINEAR : TEXF_ANISOTROPIC;
    const uint32_t mip = mode == 0 ? TEXF_POINT : TEXF_LINEAR;
    for (uint32_t i = 0; i < 16; ++i) {
        const struct {
            uint32_t *cached, value, type;
        } filters[3] = {{&S.magFilter[i], mag, SAMP_MAGFILTER}, {&S.minFilter[i], min, SAMP_MINFILTER},
                        {&S.mipFilter[i], mip, SAMP_MIPFILTER}};
        for (const auto &f : filters) {
            if (*f.cached == f.value && !S.forceRefresh) continue;
            DeviceSetSamplerState_D3D9(i, f.type, f.value);
            *f.cached = f.value;
        }
    }
    S.drawMode = mode;
    S.changed = 1;
    return 0;
}

int SetSamplerFilter_D3D9(int sampler, int kind, uint32_t filter) {
    if (NoDevice() || sampler < 0 || sampler > 15) return 0;
    uint32_t *cached = kind == 16 ? &S.magFilter[sampler] : kind == 17 ? &S.minFilter[sampler]
                                  : kind == 18 ? &S.mipFilter[sampler] : nullptr;
    if (cached && *cached != filter) {
        DeviceSetSamplerState_D3D9(uint32_t(sampler), uint32_t(kind - 16 + SAMP_MAGFILTER), filter);
        *cached = filter;
    }
    S.drawMode = 3;
    S.changed = 1;
    return 0;
}

namespace {

// A viewport or scissor change inside an open scene ends the scene first.
void EndOpenScene() {
    if (IsDirect3D9Created_D3D9() && g_D3D9State.inScene) {
        DeviceEndScene_D3D9();
        g_D3D9State.inScene = 0;
    }
}

} // namespace

int SetViewport_D3D9(const MD_D3DVIEWPORT9 *v) {
    if (NoDevice()) return -1;
    const MD_D3DVIEWPORT9 &c = S.viewport;
    if (!S.forceRefresh && v->X == c.X && v->Y == c.Y && v->Width == c.Width && v->Height == c.Height) return 0;
    FlushUnlessForced();
    EndOpenScene();
    const int hr = DeviceSetViewport_D3D9(v);
    if (hr != MD_D3D_OK) {
        WriteLogFormatUtf8("ビューポートのセットに失敗しました ErrorCode %x\n", unsigned(hr));
        return 0;
    }
    S.viewport = *v;
    return 0;
}

int SetViewportRect_D3D9(int x1, int y1, int x2, int y2) {
    const MD_D3DVIEWPORT9 v = {uint32_t(x1), uint32_t(y1), uint32_t(x2 - x1), uint32_t(y2 - y1), 0.0f, 1.0f};
    return SetViewport_D3D9(&v);
}

int SetScissorRect_D3D9(const MD_RECT *r) {
    if (NoDevice()) return -1;
    const MD_RECT &c = S.scissor;
    if (!S.forceRefresh && r->left == c.left && r->top == c.top && r->right == c.right && r->bottom == c.bottom)
        return 0;
    FlushUnlessForced();
    EndOpenScene();
    DeviceSetScissorRect_D3D9(r);
    S.scissor = *r;
    return 0;
}

int SetRenderTarget_D3D9(IDirect3DSurface9 *surface, int index) {
    if (NoDevice() || index < 0 || index > 7) return -1;
    if (surface == S.renderTargets[index] && !S.forceRefresh) return 0;
    Flush();
    DeviceSetRenderTarget_D3D9(uint32_t(index), surface);
    S.renderTargets[index] = surface;
    MD_D3DSURFACE_DESC desc;
    if (index == 0 && surface && SurfaceGetDesc_D3D9(surface, &desc) == MD_D3D_OK)
        SetViewportRect_D3D9(0, 0, int(desc.Width), int(desc.Height));
    return 0;
}

void BindScreenRenderTarget_D3D9(IDirect3DSurface9 *surface) {
    const int32_t forced = S.forceRefresh;
    S.forceRefresh = 1;
    SetRenderTarget_D3D9(surface, 0);
    S.forceRefresh = forced;
}

int BeginSceneIfNeeded_D3D9() {
    if (!IsDirect3D9Created_D3D9() || g_D3D9State.inScene == 1) return 0;
    DeviceBeginScene_D3D9();
    g_D3D9State.inScene = 1;
    return 0;
}

int EndSceneIfBegun_D3D9() {
    if (!IsDirect3D9Created_D3D9()) return 0;
    if (!g_D3D9State.inScene) return 1;
    g_D3D9State.inScene = 0;
    return IsDeviceCreated_D3D9() ? DeviceEndScene_D3D9() : 1;
}

// ---- Whole-cache operations ----------------------------------------------------------------------

int ApplyBaseStates_D3D9() {
    if (NoDevice()) return -1;
    FlushUnlessForced();
    enum : uint32_t { TSS_TEXCOORDINDEX = 11, TSS_RESULTARG = 28, TA_CURRENT = 1, ADDRESS_U = 1, ADDRESS_V = 2 };
    for (uint32_t sampler = 0; sampler < 4; ++sampler) {
        DeviceSetSamplerState_D3D9(sampler, ADDRESS_U, S.address[0][sampler]);
        DeviceSetSamplerState_D3D9(sampler, ADDRESS_V, S.address[1][sampler]);
    }
    static const int coordinates[4] = {0, 1, 1, 0};
    for (uint32_t stage = 0; stage < 4; ++stage) {
        DeviceSetTextureStageState_D3D9(stage, TSS_TEXCOORDINDEX, uint32_t(coordinates[stage]));
        g_D3D9BlendCache.blend.stages[stage].texCoordIndex = coordinates[stage];
    }
    if (g_D3D9DeviceInfo.tempRegisterUsable) {
        for (uint32_t stage = 0; stage < 4; ++stage) {
            DeviceSetTextureStageState_D3D9(stage, TSS_RESULTARG, TA_CURRENT);
            g_D3D9BlendCache.blend.stages[stage].resultTemp = 0;
        }
    }
    DeviceSetRenderState_D3D9(RS_SHADEMODE, uint32_t(S.shadeMode));
    DeviceSetRenderState_D3D9(MD_D3DRS_LIGHTING, uint32_t(S.lighting));
    DeviceSetRenderState_D3D9(RS_CULLMODE, CULL_NONE); // the cached cull mode stays
    DeviceSetRenderState_D3D9(MD_D3DRS_DITHERENABLE, 0);
    WriteBaseConstants_D3D9();
    ClearVertexShader_D3D9(0);
    ClearPixelShader_D3D9(0);
    // Nothing is bound to the streams from here on (no device call).
    S.streamBuffer = nullptr;
    S.streamStride = 0;
    S.indexBuffer = nullptr;
    return 0;
}

int InitDeviceStates_D3D9() {
    if (NoDevice()) return -1;
    enum : uint32_t {
        SAMP_ADDRESSU = 1, SAMP_ADDRESSV = 2, SAMP_ADDRESSW = 3, ADDRESS_CLAMP = 3, VERTEX_SAMPLER0 = 257,
        RS_AMBIENTMATERIALSOURCE = 147, RS_NORMALIZENORMALS = 143, FLOAT_ONE = 0x3F800000,
    };
    DRAW_SETTINGS &draw = g_GraphicsState.draw;
    int32_t *modes[3] = {draw.addressU, draw.addressV, draw.addressW};
    for (int32_t *mode : modes)
        for (int i = 0; i < 16; ++i)
            if (mode[i] == 0) mode[i] = ADDRESS_CLAMP;
    const int filterMode = S.drawMode;
    for (uint32_t i = 0; i < 16; ++i) {
        for (uint32_t c = 0; c < 3; ++c) {
            S.address[c][i] = uint32_t(modes[c][i]);
            DeviceSetSamplerState_D3D9(i, SAMP_ADDRESSU + c, S.address[c][i]);
        }
        if (filterMode >= 0 && filterMode <= 2) {
            S.magFilter[i] = filterMode == 0 ? TEXF_POINT : filterMode == 1 ? TEXF_LINEAR : TEXF_ANISOTROPIC;
            S.minFilter[i] = S.magFilter[i];
            S.mipFilter[i] = filterMode == 0 ? TEXF_POINT : TEXF_LINEAR;
        }
        DeviceSetSamplerState_D3D9(i, SAMP_MAGFILTER, S.magFilter[i]);
        DeviceSetSamplerState_D3D9(i, SAMP_MINFILTER, S.minFilter[i]);
        DeviceSetSamplerState_D3D9(i, SAMP_MIPFILTER, S.mipFilter[i]);
        S.maxAnisotropy[i] = 1;
    }
    for (uint32_t i = VERTEX_SAMPLER0; i < VERTEX_SAMPLER0 + 4; ++i) {
        DeviceSetSamplerState_D3D9(i, SAMP_ADDRESSU, ADDRESS_CLAMP);
        DeviceSetSamplerState_D3D9(i, SAMP_ADDRESSV, ADDRESS_CLAMP);
        DeviceSetSamplerState_D3D9(i, SAMP_ADDRESSW, ADDRESS_CLAMP);
        DeviceSetSamplerState_D3D9(i, SAMP_MAGFILTER, TEXF_POINT);
        DeviceSetSamplerState_D3D9(i, SAMP_MINFILTER, TEXF_POINT);
        DeviceSetSamplerState_D3D9(i, SAMP_MIPFILTER, MD_D3DTEXF_NONE);
    }
    const uint32_t renderStates[][2] = {
        {RS_CULLMODE, CULL_NONE}, {MD_D3DRS_LIGHTING, 1}, {RS_SHADEMODE, 1}, {MD_D3DRS_DITHERENABLE, 0},
        {RS_SPECULARENABLE, 1}, {RS_AMBIENTMATERIALSOURCE, 0}, {RS_NORMALIZENORMALS, 1}, {RS_FOGENABLE, 0},
        {RS_FOGVERTEXMODE, 0}, {RS_FOGCOLOR, 0}, {RS_FOGSTART, 0}, {RS_FOGEND, FLOAT_ONE},
    };
    for (const auto &rs : renderStates) DeviceSetRenderState_D3D9(rs[0], rs[1]);
    DeviceGetMaterial_D3D9(&S.material);
    ResetTextureStageBlend_D3D9();
    S.lighting = 1;
    S.maxAnisotropyShared = 1;
    S.shadeMode = 1;
    S.zEnable = 1, S.zWriteEnable = 0, S.zFunc = 4, S.depthBias = 0;
    S.fillMode = 3, S.cullMode = 0, S.specularEnable = 1;
    S.fogEnable = 0, S.fogVertexMode = 0, S.fogColor = 0, S.fogStart = 0.0f, S.fogEnd = 1.0f;
    int width = 0, height = 0;
    GetMainScreenSize(&width, &height);
    S.viewport = MD_D3DVIEWPORT9{0, 0, uint32_t(width), uint32_t(height), 0.0f, 1.0f};
    S.drawMode = 3;
    S.renderTargets[0] = g_D3D9DeviceInfo.backBuffer;
    S.changed = 1;
    ResetVertexBatch_D3D9();
    g_D3D9State.inScene = 0;
    RefreshAllDeviceStates_D3D9();
    BeginSceneIfNeeded_D3D9();
    return 0;
}

int ResendCachedStates_D3D9() {
    if (NoDevice()) return -1;
    S.forceRefresh = 1;
    S.changed = 1;
    // The textures of the old device are gone: the next draws set theirs again.
    D3D9_DRAW_SETTINGS &draw = g_D3D9DrawSettings;
    draw.drawTexture = draw.blendTexture = nullptr;
    draw.blendSettingsChanged = 1;
    SetCullMode_D3D9(S.cullMode);
    if (S.drawMode >= 0 && S.drawMode <= 2) SetDrawMode_D3D9(S.drawMode);
    SetShadeMode_D3D9(S.shadeMode);
    if (S.maxAnisotropyShared >= 1) SetMaxAnisotropy_D3D9(S.maxAnisotropyShared, -1);
    SetCullMode_D3D9(S.cullMode);
    for (int sampler = 0; sampler < 8; ++sampler) {
        SetTextureAddressU_D3D9(S.address[0][sampler], sampler);
        SetTextureAddressV_D3D9(S.address[1][sampler], sampler);
        SetTextureAddressW_D3D9(S.address[2][sampler], sampler);
    }
    for (int stage = 0; stage < 8; ++stage) {
        const MD_D3DMATRIX matrix = S.texTransform[stage];
        SetTextureTransform_D3D9(S.texTransformUse[stage], &matrix, stage);
    }
    SetFogEnable_D3D9(S.fogEnable);
    SetFogVertexMode_D3D9(S.fogVertexMode);
    SetFogColor_D3D9(S.fogColor);
    SetFogStartEnd_D3D9(S.fogStart, S.fogEnd);
    SetFogDensity_D3D9(S.fogDensity);
    DeviceSetRenderState_D3D9(RS_ZENABLE, S.zEnable == 1 ? 1u : 0u);
    DeviceSetRenderState_D3D9(RS_ZWRITEENABLE, uint32_t(S.zWriteEnable));
    DeviceSetRenderState_D3D9(RS_ZFUNC, uint32_t(S.zFunc));
    DeviceSetRenderState_D3D9(RS_DEPTHBIAS, uint32_t(S.depthBias));
    DeviceSetRenderState_D3D9(RS_FILLMODE, uint32_t(S.fillMode));
    const CAMERA_STATE &camera = g_GraphicsState.camera;
    StoreWorldMatrixD(&camera.worldD);
    StoreViewMatrixD(&camera.viewD);
    StoreProjectionMatrixD(&camera.projectionD);
    StoreViewportMatrixD(&camera.viewportD);
    const MD_D3DMATERIAL9 material = S.material;
    float extra[4];
    std::memcpy(extra, S.materialExtra, sizeof extra);
    SetMaterial_D3D9(&material, extra);
    SetSpecularEnable_D3D9(S.specularEnable);
    SetDiffuseSource_D3D9(S.diffuseFromVertex);
    SetSpecularSource_D3D9(S.specularFromVertex);
    uint32_t ambient = 0;
    for (int c = 0; c < 4; ++c) ambient |= uint32_t(S.ambient[c] * 255.0f + 0.5f) << (c == 3 ? 24 : 16 - 8 * c);
    SetAmbientColor_D3D9(ambient);
    SetLightingEnable_D3D9(S.lighting);
    for (int i = 0; i <= S.highestLight && i < D3D9_LIGHT_RECORDS; ++i) {
        if (!S.lightEnable[i]) continue;
        const MD_D3DLIGHT9 light = S.lights[i];
        SetLight_D3D9(i, &light);
        SetLightEnable_D3D9(i, 1);
    }
    const MD_RECT &area = g_GraphicsState.draw.drawArea;
    SetViewportRect_D3D9(area.left, area.top, area.right, area.bottom);
    const MD_RECT scissor = S.scissor;
    SetScissorRect_D3D9(&scissor);
    ResetTexCoordIndices_D3D9();
    BuildTextureStageBlend_D3D9(nullptr, 0, 0, 0);
    BuildTextureStageBlend_D3D9(nullptr, 0, 0, 1);
    RefreshAllDeviceStates_D3D9();
    S.forceRefresh = 0;
    return 0;
}

int RefreshAllDeviceStates_D3D9() {
    if (NoDevice()) return 0;
    S.forceRefresh = 1;
    S.changed = 1;
    SetFogEnable_D3D9(S.fogEnable);
    const MD_D3DVIEWPORT9 viewport = S.viewport;
    SetViewport_D3D9(&viewport);
    const MD_RECT scissor = S.scissor;
    SetScissorRect_D3D9(&scissor);
    SetDrawTexture_D3D9(g_D3D9DrawSettings.drawTexture);
    ApplyBaseStates_D3D9();
    if (S.drawMode >= 0 && S.drawMode <= 2) SetDrawMode_D3D9(S.drawMode);
    BuildTextureStageBlend_D3D9(nullptr, 0, 0, 0);
    BuildTextureStageBlend_D3D9(nullptr, 0, 0, 1);
    SetZEnable_D3D9(S.zEnable);
    SetZWriteEnable_D3D9(S.zWriteEnable);
    SetZFunc_D3D9(S.zFunc);
    SetDepthBias_D3D9(S.depthBias);
    SetFillMode_D3D9(S.fillMode);
    SetCullMode_D3D9(S.cullMode);
    SetShadeMode_D3D9(S.shadeMode);
    const MD_D3DMATERIAL9 material = S.material;
    float extra[4];
    std::memcpy(extra, S.materialExtra, sizeof extra);
    SetMaterial_D3D9(&material, extra);
    SetSpecularEnable_D3D9(S.specularEnable);
    SetDiffuseSource_D3D9(S.diffuseFromVertex);
    SetSpecularSource_D3D9(S.specularFromVertex);
    ResendShaderConstants_D3D9(&g_D3D9ConstSets);
    S.forceRefresh = 0;
    return 0;
}

// ---- Declarations, formats and streams ------------------------------------------------------------

int SetVertexDeclaration_D3D9(IDirect3DVertexDeclaration9 *declaration) {
    if (NoDevice()) return -1;
    if (declaration == S.declaration && !S.forceRefresh) return 0;
    DeviceSetVertexDeclaration_D3D9(declaration);
    S.declaration = declaration;
    S.fvf = 0;
    S.changed = 1;
    return 0;
}

int SelectVertexDeclaration_D3D9(int tangents, int skinning, int coordinates) {
    if (NoDevice()) return -1;
    if (tangents < 0 || tangents > 1 || skinning < 0 || skinning > 2 || coordinates < 0 || coordinates > 8) return -1;
    return SetVertexDeclaration_D3D9(g_D3D9Declarations.model[27 * tangents + 9 * skinning + coordinates]);
}

int SetFVF_D3D9(uint32_t fvf) {
    if (NoDevice()) return -1;
    if (S.declaration || S.forceRefresh) {
        DeviceSetVertexDeclaration_D3D9(nullptr);
        S.declaration = nullptr;
    }
    if (fvf || S.forceRefresh) DeviceSetFVF_D3D9(fvf);
    S.fvf = fvf;
    S.changed = 1;
    return 0;
}

int SetStreamSource_D3D9(IDirect3DVertexBuffer9 *buffer, uint32_t stride) {
    if (buffer == S.streamBuffer && stride == S.streamStride && !S.forceRefresh) return 0;
    if (NoDevice()) return -1;
    if (buffer) DeviceSetStreamSource_D3D9(0, buffer, 0, stride);
    S.streamBuffer = buffer;
    S.streamStride = stride;
    return 0;
}

int SetIndexBuffer_D3D9(IDirect3DIndexBuffer9 *buffer) {
    if (buffer == S.indexBuffer && !S.forceRefresh) return 0;
    if (NoDevice()) return -1;
    if (buffer) DeviceSetIndices_D3D9(buffer);
    S.indexBuffer = buffer;
    return 0;
}

int ResetTexCoordIndices_D3D9() {
    enum : uint32_t { TSS_TEXCOORDINDEX = 11 };
    const int stages = g_D3D9DeviceInfo.textureStageCount < D3D9_BLEND_STAGES ? g_D3D9DeviceInfo.textureStageCount
                                                                                : D3D9_BLEND_STAGES;
    for (int stage = 0; stage < stages; ++stage) {
        int32_t &cached = g_D3D9BlendCache.blend.stages[stage].texCoordIndex;
        if (cached == stage && !S.forceRefresh) continue;
        DeviceSetTextureStageState_D3D9(uint32_t(stage), TSS_TEXCOORDINDEX, uint32_t(stage));
        cached = stage;
    }
    return 0;
}

// ---- Anisotropy and texture transforms -------------------------------------------------------------

int SetMaxAnisotropy_D3D9(int value, int sampler) {
    if (NoDevice()) return -1;
    enum : uint32_t { SAMP_MAXANISOTROPY = 10 };
    // A device reporting no maximum still takes 1.
    const int deviceMax = g_D3D9DeviceInfo.caps.MaxAnisotropy > 1 ? int(g_D3D9DeviceInfo.caps.MaxAnisotropy) : 1;
    value = value < 1 ? 1 : value > deviceMax ? deviceMax : value;
    if (sampler >= 16) return 0;
    if (sampler >= 0) {
        if (value == S.maxAnisotropy[sampler] && !S.forceRefresh) return 0;
        DeviceSetSamplerState_D3D9(uint32_t(sampler), SAMP_MAXANISOTROPY, uint32_t(value));
        S.maxAnisotropy[sampler] = value;
        S.maxAnisotropyShared = -1;
        S.changed = 1;
        return 0;
    }
    if (value == S.maxAnisotropyShared && !S.forceRefresh) return 0;
    Flush();
    const int samplers = g_D3D9BlendCache.blend.stageCount > 4 ? g_D3D9BlendCache.blend.stageCount : 4;
    for (int i = 0; i < samplers && i < 16; ++i) {
        if (S.maxAnisotropy[i] == value) continue;
        DeviceSetSamplerState_D3D9(uint32_t(i), SAMP_MAXANISOTROPY, uint32_t(value));
        S.maxAnisotropy[i] = value;
    }
    S.maxAnisotropyShared = value;
    S.changed = 1;
    return 0;
}

int SetTextureTransform_D3D9(int use, const MD_D3DMATRIX *matrix, int stage) {
    if (NoDevice()) return -1;
    enum : uint32_t { TSS_TEXTURETRANSFORMFLAGS = 24, TTFF_DISABLE = 0, TTFF_COUNT3 = 3, TS_TEXTURE0 = 16 };
    static const MD_D3DMATRIX identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    if (!matrix) matrix = &identity;
    if (stage < 0) {
        Flush();
        for (int i = 0; i < 4; ++i) {
            if (use == 1) {
                DeviceSetTextureStageState_D3D9(uint32_t(i), TSS_TEXTURETRANSFORMFLAGS, TTFF_COUNT3);
                DeviceSetTransform_D3D9(TS_TEXTURE0 + uint32_t(i), matrix);
            } else {
                DeviceSetTextureStageState_D3D9(uint32_t(i), TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
            }
            S.texTransformUse[i] = use;
            S.texTransform[i] = *matrix;
        }
        return 0;
    }
    if (stage >= g_D3D9DeviceInfo.textureStageCount || stage >= 8) return 0;
    if (!S.texTransformUse[stage] && !use) return 0;
    Flush();
    if (use == 1) {
        if (!S.texTransformUse[stage])
            DeviceSetTextureStageState_D3D9(uint32_t(stage), TSS_TEXTURETRANSFORMFLAGS, TTFF_COUNT3);
        DeviceSetTransform_D3D9(TS_TEXTURE0 + uint32_t(stage), matrix);
    } else {
        DeviceSetTextureStageState_D3D9(uint32_t(stage), TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    }
    S.texTransformUse[stage] = use;
    S.texTransform[stage] = *matrix;
    return 0;
}

// ---- Address modes -------------------------------------------------------------------------------

namespace {

enum : uint32_t { SAMP_ADDRESSU = 1 }; // V and W follow

// The coordinates of `mask` (bit 0 U, 1 V, 2 W) of one sampler or all 16.
int SetAddress(uint32_t mode, int sampler, int mask) {
    if (NoDevice()) return 0;
    if (sampler > 15) return -1;
    const int first = sampler < 0 ? 0 : sampler, last = sampler < 0 ? 15 : sampler;
    int result = 0;
    bool sent = false, flushed = false;
    for (int i = first; i <= last; ++i) {
        bool same = true;
        for (int c = 0; c < 3; ++c)
            if ((mask >> c & 1) && S.address[c][i] != mode) same = false;
        if (same && !S.forceRefresh) continue;
        if (!flushed) FlushUnlessForced(), flushed = true;
        for (int c = 0; c < 3; ++c) {
            if (!(mask >> c & 1)) continue;
            const int hr = DeviceSetSamplerState_D3D9(uint32_t(i), SAMP_ADDRESSU + uint32_t(c), mode);
            if (!sent) result = Result(hr), sent = true;
            S.address[c][i] = mode;
        }
        S.changed = 1;
    }
    return result;
}

} // namespace

int SetTextureAddress_D3D9(uint32_t mode, int sampler) { return SetAddress(mode, sampler, 7); }
int SetTextureAddressU_D3D9(uint32_t mode, int sampler) { return SetAddress(mode, sampler, 1); }
int SetTextureAddressV_D3D9(uint32_t mode, int sampler) { return SetAddress(mode, sampler, 2); }
int SetTextureAddressW_D3D9(uint32_t mode, int sampler) { return SetAddress(mode, sampler, 4); }
int SetTextureAddressUVW_D3D9(uint32_t u, uint32_t v, uint32_t w, int sampler) {
    SetTextureAddressU_D3D9(u, sampler);
    SetTextureAddressV_D3D9(v, sampler);
    return SetTextureAddressW_D3D9(w, sampler);
}
