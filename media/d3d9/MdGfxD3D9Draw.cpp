// The Direct3D 9 back end's draw preparation and draw-setting setters (MdGfxD3D9Draw.h).
#include "MdGfxD3D9Draw.h"

#include "MdGfxD3D9Batch.h"
#include "MdGfxD3D9Blend.h"
#include "MdGfxD3D9ConstSets.h"
#include "MdGfxD3D9Internal.h"
#include "MdGfxD3D9Shaders.h"
#include "MdGfxD3D9State.h"
#include "MdGfxD3D9Wrap.h"

#include "MdGfxBlitGeometry.h"
#include "MdGfxCamera.h"
#include "MdGraph.h"

#include <cstring>

namespace {

D3D9_DEVICE_STATE &S = g_D3D9DeviceState;
D3D9_DRAW_SETTINGS &C = g_D3D9DrawSettings;
GRAPHICS_STATE &G = g_GraphicsState;
DRAW_SETTINGS &D = g_GraphicsState.draw;

enum : uint32_t {
    TADDRESS_CLAMP = 3,
    SHADE_FLAT = 1,
    SHADE_GOURAUD = 2,
    CMP_GREATER = 5,
    BLEND_SRCALPHA = 5,
    BLEND_ONE = 2,
    BLENDOP_REVSUBTRACT = 3,
    TSS_TEXCOORDINDEX = 11,
};

bool NoDevice() { return !IsDeviceCreated_D3D9(); }

// The common step of a setter that changes something: the pending draws out (unless forced), the
// cache and the blend flagged.
void Changing() {
    if (!S.forceRefresh) FlushPendingDraws_D3D9();
    S.changed = 1;
    C.blendSettingsChanged = 1;
}

// A one-value setter of the draw settings.
int SetFlag(int32_t &field, int value) {
    if (NoDevice()) return -1;
    if (field == value && !S.forceRefresh) return 0;
    Changing();
    field = value;
    return 0;
}

MD_D3DMATRIX ToMatrix(const MAT4F &m) {
    MD_D3DMATRIX d;
    std::memcpy(d.m, m.m, sizeof d.m);
    return d;
}

// Whether the builder would run with pixel shaders allowed (wanted 1) or not, with the own shader
// bound for the other choice.
bool ShaderChoiceMismatch(int wanted) {
    return G.caps.programmableShaders && ((S.pixelShaderOwn == 0 && wanted == 1) || (S.pixelShaderOwn == 1 && wanted == 0));
}

} // namespace

// ---- Setters -------------------------------------------------------------------------------------

int SetDrawBlendTexture_D3D9(IDirect3DBaseTexture9 *texture, int width, int height) {
    if (NoDevice()) return -1;
    if (texture == C.blendTexture && !S.forceRefresh) return 0;
    if (!S.forceRefresh) FlushPendingDraws_D3D9();
    if ((texture == nullptr) != (C.blendTexture == nullptr)) C.blendSettingsChanged = 1;
    C.blendTexture = texture;
    if (texture) {
        C.blendWidth = float(width), C.blendHeight = float(height);
        C.blendInvWidth = width > 0 ? 1.0f / float(width) : 0.0f;
        C.blendInvHeight = height > 0 ? 1.0f / float(height) : 0.0f;
    }
    C.texturesChanged = 1;
    S.changed = 1;
    return 0;
}

int SetDrawBlendTextureParams_D3D9(int kind, const int32_t *params) {
    if (NoDevice()) return -1;
    const int32_t p0 = params ? params[0] : 0, p1 = params ? params[1] : 0;
    const bool same = kind == C.blendTextureKind &&
                      (kind == 0 ? p0 == C.blendParam : kind == 1 ? p0 == C.borderParam && p1 == C.borderRange : true);
    if (same && !S.forceRefresh) return 0;
    Changing();
    C.blendTextureKind = kind;
    if (kind == 0) C.blendParam = p0;
    if (kind == 1) C.borderParam = p0, C.borderRange = p1;
    return 0;
}

int SetDrawBlendMode_D3D9(int mode, const int32_t *custom, int colorKey, int textureAlpha) {
    if (NoDevice()) return -1;
    int32_t c[7] = {};
    if (custom) std::memcpy(c, custom, sizeof c);
    if (mode == C.blendMode && std::memcmp(c, C.customBlend, sizeof c) == 0 && colorKey == C.colorKey &&
        textureAlpha == C.textureAlpha && !S.forceRefresh)
        return 0;
    Changing();
    C.blendMode = mode;
    std::memcpy(C.customBlend, c, sizeof c);
    C.colorKey = colorKey;
    C.textureAlpha = textureAlpha;
    return 0;
}

int SetDrawAlphaTest_D3D9(int func, int ref) {
    if (NoDevice()) return -1;
    if (func == C.alphaTestFunc && ref == C.alphaTestRef && !S.forceRefresh) return 0;
    Changing();
    C.alphaTestFunc = func;
    C.alphaTestRef = ref;
    return 0;
}

int SetIgnoreTextureColor_D3D9(int flag) { return SetFlag(C.ignoreTextureColor, flag); }
int SetColorModulation_D3D9(int flag) { return SetFlag(C.colorModulation, flag); }
int SetAlphaModulation_D3D9(int flag) { return SetFlag(C.alphaModulation, flag); }
int SetDrawKeepDestAlpha_D3D9(int flag) { return SetFlag(C.keepDestAlpha, flag); }

// ---- The preparation -----------------------------------------------------------------------------

void PrepareDraw_D3D9(DRAW_PREP_FLAGS flags) {
    S.changed = 0;
    G.stateChanged = 0;

    if (!(flags & DRAW_PREP_KEEP_SHADERS)) {
        ClearVertexShader_D3D9(1);
        ClearPixelShader_D3D9(1);
    }
    // The index buffer and stream source reach the device again at their next binding.
    S.indexBuffer = nullptr;
    S.streamBuffer = nullptr;
    S.streamStride = 0;

    if ((flags & DRAW_PREP_LIGHTING) && !g_ShaderDrawState.lightingOff) {
        if (G.lights.changed || G.lights.resendAll) RefreshLightsOnDevice();
        else if (!S.lighting) SetLightingEnable_D3D9(1);
        if (D.materialChanged) {
            D.materialChanged = 0;
            MD_D3DMATERIAL9 material;
            std::memcpy(&material, G.camera.materialDiffuse, sizeof material);
            SetMaterial_D3D9(&material, D.materialExtra);
        }
        const int diffuseFromVertex = D.materialDiffuseFlag == 0, specularFromVertex = D.materialSpecularFlag == 0;
        if (S.diffuseFromVertex != diffuseFromVertex) SetDiffuseSource_D3D9(diffuseFromVertex);
        if (S.specularFromVertex != specularFromVertex) SetSpecularSource_D3D9(specularFromVertex);
    } else if (S.lighting) {
        SetLightingEnable_D3D9(0);
    }
    const int specular = (flags & DRAW_PREP_SPECULAR) && !D.specularOff ? 1 : 0;
    if (S.specularEnable != specular) SetSpecularEnable_D3D9(specular);

    const bool depth3D = (flags & DRAW_PREP_DEPTH_3D) != 0;
    const int32_t *depth = depth3D ? D.depth3D : D.depth2D;
    if (depth[0]) {
        if (S.zEnable != depth[0]) SetZEnable_D3D9(depth[0]);
        if (S.zWriteEnable != depth[1]) SetZWriteEnable_D3D9(depth[1]);
        if (S.zFunc != depth[2]) SetZFunc_D3D9(depth[2]);
        if (S.depthBias != depth[3]) SetDepthBias_D3D9(depth[3]);
    } else {
        if (S.zEnable) SetZEnable_D3D9(0);
        // A switched-off 3-D depth keeps its write state for the next 3-D draw that uses it.
        if (!depth3D && S.zWriteEnable) SetZWriteEnable_D3D9(0);
    }
    if (S.fillMode != D.fillMode) SetFillMode_D3D9(D.fillMode);
    const int fog = flags & DRAW_PREP_FOG ? (D.fogEnable ? 1 : 0) : 0;
    if (S.fogEnable != fog) SetFogEnable_D3D9(fog);

    const int wanted = depth3D && S.specularEnable ? 0 : 1;
    if (!(flags & DRAW_PREP_KEEP_BLEND)) {
        const SOURCE_ALPHA_CHOICE source = ChooseSourceAlpha(flags, D.blendMode, D.drawMode);
        const int textureAlpha = source.textureAlpha, colorKey = source.colorKey;
        const int colorModulation =
            (flags & DRAW_PREP_MODULATE_COLOR) || (D.bright & 0xFFFFFF) != 0xFFFFFF || D.colorModulation ? 1 : 0;
        const int alphaModulation = (flags & DRAW_PREP_MODULATE_ALPHA) || D.blendMode != 0 || D.paramAlpha ? 1 : 0;
        if (C.colorModulation != colorModulation) SetColorModulation_D3D9(colorModulation);
        if (C.alphaModulation != alphaModulation) SetAlphaModulation_D3D9(alphaModulation);
        if (C.ignoreTextureColor != D.ignoreTextureColor) SetIgnoreTextureColor_D3D9(D.ignoreTextureColor);
        if (C.keepDestAlpha != D.keepDestAlpha) SetDrawKeepDestAlpha_D3D9(D.keepDestAlpha);
        if (C.blendMode != D.blendMode || std::memcmp(C.customBlend, D.customBlend, sizeof C.customBlend) != 0 ||
            C.textureAlpha != textureAlpha || C.colorKey != colorKey)
            SetDrawBlendMode_D3D9(D.blendMode, D.customBlend, colorKey, textureAlpha);
        if (C.alphaTestFunc != D.alphaTestMode || C.alphaTestRef != D.alphaTestRef)
            SetDrawAlphaTest_D3D9(D.alphaTestMode, D.alphaTestRef);
        if (ShaderChoiceMismatch(wanted)) C.blendSettingsChanged = 1;
        if (C.blendSettingsChanged || C.texturesChanged) BuildTextureStageBlend_D3D9(nullptr, 0, 1, wanted);
    } else if (ShaderChoiceMismatch(wanted)) {
        // The other shader choice: the blend is built again, unchanged as it is.
        C.blendSettingsChanged = 1;
        BuildTextureStageBlend_D3D9(nullptr, 0, 1, wanted);
    }

    const int shade = flags & DRAW_PREP_GOURAUD ? SHADE_GOURAUD : SHADE_FLAT;
    if (S.shadeMode != shade) SetShadeMode_D3D9(shade);
    if (S.drawMode != D.drawMode) SetDrawMode_D3D9(D.drawMode);
    if (S.maxAnisotropyShared != D.maxAnisotropy) SetMaxAnisotropy_D3D9(D.maxAnisotropy, -1);

    if (flags & DRAW_PREP_CULLING) {
        if (S.cullMode != D.cullMode) SetCullMode_D3D9(D.cullMode);
    } else if (S.cullMode != 0) {
        if (!S.forceRefresh) FlushPendingDraws_D3D9();
        DeviceSetRenderState_D3D9(MD_D3DRS_CULLMODE, MD_D3DCULL_NONE);
        S.cullMode = 0;
        S.changed = 1;
    }

    if (!D.textureMatrixApplied) {
        const MD_D3DMATRIX m = ToMatrix(D.textureMatrix);
        SetTextureTransform_D3D9(D.textureMatrixEnable, &m, -1);
        D.textureMatrixApplied = 1;
        S.changed = 1;
    }

    if (flags & DRAW_PREP_TEX_ADDRESS) {
        for (int i = 0; i < 8; ++i)
            if (S.address[0][i] != uint32_t(D.addressU[i])) SetTextureAddressU_D3D9(uint32_t(D.addressU[i]), i);
        for (int i = 0; i < 8; ++i)
            if (S.address[1][i] != uint32_t(D.addressV[i])) SetTextureAddressV_D3D9(uint32_t(D.addressV[i]), i);
    } else {
        for (int i = 0; i < 4; ++i)
            if (S.address[0][i] != TADDRESS_CLAMP || S.address[1][i] != TADDRESS_CLAMP)
                SetTextureAddress_D3D9(TADDRESS_CLAMP, i);
    }
    C.lastFlags = flags;
}

void PrepareDrawIfChanged_D3D9(DRAW_PREP_FLAGS flags) {
    if (G.stateChanged || S.changed || flags != C.lastFlags) PrepareDraw_D3D9(flags);
}

int PrepareDrawForUserShader_D3D9(DRAW_PREP_FLAGS flags, int vertexType, int transformed, int constantSetFlag) {
    if (C.drawTexture) {
        if (!S.forceRefresh) FlushPendingDraws_D3D9();
        C.drawTexture = nullptr;
        C.blendSettingsChanged = C.texturesChanged = 1;
        S.changed = 1;
    }
    flags |= DRAW_PREP_KEEP_BLEND | DRAW_PREP_SPECULAR | DRAW_PREP_TEX_ADDRESS | DRAW_PREP_KEEP_SHADERS |
             DRAW_PREP_CULLING;
    PrepareDrawIfChanged_D3D9(flags);
    SelectShaderConstantSets_D3D9(&g_D3D9ConstSets, constantSetFlag ? 3 : 9);
    const bool device = IsDeviceCreated_D3D9() != 0;
    if (device) {
        if (S.declaration || S.forceRefresh) DeviceSetVertexDeclaration_D3D9(nullptr);
        S.declaration = nullptr;
        S.fvf = 0;
        S.changed = 1;
    }

    // The user textures on their stages, with the settings' alpha test and blend mode.
    TEXTURE_STAGE_BLEND_D3D9 b = {};
    b.alphaTestEnable = 1;
    b.alphaFunc = D.alphaTestMode >= 0 ? D.alphaTestMode : int32_t(CMP_GREATER);
    b.alphaRef = D.alphaTestMode >= 0 ? D.alphaTestRef : 0;
    const int mode = D.blendMode >= 0 && D.blendMode < D3D9_BLEND_MODES ? D.blendMode : 0;
    const BLEND_MODE_STATE_D3D9 &row = BLEND_MODE_STATES_D3D9[mode];
    b.alphaBlendEnable = 1;
    b.separateAlphaEnable = 1;
    b.textureFactor = 0xFFFFFFFF;
    b.srcBlend = row.src, b.destBlend = row.dest, b.blendOp = row.op;
    b.srcBlendAlpha = row.srcAlpha, b.destBlendAlpha = row.destAlpha, b.blendOpAlpha = row.opAlpha;
    if (mode == 3 && g_D3D9DeviceInfo.blendOpNative)
        b.srcBlend = BLEND_SRCALPHA, b.destBlend = BLEND_ONE, b.blendOp = BLENDOP_REVSUBTRACT;
    for (int i = 0; i < D3D9_BLEND_STAGES; ++i) {
        TEXTURE_STAGE_RECORD_D3D9 &r = b.stages[i];
        r.textureHandle = g_ShaderDrawState.textureSlots[i];
        r.texCoordIndex = i;
        r.resultTemp = -1;
        r.alphaArg1 = r.alphaArg2 = r.alphaOp = r.colorArg1 = r.colorArg2 = r.colorOp = -1;
        if (r.textureHandle > 0) b.stageCount = i + 1;
    }
    FlushPendingDraws_D3D9();
    BuildTextureStageBlend_D3D9(&b, 1, 1, 1);
    C.blendSettingsChanged = C.texturesChanged = 1;
    S.changed = 1;
    for (int i = 0; i < g_D3D9DeviceInfo.textureStageCount && i < D3D9_BLEND_STAGES; ++i) {
        if (g_D3D9BlendCache.blend.stages[i].texCoordIndex != i || S.forceRefresh) {
            DeviceSetTextureStageState_D3D9(uint32_t(i), TSS_TEXCOORDINDEX, uint32_t(i));
            g_D3D9BlendCache.blend.stages[i].texCoordIndex = i;
        }
    }

    if (vertexType >= 0) {
        IDirect3DVertexDeclaration9 *declaration = g_D3D9Declarations.fixed[10 + (vertexType ? 1 : 0)];
        if (device && (S.declaration != declaration || S.forceRefresh)) {
            DeviceSetVertexDeclaration_D3D9(declaration);
            S.declaration = declaration;
        }
        S.fvf = 0;
        S.changed = 1;
        SetVertexShaderHandle_D3D9(g_ShaderDrawState.vertexShader);
    } else {
        ClearVertexShader_D3D9(1);
        if (!transformed) {
            SetFVF_D3D9(MD_D3DFVF_XYZ | MD_D3DFVF_NORMAL | MD_D3DFVF_DIFFUSE | MD_D3DFVF_SPECULAR | MD_D3DFVF_TEX2);
        } else if (G.caps.programmableShaders && D.shader2D && !G.camera.mode3DSetUp) {
            if (device && (S.vertexShader != g_D3D9BasicShaders.vertex2D || S.forceRefresh))
                SetVertexShader_D3D9(g_D3D9BasicShaders.vertex2D, 1);
            SetVertexDeclaration_D3D9(g_D3D9Declarations.fixed[4]);
        } else {
            SetFVF_D3D9(MD_D3DFVF_XYZRHW | MD_D3DFVF_DIFFUSE | MD_D3DFVF_SPECULAR | MD_D3DFVF_TEX2);
        }
    }
    return SetPixelShaderHandle_D3D9(g_ShaderDrawState.pixelShader);
}
