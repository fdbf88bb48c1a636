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

// The values equal Direct3D 9's own codes for address mode, shade mode, blend factor and blend
// operation, so they are compared with the state cache and stored in blend records without
// translation.
enum : uint32_t {
    TADDRESS_CLAMP = 3,
    SHADE_FLAT = 1,
    SHADE_GOURAUD = 2,
    BLEND_SRCALPHA = 5,
    BLEND_ONE = 2,
    BLENDOP_REVSUBTRACT = 3,
};

// The common step of a setter that changes something: the pending draws out (unless forced), the
// cache and the blend flagged.
void Changing() {
    // Queued draws were issued under the old settings, so they must leave before the caller stores
    // a new value. Callers therefore write their fields only after this function returns.
    if (!g_D3D9DeviceState.forceRefresh) FlushPendingDraws_D3D9();
    // This makes the next PrepareDrawIfChanged_D3D9 run even when its flag word is the same as
    // last time.
    g_D3D9DeviceState.changed = 1;
    // PrepareDraw_D3D9 reads this flag to decide whether the texture-stage blend is built again.
    g_D3D9DrawSettings.blendSettingsChanged = 1;
}

// A one-value setter of the draw settings.
int SetFlag(int32_t &field, int value) {
    if (NoDevice_D3D9()) return -1;
    // Under force-refresh an equal value still goes through, so the rebuild flags are raised
    // although the field keeps its value.
    if (field == value && !g_D3D9DeviceState.forceRefresh) return 0;
    Changing();
    field = value;
    return 0;
}

// A raw byte copy: both matrix types must keep their elements in the same order, and MAT4F must be
// at least as large as the destination, whose size sets the length.
MD_D3DMATRIX ToMatrix(const MAT4F &m) {
    MD_D3DMATRIX d;
    std::memcpy(d.m, m.m, sizeof d.m);
    return d;
}

// Whether the builder would run with pixel shaders allowed (wanted 1) or not, with the own shader
// bound for the other choice.
bool ShaderChoiceMismatch(int wanted) {
    // Without programmable shaders there is no choice to correct, so the answer is false.
    // Otherwise wanted 1 with pixelShaderOwn 0, or wanted 0 with pixelShaderOwn 1, is a mismatch;
    // a pixelShaderOwn other than 0 or 1 does not match either case.
    return g_GraphicsState.caps.programmableShaders && ((g_D3D9DeviceState.pixelShaderOwn == 0 && wanted == 1) || (g_D3D9DeviceState.pixelShaderOwn == 1 && wanted == 0));
}

} // namespace

// ---- Setters -------------------------------------------------------------------------------------

int SetDrawBlendTexture_D3D9(IDirect3DBaseTexture9 *texture, int width, int height) {
    if (NoDevice_D3D9()) return -1;
    // Only the pointer decides whether this is a change; the size is taken over together with a
    // new pointer.
    if (texture == g_D3D9DrawSettings.blendTexture && !g_D3D9DeviceState.forceRefresh) return 0;
    if (!g_D3D9DeviceState.forceRefresh) FlushPendingDraws_D3D9();
    // Going from none to a texture or back changes the kind of blend, while swapping one texture
    // for another raises only the textures flag below.
    if ((texture == nullptr) != (g_D3D9DrawSettings.blendTexture == nullptr)) g_D3D9DrawSettings.blendSettingsChanged = 1;
    g_D3D9DrawSettings.blendTexture = texture;
    if (texture) {
        g_D3D9DrawSettings.blendWidth = float(width), g_D3D9DrawSettings.blendHeight = float(height);
        // The reciprocals are stored once here, for example 1/256 = 0.00390625 for a width of 256.
        // A width or height of zero or less gives 0 instead of a division by zero. With a null
        // texture the old sizes stay stored.
        g_D3D9DrawSettings.blendInvWidth = width > 0 ? 1.0f / float(width) : 0.0f;
        g_D3D9DrawSettings.blendInvHeight = height > 0 ? 1.0f / float(height) : 0.0f;
    }
    g_D3D9DrawSettings.texturesChanged = 1;
    g_D3D9DeviceState.changed = 1;
    return 0;
}

int SetDrawBlendTextureParams_D3D9(int kind, const int32_t *params) {
    if (NoDevice_D3D9()) return -1;
    // Null parameters count as zeros. Kind 1 reads two values, and p1 is read for the other kinds
    // too, so a non-null array needs at least two entries.
    const int32_t p0 = params ? params[0] : 0, p1 = params ? params[1] : 0;
    // Only the values belonging to the given kind are compared: one for kind 0, two for kind 1,
    // none for other kinds, where an equal kind alone means no change.
    const bool same = kind == g_D3D9DrawSettings.blendTextureKind &&
                      (kind == 0 ? p0 == g_D3D9DrawSettings.blendParam : kind == 1 ? p0 == g_D3D9DrawSettings.borderParam && p1 == g_D3D9DrawSettings.borderRange : true);
    if (same && !g_D3D9DeviceState.forceRefresh) return 0;
    Changing();
    g_D3D9DrawSettings.blendTextureKind = kind;
    // The other kind's values are left alone. After kind 0 with 128, a switch to kind 1 keeps
    // blendParam at 128.
    if (kind == 0) g_D3D9DrawSettings.blendParam = p0;
    if (kind == 1) g_D3D9DrawSettings.borderParam = p0, g_D3D9DrawSettings.borderRange = p1;
    return 0;
}

int SetDrawBlendMode_D3D9(int mode, const int32_t *custom, int colorKey, int textureAlpha) {
    if (NoDevice_D3D9()) return -1;
    int32_t c[7] = {};
    // A non-null array must hold seven values whatever the mode, since all are copied and
    // compared. With null the zeros from the initializer take part, so stored custom values are
    // reset to 0.
    if (custom) std::memcpy(c, custom, sizeof c);
    if (mode == g_D3D9DrawSettings.blendMode && std::memcmp(c, g_D3D9DrawSettings.customBlend, sizeof c) == 0 && colorKey == g_D3D9DrawSettings.colorKey &&
        textureAlpha == g_D3D9DrawSettings.textureAlpha && !g_D3D9DeviceState.forceRefresh)
        return 0;
    // One flush covers all four fields, which change together and so never reach a queued draw
    // half updated.
    Changing();
    g_D3D9DrawSettings.blendMode = mode;
    std::memcpy(g_D3D9DrawSettings.customBlend, c, sizeof c);
    g_D3D9DrawSettings.colorKey = colorKey;
    g_D3D9DrawSettings.textureAlpha = textureAlpha;
    return 0;
}

int SetDrawAlphaTest_D3D9(int func, int ref) {
    if (NoDevice_D3D9()) return -1;
    // Both values count: a new reference is a change even while the function stays the same.
    if (func == g_D3D9DrawSettings.alphaTestFunc && ref == g_D3D9DrawSettings.alphaTestRef && !g_D3D9DeviceState.forceRefresh) return 0;
    Changing();
    g_D3D9DrawSettings.alphaTestFunc = func;
    g_D3D9DrawSettings.alphaTestRef = ref;
    return 0;
}

// These four setters store the flag as given, so 1 and 2 count as different values;
// PrepareDraw_D3D9 passes 0 or 1 for the two modulation flags.
int SetIgnoreTextureColor_D3D9(int flag) { return SetFlag(g_D3D9DrawSettings.ignoreTextureColor, flag); }
int SetColorModulation_D3D9(int flag) { return SetFlag(g_D3D9DrawSettings.colorModulation, flag); }
int SetAlphaModulation_D3D9(int flag) { return SetFlag(g_D3D9DrawSettings.alphaModulation, flag); }
int SetDrawKeepDestAlpha_D3D9(int flag) { return SetFlag(g_D3D9DrawSettings.keepDestAlpha, flag); }

// ---- The preparation -----------------------------------------------------------------------------

void PrepareDraw_D3D9(DRAW_PREP_FLAGS flags) {
    // Both flags are cleared before the work, not after it, so a change raised by a setter further
    // down is not wiped here and can still trigger another preparation.
    g_D3D9DeviceState.changed = 0;
    g_GraphicsState.stateChanged = 0;

    // The user-shader path sets the keep flag because it binds its own shaders after this
    // preparation.
    if (!(flags & DRAW_PREP_KEEP_SHADERS)) {
        ClearVertexShader_D3D9(1);
        ClearPixelShader_D3D9(1);
    }
    // The index buffer and stream source reach the device again at their next binding.
    g_D3D9DeviceState.indexBuffer = nullptr;
    g_D3D9DeviceState.streamBuffer = nullptr;
    g_D3D9DeviceState.streamStride = 0;

    if ((flags & DRAW_PREP_LIGHTING) && !g_ShaderDrawState.lightingOff) {
        // Changed lights take the full refresh; otherwise lighting is merely switched on if the
        // cache says it is off.
        if (g_GraphicsState.lights.changed || g_GraphicsState.lights.resendAll) RefreshLightsOnDevice();
        else if (!g_D3D9DeviceState.lighting) SetLightingEnable_D3D9(1);
        // The material is handled only for lit draws, so a change made during unlit draws stays
        // flagged until the next lit one.
        if (g_GraphicsState.draw.materialChanged) {
            g_GraphicsState.draw.materialChanged = 0;
            MD_D3DMATERIAL9 material;
            // The copy takes a whole device material starting at materialDiffuse, so the camera
            // fields from there on must keep the layout of MD_D3DMATERIAL9. Inserting or
            // reordering a field there would send wrong colours.
            std::memcpy(&material, g_GraphicsState.camera.materialDiffuse, sizeof material);
            SetMaterial_D3D9(&material, g_GraphicsState.draw.materialExtra);
        }
        // The sense is inverted: a material flag of 0 means the colour comes from the vertex.
        const int diffuseFromVertex = g_GraphicsState.draw.materialDiffuseFlag == 0, specularFromVertex = g_GraphicsState.draw.materialSpecularFlag == 0;
        if (g_D3D9DeviceState.diffuseFromVertex != diffuseFromVertex) SetDiffuseSource_D3D9(diffuseFromVertex);
        if (g_D3D9DeviceState.specularFromVertex != specularFromVertex) SetSpecularSource_D3D9(specularFromVertex);
    } else if (g_D3D9DeviceState.lighting) {
        SetLightingEnable_D3D9(0);
    }
    const int specular = (flags & DRAW_PREP_SPECULAR) && !g_GraphicsState.draw.specularOff ? 1 : 0;
    if (g_D3D9DeviceState.specularEnable != specular) SetSpecularEnable_D3D9(specular);

    const bool depth3D = (flags & DRAW_PREP_DEPTH_3D) != 0;
    // Both arrays hold, in order, enable, write enable, compare function and bias. With enable at
    // 0 the function and bias are not compared, so the cached ones stay.
    const int32_t *depth = depth3D ? g_GraphicsState.draw.depth3D : g_GraphicsState.draw.depth2D;
    if (depth[0]) {
        if (g_D3D9DeviceState.zEnable != depth[0]) SetZEnable_D3D9(depth[0]);
        if (g_D3D9DeviceState.zWriteEnable != depth[1]) SetZWriteEnable_D3D9(depth[1]);
        if (g_D3D9DeviceState.zFunc != depth[2]) SetZFunc_D3D9(depth[2]);
        if (g_D3D9DeviceState.depthBias != depth[3]) SetDepthBias_D3D9(depth[3]);
    } else {
        if (g_D3D9DeviceState.zEnable) SetZEnable_D3D9(0);
        // A switched-off 3-D depth keeps its write state for the next 3-D draw that uses it.
        if (!depth3D && g_D3D9DeviceState.zWriteEnable) SetZWriteEnable_D3D9(0);
    }
    if (g_D3D9DeviceState.fillMode != g_GraphicsState.draw.fillMode) SetFillMode_D3D9(g_GraphicsState.draw.fillMode);
    // Reduced to 0 or 1, so that any non-zero fogEnable compares equal to a cached 1 and causes no
    // repeated state change.
    const int fog = flags & DRAW_PREP_FOG ? (g_GraphicsState.draw.fogEnable ? 1 : 0) : 0;
    if (g_D3D9DeviceState.fogEnable != fog) SetFogEnable_D3D9(fog);

    // Pixel shaders are not wanted for a 3-D draw with specular on. The cached specular state is
    // read, so this must stay below the specular step: 3-D and specular flags with specularOff set
    // give 1, without it 0.
    const int wanted = depth3D && g_D3D9DeviceState.specularEnable ? 0 : 1;
    if (!(flags & DRAW_PREP_KEEP_BLEND)) {
        const SOURCE_ALPHA_CHOICE source = ChooseSourceAlpha(flags, g_GraphicsState.draw.blendMode, g_GraphicsState.draw.drawMode);
        const int textureAlpha = source.textureAlpha, colorKey = source.colorKey;
        // The top byte of bright is masked out. 0x00FFFFFF alone asks for no modulation, while
        // 0xFF808080 leaves 0x808080 and switches it on.
        const int colorModulation =
            (flags & DRAW_PREP_MODULATE_COLOR) || (g_GraphicsState.draw.bright & 0xFFFFFF) != 0xFFFFFF || g_GraphicsState.draw.colorModulation ? 1 : 0;
        const int alphaModulation = (flags & DRAW_PREP_MODULATE_ALPHA) || g_GraphicsState.draw.blendMode != 0 || g_GraphicsState.draw.paramAlpha ? 1 : 0;
        // These setters raise blendSettingsChanged through Changing, so they have to run before
        // the rebuild test at the end of this block.
        if (g_D3D9DrawSettings.colorModulation != colorModulation) SetColorModulation_D3D9(colorModulation);
        if (g_D3D9DrawSettings.alphaModulation != alphaModulation) SetAlphaModulation_D3D9(alphaModulation);
        if (g_D3D9DrawSettings.ignoreTextureColor != g_GraphicsState.draw.ignoreTextureColor) SetIgnoreTextureColor_D3D9(g_GraphicsState.draw.ignoreTextureColor);
        if (g_D3D9DrawSettings.keepDestAlpha != g_GraphicsState.draw.keepDestAlpha) SetDrawKeepDestAlpha_D3D9(g_GraphicsState.draw.keepDestAlpha);
        if (g_D3D9DrawSettings.blendMode != g_GraphicsState.draw.blendMode || std::memcmp(g_D3D9DrawSettings.customBlend, g_GraphicsState.draw.customBlend, sizeof g_D3D9DrawSettings.customBlend) != 0 ||
            g_D3D9DrawSettings.textureAlpha != textureAlpha || g_D3D9DrawSettings.colorKey != colorKey)
            SetDrawBlendMode_D3D9(g_GraphicsState.draw.blendMode, g_GraphicsState.draw.customBlend, colorKey, textureAlpha);
        if (g_D3D9DrawSettings.alphaTestFunc != g_GraphicsState.draw.alphaTestMode || g_D3D9DrawSettings.alphaTestRef != g_GraphicsState.draw.alphaTestRef)
            SetDrawAlphaTest_D3D9(g_GraphicsState.draw.alphaTestMode, g_GraphicsState.draw.alphaTestRef);
        if (ShaderChoiceMismatch(wanted)) g_D3D9DrawSettings.blendSettingsChanged = 1;
        // All changes above are gathered into a single build, made from the draw settings because
        // no record is passed.
        if (g_D3D9DrawSettings.blendSettingsChanged || g_D3D9DrawSettings.texturesChanged) BuildTextureStageBlend_D3D9(nullptr, 0, 1, wanted);
    } else if (ShaderChoiceMismatch(wanted)) {
        // The other shader choice: the blend is built again, unchanged as it is.
        g_D3D9DrawSettings.blendSettingsChanged = 1;
        BuildTextureStageBlend_D3D9(nullptr, 0, 1, wanted);
    }

    const int shade = flags & DRAW_PREP_GOURAUD ? SHADE_GOURAUD : SHADE_FLAT;
    if (g_D3D9DeviceState.shadeMode != shade) SetShadeMode_D3D9(shade);
    if (g_D3D9DeviceState.drawMode != g_GraphicsState.draw.drawMode) SetDrawMode_D3D9(g_GraphicsState.draw.drawMode);
    if (g_D3D9DeviceState.maxAnisotropyShared != g_GraphicsState.draw.maxAnisotropy) SetMaxAnisotropy_D3D9(g_GraphicsState.draw.maxAnisotropy, -1);

    if (flags & DRAW_PREP_CULLING) {
        if (g_D3D9DeviceState.cullMode != g_GraphicsState.draw.cullMode) SetCullMode_D3D9(g_GraphicsState.draw.cullMode);
    } else if (g_D3D9DeviceState.cullMode != 0) {
        // The render state is set here directly, so the flush, the cache entry and the changed
        // flag are all handled on the spot.
        if (!g_D3D9DeviceState.forceRefresh) FlushPendingDraws_D3D9();
        DeviceSetRenderState_D3D9(MD_D3DRS_CULLMODE, MD_D3DCULL_NONE);
        g_D3D9DeviceState.cullMode = 0;
        g_D3D9DeviceState.changed = 1;
    }

    // The matrix is sent once and then marked as applied; whoever changes it must reset this flag
    // to 0, or the device keeps the old one.
    if (!g_GraphicsState.draw.textureMatrixApplied) {
        const MD_D3DMATRIX m = ToMatrix(g_GraphicsState.draw.textureMatrix);
        SetTextureTransform_D3D9(g_GraphicsState.draw.textureMatrixEnable, &m, -1);
        g_GraphicsState.draw.textureMatrixApplied = 1;
        g_D3D9DeviceState.changed = 1;
    }

    if (flags & DRAW_PREP_TEX_ADDRESS) {
        // Row 0 of the cached address modes is U and row 1 is V. They are compared separately, so
        // a change on one axis does not set the other.
        for (int i = 0; i < 8; ++i)
            if (g_D3D9DeviceState.address[0][i] != uint32_t(g_GraphicsState.draw.addressU[i])) SetTextureAddressU_D3D9(uint32_t(g_GraphicsState.draw.addressU[i]), i);
        for (int i = 0; i < 8; ++i)
            if (g_D3D9DeviceState.address[1][i] != uint32_t(g_GraphicsState.draw.addressV[i])) SetTextureAddressV_D3D9(uint32_t(g_GraphicsState.draw.addressV[i]), i);
    } else {
        // Only stages 0 to 3 are brought to clamp here; stages 4 to 7 keep their modes. One
        // differing axis is enough: U at 3 and V at 1 triggers the call.
        for (int i = 0; i < 4; ++i)
            if (g_D3D9DeviceState.address[0][i] != TADDRESS_CLAMP || g_D3D9DeviceState.address[1][i] != TADDRESS_CLAMP)
                SetTextureAddress_D3D9(TADDRESS_CLAMP, i);
    }
    g_D3D9DrawSettings.lastFlags = flags;
}

void PrepareDrawIfChanged_D3D9(DRAW_PREP_FLAGS flags) {
    // Code that alters front-end or device state must raise one of the two flags, or a draw with
    // an unchanged flag word would go out with the earlier state.
    if (g_GraphicsState.stateChanged || g_D3D9DeviceState.changed || flags != g_D3D9DrawSettings.lastFlags) PrepareDraw_D3D9(flags);
}

int PrepareDrawForUserShader_D3D9(DRAW_PREP_FLAGS flags, int vertexType, int transformed, int constantSetFlag) {
    // This pass takes its textures from the user slots, so the ordinary draw texture is dropped
    // first, with the queued draws that may use it flushed before.
    if (g_D3D9DrawSettings.drawTexture) {
        if (!g_D3D9DeviceState.forceRefresh) FlushPendingDraws_D3D9();
        g_D3D9DrawSettings.drawTexture = nullptr;
        g_D3D9DrawSettings.blendSettingsChanged = g_D3D9DrawSettings.texturesChanged = 1;
        g_D3D9DeviceState.changed = 1;
    }
    // Blend and shaders are kept because this function sets up its own below. The caller's
    // remaining flags, such as fog or 3-D depth, still steer the preparation.
    flags |= DRAW_PREP_KEEP_BLEND | DRAW_PREP_SPECULAR | DRAW_PREP_TEX_ADDRESS | DRAW_PREP_KEEP_SHADERS |
             DRAW_PREP_CULLING;
    PrepareDrawIfChanged_D3D9(flags);
    SelectShaderConstantSets_D3D9(&g_D3D9ConstSets, constantSetFlag ? 3 : 9);
    const bool device = IsDeviceCreated_D3D9() != 0;
    if (device) {
        // The cached declaration becomes null, so the comparison in the vertex-type branch below
        // sees a difference and binds the wanted one again.
        if (g_D3D9DeviceState.declaration || g_D3D9DeviceState.forceRefresh) DeviceSetVertexDeclaration_D3D9(nullptr);
        g_D3D9DeviceState.declaration = nullptr;
        g_D3D9DeviceState.fvf = 0;
        g_D3D9DeviceState.changed = 1;
    }

    // The user textures on their stages, with the settings' alpha test and blend mode.
    TEXTURE_STAGE_BLEND_D3D9 b = {};
    b.alphaTestEnable = 1;
    // Alpha test is on in either case. A negative alphaTestMode falls back to "greater than 0",
    // which drops only pixels with alpha 0; otherwise the front end's function and reference
    // apply.
    b.alphaFunc = g_GraphicsState.draw.alphaTestMode >= 0 ? g_GraphicsState.draw.alphaTestMode : int32_t(MD_D3DCMP_GREATER);
    b.alphaRef = g_GraphicsState.draw.alphaTestMode >= 0 ? g_GraphicsState.draw.alphaTestRef : 0;
    // The mode indexes the table below, so a value outside it is replaced by mode 0.
    const int mode = g_GraphicsState.draw.blendMode >= 0 && g_GraphicsState.draw.blendMode < D3D9_BLEND_MODES ? g_GraphicsState.draw.blendMode : 0;
    const BLEND_MODE_STATE_D3D9 &row = BLEND_MODE_STATES_D3D9[mode];
    b.alphaBlendEnable = 1;
    b.separateAlphaEnable = 1;
    b.textureFactor = 0xFFFFFFFF;
    b.srcBlend = row.src, b.destBlend = row.dest, b.blendOp = row.op;
    b.srcBlendAlpha = row.srcAlpha, b.destBlendAlpha = row.destAlpha, b.blendOpAlpha = row.opAlpha;
    // This overrides the colour part of the table row and leaves its alpha part. The result is
    // destination minus source times source alpha: 0.8 with source 0.5 at alpha 0.4 gives 0.8 -
    // 0.2 = 0.6.
    if (mode == 3 && g_D3D9DeviceInfo.blendOpNative)
        b.srcBlend = BLEND_SRCALPHA, b.destBlend = BLEND_ONE, b.blendOp = BLENDOP_REVSUBTRACT;
    for (int i = 0; i < D3D9_BLEND_STAGES; ++i) {
        TEXTURE_STAGE_RECORD_D3D9 &r = b.stages[i];
        r.textureHandle = g_ShaderDrawState.textureSlots[i];
        r.texCoordIndex = i;
        r.resultTemp = -1;
        r.alphaArg1 = r.alphaArg2 = r.alphaOp = r.colorArg1 = r.colorArg2 = r.colorOp = -1;
        // The count ends at the highest used slot, gaps included: textures in slots 0 and 3 give
        // 4. With no positive handle it stays 0.
        if (r.textureHandle > 0) b.stageCount = i + 1;
    }
    // Unlike in the setters, this flush runs under force-refresh too; queued draws must go out
    // before the blend is replaced.
    FlushPendingDraws_D3D9();
    BuildTextureStageBlend_D3D9(&b, 1, 1, 1);
    // The device now holds this pass's blend rather than the one from the draw settings, so both
    // flags are raised to make the next ordinary preparation build its own again.
    g_D3D9DrawSettings.blendSettingsChanged = g_D3D9DrawSettings.texturesChanged = 1;
    g_D3D9DeviceState.changed = 1;
    // Each stage reads the coordinate set of its own number. The loop is bounded by the device's
    // stage count and by the record array, whichever is smaller.
    for (int i = 0; i < g_D3D9DeviceInfo.textureStageCount && i < D3D9_BLEND_STAGES; ++i) {
        if (g_D3D9BlendCache.blend.stages[i].texCoordIndex != i || g_D3D9DeviceState.forceRefresh) {
            DeviceSetTextureStageState_D3D9(uint32_t(i), MD_D3DTSS_TEXCOORDINDEX, uint32_t(i));
            g_D3D9BlendCache.blend.stages[i].texCoordIndex = i;
        }
    }

    if (vertexType >= 0) {
        // Type 0 selects entry 10 and any positive type entry 11. The vertices supplied must match
        // that declaration.
        IDirect3DVertexDeclaration9 *declaration = g_D3D9Declarations.fixed[10 + (vertexType ? 1 : 0)];
        if (device && (g_D3D9DeviceState.declaration != declaration || g_D3D9DeviceState.forceRefresh)) {
            DeviceSetVertexDeclaration_D3D9(declaration);
            g_D3D9DeviceState.declaration = declaration;
        }
        g_D3D9DeviceState.fvf = 0;
        g_D3D9DeviceState.changed = 1;
        SetVertexShaderHandle_D3D9(g_ShaderDrawState.vertexShader);
    } else {
        ClearVertexShader_D3D9(1);
        if (!transformed) {
            // Untransformed vertices carry position, normal, two colours and two texture
            // coordinate pairs: 12 + 12 + 4 + 4 + 16 = 48 bytes.
            SetFVF_D3D9(MD_D3DFVF_XYZ | MD_D3DFVF_NORMAL | MD_D3DFVF_DIFFUSE | MD_D3DFVF_SPECULAR | MD_D3DFVF_TEX2);
        } else if (g_GraphicsState.caps.programmableShaders && g_GraphicsState.draw.shader2D && !g_GraphicsState.camera.mode3DSetUp) {
            // The 2-D vertex shader replaces the pre-transformed format only when shaders are
            // supported, shader2D is set and no 3-D mode is set up. It is paired with its own
            // declaration instead of a vertex format.
            if (device && (g_D3D9DeviceState.vertexShader != g_D3D9BasicShaders.vertex2D || g_D3D9DeviceState.forceRefresh))
                SetVertexShader_D3D9(g_D3D9BasicShaders.vertex2D, 1);
            SetVertexDeclaration_D3D9(g_D3D9Declarations.fixed[4]);
        } else {
            // Pre-transformed vertices have a four-float position and no normal: 16 + 4 + 4 + 16 =
            // 40 bytes.
            SetFVF_D3D9(MD_D3DFVF_XYZRHW | MD_D3DFVF_DIFFUSE | MD_D3DFVF_SPECULAR | MD_D3DFVF_TEX2);
        }
    }
    // The pixel shader is bound last, and its result alone reaches the caller; the results of the
    // vertex-side calls are not passed on.
    return SetPixelShaderHandle_D3D9(g_ShaderDrawState.pixelShader);
}
