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

// Keeps a copy of the Direct3D 9 device state and changes the device through setters that mostly
// compare with that copy first. A typical setter returns early on an equal value, draws the
// pending batch so that it still gets the old state, calls the device and stores the value; the
// lighting, material, fog and transform setters also write the matching registers of constant set
// 0. The forceRefresh flag switches the comparison off, and the whole-cache operations raise it to
// push the copy to the device again. The changed flag tells the draw preparation that its last
// result may no longer hold.
D3D9_DEVICE_STATE g_D3D9DeviceState;

namespace {

} // namespace

// The comparison comes before the device test, so asking for the shader already cached gives 0
// even without a device. The stored own mark is what ClearVertexShader_D3D9 looks at later to
// decide whether keep applies.
int SetVertexShader_D3D9(IDirect3DVertexShader9 *shader, int own) {
    if (shader == g_D3D9DeviceState.vertexShader && !g_D3D9DeviceState.forceRefresh) return 0;
    if (!IsDeviceCreated_D3D9()) return -1;
    DeviceSetVertexShader_D3D9(shader);
    g_D3D9DeviceState.vertexShader = shader;
    g_D3D9DeviceState.vertexShaderOwn = own;
    g_D3D9DeviceState.changed = 1;
    return 0;
}

int SetPixelShader_D3D9(IDirect3DPixelShader9 *shader, int own) {
    if (shader == g_D3D9DeviceState.pixelShader && !g_D3D9DeviceState.forceRefresh) return 0;
    if (!IsDeviceCreated_D3D9()) return -1;
    DeviceSetPixelShader_D3D9(shader);
    g_D3D9DeviceState.pixelShader = shader;
    g_D3D9DeviceState.pixelShaderOwn = own;
    // The blend setup's own choice is not counted as a change; a user's shader is, so the next
    // draw gets prepared again.
    if (!own) g_D3D9DeviceState.changed = 1;
    return 0;
}

namespace {

// The device object of a "Shader" handle of that kind (0 vertex, 1 pixel), its pending load
// finished first: the first word of the record's back-end area, where the back ends keep it; null
// for another handle or one without an object.
void *ShaderOfHandle(int handle, int kind) {
    const SHADER_RECORD *r = reinterpret_cast<SHADER_RECORD *>(GetHandleRecordForUse(handle, HANDLE_TYPE_SHADER));
    // A handle of the other kind yields null, so the pointer casts in the two callers below cannot
    // turn a pixel shader into a vertex shader or the reverse.
    return r && r->kind == kind ? r->backendArea[0] : nullptr;
}

} // namespace

int SetVertexShaderHandle_D3D9(int handle) {
    void *shader = ShaderOfHandle(handle, 0);
    // The own mark is 0 because a shader from a handle belongs to the user, so a later clear
    // removes it even when keep is set.
    return shader ? SetVertexShader_D3D9(static_cast<IDirect3DVertexShader9 *>(shader), 0) : -1;
}

int SetPixelShaderHandle_D3D9(int handle) {
    void *shader = ShaderOfHandle(handle, 1);
    return shader ? SetPixelShader_D3D9(static_cast<IDirect3DPixelShader9 *>(shader), 0) : -1;
}

int ClearVertexShader_D3D9(int keep) {
    // keep protects only the library's own shader, and a forced refresh overrides it.
    if (g_D3D9DeviceState.vertexShaderOwn && keep && !g_D3D9DeviceState.forceRefresh) return 0;
    if (!g_D3D9DeviceState.forceRefresh && !g_D3D9DeviceState.vertexShader && !g_D3D9DeviceState.declaration) return 0;
    if (!IsDeviceCreated_D3D9()) return -1;
    // Shader and declaration are tested one by one, so only what is bound costs a device call;
    // under the force flag both nulls are sent, since the cache may not match the device then.
    if (g_D3D9DeviceState.forceRefresh || g_D3D9DeviceState.vertexShader) {
        DeviceSetVertexShader_D3D9(nullptr);
        g_D3D9DeviceState.vertexShader = nullptr;
    }
    if (g_D3D9DeviceState.forceRefresh || g_D3D9DeviceState.declaration) {
        DeviceSetVertexDeclaration_D3D9(nullptr);
        g_D3D9DeviceState.declaration = nullptr;
    }
    g_D3D9DeviceState.vertexShaderOwn = 0;
    g_D3D9DeviceState.fvf = 0;
    g_D3D9DeviceState.changed = 1;
    return 0;
}

int ClearPixelShader_D3D9(int keep) {
    // The tests run in the same order as in ClearVertexShader_D3D9: the kept shader first, then
    // nothing bound, then the device.
    if (g_D3D9DeviceState.pixelShaderOwn && keep && !g_D3D9DeviceState.forceRefresh) return 0;
    if (!g_D3D9DeviceState.forceRefresh && !g_D3D9DeviceState.pixelShader) return 0;
    if (!IsDeviceCreated_D3D9()) return -1;
    DeviceSetPixelShader_D3D9(nullptr);
    g_D3D9DeviceState.pixelShader = nullptr;
    g_D3D9DeviceState.pixelShaderOwn = 0;
    g_D3D9DeviceState.changed = 1;
    return 0;
}

// Only the cache is touched: no device call is made and no object is released here. With null
// cached, the next request for a real object differs from the cache and reaches the device, even
// when the new object happens to have the address of an old one.
void ForgetBoundObjects_D3D9() {
    for (IDirect3DSurface9 *&target : g_D3D9DeviceState.renderTargets) target = nullptr;
    g_D3D9DeviceState.vertexShader = nullptr;
    g_D3D9DeviceState.pixelShader = nullptr;
    g_D3D9DeviceState.declaration = nullptr;
    g_D3D9DeviceState.fvf = 0;
    g_D3D9DeviceState.vertexShaderOwn = g_D3D9DeviceState.pixelShaderOwn = 0;
    g_D3D9DeviceState.streamBuffer = nullptr;
    g_D3D9DeviceState.streamStride = 0;
    g_D3D9DeviceState.indexBuffer = nullptr;
    // The stage textures are kept in the blend cache, but they belong to the same device and have
    // to be forgotten along with the rest.
    for (TEXTURE_STAGE_RECORD_D3D9 &stage : g_D3D9BlendCache.blend.stages) stage.texture = nullptr;
    // No request matches these, so the first of each goes through.
    g_D3D9DeviceState.diffuseFromVertex = g_D3D9DeviceState.specularFromVertex = 255;
    g_D3D9DeviceState.changed = 1;
}

// ---- Lighting, material, fog and transforms ------------------------------------------------------

namespace {

// These are Direct3D 9's own numbers for render states, transforms, light types and fog modes.
// They go to the device as they are, so they must not be renumbered.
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

// Vertices waiting in the batch were added under the old state, so a setter calls this before it
// changes the device. During a forced refresh the batch is left alone.
void FlushUnlessForced() {
    if (!g_D3D9DeviceState.forceRefresh) FlushPendingDraws_D3D9();
}
int Result(int hr) { return hr == MD_D3D_OK ? 0 : -1; }
// Direct3D 9 takes float render states as the bit pattern in a DWORD: 1.0f is sent as 0x3F800000,
// not as 1. Copying the bytes avoids reading a float through an integer pointer.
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
    // Any nonzero value becomes exactly 1, so callers can pass flags and comparison results alike.
    const int32_t b = value ? 1 : 0;
    SetShaderConstants_D3D9(&g_D3D9ConstSets, D3D9_CONST_VS_BOOL, 0, reg, &b, 1, 1);
}
bool Programmable() { return g_GraphicsState.caps.programmableShaders == 1; }

void Color4(const MD_D3DCOLORVALUE &c, float out[4]) {
    out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
}
// The output order is r, g, b, a although alpha is the top byte of the input: 0xFF804000 gives
// about (0.502, 0.251, 0.0, 1.0).
void ArgbTo4(uint32_t argb, float out[4]) {
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// VS 10. A zero-width fog band becomes a step at the end distance, steep but finite.
void WriteFogRegister() {
    // The linear fog factor (end - d) / (end - start) is split into two constants. Start 100 and
    // end 300 give 1.5 and -0.005, and 1.5 - 0.005 x d is 1 at distance 100 and 0 at 300. The
    // values come from the cache, so a setter has to store its new value before it calls this.
    float width = g_D3D9DeviceState.fogEnd - g_D3D9DeviceState.fogStart;
    // Only a width close to zero is replaced; a band whose end lies well before its start keeps
    // its negative width.
    if (std::fabs(width) < 1e-6f) width = 1e-6f;
    const float v[4] = {g_D3D9DeviceState.fogEnd / width, -1.0f / width, g_D3D9DeviceState.fogDensity, 2.7182817f};
    WriteVS(10, v);
}

// Both flags share one register, so each of the two setters rewrites the pair and must have cached
// its own flag first.
void WriteMaterialSources() {
    const float v[4] = {g_D3D9DeviceState.diffuseFromVertex ? 1.0f : 0.0f, g_D3D9DeviceState.specularFromVertex ? 1.0f : 0.0f, 0.0f, 0.0f};
    WriteVS(43, v);
}

// Registers 0 and 1 of the light block: the position (with the view's translation) and the
// direction (without it) in view space.
void LightViewVectors(const MD_D3DLIGHT9 &l, float position[4], float direction[4]) {
    // Vectors stand to the left of the matrix: column c yields component c, and row 3 holds the
    // translation.
    const float(*m)[4] = g_D3D9DeviceState.view.m;
    const float p[3] = {l.Position.x, l.Position.y, l.Position.z}, d[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
    for (int c = 0; c < 3; ++c) {
        // With a view that only moves by (0, 0, 5), the position (1, 2, 3) becomes (1, 2, 8),
        // while a direction stays as it is.
        position[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
        direction[c] = d[0] * m[0][c] + d[1] * m[1][c] + d[2] * m[2][c];
    }
    position[3] = 1.0f;
    direction[3] = 0.0f;
}

// Fills the seven registers of one light in the order the shaders expect. Rows 0 and 1 depend on
// the view and are redone by SetViewMatrix_D3D9; rows 2 to 4 also serve as the short pixel-shader
// block.
void LightBlock(const MD_D3DLIGHT9 &l, float block[7][4]) {
    LightViewVectors(l, block[0], block[1]);
    Color4(l.Diffuse, block[2]);
    Color4(l.Specular, block[3]);
    // This is the light's plain ambient colour. For an enabled light UpdateAmbientConstants_D3D9
    // later overwrites the register with the product of light and material ambient; for a disabled
    // one the plain colour stays until the light is switched on.
    Color4(l.Ambient, block[4]);
    const float r[4] = {l.Range * l.Range, l.Falloff, l.Attenuation0, l.Attenuation1};
    std::memcpy(block[5], r, sizeof r);
    // Phi and Theta are full cone angles, hence the halves. A Phi of 90 degrees and a Theta of 60
    // give cosines of about 0.707 and 0.866 and a factor of about 6.29, so (cosine - 0.707) x 6.29
    // runs from 0 at the outer cone to 1 at the inner one.
    const float cosPhi = std::cos(l.Phi / 2.0f), cosTheta = std::cos(l.Theta / 2.0f);
    const float difference = cosTheta - cosPhi;
    // Equal cones would divide by zero; the large fixed factor makes the edge of the cone
    // practically a step instead.
    const float v[4] = {l.Attenuation2, cosPhi, std::fabs(difference) < 1e-7f ? 100000.0f : 1.0f / difference, 0.0f};
    std::memcpy(block[6], v, sizeof v);
}

// The device call takes the matrix as it is, but the registers get its columns, so that a shader
// can form each output component as one dot product with a register. The translation in row 3 ends
// up in the fourth components.
void WriteTransposed(int reg, const MD_D3DMATRIX *m) {
    float t[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t[r * 4 + c] = m->m[c][r];
    WriteVS(reg, t, 4);
}

} // namespace

// Everything here is read from the cache, so callers store the material, the ambient colour or the
// light before they call it. It has to run after any change to one of them, because the registers
// hold finished products.
void UpdateAmbientConstants_D3D9() {
    const MD_D3DCOLORVALUE &ma = g_D3D9DeviceState.material.Ambient;
    for (int i = 0; i <= g_D3D9DeviceState.highestLight && i < D3D9_LIGHT_RECORDS; ++i) {
        // highestLight is 0 both when only light 0 is on and when no light is, so the enable flag
        // has to decide.
        if (!g_D3D9DeviceState.lightEnable[i]) continue;
        const MD_D3DCOLORVALUE &la = g_D3D9DeviceState.lights[i].Ambient;
        const float c[4] = {la.r * ma.r, la.g * ma.g, la.b * ma.b, la.a * ma.a};
        // These are the ambient registers inside the light blocks, offset 4 in the long block and
        // 2 in the short one. Light 2 writes VS 32 and PS 17 here and PS 50 below.
        if (i < 4) WriteVS(18 + 7 * i, c), WritePS(11 + 3 * i, c);
        if (i < D3D9_LIGHT_SLOTS) WritePS(36 + 7 * i, c);
    }
    const MD_D3DCOLORVALUE &e = g_D3D9DeviceState.material.Emissive;
    // The part of the lighting that needs no light source: it is written even when no light is
    // enabled.
    const float s[4] = {g_D3D9DeviceState.ambient[0] * ma.r + e.r, g_D3D9DeviceState.ambient[1] * ma.g + e.g, g_D3D9DeviceState.ambient[2] * ma.b + e.b,
                        g_D3D9DeviceState.ambient[3] * ma.a + e.a};
    WriteVS(1, s);
    WritePS(1, s);
}

int SetLightingEnable_D3D9(int flag) {
    if (NoDevice_D3D9()) return 0;
    if (flag == g_D3D9DeviceState.lighting && !g_D3D9DeviceState.forceRefresh) return 0;
    // The cache takes the new value before RefreshShaderIndex_D3D9 runs, so the refresh finds it
    // there; the fog and light setters keep the same order.
    g_D3D9DeviceState.lighting = flag;
    RefreshShaderIndex_D3D9();
    const int hr = DeviceSetRenderState_D3D9(MD_D3DRS_LIGHTING, uint32_t(flag));
    g_D3D9DeviceState.changed = 1;
    return Result(hr);
}

// There is no comparison here: with a device, each call draws the batch and sends the colour. It
// goes out twice, as products in the shader constants and as the plain render state for
// fixed-function drawing.
int SetAmbientColor_D3D9(uint32_t argb) {
    if (NoDevice_D3D9()) return 0;
    FlushPendingDraws_D3D9();
    ArgbTo4(argb, g_D3D9DeviceState.ambient);
    UpdateAmbientConstants_D3D9();
    return Result(DeviceSetRenderState_D3D9(RS_AMBIENT, argb));
}

int SetDiffuseSource_D3D9(int fromVertex) {
    if (NoDevice_D3D9()) return 0;
    if (fromVertex == g_D3D9DeviceState.diffuseFromVertex && !g_D3D9DeviceState.forceRefresh) return 0;
    FlushUnlessForced();
    g_D3D9DeviceState.diffuseFromVertex = fromVertex;
    WriteMaterialSources();
    // 0 is D3DMCS_MATERIAL and 1 is D3DMCS_COLOR1, the vertex's diffuse colour.
    const int hr = DeviceSetRenderState_D3D9(RS_DIFFUSEMATERIALSOURCE, fromVertex ? 1u : 0u);
    g_D3D9DeviceState.changed = 1;
    return Result(hr);
}

int SetSpecularSource_D3D9(int fromVertex) {
    if (NoDevice_D3D9()) return 0;
    if (fromVertex == g_D3D9DeviceState.specularFromVertex && !g_D3D9DeviceState.forceRefresh) return 0;
    FlushUnlessForced();
    g_D3D9DeviceState.specularFromVertex = fromVertex;
    WriteMaterialSources();
    // 2 is D3DMCS_COLOR2, the vertex's specular colour; 1 would take the diffuse colour here.
    const int hr = DeviceSetRenderState_D3D9(RS_SPECULARMATERIALSOURCE, fromVertex ? 2u : 0u);
    g_D3D9DeviceState.changed = 1;
    return Result(hr);
}

int SetFogEnable_D3D9(int flag) {
    if (NoDevice_D3D9()) return 0;
    if (flag == g_D3D9DeviceState.fogEnable && !g_D3D9DeviceState.forceRefresh) return 0;
    FlushPendingDraws_D3D9();
    g_D3D9DeviceState.fogEnable = flag;
    RefreshShaderIndex_D3D9();
    // SetFogVertexMode_D3D9 can write this bool as well. RefreshAllDeviceStates_D3D9 calls only
    // this setter of the two, so after a refresh the bool follows the enable flag.
    WriteVB(3, flag != 0);
    const int hr = DeviceSetRenderState_D3D9(RS_FOGENABLE, flag ? 1u : 0u);
    g_D3D9DeviceState.changed = 1;
    return Result(hr);
}

int SetFogVertexMode_D3D9(int mode) {
    if (NoDevice_D3D9()) return 0;
    if (mode == g_D3D9DeviceState.fogVertexMode && !g_D3D9DeviceState.forceRefresh) return 0;
    FlushPendingDraws_D3D9();
    g_D3D9DeviceState.fogVertexMode = mode;
    // At most one of bools 0 to 2 is true, and mode 0 clears all four. Without programmable
    // shaders only the render state below carries the mode.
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
    if (NoDevice_D3D9()) return 0;
    if (argb == g_D3D9DeviceState.fogColor && !g_D3D9DeviceState.forceRefresh) return 0;
    FlushPendingDraws_D3D9();
    g_D3D9DeviceState.fogColor = argb;
    float v[4];
    ArgbTo4(argb, v);
    // The alpha byte still goes out with the render state, but the register's fourth component is
    // fixed at 1.
    v[3] = 1.0f;
    WritePS(8, v);
    return Result(DeviceSetRenderState_D3D9(RS_FOGCOLOR, argb));
}

int SetFogDensity_D3D9(float density) {
    if (NoDevice_D3D9()) return 0;
    if (density == g_D3D9DeviceState.fogDensity && !g_D3D9DeviceState.forceRefresh) return 0;
    FlushPendingDraws_D3D9();
    g_D3D9DeviceState.fogDensity = density;
    WriteFogRegister();
    // The device wants the density as float bits, as it does the start and end distances.
    return Result(DeviceSetRenderState_D3D9(RS_FOGDENSITY, FloatBits(density)));
}

int SetFogStartEnd_D3D9(float start, float end) {
    if (NoDevice_D3D9()) return 0;
    FlushPendingDraws_D3D9();
    // When both distances change, the fog register is written twice, first with the new start and
    // the old end. No draw can see that mixture, because the batch was emptied before and nothing
    // is drawn in between.
    if (start != g_D3D9DeviceState.fogStart || g_D3D9DeviceState.forceRefresh) {
        g_D3D9DeviceState.fogStart = start;
        DeviceSetRenderState_D3D9(RS_FOGSTART, FloatBits(start));
        WriteFogRegister();
    }
    if (end != g_D3D9DeviceState.fogEnd || g_D3D9DeviceState.forceRefresh) {
        g_D3D9DeviceState.fogEnd = end;
        DeviceSetRenderState_D3D9(RS_FOGEND, FloatBits(end));
        WriteFogRegister();
    }
    return 0;
}

int SetMaterial_D3D9(const MD_D3DMATERIAL9 *material, const float extra[4]) {
    if (NoDevice_D3D9()) return 0;
    static const float noExtra[4] = {};
    // A null extra stands for four zeros, for the comparison as well as for the registers.
    if (!extra) extra = noExtra;
    // The comparison is by bytes, so 0.0 and -0.0 count as different; that costs one needless send
    // and nothing else.
    if (!g_D3D9DeviceState.forceRefresh && std::memcmp(material, &g_D3D9DeviceState.material, sizeof *material) == 0 &&
        std::memcmp(extra, g_D3D9DeviceState.materialExtra, sizeof g_D3D9DeviceState.materialExtra) == 0)
        return 0;
    FlushUnlessForced();
    g_D3D9DeviceState.material = *material;
    std::memcpy(g_D3D9DeviceState.materialExtra, extra, sizeof g_D3D9DeviceState.materialExtra);
    float v[3][4];
    Color4(material->Diffuse, v[0]);
    Color4(material->Specular, v[1]);
    v[2][0] = material->Power;
    // The third register has room for the power and three extras. The fourth extra is compared and
    // cached but does not reach a register.
    std::memcpy(&v[2][1], extra, 3 * sizeof(float));
    WriteVS(11, v[0], 3);
    WritePS(2, v[0], 3);
    // The ambient products contain the material's ambient and emissive colours, which is why the
    // material is cached before this point.
    UpdateAmbientConstants_D3D9();
    return Result(DeviceSetMaterial_D3D9(material));
}

int SetLightEnable_D3D9(int index, int flag) {
    if (NoDevice_D3D9()) return 0;
    FlushPendingDraws_D3D9();
    // A light the table has no room for is passed on to the device but not remembered, so a later
    // resend does not include it.
    if (index >= 0 && index < D3D9_LIGHT_RECORDS) {
        g_D3D9DeviceState.lightEnable[index] = flag;
        if (flag == 1) {
            if (index > g_D3D9DeviceState.highestLight) g_D3D9DeviceState.highestLight = index;
        } else if (index == g_D3D9DeviceState.highestLight) {
            // Switching off the highest light starts a search downwards for the next one still on.
            // With lights 0, 2 and 5 enabled, disabling 5 leaves 2; when nothing is found the
            // value stays 0. Disabling a lower light leaves the highest one unchanged.
            g_D3D9DeviceState.highestLight = 0;
            for (int i = index - 1; i >= 0; --i)
                if (g_D3D9DeviceState.lightEnable[i]) {
                    g_D3D9DeviceState.highestLight = i;
                    break;
                }
        }
    }
    // A light that has just been switched on may still have its plain ambient colour in the
    // registers; this replaces it with the product.
    UpdateAmbientConstants_D3D9();
    if (Programmable() && index >= 0 && index < 4) WriteVB(4 + 3 * index, flag);
    RefreshShaderIndex_D3D9();
    return Result(DeviceLightEnable_D3D9(uint32_t(index), flag));
}

int SetLight_D3D9(int index, const MD_D3DLIGHT9 *light) {
    if (NoDevice_D3D9()) return 0;
    FlushPendingDraws_D3D9();
    // The light is kept in its original space, because SetViewMatrix_D3D9 works out the view-space
    // vectors again from this copy.
    if (index >= 0 && index < D3D9_LIGHT_RECORDS) g_D3D9DeviceState.lights[index] = *light;
    if (index >= 0 && index < D3D9_LIGHT_SLOTS) {
        float block[7][4];
        LightBlock(g_D3D9DeviceState.lights[index], block);
        if (index < 4) {
            // Light 1 fills VS 21 to 27, PS 12 to 14 and PS 39 to 45. Lights 4 and 5 have only the
            // long pixel-shader block.
            WriteVS(14 + 7 * index, block[0], 7);
            WritePS(9 + 3 * index, block[2], 3);
        }
        WritePS(32 + 7 * index, block[0], 7);
    }
    // This must come after the block writes, which have just put the plain ambient colour into the
    // registers it corrects.
    UpdateAmbientConstants_D3D9();
    if (index >= 0 && index < 4) {
        // A directional light leaves both bools false; a spot light sets both.
        WriteVB(5 + 3 * index, light->Type == LIGHT_POINT || light->Type == LIGHT_SPOT);
        WriteVB(6 + 3 * index, light->Type == LIGHT_SPOT);
    }
    RefreshShaderIndex_D3D9();
    return Result(DeviceSetLight_D3D9(uint32_t(index), light));
}

int SetViewMatrix_D3D9(const MD_D3DMATRIX *m) {
    if (NoDevice_D3D9()) return 0;
    DeviceSetTransform_D3D9(TS_VIEW, m);
    // The new view has to be in the cache before the loop, since LightViewVectors reads it from
    // there.
    g_D3D9DeviceState.view = *m;
    WriteTransposed(6, m);
    // Each slot is recomputed whether its light is on or not, so a light enabled later already has
    // vectors that fit the current view.
    for (int i = 0; i < D3D9_LIGHT_SLOTS; ++i) {
        float vectors[2][4];
        LightViewVectors(g_D3D9DeviceState.lights[i], vectors[0], vectors[1]);
        // Only the first two registers of a block depend on the view; colours and attenuation stay
        // as SetLight_D3D9 wrote them.
        if (i < 4) WriteVS(14 + 7 * i, vectors[0], 2);
        WritePS(32 + 7 * i, vectors[0], 2);
    }
    return 0;
}

int SetWorldMatrix_D3D9(const MD_D3DMATRIX *m) {
    if (NoDevice_D3D9()) return 0;
    DeviceSetTransform_D3D9(TS_WORLD, m);
    // The world matrix is not kept in this cache, so a resend has to take it from the front end's
    // camera state.
    WriteTransposed(94, m);
    return 0;
}

// ---- Render states, filters and the scene ---------------------------------------------------------

namespace {

// More of Direct3D 9's own numbers. The three filter states must stay consecutive, because
// SetSamplerFilter_D3D9 computes them from its kind argument.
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
    if (NoDevice_D3D9()) return noDevice;
    // value is the caller's form and sent is the device's. Comparing and caching use the first, so
    // cull mode 0 is cached as 0 although 1 is sent.
    if (value == cached && !g_D3D9DeviceState.forceRefresh) return MD_D3D_OK;
    FlushUnlessForced();
    const int hr = DeviceSetRenderState_D3D9(state, sent);
    // The value is cached whatever the device answered, so repeating a failed request sends
    // nothing more unless it is forced.
    cached = value;
    g_D3D9DeviceState.changed = 1;
    return hr;
}

} // namespace

// The setters whose result is 0 whenever there is a device.
int SetZEnable_D3D9(int value) {
    // The comma expression discards the device's answer: with a device the result is 0 even when
    // the call fails. The depth and fill setters below have the same shape.
    return NoDevice_D3D9() ? -1 : (RenderState(g_D3D9DeviceState.zEnable, value, RS_ZENABLE, value == 1 ? 1u : 0u, 0), 0);
}
int SetZWriteEnable_D3D9(int flag) {
    return NoDevice_D3D9() ? -1 : (RenderState(g_D3D9DeviceState.zWriteEnable, flag, RS_ZWRITEENABLE, uint32_t(flag), 0), 0);
}
int SetZFunc_D3D9(int func) {
    return NoDevice_D3D9() ? -1 : (RenderState(g_D3D9DeviceState.zFunc, func, RS_ZFUNC, uint32_t(func), 0), 0);
}
int SetDepthBias_D3D9(int32_t bits) {
    // The bits are those of a float, which is how Direct3D 9 takes the depth bias; keeping them as
    // an integer lets the shared helper compare them.
    return NoDevice_D3D9() ? -1 : (RenderState(g_D3D9DeviceState.depthBias, bits, RS_DEPTHBIAS, uint32_t(bits), 0), 0);
}
int SetFillMode_D3D9(int mode) {
    return NoDevice_D3D9() ? -1 : (RenderState(g_D3D9DeviceState.fillMode, mode, RS_FILLMODE, uint32_t(mode), 0), 0);
}
int SetCullMode_D3D9(int mode) {
    // The library's numbers differ from the device's: mode 0 sends 1, mode 2 sends 2, and mode 1
    // or any other value sends 3.
    const uint32_t sent = mode == 0 ? CULL_NONE : mode == 2 ? CULL_CW : CULL_CCW;
    RenderState(g_D3D9DeviceState.cullMode, mode, RS_CULLMODE, sent, 0);
    return 0;
}
// The setters that give the device's result.
int SetShadeMode_D3D9(int mode) { return Result(RenderState(g_D3D9DeviceState.shadeMode, mode, RS_SHADEMODE, uint32_t(mode), 0)); }
int SetSpecularEnable_D3D9(int flag) {
    return Result(RenderState(g_D3D9DeviceState.specularEnable, flag, RS_SPECULARENABLE, uint32_t(flag), 0));
}

int SetDrawMode_D3D9(int mode) {
    if (NoDevice_D3D9()) return -1;
    if (mode == g_D3D9DeviceState.drawMode && !g_D3D9DeviceState.forceRefresh) return 0;
    FlushUnlessForced();
    // Mode 3 only records that filters were set one by one. It names no common set of filters, so
    // it cannot be applied here.
    if (mode < 0 || mode > 2) return -1;
    const uint32_t mag = mode == 0 ? TEXF_POINT : TEXF_LINEAR;
    // Anisotropic filtering is used for minification only; in mode 2 magnification and mip levels
    // stay linear.
    const uint32_t min = mode == 0 ? TEXF_POINT : mode == 1 ? TEXF_LINEAR : TEXF_ANISOTROPIC;
    const uint32_t mip = mode == 0 ? TEXF_POINT : TEXF_LINEAR;
    for (uint32_t i = 0; i < 16; ++i) {
        const struct {
            uint32_t *cached, value, type;
        } filters[3] = {{&g_D3D9DeviceState.magFilter[i], mag, SAMP_MAGFILTER}, {&g_D3D9DeviceState.minFilter[i], min, SAMP_MINFILTER},
                        {&g_D3D9DeviceState.mipFilter[i], mip, SAMP_MIPFILTER}};
        for (const auto &f : filters) {
            // Each filter is compared separately, so after single-sampler changes only the ones
            // that differ are sent.
            if (*f.cached == f.value && !g_D3D9DeviceState.forceRefresh) continue;
            DeviceSetSamplerState_D3D9(i, f.type, f.value);
            *f.cached = f.value;
        }
    }
    g_D3D9DeviceState.drawMode = mode;
    g_D3D9DeviceState.changed = 1;
    return 0;
}

int SetSamplerFilter_D3D9(int sampler, int kind, uint32_t filter) {
    if (NoDevice_D3D9() || sampler < 0 || sampler > 15) return 0;
    // An unknown kind leaves the pointer null, and then nothing is sent.
    uint32_t *cached = kind == 16 ? &g_D3D9DeviceState.magFilter[sampler] : kind == 17 ? &g_D3D9DeviceState.minFilter[sampler]
                                  : kind == 18 ? &g_D3D9DeviceState.mipFilter[sampler] : nullptr;
    if (cached && *cached != filter) {
        // Kinds 16, 17 and 18 become the sampler states 5, 6 and 7.
        DeviceSetSamplerState_D3D9(uint32_t(sampler), uint32_t(kind - 16 + SAMP_MAGFILTER), filter);
        *cached = filter;
    }
    // The samplers may differ from now on. A cached mode of 3 equals none of the modes 0 to 2, so
    // the next SetDrawMode_D3D9 does not return early and goes through the filters again.
    g_D3D9DeviceState.drawMode = 3;
    g_D3D9DeviceState.changed = 1;
    return 0;
}

namespace {

// A viewport or scissor change inside an open scene ends the scene first.
void EndOpenScene() {
    if (IsDirect3D9Created_D3D9() && g_D3D9State.inScene) {
        DeviceEndScene_D3D9();
        // With the flag lowered, the next BeginSceneIfNeeded_D3D9 opens a new scene.
        g_D3D9State.inScene = 0;
    }
}

} // namespace

int SetViewport_D3D9(const MD_D3DVIEWPORT9 *v) {
    if (NoDevice_D3D9()) return -1;
    const MD_D3DVIEWPORT9 &c = g_D3D9DeviceState.viewport;
    if (!g_D3D9DeviceState.forceRefresh && v->X == c.X && v->Y == c.Y && v->Width == c.Width && v->Height == c.Height) return 0;
    // Direct3D 9 accepts draw calls only inside a scene, so the batch has to go out before
    // EndOpenScene closes it.
    FlushUnlessForced();
    EndOpenScene();
    const int hr = DeviceSetViewport_D3D9(v);
    // The refused viewport is not cached, so asking for it again tries the device again. The
    // result is still 0, and the scene has already been ended by now.
    if (hr != MD_D3D_OK) {
        WriteLogFormatUtf8("ビューポートのセットに失敗しました ErrorCode %x\n", unsigned(hr));
        return 0;
    }
    g_D3D9DeviceState.viewport = *v;
    return 0;
}

int SetViewportRect_D3D9(int x1, int y1, int x2, int y2) {
    // The differences are converted to unsigned, so the corners must be given in order, left
    // before right and top before bottom. The depth range is always 0 to 1.
    const MD_D3DVIEWPORT9 v = {uint32_t(x1), uint32_t(y1), uint32_t(x2 - x1), uint32_t(y2 - y1), 0.0f, 1.0f};
    return SetViewport_D3D9(&v);
}

int SetScissorRect_D3D9(const MD_RECT *r) {
    if (NoDevice_D3D9()) return -1;
    const MD_RECT &c = g_D3D9DeviceState.scissor;
    if (!g_D3D9DeviceState.forceRefresh && r->left == c.left && r->top == c.top && r->right == c.right && r->bottom == c.bottom)
        return 0;
    FlushUnlessForced();
    EndOpenScene();
    DeviceSetScissorRect_D3D9(r);
    // Unlike the viewport, the rectangle is cached without looking at the device's answer.
    g_D3D9DeviceState.scissor = *r;
    return 0;
}

int SetRenderTarget_D3D9(IDirect3DSurface9 *surface, int index) {
    if (NoDevice_D3D9() || index < 0 || index > 7) return -1;
    if (surface == g_D3D9DeviceState.renderTargets[index] && !g_D3D9DeviceState.forceRefresh) return 0;
    // This flushes even during a forced refresh, because waiting vertices belong to the old target
    // and would otherwise land on the new one.
    FlushPendingDraws_D3D9();
    DeviceSetRenderTarget_D3D9(uint32_t(index), surface);
    g_D3D9DeviceState.renderTargets[index] = surface;
    MD_D3DSURFACE_DESC desc;
    // Direct3D 9 itself resets the viewport to the whole surface when target 0 changes; going
    // through the setter keeps the cached viewport in step with that.
    if (index == 0 && surface && SurfaceGetDesc_D3D9(surface, &desc) == MD_D3D_OK)
        SetViewportRect_D3D9(0, 0, int(desc.Width), int(desc.Height));
    return 0;
}

void BindScreenRenderTarget_D3D9(IDirect3DSurface9 *surface) {
    // The earlier flag is put back at the end, so this can also run within an operation that is
    // itself forced. Forcing makes the bind and its viewport go out even if the same surface is
    // cached.
    const int32_t forced = g_D3D9DeviceState.forceRefresh;
    g_D3D9DeviceState.forceRefresh = 1;
    SetRenderTarget_D3D9(surface, 0);
    g_D3D9DeviceState.forceRefresh = forced;
}

int BeginSceneIfNeeded_D3D9() {
    if (!IsDirect3D9Created_D3D9() || g_D3D9State.inScene == 1) return 0;
    DeviceBeginScene_D3D9();
    // This flag is what stops a second BeginScene, which Direct3D 9 would refuse while a scene is
    // open.
    g_D3D9State.inScene = 1;
    return 0;
}

int EndSceneIfBegun_D3D9() {
    if (!IsDirect3D9Created_D3D9()) return 0;
    if (!g_D3D9State.inScene) return 1;
    // The flag is lowered before the device is tested, so it does not stay raised when the device
    // is already gone.
    g_D3D9State.inScene = 0;
    return IsDeviceCreated_D3D9() ? DeviceEndScene_D3D9() : 1;
}

// ---- Whole-cache operations ----------------------------------------------------------------------

int ApplyBaseStates_D3D9() {
    if (NoDevice_D3D9()) return -1;
    FlushUnlessForced();
    enum : uint32_t { TSS_TEXCOORDINDEX = 11, TSS_RESULTARG = 28, TA_CURRENT = 1, ADDRESS_U = 1, ADDRESS_V = 2 };
    for (uint32_t sampler = 0; sampler < 4; ++sampler) {
        DeviceSetSamplerState_D3D9(sampler, ADDRESS_U, g_D3D9DeviceState.address[0][sampler]);
        DeviceSetSamplerState_D3D9(sampler, ADDRESS_V, g_D3D9DeviceState.address[1][sampler]);
    }
    // Stages 1 and 2 read the second set of texture coordinates, stages 0 and 3 the first. The
    // cached indices are updated too, so that ResetTexCoordIndices_D3D9 later sees which stages
    // differ from their own number.
    static const int coordinates[4] = {0, 1, 1, 0};
    for (uint32_t stage = 0; stage < 4; ++stage) {
        DeviceSetTextureStageState_D3D9(stage, TSS_TEXCOORDINDEX, uint32_t(coordinates[stage]));
        g_D3D9BlendCache.blend.stages[stage].texCoordIndex = coordinates[stage];
    }
    // Only a device with a temporary register has a choice of result register; stage results go to
    // the current one.
    if (g_D3D9DeviceInfo.tempRegisterUsable) {
        for (uint32_t stage = 0; stage < 4; ++stage) {
            DeviceSetTextureStageState_D3D9(stage, TSS_RESULTARG, TA_CURRENT);
            g_D3D9BlendCache.blend.stages[stage].resultTemp = 0;
        }
    }
    DeviceSetRenderState_D3D9(RS_SHADEMODE, uint32_t(g_D3D9DeviceState.shadeMode));
    DeviceSetRenderState_D3D9(MD_D3DRS_LIGHTING, uint32_t(g_D3D9DeviceState.lighting));
    // RefreshAllDeviceStates_D3D9 relies on the cache being left alone here and sends the cached
    // mode again afterwards.
    DeviceSetRenderState_D3D9(RS_CULLMODE, CULL_NONE); // the cached cull mode stays
    DeviceSetRenderState_D3D9(MD_D3DRS_DITHERENABLE, 0);
    WriteBaseConstants_D3D9();
    // With keep at 0 even the library's own shaders are unbound, leaving the device in the
    // fixed-function state.
    ClearVertexShader_D3D9(0);
    ClearPixelShader_D3D9(0);
    // Nothing is bound to the streams from here on (no device call).
    g_D3D9DeviceState.streamBuffer = nullptr;
    g_D3D9DeviceState.streamStride = 0;
    // The null makes the next real index buffer differ from the cache, so it is sent.
    g_D3D9DeviceState.indexBuffer = nullptr;
    return 0;
}

int InitDeviceStates_D3D9() {
    if (NoDevice_D3D9()) return -1;
    enum : uint32_t {
        SAMP_ADDRESSU = 1, SAMP_ADDRESSV = 2, SAMP_ADDRESSW = 3, ADDRESS_CLAMP = 3, VERTEX_SAMPLER0 = 257,
        RS_AMBIENTMATERIALSOURCE = 147, RS_NORMALIZENORMALS = 143, FLOAT_ONE = 0x3F800000,
    };
    DRAW_SETTINGS &draw = g_GraphicsState.draw;
    // These point into the front end's own settings, so replacing 0 by clamp below changes the
    // front end's values as well as the cache.
    int32_t *modes[3] = {draw.addressU, draw.addressV, draw.addressW};
    for (int32_t *mode : modes)
        for (int i = 0; i < 16; ++i)
            if (mode[i] == 0) mode[i] = ADDRESS_CLAMP;
    const int filterMode = g_D3D9DeviceState.drawMode;
    for (uint32_t i = 0; i < 16; ++i) {
        for (uint32_t c = 0; c < 3; ++c) {
            g_D3D9DeviceState.address[c][i] = uint32_t(modes[c][i]);
            DeviceSetSamplerState_D3D9(i, SAMP_ADDRESSU + c, g_D3D9DeviceState.address[c][i]);
        }
        // For modes 0 to 2 the filters follow from the mode; for mode 3 the ones cached for each
        // sampler are sent as they are. The mode was read before the loop, since it is set to 3
        // further down.
        if (filterMode >= 0 && filterMode <= 2) {
            g_D3D9DeviceState.magFilter[i] = filterMode == 0 ? TEXF_POINT : filterMode == 1 ? TEXF_LINEAR : TEXF_ANISOTROPIC;
            g_D3D9DeviceState.minFilter[i] = g_D3D9DeviceState.magFilter[i];
            g_D3D9DeviceState.mipFilter[i] = filterMode == 0 ? TEXF_POINT : TEXF_LINEAR;
        }
        DeviceSetSamplerState_D3D9(i, SAMP_MAGFILTER, g_D3D9DeviceState.magFilter[i]);
        DeviceSetSamplerState_D3D9(i, SAMP_MINFILTER, g_D3D9DeviceState.minFilter[i]);
        DeviceSetSamplerState_D3D9(i, SAMP_MIPFILTER, g_D3D9DeviceState.mipFilter[i]);
        g_D3D9DeviceState.maxAnisotropy[i] = 1;
    }
    // Vertex-shader samplers have numbers of their own, 257 to 260 in Direct3D 9. They get clamped
    // addressing and point filters without mip levels, and this cache does not track them.
    for (uint32_t i = VERTEX_SAMPLER0; i < VERTEX_SAMPLER0 + 4; ++i) {
        DeviceSetSamplerState_D3D9(i, SAMP_ADDRESSU, ADDRESS_CLAMP);
        DeviceSetSamplerState_D3D9(i, SAMP_ADDRESSV, ADDRESS_CLAMP);
        DeviceSetSamplerState_D3D9(i, SAMP_ADDRESSW, ADDRESS_CLAMP);
        DeviceSetSamplerState_D3D9(i, SAMP_MAGFILTER, TEXF_POINT);
        DeviceSetSamplerState_D3D9(i, SAMP_MINFILTER, TEXF_POINT);
        DeviceSetSamplerState_D3D9(i, SAMP_MIPFILTER, MD_D3DTEXF_NONE);
    }
    // Pairs of a render state and its value. The fog distances are float bits: 0 is 0.0f, and
    // FLOAT_ONE is 1.0f.
    const uint32_t renderStates[][2] = {
        {RS_CULLMODE, CULL_NONE}, {MD_D3DRS_LIGHTING, 1}, {RS_SHADEMODE, 1}, {MD_D3DRS_DITHERENABLE, 0},
        {RS_SPECULARENABLE, 1}, {RS_AMBIENTMATERIALSOURCE, 0}, {RS_NORMALIZENORMALS, 1}, {RS_FOGENABLE, 0},
        {RS_FOGVERTEXMODE, 0}, {RS_FOGCOLOR, 0}, {RS_FOGSTART, 0}, {RS_FOGEND, FLOAT_ONE},
    };
    for (const auto &rs : renderStates) DeviceSetRenderState_D3D9(rs[0], rs[1]);
    // The material is read back from the device, so the cache starts with what the device holds,
    // and the refresh below sends it on to the shader registers.
    DeviceGetMaterial_D3D9(&g_D3D9DeviceState.material);
    ResetTextureStageBlend_D3D9();
    // From here the cache is filled in directly to match the values just sent. The depth settings
    // and the fill mode have not been sent yet; they go out with the refresh below.
    g_D3D9DeviceState.lighting = 1;
    g_D3D9DeviceState.maxAnisotropyShared = 1;
    g_D3D9DeviceState.shadeMode = 1;
    // A zFunc of 4 is D3DCMP_LESSEQUAL.
    g_D3D9DeviceState.zEnable = 1, g_D3D9DeviceState.zWriteEnable = 0, g_D3D9DeviceState.zFunc = 4, g_D3D9DeviceState.depthBias = 0;
    // A fillMode of 3 is D3DFILL_SOLID.
    g_D3D9DeviceState.fillMode = 3, g_D3D9DeviceState.cullMode = 0, g_D3D9DeviceState.specularEnable = 1;
    g_D3D9DeviceState.fogEnable = 0, g_D3D9DeviceState.fogVertexMode = 0, g_D3D9DeviceState.fogColor = 0, g_D3D9DeviceState.fogStart = 0.0f, g_D3D9DeviceState.fogEnd = 1.0f;
    int width = 0, height = 0;
    GetMainScreenSize(&width, &height);
    g_D3D9DeviceState.viewport = MD_D3DVIEWPORT9{0, 0, uint32_t(width), uint32_t(height), 0.0f, 1.0f};
    // With mode 3 cached, the refresh below does not call SetDrawMode_D3D9 and leaves the filters
    // sent above in place.
    g_D3D9DeviceState.drawMode = 3;
    g_D3D9DeviceState.renderTargets[0] = g_D3D9DeviceInfo.backBuffer;
    g_D3D9DeviceState.changed = 1;
    ResetVertexBatch_D3D9();
    // A new device has no open scene. If the flag were still raised, the viewport setter in the
    // refresh would call EndScene without a matching BeginScene.
    g_D3D9State.inScene = 0;
    RefreshAllDeviceStates_D3D9();
    // The scene is opened last, because setting the viewport or the scissor rectangle closes an
    // open one.
    BeginSceneIfNeeded_D3D9();
    return 0;
}

int ResendCachedStates_D3D9() {
    if (NoDevice_D3D9()) return -1;
    // The setters below are mostly given their own cached values, so without this flag their
    // comparisons would stop them.
    g_D3D9DeviceState.forceRefresh = 1;
    g_D3D9DeviceState.changed = 1;
    // The textures of the old device are gone: the next draws set theirs again.
    D3D9_DRAW_SETTINGS &draw = g_D3D9DrawSettings;
    draw.drawTexture = draw.blendTexture = nullptr;
    draw.blendSettingsChanged = 1;
    SetCullMode_D3D9(g_D3D9DeviceState.cullMode);
    // SetDrawMode_D3D9 accepts only 0 to 2, so mode 3 is skipped.
    if (g_D3D9DeviceState.drawMode >= 0 && g_D3D9DeviceState.drawMode <= 2) SetDrawMode_D3D9(g_D3D9DeviceState.drawMode);
    SetShadeMode_D3D9(g_D3D9DeviceState.shadeMode);
    if (g_D3D9DeviceState.maxAnisotropyShared >= 1) SetMaxAnisotropy_D3D9(g_D3D9DeviceState.maxAnisotropyShared, -1);
    SetCullMode_D3D9(g_D3D9DeviceState.cullMode);
    for (int sampler = 0; sampler < 8; ++sampler) {
        SetTextureAddressU_D3D9(g_D3D9DeviceState.address[0][sampler], sampler);
        SetTextureAddressV_D3D9(g_D3D9DeviceState.address[1][sampler], sampler);
        SetTextureAddressW_D3D9(g_D3D9DeviceState.address[2][sampler], sampler);
    }
    for (int stage = 0; stage < 8; ++stage) {
        const MD_D3DMATRIX matrix = g_D3D9DeviceState.texTransform[stage];
        SetTextureTransform_D3D9(g_D3D9DeviceState.texTransformUse[stage], &matrix, stage);
    }
    SetFogEnable_D3D9(g_D3D9DeviceState.fogEnable);
    SetFogVertexMode_D3D9(g_D3D9DeviceState.fogVertexMode);
    SetFogColor_D3D9(g_D3D9DeviceState.fogColor);
    SetFogStartEnd_D3D9(g_D3D9DeviceState.fogStart, g_D3D9DeviceState.fogEnd);
    SetFogDensity_D3D9(g_D3D9DeviceState.fogDensity);
    // These five go straight to the device; the refresh at the end sends them once more through
    // their setters.
    DeviceSetRenderState_D3D9(RS_ZENABLE, g_D3D9DeviceState.zEnable == 1 ? 1u : 0u);
    DeviceSetRenderState_D3D9(RS_ZWRITEENABLE, uint32_t(g_D3D9DeviceState.zWriteEnable));
    DeviceSetRenderState_D3D9(RS_ZFUNC, uint32_t(g_D3D9DeviceState.zFunc));
    DeviceSetRenderState_D3D9(RS_DEPTHBIAS, uint32_t(g_D3D9DeviceState.depthBias));
    DeviceSetRenderState_D3D9(RS_FILLMODE, uint32_t(g_D3D9DeviceState.fillMode));
    // The matrices come from the front end's camera state, because this cache keeps only the view.
    const CAMERA_STATE &camera = g_GraphicsState.camera;
    StoreWorldMatrixD(&camera.worldD);
    StoreViewMatrixD(&camera.viewD);
    StoreProjectionMatrixD(&camera.projectionD);
    StoreViewportMatrixD(&camera.viewportD);
    const MD_D3DMATERIAL9 material = g_D3D9DeviceState.material;
    float extra[4];
    // SetMaterial_D3D9 copies the extras into the cache with memcpy, which does not allow
    // overlapping memory, so it must not be handed the cached array itself.
    std::memcpy(extra, g_D3D9DeviceState.materialExtra, sizeof extra);
    SetMaterial_D3D9(&material, extra);
    SetSpecularEnable_D3D9(g_D3D9DeviceState.specularEnable);
    SetDiffuseSource_D3D9(g_D3D9DeviceState.diffuseFromVertex);
    SetSpecularSource_D3D9(g_D3D9DeviceState.specularFromVertex);
    uint32_t ambient = 0;
    // Packs the four floats back into an ARGB code, with shifts of 16, 8, 0 and 24 for r, g, b and
    // a. Adding 0.5 rounds to the nearest step: 128 / 255 comes back as 128, where plain
    // truncation could give 127.
    for (int c = 0; c < 4; ++c) ambient |= uint32_t(g_D3D9DeviceState.ambient[c] * 255.0f + 0.5f) << (c == 3 ? 24 : 16 - 8 * c);
    SetAmbientColor_D3D9(ambient);
    SetLightingEnable_D3D9(g_D3D9DeviceState.lighting);
    for (int i = 0; i <= g_D3D9DeviceState.highestLight && i < D3D9_LIGHT_RECORDS; ++i) {
        if (!g_D3D9DeviceState.lightEnable[i]) continue;
        const MD_D3DLIGHT9 light = g_D3D9DeviceState.lights[i];
        // The light is described before it is enabled, since Direct3D 9 gives a light enabled
        // without properties default ones.
        SetLight_D3D9(i, &light);
        SetLightEnable_D3D9(i, 1);
    }
    const MD_RECT &area = g_GraphicsState.draw.drawArea;
    // The viewport is taken from the front end's draw area rather than from the cache. The setter
    // caches it once the device accepts it, so the refresh below sends the same one.
    SetViewportRect_D3D9(area.left, area.top, area.right, area.bottom);
    const MD_RECT scissor = g_D3D9DeviceState.scissor;
    SetScissorRect_D3D9(&scissor);
    ResetTexCoordIndices_D3D9();
    BuildTextureStageBlend_D3D9(nullptr, 0, 0, 0);
    BuildTextureStageBlend_D3D9(nullptr, 0, 0, 1);
    // This has to stay the last step, because it lowers the force flag before it returns; any
    // setter after it would compare again.
    RefreshAllDeviceStates_D3D9();
    g_D3D9DeviceState.forceRefresh = 0;
    return 0;
}

int RefreshAllDeviceStates_D3D9() {
    if (NoDevice_D3D9()) return 0;
    g_D3D9DeviceState.forceRefresh = 1;
    g_D3D9DeviceState.changed = 1;
    SetFogEnable_D3D9(g_D3D9DeviceState.fogEnable);
    // The setter takes a pointer and writes the cached viewport, so it is given a copy rather than
    // the cache's own field.
    const MD_D3DVIEWPORT9 viewport = g_D3D9DeviceState.viewport;
    SetViewport_D3D9(&viewport);
    const MD_RECT scissor = g_D3D9DeviceState.scissor;
    SetScissorRect_D3D9(&scissor);
    // The texture is bound from the draw settings; after ResendCachedStates_D3D9 has cleared them,
    // this binds none.
    SetDrawTexture_D3D9(g_D3D9DrawSettings.drawTexture);
    ApplyBaseStates_D3D9();
    if (g_D3D9DeviceState.drawMode >= 0 && g_D3D9DeviceState.drawMode <= 2) SetDrawMode_D3D9(g_D3D9DeviceState.drawMode);
    BuildTextureStageBlend_D3D9(nullptr, 0, 0, 0);
    BuildTextureStageBlend_D3D9(nullptr, 0, 0, 1);
    SetZEnable_D3D9(g_D3D9DeviceState.zEnable);
    SetZWriteEnable_D3D9(g_D3D9DeviceState.zWriteEnable);
    SetZFunc_D3D9(g_D3D9DeviceState.zFunc);
    SetDepthBias_D3D9(g_D3D9DeviceState.depthBias);
    SetFillMode_D3D9(g_D3D9DeviceState.fillMode);
    // The base states have just switched culling off on the device without touching the cache, so
    // the cached mode has to be sent after them.
    SetCullMode_D3D9(g_D3D9DeviceState.cullMode);
    SetShadeMode_D3D9(g_D3D9DeviceState.shadeMode);
    const MD_D3DMATERIAL9 material = g_D3D9DeviceState.material;
    float extra[4];
    std::memcpy(extra, g_D3D9DeviceState.materialExtra, sizeof extra);
    SetMaterial_D3D9(&material, extra);
    SetSpecularEnable_D3D9(g_D3D9DeviceState.specularEnable);
    SetDiffuseSource_D3D9(g_D3D9DeviceState.diffuseFromVertex);
    SetSpecularSource_D3D9(g_D3D9DeviceState.specularFromVertex);
    // The constants go last, because the fog, material and base-state steps above have written
    // into the constant sets.
    ResendShaderConstants_D3D9(&g_D3D9ConstSets);
    // The flag is set to 0, not restored, so a caller that raised it itself finds it lowered.
    g_D3D9DeviceState.forceRefresh = 0;
    return 0;
}

// ---- Declarations, formats and streams ------------------------------------------------------------

int SetVertexDeclaration_D3D9(IDirect3DVertexDeclaration9 *declaration) {
    if (NoDevice_D3D9()) return -1;
    if (declaration == g_D3D9DeviceState.declaration && !g_D3D9DeviceState.forceRefresh) return 0;
    DeviceSetVertexDeclaration_D3D9(declaration);
    g_D3D9DeviceState.declaration = declaration;
    // In Direct3D 9 a declaration and a flexible vertex format replace one another, so the cached
    // format code no longer holds.
    g_D3D9DeviceState.fvf = 0;
    g_D3D9DeviceState.changed = 1;
    return 0;
}

int SelectVertexDeclaration_D3D9(int tangents, int skinning, int coordinates) {
    if (NoDevice_D3D9()) return -1;
    if (tangents < 0 || tangents > 1 || skinning < 0 || skinning > 2 || coordinates < 0 || coordinates > 8) return -1;
    // The coordinate count has nine values and skinning three, hence the factors 9 and 27.
    // Tangents 1, skinning 2 and 3 coordinates give 27 + 18 + 3 = 48; the highest index is 53.
    return SetVertexDeclaration_D3D9(g_D3D9Declarations.model[27 * tangents + 9 * skinning + coordinates]);
}

int SetFVF_D3D9(uint32_t fvf) {
    if (NoDevice_D3D9()) return -1;
    // The declaration is dropped first so that the format code takes its place. The code itself is
    // not compared with the cache, so each call with a device raises the changed flag.
    if (g_D3D9DeviceState.declaration || g_D3D9DeviceState.forceRefresh) {
        DeviceSetVertexDeclaration_D3D9(nullptr);
        g_D3D9DeviceState.declaration = nullptr;
    }
    if (fvf || g_D3D9DeviceState.forceRefresh) DeviceSetFVF_D3D9(fvf);
    g_D3D9DeviceState.fvf = fvf;
    g_D3D9DeviceState.changed = 1;
    return 0;
}

int SetStreamSource_D3D9(IDirect3DVertexBuffer9 *buffer, uint32_t stride) {
    if (buffer == g_D3D9DeviceState.streamBuffer && stride == g_D3D9DeviceState.streamStride && !g_D3D9DeviceState.forceRefresh) return 0;
    if (NoDevice_D3D9()) return -1;
    // A null buffer is only noted, so the device keeps the old one bound. The next real buffer
    // then differs from the cache and is sent.
    if (buffer) DeviceSetStreamSource_D3D9(0, buffer, 0, stride);
    g_D3D9DeviceState.streamBuffer = buffer;
    g_D3D9DeviceState.streamStride = stride;
    return 0;
}

int SetIndexBuffer_D3D9(IDirect3DIndexBuffer9 *buffer) {
    if (buffer == g_D3D9DeviceState.indexBuffer && !g_D3D9DeviceState.forceRefresh) return 0;
    if (NoDevice_D3D9()) return -1;
    if (buffer) DeviceSetIndices_D3D9(buffer);
    g_D3D9DeviceState.indexBuffer = buffer;
    return 0;
}

int ResetTexCoordIndices_D3D9() {
    enum : uint32_t { TSS_TEXCOORDINDEX = 11 };
    // The loop must stay within both the device's stages and the blend cache's table.
    const int stages = g_D3D9DeviceInfo.textureStageCount < D3D9_BLEND_STAGES ? g_D3D9DeviceInfo.textureStageCount
                                                                                : D3D9_BLEND_STAGES;
    for (int stage = 0; stage < stages; ++stage) {
        int32_t &cached = g_D3D9BlendCache.blend.stages[stage].texCoordIndex;
        if (cached == stage && !g_D3D9DeviceState.forceRefresh) continue;
        DeviceSetTextureStageState_D3D9(uint32_t(stage), TSS_TEXCOORDINDEX, uint32_t(stage));
        cached = stage;
    }
    return 0;
}

// ---- Anisotropy and texture transforms -------------------------------------------------------------

int SetMaxAnisotropy_D3D9(int value, int sampler) {
    if (NoDevice_D3D9()) return -1;
    enum : uint32_t { SAMP_MAXANISOTROPY = 10 };
    // A device reporting no maximum still takes 1.
    const int deviceMax = g_D3D9DeviceInfo.caps.MaxAnisotropy > 1 ? int(g_D3D9DeviceInfo.caps.MaxAnisotropy) : 1;
    // On a device with a maximum of 8, a request for 16 becomes 8, and 0 or less becomes 1.
    // Clamping before the comparisons keeps requests with the same effect equal.
    value = value < 1 ? 1 : value > deviceMax ? deviceMax : value;
    if (sampler >= 16) return 0;
    if (sampler >= 0) {
        if (value == g_D3D9DeviceState.maxAnisotropy[sampler] && !g_D3D9DeviceState.forceRefresh) return 0;
        DeviceSetSamplerState_D3D9(uint32_t(sampler), SAMP_MAXANISOTROPY, uint32_t(value));
        g_D3D9DeviceState.maxAnisotropy[sampler] = value;
        // The samplers may differ now. A clamped value is at least 1, so -1 cannot match the next
        // request for all samplers.
        g_D3D9DeviceState.maxAnisotropyShared = -1;
        g_D3D9DeviceState.changed = 1;
        return 0;
    }
    if (value == g_D3D9DeviceState.maxAnisotropyShared && !g_D3D9DeviceState.forceRefresh) return 0;
    FlushPendingDraws_D3D9();
    const int samplers = g_D3D9BlendCache.blend.stageCount > 4 ? g_D3D9BlendCache.blend.stageCount : 4;
    for (int i = 0; i < samplers && i < 16; ++i) {
        if (g_D3D9DeviceState.maxAnisotropy[i] == value) continue;
        DeviceSetSamplerState_D3D9(uint32_t(i), SAMP_MAXANISOTROPY, uint32_t(value));
        g_D3D9DeviceState.maxAnisotropy[i] = value;
    }
    g_D3D9DeviceState.maxAnisotropyShared = value;
    g_D3D9DeviceState.changed = 1;
    return 0;
}

int SetTextureTransform_D3D9(int use, const MD_D3DMATRIX *matrix, int stage) {
    if (NoDevice_D3D9()) return -1;
    enum : uint32_t { TSS_TEXTURETRANSFORMFLAGS = 24, TTFF_DISABLE = 0, TTFF_COUNT3 = 3, TS_TEXTURE0 = 16 };
    static const MD_D3DMATRIX identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // A null matrix stands for the identity, for the device as well as for the cached copy.
    if (!matrix) matrix = &identity;
    // A negative stage sets the first four stages without comparing. Only use 1 turns a transform
    // on; any other value disables it but is cached as given.
    if (stage < 0) {
        FlushPendingDraws_D3D9();
        for (int i = 0; i < 4; ++i) {
            if (use == 1) {
                DeviceSetTextureStageState_D3D9(uint32_t(i), TSS_TEXTURETRANSFORMFLAGS, TTFF_COUNT3);
                DeviceSetTransform_D3D9(TS_TEXTURE0 + uint32_t(i), matrix);
            } else {
                DeviceSetTextureStageState_D3D9(uint32_t(i), TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
            }
            g_D3D9DeviceState.texTransformUse[i] = use;
            g_D3D9DeviceState.texTransform[i] = *matrix;
        }
        return 0;
    }
    // A stage that the device or the cache does not have is ignored, and the result is still 0.
    if (stage >= g_D3D9DeviceInfo.textureStageCount || stage >= 8) return 0;
    if (!g_D3D9DeviceState.texTransformUse[stage] && !use) return 0;
    FlushPendingDraws_D3D9();
    if (use == 1) {
        if (!g_D3D9DeviceState.texTransformUse[stage])
            DeviceSetTextureStageState_D3D9(uint32_t(stage), TSS_TEXTURETRANSFORMFLAGS, TTFF_COUNT3);
        // The texture transforms are numbered from 16 on, so stage 2 uses 18.
        DeviceSetTransform_D3D9(TS_TEXTURE0 + uint32_t(stage), matrix);
    } else {
        DeviceSetTextureStageState_D3D9(uint32_t(stage), TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    }
    g_D3D9DeviceState.texTransformUse[stage] = use;
    g_D3D9DeviceState.texTransform[stage] = *matrix;
    return 0;
}

// ---- Address modes -------------------------------------------------------------------------------

namespace {

enum : uint32_t { SAMP_ADDRESSU = 1 }; // V and W follow

// The coordinates of `mask` (bit 0 U, 1 V, 2 W) of one sampler or all 16.
int SetAddress(uint32_t mode, int sampler, int mask) {
    if (NoDevice_D3D9()) return 0;
    if (sampler > 15) return -1;
    const int first = sampler < 0 ? 0 : sampler, last = sampler < 0 ? 15 : sampler;
    int result = 0;
    bool sent = false, flushed = false;
    for (int i = first; i <= last; ++i) {
        bool same = true;
        // One differing coordinate is enough to send all masked coordinates of that sampler again.
        for (int c = 0; c < 3; ++c)
            if ((mask >> c & 1) && g_D3D9DeviceState.address[c][i] != mode) same = false;
        if (same && !g_D3D9DeviceState.forceRefresh) continue;
        // One flush before the first change is enough: the batch is empty afterwards, and nothing
        // is added to it during the loop.
        if (!flushed) FlushUnlessForced(), flushed = true;
        for (int c = 0; c < 3; ++c) {
            if (!(mask >> c & 1)) continue;
            const int hr = DeviceSetSamplerState_D3D9(uint32_t(i), SAMP_ADDRESSU + uint32_t(c), mode);
            // Later failures are not reported; the cache takes the mode either way.
            if (!sent) result = Result(hr), sent = true;
            g_D3D9DeviceState.address[c][i] = mode;
        }
        g_D3D9DeviceState.changed = 1;
    }
    return result;
}

} // namespace

// Mask 7 is U, V and W together, 1 + 2 + 4.
int SetTextureAddress_D3D9(uint32_t mode, int sampler) { return SetAddress(mode, sampler, 7); }
int SetTextureAddressU_D3D9(uint32_t mode, int sampler) { return SetAddress(mode, sampler, 1); }
int SetTextureAddressV_D3D9(uint32_t mode, int sampler) { return SetAddress(mode, sampler, 2); }
int SetTextureAddressW_D3D9(uint32_t mode, int sampler) { return SetAddress(mode, sampler, 4); }
int SetTextureAddressUVW_D3D9(uint32_t u, uint32_t v, uint32_t w, int sampler) {
    SetTextureAddressU_D3D9(u, sampler);
    SetTextureAddressV_D3D9(v, sampler);
    return SetTextureAddressW_D3D9(w, sampler);
}
