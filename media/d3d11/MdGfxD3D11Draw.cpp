// The draw preparation of the Direct3D 11 back end: the draw-setting cache of 2-D drawing with its
// setters, PrepareDraw_D3D11 (the front end's draw settings into the device state cache, each
// compared first), SelectDrawPixelShader_D3D11 (the 2-D pixel shader, the alpha test, the factor
// colour and the blend parameters of the draw), and the packing of the draw colour.
#include "MdGfxD3D11State.h"

#include "MdGfxD3D11Batch.h"
#include "MdGfxD3D11Shaders.h"
#include "MdGfxD3D11ShadowMap.h"
#include "MdGfxD3D11Wrap.h"

#include "MdGfx.h"
#include "MdGfxBlitGeometry.h"
#include "MdGfxCamera.h"
#include "MdGfxHost.h"
#include "MdGraph.h"

#include <cstring>

// Keeps a cached copy of the 2-D draw settings and brings the device state in line with the front
// end's settings before drawing. The setters compare a new value with the cache, send out the
// pending draws when it differs, store it and raise change flags. PrepareDraw_D3D11 runs these
// setters first and then, when a flag was raised, SelectDrawPixelShader_D3D11, which turns the
// cached settings into a shader, texture views, an alpha test and blend parameters. The flags in
// g_D3D11DrawCache and g_D3D11State.changed link the steps, so a setting written without its flag
// would not reach the selection.
D3D11_DRAW_SETTING_CACHE g_D3D11DrawCache = {0, 0, 0, -1, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0, {}, 0, 0, 0, 0,
                                             nullptr, nullptr, nullptr, nullptr, 0, 0};

namespace {

enum { CMP_GREATER = MD_D3D11_COMPARISON_GREATER, CMP_GREATER_EQUAL = MD_D3D11_COMPARISON_GREATER_EQUAL };

// The common frame of a draw-setting setter: -1 without a device, 0 when nothing changes, else 1
// after the pending draws went out.
int Begin(bool same) {
    if (NoDevice_D3D11()) return -1;
    // With forceRefresh set an equal value goes through as well, which lets ReapplyDrawState_D3D11
    // send cached values again.
    if (same && !g_D3D11State.forceRefresh) return 0;
    // The waiting draws were collected under the old settings, so they must go out before the
    // caller overwrites the cache.
    FlushPendingDraws();
    return 1;
}

// The index counts floats from the start of the block, not four-float registers. The dirty mark is
// what requests an upload, and without a block the write is dropped.
void WritePixelFloats(int index, const float *values, int count) {
    if (SHADER_CONST_BLOCK_D3D11 *b = g_D3D11Blocks.pixelBase) {
        std::memcpy(BlockFloats(b) + index, values, size_t(count) * 4);
        b->dirty = 1;
    }
}

// The blend enable of a mode (a row's, or the custom blend's first parameter).
int BlendEnableOf(int mode, const int32_t custom[7]) {
    // A custom blend takes its enable from the first of its seven parameters, so the row table is
    // not asked. A mode without a row counts as not blending.
    if (mode == D3D11_BLEND_MODE_CUSTOM) return custom[0] ? 1 : 0;
    const D3D11_BLEND_MODE_ROW *row = GetBlendModeRow_D3D11(mode);
    return row ? row->enable : 0;
}

// Pixel option 2 (an integer in the block: 0, or the term the program writes, 1 or 2), cached in
// the draw settings.
void WritePixelOption2(int option) {
    g_D3D11DrawCache.pixelOption2 = option;
    const int32_t v = option;
    float f;
    // The bits of the integer are copied, not its value converted: option 1 has to arrive as the
    // integer 1, while a conversion to float would store the pattern 0x3F800000.
    std::memcpy(&f, &v, 4);
    WritePixelFloats(PIXEL_OPTION2, &f, 1);
}

struct AlphaTest {
    // The variant is the last part of the shader table index: 0 for the "greater" comparison or no
    // test, 1 for another comparison.
    int on, function, reference, variant;
};

// The draw settings' own alpha test when one is set.
bool ExplicitAlphaTest(AlphaTest *a) {
    // A negative mode means that no test was set. The caller's structure is then left untouched,
    // so the defaults it holds stay in force.
    if (g_D3D11DrawCache.alphaTestMode < 0) return false;
    *a = AlphaTest{1, g_D3D11DrawCache.alphaTestMode, g_D3D11DrawCache.alphaTestRef, g_D3D11DrawCache.alphaTestMode != CMP_GREATER ? 1 : 0};
    return true;
}

} // namespace

// ---- Draw-setting setters ------------------------------------------------------------------------

int SetDrawTexture_D3D11(ID3D11Texture2D *texture, ID3D11ShaderResourceView *view) {
    // Only the texture pointer is compared. A new view on the same texture does not count as a
    // change, so the view has to belong to the texture it comes with.
    const int go = Begin(g_D3D11DrawCache.drawTexture == texture);
    if (go <= 0) return go;
    // Going between no texture and some texture changes the shader table and possibly the blend
    // mode. Exchanging one texture for another raises just texturesChanged.
    if ((g_D3D11DrawCache.drawTexture == nullptr) != (texture == nullptr)) g_D3D11DrawCache.blendSettingsChanged = 1;
    g_D3D11DrawCache.drawTexture = texture;
    g_D3D11DrawCache.drawTextureView = view;
    g_D3D11DrawCache.texturesChanged = 1;
    g_D3D11State.changed = 1;
    return 0;
}

int SetDrawBlendTexture_D3D11(ID3D11Texture2D *texture, ID3D11ShaderResourceView *view, int width, int height) {
    const int go = Begin(g_D3D11DrawCache.blendTexture == texture);
    if (go <= 0) return go;
    if ((g_D3D11DrawCache.blendTexture == nullptr) != (texture == nullptr)) g_D3D11DrawCache.blendSettingsChanged = 1;
    g_D3D11DrawCache.blendTexture = texture;
    g_D3D11DrawCache.blendTextureView = view;
    // When the blend texture is removed the old sizes stay in the cache, so they mean something
    // only while blendTexture is set.
    if (texture) {
        g_D3D11DrawCache.blendTextureWidth = float(width);
        g_D3D11DrawCache.blendTextureHeight = float(height);
        // The reciprocals are kept beside the sizes, for example 256 gives 0.00390625. A size of
        // zero gives 0 instead of a division by zero.
        g_D3D11DrawCache.blendTextureInvWidth = width ? 1.0f / float(width) : 0.0f;
        g_D3D11DrawCache.blendTextureInvHeight = height ? 1.0f / float(height) : 0.0f;
    }
    g_D3D11DrawCache.texturesChanged = 1;
    g_D3D11State.changed = 1;
    return 0;
}

int SetDrawBlendTextureParams_D3D11(int kind, const int32_t *params) {
    if (NoDevice_D3D11()) return -1;
    // Kind 0 carries one parameter and kind 1 carries two. For other kinds the params pointer is
    // not read. The comparison depends on this count, so the steps of Begin are written out here.
    const int values = kind == 0 ? 1 : kind == 1 ? 2 : 0;
    bool same = g_D3D11DrawCache.blendTextureKind == kind;
    for (int i = 0; i < values && same; ++i) same = g_D3D11DrawCache.blendTextureParams[i] == params[i];
    if (same && !g_D3D11State.forceRefresh) return 0;
    FlushPendingDraws();
    g_D3D11DrawCache.blendTextureKind = kind;
    for (int i = 0; i < values; ++i) g_D3D11DrawCache.blendTextureParams[i] = params[i];
    g_D3D11DrawCache.blendSettingsChanged = 1;
    g_D3D11State.changed = 1;
    return 0;
}

int SetDrawBlendMode_D3D11(int mode, const int32_t custom[7], int colorKey, int textureAlpha) {
    // The custom parameters are compared and copied whole in every mode, so the caller must pass
    // seven readable integers even when the mode is not the custom blend.
    const int go = Begin(g_D3D11DrawCache.blendMode == mode && std::memcmp(g_D3D11DrawCache.customBlend, custom, sizeof g_D3D11DrawCache.customBlend) == 0 &&
                         g_D3D11DrawCache.colorKey == colorKey && g_D3D11DrawCache.textureAlpha == textureAlpha);
    if (go <= 0) return go;
    g_D3D11DrawCache.blendMode = mode;
    std::memcpy(g_D3D11DrawCache.customBlend, custom, sizeof g_D3D11DrawCache.customBlend);
    g_D3D11DrawCache.colorKey = colorKey;
    g_D3D11DrawCache.textureAlpha = textureAlpha;
    g_D3D11DrawCache.blendSettingsChanged = 1;
    g_D3D11State.changed = 1;
    return 0;
}

// A negative mode removes the explicit test, after which SelectDrawPixelShader_D3D11 derives a
// test from the colour key and the blending. The two values are compared together, so a new
// reference alone is enough to cause a change.
int SetDrawAlphaTest_D3D11(int mode, int reference) {
    const int go = Begin(g_D3D11DrawCache.alphaTestMode == mode && g_D3D11DrawCache.alphaTestRef == reference);
    if (go <= 0) return go;
    g_D3D11DrawCache.alphaTestMode = mode;
    g_D3D11DrawCache.alphaTestRef = reference;
    g_D3D11DrawCache.blendSettingsChanged = 1;
    g_D3D11State.changed = 1;
    return 0;
}

int SetPixelOption1_D3D11(int flag) {
    const int go = Begin(g_D3D11DrawCache.ignoreTextureColor == flag);
    if (go <= 0) return go;
    g_D3D11DrawCache.ignoreTextureColor = flag;
    const float v = flag ? 1.0f : 0.0f;
    // The flag fills three neighbouring floats with the same 0 or 1, followed by a new shader
    // selection, because the flag is also part of the shader index.
    const float three[3] = {v, v, v};
    WritePixelFloats(PIXEL_IGNORE_COLOR, three, 3);
    g_D3D11DrawCache.blendSettingsChanged = 1;
    return 0;
}

int SetPixelOption2_D3D11(int option) {
    const int go = Begin(g_D3D11DrawCache.pixelOption2 == option);
    if (go <= 0) return go;
    WritePixelOption2(option);
    g_D3D11DrawCache.blendSettingsChanged = 1;
    return 0;
}

int SetPixelOption3_D3D11(int flag) {
    const int go = Begin(g_D3D11DrawCache.pixelOption3 == flag);
    if (go <= 0) return go;
    g_D3D11DrawCache.pixelOption3 = flag;
    const float v = flag ? 1.0f : 0.0f;
    WritePixelFloats(PIXEL_OPTION3, &v, 1);
    g_D3D11DrawCache.blendSettingsChanged = 1;
    return 0;
}

// The flag does not touch the pixel constants. It becomes a bit in the last blend parameter when
// the shader is selected.
int SetDrawKeepDestAlpha_D3D11(int flag) {
    const int go = Begin(g_D3D11DrawCache.keepDestAlpha == flag);
    if (go <= 0) return go;
    g_D3D11DrawCache.keepDestAlpha = flag;
    g_D3D11DrawCache.blendSettingsChanged = 1;
    g_D3D11State.changed = 1;
    return 0;
}

int SetDrawAddColor_D3D11(int red, int green, int blue) {
    const float color[4] = {float(red) / 255.0f, float(green) / 255.0f, float(blue) / 255.0f, 0.0f};
    const SHADER_CONST_BLOCK_D3D11 *b = g_D3D11Blocks.pixelBase;
    // The constant block itself serves as the cache for this colour, so there is no field to
    // compare. The comparison runs before the device test in Begin, hence the check for a missing
    // block. The shader selection does not read the colour, so no change flag is raised.
    const int go = Begin(b && std::memcmp(BlockFloats(g_D3D11Blocks.pixelBase) + PIXEL_ADD_COLOR, color, sizeof color) == 0);
    if (go <= 0) return go;
    WritePixelFloats(PIXEL_ADD_COLOR, color, 4);
    return 0;
}

uint32_t GetDrawVertexColor_D3D11() {
    // The blend parameter counts as alpha when a blend mode is set or paramAlpha asks for it;
    // otherwise the colour is opaque.
    const uint32_t alpha = g_GraphicsState.draw.blendMode != 0 || g_GraphicsState.draw.paramAlpha ? uint32_t(g_GraphicsState.draw.blendParam) & 255 : 255;
    const uint32_t red = (g_GraphicsState.draw.bright >> 16) & 255, green = (g_GraphicsState.draw.bright >> 8) & 255, blue = g_GraphicsState.draw.bright & 255;
    // The device's colour order decides the places of red and blue. With bright 0xFF8040 and alpha
    // 128 the result is 0x80FF8040 here and 0x804080FF in the other order.
    if (g_GraphicsState.caps.colorOrder) return alpha << 24 | red << 16 | green << 8 | blue;
    return alpha << 24 | blue << 16 | green << 8 | red;
}

// ---- Draw preparation ----------------------------------------------------------------------------

void PrepareDraw_D3D11(DRAW_PREP_FLAGS flags) {
    // Both marks are cleared before the comparisons, not after them, because setters below raise
    // the device mark again. Clearing at the end would lose those changes.
    g_D3D11State.changed = 0;
    g_GraphicsState.stateChanged = 0;

    if ((flags & DRAW_PREP_LIGHTING) && !g_ShaderDrawState.lightingOff) {
        // Changed lights are sent through the refresh; the plain enable is for the case where the
        // lights are current and just the switch is off.
        if (g_GraphicsState.lights.changed || g_GraphicsState.lights.resendAll) RefreshLightsOnDevice();
        else if (!g_D3D11State.lightingEnable) SetLightingEnable_D3D11(1);
    } else if (g_D3D11State.lightingEnable) {
        SetLightingEnable_D3D11(0);
    }
    if (g_GraphicsState.draw.materialChanged) {
        g_GraphicsState.draw.materialChanged = 0;
        DRAW_MATERIAL material;
        // The copy starts at materialDiffuse and runs over the whole size of DRAW_MATERIAL, so the
        // camera's fields from there on must keep the same order and layout as that structure.
        std::memcpy(&material, g_GraphicsState.camera.materialDiffuse, sizeof material);
        SetMaterial_D3D11(&material, g_GraphicsState.draw.materialExtra);
    }
    // The front end's flags have the opposite sense: a flag of 0 means that the colour comes from
    // the vertex.
    const int diffuseFromVertex = g_GraphicsState.draw.materialDiffuseFlag == 0, specularFromVertex = g_GraphicsState.draw.materialSpecularFlag == 0;
    if (g_D3D11State.diffuseFromVertex != diffuseFromVertex) SetDiffuseFromVertex_D3D11(diffuseFromVertex);
    if (g_D3D11State.specularFromVertex != specularFromVertex) SetSpecularFromVertex_D3D11(specularFromVertex);
    const int specular = (flags & DRAW_PREP_SPECULAR) && !g_GraphicsState.draw.specularOff ? 1 : 0;
    if (g_D3D11State.specularEnable != specular) SetSpecularEnable_D3D11(specular);

    // Both depth arrays have the same layout: enable, write enable, comparison function, bias. The
    // flag picks the 3-D or the 2-D set.
    const int32_t *depth = flags & DRAW_PREP_DEPTH_3D ? g_GraphicsState.draw.depth3D : g_GraphicsState.draw.depth2D;
    MD_D3D11_DEPTH_STENCIL_DESC &ds = g_D3D11State.depthStencilDesc;
    if (depth[0]) {
        if (!ds.DepthEnable) SetDepthEnable_D3D11(1);
        const uint32_t mask = depth[1] ? MD_D3D11_DEPTH_WRITE_MASK_ALL : MD_D3D11_DEPTH_WRITE_MASK_ZERO;
        if (ds.DepthWriteMask != mask) SetDepthWriteEnable_D3D11(depth[1]);
        if (ds.DepthFunc != uint32_t(depth[2])) SetDepthFunc_D3D11(uint32_t(depth[2]));
        if (g_D3D11State.rasterizerDesc.DepthBias != depth[3]) SetDepthBias_D3D11(depth[3]);
    } else {
        if (ds.DepthEnable) SetDepthEnable_D3D11(0);
        if (ds.DepthWriteMask != MD_D3D11_DEPTH_WRITE_MASK_ZERO) {
            // With depth testing off the write mask is also cleared, in the setters' order: flush,
            // change, mark dirty. Function and bias keep their old values, and the next draw with
            // depth compares them again.
            FlushPendingDraws();
            ds.DepthWriteMask = MD_D3D11_DEPTH_WRITE_MASK_ZERO;
            g_D3D11State.depthStencilDirty = 1;
            g_D3D11State.changed = 1;
        }
    }
    if (g_D3D11State.rasterizerDesc.FillMode != uint32_t(g_GraphicsState.draw.fillMode)) SetFillMode_D3D11(uint32_t(g_GraphicsState.draw.fillMode));
    const int fog = flags & DRAW_PREP_FOG ? g_GraphicsState.draw.fogEnable : 0;
    if (g_D3D11State.fogEnable != (fog ? 1 : 0)) SetFogEnable_D3D11(fog);

    // With the keep flag this whole block is skipped, so the blend state and pixel shader in place
    // remain, and pending change flags wait for a later preparation without it.
    if (!(flags & DRAW_PREP_KEEP_BLEND)) {
        const SOURCE_ALPHA_CHOICE source = ChooseSourceAlpha(flags, g_GraphicsState.draw.blendMode, g_GraphicsState.draw.drawMode);
        const int textureAlpha = source.textureAlpha, colorKey = source.colorKey;
        if (g_D3D11DrawCache.ignoreTextureColor != g_GraphicsState.draw.ignoreTextureColor) SetPixelOption1_D3D11(g_GraphicsState.draw.ignoreTextureColor);
        if (g_D3D11DrawCache.keepDestAlpha != g_GraphicsState.draw.keepDestAlpha) SetDrawKeepDestAlpha_D3D11(g_GraphicsState.draw.keepDestAlpha);
        // The source alpha choice is compared together with the mode, since the same mode over a
        // texture with alpha needs another blend state and shader. The setter takes the colour key
        // before the texture alpha.
        if (g_D3D11DrawCache.blendMode != g_GraphicsState.draw.blendMode || std::memcmp(g_D3D11DrawCache.customBlend, g_GraphicsState.draw.customBlend, sizeof g_D3D11DrawCache.customBlend) != 0 ||
            g_D3D11DrawCache.textureAlpha != textureAlpha || g_D3D11DrawCache.colorKey != colorKey)
            SetDrawBlendMode_D3D11(g_GraphicsState.draw.blendMode, g_GraphicsState.draw.customBlend, colorKey, textureAlpha);
        if (g_D3D11DrawCache.alphaTestMode != g_GraphicsState.draw.alphaTestMode || g_D3D11DrawCache.alphaTestRef != g_GraphicsState.draw.alphaTestRef)
            SetDrawAlphaTest_D3D11(g_GraphicsState.draw.alphaTestMode, g_GraphicsState.draw.alphaTestRef);
        // The test must follow the setters above, which raise the flags it reads. The last
        // condition covers a foreign pixel shader: no setting changed, but this back end's own
        // shader has to be put back.
        if (g_D3D11DrawCache.blendSettingsChanged || g_D3D11DrawCache.texturesChanged || (g_GraphicsState.caps.programmableShaders && !g_D3D11State.pixelShaderOwn))
            SelectDrawPixelShader_D3D11();
    }

    if (g_D3D11State.drawMode != g_GraphicsState.draw.drawMode) SetDrawMode_D3D11(g_GraphicsState.draw.drawMode);
    if (g_D3D11State.allAnisotropy != g_GraphicsState.draw.maxAnisotropy) SetMaxAnisotropy_D3D11(g_GraphicsState.draw.maxAnisotropy, -1);

    const uint32_t cull = g_D3D11State.rasterizerDesc.CullMode;
    if (flags & DRAW_PREP_CULLING) {
        // The device's cull value is translated back into the front end's numbers, 2 for front, 1
        // for back and 0 for none, so that the two can be compared.
        const int cached = cull == MD_D3D11_CULL_FRONT ? 2 : cull == MD_D3D11_CULL_BACK ? 1 : 0;
        if (cached != g_GraphicsState.draw.cullMode) SetCullMode_D3D11(g_GraphicsState.draw.cullMode);
    } else if (cull != MD_D3D11_CULL_NONE) {
        FlushPendingDraws();
        g_D3D11State.rasterizerDesc.CullMode = MD_D3D11_CULL_NONE;
        g_D3D11State.rasterizerDirty = 1;
        g_D3D11State.changed = 1;
    }

    // The matrix is not compared; the front end resets textureMatrixApplied when it has to be sent
    // again.
    if (!g_GraphicsState.draw.textureMatrixApplied) {
        SetTextureMatrix_D3D11(g_GraphicsState.draw.textureMatrixEnable, &g_GraphicsState.draw.textureMatrix);
        g_GraphicsState.draw.textureMatrixApplied = 1;
        g_D3D11State.changed = 1;
    }

    if (flags & DRAW_PREP_TEX_ADDRESS) {
        for (int i = 0; i < D3D11_SAMPLER_NUM; ++i) {
            const uint32_t u = uint32_t(g_GraphicsState.draw.addressU[i]), v = uint32_t(g_GraphicsState.draw.addressV[i]);
            const MD_D3D11_SAMPLER_DESC &s = g_D3D11State.samplerDesc[i];
            // Different modes for the two directions need separate calls; equal ones are set by
            // one call for both.
            if (u != v) {
                if (s.AddressU != u) SetTextureAddressU_D3D11(u, i);
                if (s.AddressV != v) SetTextureAddressV_D3D11(v, i);
            } else if (s.AddressU != u || s.AddressV != v) {
                SetTextureAddress_D3D11(u, i);
            }
        }
    } else {
        // Without the address flag the first four samplers are clamped and the rest keep their
        // modes, among them samplers 8 to 10, which the shadow maps use.
        for (int i = 0; i < 4; ++i) {
            const MD_D3D11_SAMPLER_DESC &s = g_D3D11State.samplerDesc[i];
            if (s.AddressU != MD_D3D11_TEXTURE_ADDRESS_CLAMP || s.AddressV != MD_D3D11_TEXTURE_ADDRESS_CLAMP)
                SetTextureAddress_D3D11(MD_D3D11_TEXTURE_ADDRESS_CLAMP, i);
        }
    }
    g_D3D11DrawCache.lastFlags = flags;
}

void PrepareDrawIfChanged_D3D11(DRAW_PREP_FLAGS flags) {
    // The flags are compared as well because they choose between settings, for example 2-D and 3-D
    // depth, even when no setting has changed.
    if (g_GraphicsState.stateChanged || g_D3D11State.changed || flags != g_D3D11DrawCache.lastFlags) PrepareDraw_D3D11(flags);
}

// Maps the border position p, 0 to 255, to an offset that falls from positive to -1, in integer
// steps. With w up to 64, p = 0 gives t = 1280 and 64/255; p = 128 gives q = 642, t = 638 and
// -97/255; p = 255 gives t = 0 and -1. At t equal to the threshold the offset is 0, where the two
// branches meet.
void ComputeBorderScaleOffset_D3D11(int p, int w, float *scale, float *offset) {
    // Per width band: the scale, the span of q, the threshold and the numerator of the upper branch.
    int span, threshold, factor;
    if (w <= 64) {
        *scale = 4.0f, span = 1280, threshold = 1024, factor = 64;
    } else if (w <= 128) {
        *scale = 2.0f, span = 768, threshold = 512, factor = 128;
    } else {
        *scale = 1.0f, span = 512, threshold = 256, factor = 255;
    }
    const int q = p * span / 255, t = span - q;
    if (t >= threshold) *offset = float((t - threshold) * factor / 256) / 255.0f;
    else *offset = float(-(255 - t * 255 / threshold)) / 255.0f;
}

int SelectDrawPixelShader_D3D11() {
    if (NoDevice_D3D11()) return -1;
    // The flags are cleared after the device test, so a call without a device leaves the request
    // standing.
    g_D3D11DrawCache.blendSettingsChanged = 0;
    g_D3D11DrawCache.texturesChanged = 0;
    g_D3D11State.changed = 1;
    ID3D11ShaderResourceView *views[16] = {};
    int highestView = -1;
    ID3D11PixelShader *shader = nullptr;
    const D3D11_SHADERS &H = g_D3D11Shaders;

    int mode = g_D3D11DrawCache.blendMode;
    if (mode == 3) mode = 16;
    // The order of these replacements matters: mode 0 into a target with alpha becomes 14, and
    // over a texture with alpha 14 then becomes 1. A colour key without a blend texture does not
    // switch to mode 1; the alpha test further down handles it.
    if (mode == 0 && g_GraphicsState.draw.alphaTarget) mode = 14;
    const bool blendTexture = g_D3D11DrawCache.blendTexture != nullptr;
    if (g_D3D11DrawCache.drawTexture && (mode == 0 || mode == 14)) {
        if (blendTexture ? g_D3D11DrawCache.blendTextureKind == 1 || g_D3D11DrawCache.textureAlpha || g_D3D11DrawCache.colorKey : g_D3D11DrawCache.textureAlpha != 0) mode = 1;
    }
    const D3D11_BLEND_MODE_ROW *row = GetBlendModeRow_D3D11(mode);
    const int kind = row ? row->kind : 0;
    const int blendEnable = BlendEnableOf(mode, g_D3D11DrawCache.customBlend);
    // Kept apart from mode because a hard border draws with blend state 0 while its shader still
    // comes from the row of mode.
    int blendStateMode = mode;

    AlphaTest alpha = {0, CMP_GREATER, 0, 0};
    float factor[4] = {0, 0, 0, 0};
    bool factorSet = false;
    g_D3D11DrawCache.borderAtEnd = 0;
    if (!g_D3D11DrawCache.drawTexture) {
        ExplicitAlphaTest(&alpha);
        // Two shaders per kind, one for each alpha test variant: kind 1 with variant 1 is entry 3.
        shader = H.untexturedPS[kind * 2 + alpha.variant];
        g_D3D11DrawCache.vertexForm = 0;
    } else {
        // Texture alpha can be ignored when neither alpha nor colour key is in use, and then only
        // with depth testing off or a blend texture bound.
        const int ignoreAlpha = !g_D3D11DrawCache.textureAlpha && !g_D3D11DrawCache.colorKey && (!g_D3D11State.depthStencilDesc.DepthEnable || blendTexture);
        const int ignoreColor = g_D3D11DrawCache.ignoreTextureColor ? 1 : 0;
        views[0] = g_D3D11DrawCache.drawTextureView;
        highestView = 0;
        int table = 0;
        if (!blendTexture) {
            g_D3D11DrawCache.vertexForm = 1;
            if (!ExplicitAlphaTest(&alpha)) {
                // An explicit test goes first, then the colour key, which drops alpha values up to
                // 16, then the row's own default, which drops alpha 0.
                if (g_D3D11DrawCache.colorKey) alpha = AlphaTest{1, CMP_GREATER, 16, 0};
                else if (blendEnable && row && row->defaultAlphaTest) alpha = AlphaTest{1, CMP_GREATER, 0, 0};
            }
        } else {
            g_D3D11DrawCache.vertexForm = 2;
            views[1] = g_D3D11DrawCache.blendTextureView;
            highestView = 1;
            table = 1 + g_D3D11DrawCache.blendTextureKind;
            if (g_D3D11DrawCache.blendTextureKind == 0) {
                if (!ExplicitAlphaTest(&alpha) && (g_D3D11DrawCache.colorKey || blendEnable || g_D3D11DrawCache.textureAlpha))
                    alpha = AlphaTest{1, CMP_GREATER, 0, 0};
                alpha.variant = alpha.on && alpha.function != CMP_GREATER ? 1 : 0;
                factor[0] = factor[1] = factor[2] = 1.0f;
                // The first parameter becomes the weight in the factor's alpha: 128 gives about
                // 0.502, and the colour part stays 1.
                factor[3] = float(g_D3D11DrawCache.blendTextureParams[0]) / 255.0f;
                factorSet = true;
            } else if (g_D3D11DrawCache.blendTextureKind == 1) {
                const int p = g_D3D11DrawCache.blendTextureParams[0], w = g_D3D11DrawCache.blendTextureParams[1];
                if (w <= 1) {
                    // A width of 0 or 1 gives a hard edge: pixels pass from p upward and are
                    // written without blending, so p = 128 tests for at least 128. At p = 0 every
                    // pixel would pass, so the reference rises to 1 when the texture has alpha or
                    // a key. An explicit alpha test is not consulted for this kind.
                    alpha = AlphaTest{1, CMP_GREATER_EQUAL, p == 0 && (g_D3D11DrawCache.textureAlpha || g_D3D11DrawCache.colorKey) ? 1 : p, 1};
                    blendStateMode = 0;
                    factor[2] = 1.0f;
                    factor[3] = 0.0f;
                } else {
                    alpha = AlphaTest{0, CMP_GREATER, 0, 0};
                    // A wider border is a gradual transition, made by the scale and offset with
                    // the alpha test off.
                    ComputeBorderScaleOffset_D3D11(p, w, &factor[2], &factor[3]);
                }
                factorSet = true;
                g_D3D11DrawCache.borderAtEnd = p == 255 ? 1 : 0;
            } else {
                if (!ExplicitAlphaTest(&alpha) && blendEnable) alpha = AlphaTest{1, CMP_GREATER, 0, 0};
            }
        }
        // Eight entries per kind: kind 1 with alpha ignored and variant 1 is 8 + 2 + 1 = 11. The
        // guard keeps a blend texture kind above 2 out of the table and leaves the shader null.
        if (table < 4) shader = H.texturedPS[table][kind * 8 + ignoreColor * 4 + ignoreAlpha * 2 + alpha.variant];
    }

    // The shadow maps' depth views at slots 8.. with clamped, linear samplers.
    if (g_ShadowMapSlotCount > 0) {
        for (int slot = 0; slot < 3; ++slot) {
            const int handle = g_ShadowMapSlots[slot];
            if (handle == 0 || !GetShadowMapRecord(handle, 1)) continue;
            ID3D11ShaderResourceView *view = GetShadowMapView_D3D11(handle);
            views[8 + slot] = view;
            // The binding below covers the slots from 0 up to the highest one used. With one draw
            // texture and a shadow map at slot 8 it passes nine views, and slots 1 to 7 get null.
            highestView = 8 + slot;
            SetTextureAddress_D3D11(MD_D3D11_TEXTURE_ADDRESS_CLAMP, 8 + slot);
            SetSamplerFilter_D3D11(MD_D3D11_FILTER_MIN_MAG_MIP_LINEAR, 8 + slot);
        }
    }
    if (highestView >= 0) SetPixelShaderResources_D3D11(0, highestView + 1, views);

    g_D3D11State.alphaTestOn = alpha.on;
    g_D3D11State.alphaVariant = alpha.variant;
    if (alpha.on) {
        SetAlphaTestRef_D3D11(alpha.reference);
        SetAlphaTestFunc_D3D11(alpha.function);
    } else {
        // Alpha above −1/255: every pixel passes.
        SetAlphaTestRef_D3D11(-1);
        SetAlphaTestFunc_D3D11(CMP_GREATER);
    }
    if (factorSet) SetTextureFactorColor_D3D11(factor[0], factor[1], factor[2], factor[3]);
    // Without a blend texture the colour's source factor is one where the program writes the term
    // itself: the whole term of adding and subtracting (option 1), and the software renderer's
    // truncated source part of mixing (blend mode 1, and mode 0 over a texture's alpha) with its
    // weight as the alpha (option 2), into a target without alpha, whose alpha the weight would change.
    int termOption = 0;
    if (kind == 0 && !blendTexture) {
        // Mode 3 arrives here as 16 because of the replacement at the top.
        if (mode == 2 || mode == 5 || mode == 16) termOption = 1;
        else if (mode == 1 && blendStateMode == 1 && !g_GraphicsState.draw.alphaTarget) termOption = 2;
    }
    // The value is written directly, because SetPixelOption2_D3D11 would raise
    // blendSettingsChanged again and cause another selection at the next preparation.
    if (g_D3D11DrawCache.pixelOption2 != termOption) WritePixelOption2(termOption);
    // Entry 0 is the blend state's mode, entries 1 to 7 are the custom blend and entry 8 holds the
    // flag bits, so the array needs at least nine entries.
    int32_t params[D3D11_BLEND_PARAM_NUM] = {blendStateMode};
    std::memcpy(params + 1, g_D3D11DrawCache.customBlend, sizeof g_D3D11DrawCache.customBlend);
    params[8] = (g_D3D11DrawCache.keepDestAlpha ? D3D11_BLEND_KEEP_DEST_ALPHA : 0) | (termOption ? D3D11_BLEND_WHOLE_TERM : 0);
    SetBlendParams_D3D11(params);
    // The same shader is set again when the ownership mark is missing, since that mark tells
    // PrepareDraw_D3D11 whether to come back here.
    if (shader != g_D3D11State.pixelShader || !g_D3D11State.pixelShaderOwn) SetPixelShader_D3D11(shader, 1);
    if (!g_D3D11Batch.mapped) MapVertexBatch_D3D11();
    return 0;
}

int ReapplyDrawState_D3D11() {
    if (NoDevice_D3D11()) return -1;
    RefreshAllDeviceStates_D3D11();
    g_D3D11State.forceRefresh = 1;
    // The setter copies its argument into the cache, so passing the cached array itself would make
    // memcpy work on overlapping memory.
    int32_t custom[7];
    std::memcpy(custom, g_D3D11DrawCache.customBlend, sizeof custom);
    // The values are the cached ones; forceRefresh is what gets them past the comparison. The
    // setter then marks the blend settings changed, and the preparation below selects the shader
    // again.
    SetDrawBlendMode_D3D11(g_D3D11DrawCache.blendMode, custom, g_D3D11DrawCache.colorKey, g_D3D11DrawCache.textureAlpha);
    PrepareDraw_D3D11(0);
    // Left set, the mark would make the setters flush the pending draws even for equal values.
    g_D3D11State.forceRefresh = 0;
    return 0;
}
