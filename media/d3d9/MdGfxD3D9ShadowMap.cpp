// Shadow maps on the Direct3D 9 back end (MdGfxD3D9ShadowMap.h).
#include "MdGfxD3D9ShadowMap.h"

#include "MdGfxD3D9ConstSets.h"
#include "MdGfxD3D9Internal.h"
#include "MdGfxD3D9Wrap.h"

#include "MdGfxTargetShared.h"
#include "MdLog.h"

namespace {

// Makes and releases the device objects behind a shadow map record, and copies the shadow values
// of three slots into the constant sets. Creation chooses the formats first, then fills in what
// the record still misses, and each failure goes through one log helper that yields -1. Release
// empties the same fields, so a later creation builds the objects anew. The two update functions
// each gather their slots into one array and write it in a single call.
int Fail(const char *text) {
    WriteLogUtf8(text);
    return -1;
}

constexpr int PS_SHADOW_PARAM_REGISTER = 18;  // 18..21
constexpr int VS_SHADOW_MATRIX_REGISTER = 44; // 44..55

} // namespace

int CreateShadowMapObjects_D3D9(SHADOW_MAP_RECORD *r, int async) {
    if (NoDevice_D3D9() || !r) return -1;
    SHADOW_MAP_OBJECTS_D3D9 o = ShadowMapObjects_D3D9(r);
    ChooseShadowMapFormats(r);
    // The index is read only after the formats were chosen above; a table entry of 0 means that no
    // usable format was found.
    const uint32_t format = g_D3D9FormatTable.formats[r->textureFormatIndex];
    if (format == 0) return Fail("シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    const uint32_t w = uint32_t(r->width > 0 ? r->width : 1), h = uint32_t(r->height > 0 ? r->height : 1);
    if (!o.Depth() && (DeviceCreateDepthStencilSurface_D3D9(w, h, g_D3D9FormatTable.depth[r->depthFormatIndex],
                                                            MD_D3DMULTISAMPLE_NONE, 0, 0, &o.Depth(), async) != MD_D3D_OK ||
                       !o.Depth())) {
        o.Depth() = nullptr;
        return Fail("シャドウマップ用深度サーフェスの作成に失敗しました\n");
    }
    if (o.Texture()) return 0;
    if (DeviceCreateTexture_D3D9(w, h, 1, MD_D3DUSAGE_RENDERTARGET, format, MD_D3DPOOL_DEFAULT, &o.Texture(), async) !=
            MD_D3D_OK ||
        !o.Texture()) {
        o.Texture() = nullptr;
        return Fail("シャドウマップ用テクスチャの作成に失敗しました\n");
    }
    if (TextureGetSurfaceLevel_D3D9(o.Texture(), 0, &o.Surface(), async) != MD_D3D_OK || !o.Surface()) {
        o.Surface() = nullptr;
        return Fail("シャドウマップ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
    }
    return 0;
}

int ReleaseShadowMapObjects_D3D9(SHADOW_MAP_RECORD *r) {
    if (!r) return 0;
    SHADOW_MAP_OBJECTS_D3D9 o = ShadowMapObjects_D3D9(r);
    ReleaseObject_D3D9(o.Depth(), 0);
    o.Depth() = nullptr;
    ReleaseObject_D3D9(o.Surface(), 0);
    o.Surface() = nullptr;
    ReleaseObject_D3D9(o.Texture(), 0);
    o.Texture() = nullptr;
    return 0;
}

int UpdateShadowParams_D3D9() {
    float f[16] = {};
    // Slots are packed without padding, so they straddle registers: slot 2 starts at float 10, the
    // third component of register 20.
    for (int slot = 0; slot < 3; ++slot) ShadowSlotParams(slot, f + 5 * slot);
    SetShaderConstants_D3D9(&g_D3D9ConstSets, D3D9_CONST_PS_FLOAT, 0, PS_SHADOW_PARAM_REGISTER, f, 4, 1);
    return 0;
}

int UpdateShadowMatrices_D3D9() {
    float f[48];
    // A slot fills four whole registers: slot 1 starts at float 16, register 48.
    for (int slot = 0; slot < 3; ++slot) ShadowSlotMatrix(slot, f + 16 * slot);
    SetShaderConstants_D3D9(&g_D3D9ConstSets, D3D9_CONST_VS_FLOAT, 0, VS_SHADOW_MATRIX_REGISTER, f, 12, 1);
    return 0;
}
