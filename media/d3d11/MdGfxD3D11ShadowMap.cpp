// Shadow maps on the Direct3D 11 back end (MdGfxD3D11ShadowMap.h).
#include "MdGfxD3D11ShadowMap.h"

#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Texture.h"
#include "MdGfxD3D11Wrap.h"

#include "MdGfx.h"
#include "MdGfxTargetShared.h"
#include "MdLog.h"

#include <cstdio>

namespace {

// Always returns -1, so a caller can log and give up in one return statement.
int Fail(const char *text) {
    WriteLogUtf8(text);
    return -1;
}

// The format string must take three %d in this order: DXGI format, width, height. The sizes are
// the record's own, before the clamp to 1; text beyond 255 bytes is cut.
int FailSized(const char *format, uint32_t dxgiFormat, const SHADOW_MAP_RECORD *r) {
    char line[256];
    std::snprintf(line, sizeof line, format, int(dxgiFormat), r->width, r->height);
    return Fail(line);
}

} // namespace

int CreateShadowMapObjects_D3D11(SHADOW_MAP_RECORD *r, int async) {
    if (NoDevice_D3D11() || !r) return -1;
    // Holds only the record pointer. Its accessors return references into backendArea, so each
    // assignment through it changes the record itself.
    SHADOW_MAP_OBJECTS_D3D11 o = ShadowMapObjects(r);
    // Must precede the lookups below, which index the format tables with the record's
    // textureFormatIndex and depthFormatIndex.
    ChooseShadowMapFormats(r);
    const uint32_t format = g_D3D11FormatTable.formats[r->textureFormatIndex];
    if (format == MD_DXGI_FORMAT_UNKNOWN)
        return Fail("シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    // Direct3D 11 makes no texture of size 0, and a negative size would wrap when cast: -5 would
    // become 4294967291. Both become 1 here.
    const uint32_t w = uint32_t(r->width > 0 ? r->width : 1), h = uint32_t(r->height > 0 ? r->height : 1);
    const DEPTH_FORMAT_SET &F = g_D3D11DepthFormats;
    // Only an empty slot is filled, so a call after a failed depth view keeps the depth texture
    // already made.
    if (!o.DepthTexture()) {
        const MD_D3D11_TEXTURE2D_DESC desc = {w, h, 1, 1, F.texture[r->depthFormatIndex], {1, 0},
                                              MD_D3D11_USAGE_DEFAULT, MD_D3D11_BIND_DEPTH_STENCIL, 0, 0};
        if (DeviceCreateTexture2D_D3D11(&desc, nullptr, &o.DepthTexture(), async) != MD_S_OK || !o.DepthTexture()) {
            // The slot is left null on failure, so a later call tries this step again.
            o.DepthTexture() = nullptr;
            return Fail("シャドウマップ用深度バッファテクスチャの作成に失敗しました\n");
        }
    }
    if (!o.DepthView()) {
        const MD_D3D11_DEPTH_STENCIL_VIEW_DESC view = {F.depthView[r->depthFormatIndex],
                                                       MD_D3D11_DSV_DIMENSION_TEXTURE2D, 0, {0, 0, 0}};
        if (DeviceCreateDepthStencilView_D3D11(ComBase<ID3D11Resource>(o.DepthTexture()), &view, &o.DepthView(),
                                               async) != MD_S_OK ||
            !o.DepthView()) {
            o.DepthView() = nullptr;
            return Fail("シャドウマップ用深度ステンシルビューの作成に失敗しました\n");
        }
    }
    if (o.Texture()) return 0;
    // Same size and single sample as the depth texture, as Direct3D 11 requires of targets bound
    // together. Both bind flags are needed: the map is drawn into, then sampled, and each view
    // below depends on its flag.
    const MD_D3D11_TEXTURE2D_DESC desc = {w, h, 1, 1, format, {1, 0}, MD_D3D11_USAGE_DEFAULT,
                                          MD_D3D11_BIND_SHADER_RESOURCE | MD_D3D11_BIND_RENDER_TARGET, 0, 0};
    if (DeviceCreateTexture2D_D3D11(&desc, nullptr, &o.Texture(), async) != MD_S_OK || !o.Texture()) {
        o.Texture() = nullptr;
        return Fail("シャドウマップ用テクスチャの作成に失敗しました\n");
    }
    const MD_D3D11_RENDER_TARGET_VIEW_DESC target = {format, MD_D3D11_RTV_DIMENSION_TEXTURE2D, {0, 0, 0}};
    if (DeviceCreateRenderTargetView_D3D11(ComBase<ID3D11Resource>(o.Texture()), &target, &o.TargetView(), async) !=
            MD_S_OK ||
        !o.TargetView()) {
        o.TargetView() = nullptr;
        return FailSized("シャドウマップ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                         format, r);
    }
    const MD_D3D11_SHADER_RESOURCE_VIEW_DESC view = {format, MD_D3D11_SRV_DIMENSION_TEXTURE2D, {0, 1, 0, 0}};
    if (DeviceCreateShaderResourceView_D3D11(ComBase<ID3D11Resource>(o.Texture()), &view, &o.View(), async) !=
            MD_S_OK ||
        !o.View()) {
        o.View() = nullptr;
        return FailSized(
            "シャドウマップ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n", format, r);
    }
    return 0;
}

int ReleaseShadowMapObjects_D3D11(SHADOW_MAP_RECORD *r) {
    if (!r) return 0;
    SHADOW_MAP_OBJECTS_D3D11 o = ShadowMapObjects(r);
    // The texture may go before its views, because a Direct3D 11 view holds its own reference to
    // its resource.
    ReleaseTexture2D_D3D11(o.Texture());
    o.Texture() = nullptr;
    ReleaseShaderResourceViewUnbinding_D3D11(o.View());
    o.View() = nullptr;
    ReleaseRenderTargetView_D3D11(o.TargetView());
    o.TargetView() = nullptr;
    ReleaseTexture2D_D3D11(o.DepthTexture());
    o.DepthTexture() = nullptr;
    ReleaseDepthStencilViewDirect_D3D11(o.DepthView());
    o.DepthView() = nullptr;
    return 0;
}

ID3D11ShaderResourceView *GetShadowMapView_D3D11(int handle) {
    // Handles of 0 or below are never looked up and give null, as does a handle without a record.
    SHADOW_MAP_RECORD *r = handle > 0 ? GetShadowMapRecord(handle, 1) : nullptr;
    return r ? ShadowMapObjects(r).View() : nullptr;
}

int UpdateShadowParams_D3D11() {
    SHADER_CONST_BLOCK_D3D11 *block = g_D3D11Blocks.shadowParam;
    if (NoDevice_D3D11() || !block) return 0;
    // Eight floats a slot: the slots start at floats 0, 8 and 16 and end at 24, which fills the
    // 96-byte block exactly.
    for (int slot = 0; slot < 3; ++slot) ShadowSlotParams(slot, BlockFloats(block) + 8 * slot);
    // Only the CPU copy has changed so far; the mark makes the next upload send it to the buffer.
    block->dirty = 1;
    return 0;
}

int UpdateShadowMatrices_D3D11() {
    SHADER_CONST_BLOCK_D3D11 *block = g_D3D11Blocks.texShadow;
    if (NoDevice_D3D11() || !block) return 0;
    // Sixteen floats a slot, starting at 0, 16 and 32. Float 48 begins the texture matrix in the
    // same block, so a fourth slot would overwrite it.
    for (int slot = 0; slot < 3; ++slot) ShadowSlotMatrix(slot, BlockFloats(block) + 16 * slot);
    block->dirty = 1;
    return 0;
}
