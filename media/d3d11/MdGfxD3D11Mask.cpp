// Mask screens on the Direct3D 11 back end (MdGfxD3D11Mask.h).
#include "MdGfxD3D11Mask.h"

#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11Settings.h"
#include "MdGfxD3D11Shaders.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Stretch.h"
#include "MdGfxD3D11Target.h"
#include "MdGfxD3D11Texture.h"
#include "MdGfxD3D11Wrap.h"

#include "MdGfx.h"
#include "MdGfxHost.h"
#include "MdLog.h"
#include "MdMask.h"

// A null pointer means the object does not exist, and the functions below test for that rather
// than keep separate flags. The image, screen and old screen sets are owned and released here;
// targetTexture and targetView are borrowed from the real draw target and are only forgotten.
MASK_DEVICE_OBJECTS_D3D11 g_D3D11Mask = {};

namespace {

// The mask's size, pitch, buffer and drawing switch are only read here, through a const reference,
// so each call sees their present values.
const MASK_SCREEN_DATA &M = g_MaskScreen;

// The drawing format of the screen's depth (the role the back end chose at its start).
constexpr int kDrawFormatIndex = 49;

int Failed(const char16_t *text) {
    WriteLogUtf16(text);
    return -1;
}

template <class T> ID3D11Resource *AsResource(T *texture) { return ComBase<ID3D11Resource>(texture); }

// A 2-D texture of width x height, 1 level, default usage; false (and null) when it cannot be made.
bool MakeTexture(int width, int height, uint32_t format, uint32_t bind, ID3D11Texture2D **out) {
    const MD_D3D11_TEXTURE2D_DESC desc = {uint32_t(width), uint32_t(height), 1, 1, format, {1, 0},
                                          MD_D3D11_USAGE_DEFAULT, bind, 0, 0};
    // Success needs both the result code and a non-null object. The callers take a non-null
    // pointer as an object that exists, so a failure must leave null behind.
    if (DeviceCreateTexture2DDirect_D3D11(&desc, nullptr, out) == MD_S_OK && *out) return true;
    *out = nullptr;
    return false;
}

bool MakeShaderView(ID3D11Texture2D *texture, uint32_t format, ID3D11ShaderResourceView **out) {
    // The view starts at mip 0 and covers one level, the only one MakeTexture creates.
    const MD_D3D11_SHADER_RESOURCE_VIEW_DESC desc = {format, MD_D3D11_SRV_DIMENSION_TEXTURE2D, {0, 1, 0, 0}};
    if (DeviceCreateShaderResourceViewDirect_D3D11(AsResource(texture), &desc, out) == MD_S_OK && *out) return true;
    *out = nullptr;
    return false;
}

bool MakeTargetView(ID3D11Texture2D *texture, uint32_t format, ID3D11RenderTargetView **out) {
    const MD_D3D11_RENDER_TARGET_VIEW_DESC desc = {format, MD_D3D11_RTV_DIMENSION_TEXTURE2D, {0, 0, 0}};
    if (DeviceCreateRenderTargetViewDirect_D3D11(AsResource(texture), &desc, out) == MD_S_OK && *out) return true;
    *out = nullptr;
    return false;
}

// The rectangle of the mask buffer, clipped to the mask image (which has exactly the mask's size),
// into the mask image.
void UploadMaskArea(MD_RECT r) {
    // Without a mask image or a mask buffer the upload is silently skipped; CreateMaskScreen_D3D11
    // uploads the whole buffer when it makes the image view.
    if (!g_D3D11Mask.imageTexture || !M.buffer) return;
    const MD_RECT whole = {0, 0, M.width, M.height};
    ClipRectToRect(&r, &whole);
    if (r.left >= r.right || r.top >= r.bottom) return;
    // The right, bottom and back bounds are exclusive, so a depth range of 0 to 1 is the single
    // slice of a 2-D texture.
    const MD_D3D11_BOX box = {uint32_t(r.left), uint32_t(r.top), 0, uint32_t(r.right), uint32_t(r.bottom), 1};
    // One byte per texel: with a pitch of 64, a rectangle starting at left 8 and top 4 is read
    // from byte 4 * 64 + 8 = 264. The full pitch is passed on, so each row steps over the bytes
    // outside the rectangle.
    const uint8_t *from = M.buffer + size_t(r.top) * size_t(M.pitch) + size_t(r.left);
    ContextUpdateSubresourceDirect_D3D11(AsResource(g_D3D11Mask.imageTexture), 0, &box, from, uint32_t(M.pitch), 0);
}

// The viewport over the draw area, sent even when the cache holds it.
void ForceDrawAreaViewport() {
    // The previous value is put back instead of 0, so a refresh that was already being forced by
    // the caller goes on.
    const int32_t forced = g_D3D11State.forceRefresh;
    g_D3D11State.forceRefresh = 1;
    SetDrawArea_D3D11();
    g_D3D11State.forceRefresh = forced;
}

// A null rectangle counts as empty, which turns a masked draw without a rectangle into a no-op in
// the functions below.
bool Empty(const MD_RECT *r) { return !r || r->left >= r->right || r->top >= r->bottom; }

// Takes the pointer by reference and clears it, so a second release of the same member does
// nothing and the member never keeps a released address.
template <class T> void ReleaseInto(T *&object, int (*release)(T *)) {
    if (object) release(object);
    object = nullptr;
}

void ReleaseOldScreen() {
    ReleaseInto(g_D3D11Mask.oldScreenTarget, ReleaseRenderTargetView_D3D11);
    ReleaseInto(g_D3D11Mask.oldScreenView, ReleaseShaderResourceViewUnbinding_D3D11);
    ReleaseInto(g_D3D11Mask.oldScreenTexture, ReleaseTexture2D_D3D11);
}

} // namespace

// Hands out borrowed pointers; the mask screen keeps its ownership. On false the two outputs are
// not written, so the caller must not rely on them.
bool GetMaskScreenTarget_D3D11(ID3D11Texture2D **texture, ID3D11RenderTargetView **view) {
    if (!M.drawingOn || !g_D3D11Mask.screenTexture || !g_D3D11Mask.screenTarget) return false;
    *texture = g_D3D11Mask.screenTexture;
    *view = g_D3D11Mask.screenTarget;
    return true;
}

int CreateMaskScreen_D3D11(int width, int height) {
    // The drawing format only decides whether mask screens are available at all; the mask screen
    // below is made in g_D3D11ScreenFormat.
    if (g_D3D11FormatTable.formats[kDrawFormatIndex] == 0)
        return Failed(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
    if (width <= 0 || height <= 0) return -1;
    // Objects that exist are kept whatever their size, so a change of size needs
    // DetachMaskScreen_D3D11 or ReleaseMaskScreen_D3D11 first. A call after a failure goes on from
    // the first missing object.
    if (!g_D3D11Mask.imageTexture && !MakeTexture(width, height, MD_DXGI_FORMAT_R8_UNORM, MD_D3D11_BIND_SHADER_RESOURCE,
                                        &g_D3D11Mask.imageTexture))
        return Failed(u"マスクイメージ用テクスチャの作成に失敗しました");
    // The view is made (again, after a failure) for the texture that exists; a new image starts as
    // the whole mask buffer.
    if (!g_D3D11Mask.imageView) {
        if (!MakeShaderView(g_D3D11Mask.imageTexture, MD_DXGI_FORMAT_R8_UNORM, &g_D3D11Mask.imageView))
            return Failed(u"マスクイメージテクスチャ用シェーダーリソースビューの作成に失敗しました");
        UploadMaskArea({0, 0, width, height});
    }
    const uint32_t format = g_D3D11ScreenFormat;
    // Both binds are needed: drawing goes into the mask screen as a render target, and
    // ApplyMaskScreen_D3D11 then reads it as a shader resource.
    if (!g_D3D11Mask.screenTexture &&
        !MakeTexture(width, height, format, MD_D3D11_BIND_SHADER_RESOURCE | MD_D3D11_BIND_RENDER_TARGET,
                     &g_D3D11Mask.screenTexture))
        return Failed(u"マスク用スクリーンテクスチャの作成に失敗しました\n");
    if (!g_D3D11Mask.screenView && !MakeShaderView(g_D3D11Mask.screenTexture, format, &g_D3D11Mask.screenView))
        return Failed(u"マスクスクリーンテクスチャ用シェーダーリソースビューの作成に失敗しました");
    if (!g_D3D11Mask.screenTarget && !MakeTargetView(g_D3D11Mask.screenTexture, format, &g_D3D11Mask.screenTarget))
        return Failed(u"マスクスクリーンテクスチャ用レンダーターゲットビューの作成に失敗しました");
    return 0;
}

// First of three steps: this call, then CreateMaskScreen_D3D11 at the new size, then
// FinishMaskScreenResize_D3D11. The screen's picture exists only on the GPU and so is kept aside.
int DetachMaskScreen_D3D11() {
    ReleaseOldScreen(); // a set left aside by a growth that did not finish
    // Ownership moves with the pointers. The current members must become null, or the create step
    // would keep the old screen instead of making a new one.
    g_D3D11Mask.oldScreenTexture = g_D3D11Mask.screenTexture;
    g_D3D11Mask.oldScreenView = g_D3D11Mask.screenView;
    g_D3D11Mask.oldScreenTarget = g_D3D11Mask.screenTarget;
    g_D3D11Mask.screenTexture = nullptr;
    g_D3D11Mask.screenView = nullptr;
    g_D3D11Mask.screenTarget = nullptr;
    // The mask image needs no copy, since it can be filled again from the mask buffer.
    ReleaseInto(g_D3D11Mask.imageView, ReleaseShaderResourceViewUnbinding_D3D11);
    ReleaseInto(g_D3D11Mask.imageTexture, ReleaseTexture2D_D3D11);
    return 0;
}

int FinishMaskScreenResize_D3D11(int oldWidth, int oldHeight) {
    const MD_RECT old = {0, 0, oldWidth, oldHeight};
    UploadMaskArea(old);
    // Source and destination are the same rectangle, so the old picture keeps its place in the
    // top-left corner and is not scaled.
    if (g_D3D11Mask.oldScreenTexture && g_D3D11Mask.oldScreenView && g_D3D11Mask.screenTexture && g_D3D11Mask.screenTarget && !Empty(&old))
        StretchRect_D3D11(g_D3D11Mask.oldScreenTexture, g_D3D11Mask.oldScreenView, &old, g_D3D11Mask.screenTexture, g_D3D11Mask.screenTarget, &old, 0, 0);
    // This must run before the old set is released, or a slot would still hold the old texture. If
    // no new screen could be made, its pointers are null and the slot is simply unbound.
    for (int slot = 0; slot < D3D11_RENDER_TARGET_SLOTS; ++slot)
        if (g_D3D11Mask.oldScreenTexture && g_D3D11State.targets[slot] == g_D3D11Mask.oldScreenTexture)
            SetRenderTarget_D3D11(g_D3D11Mask.screenTexture, g_D3D11Mask.screenTarget, slot);
    ReleaseOldScreen();
    return 0;
}

int ReleaseMaskScreen_D3D11() {
    // A render target that is about to go is unbound first.
    for (int slot = 0; slot < D3D11_RENDER_TARGET_SLOTS; ++slot)
        if (g_D3D11State.targets[slot] && (g_D3D11State.targets[slot] == g_D3D11Mask.screenTexture || g_D3D11State.targets[slot] == g_D3D11Mask.oldScreenTexture))
            SetRenderTarget_D3D11(nullptr, nullptr, slot);
    ReleaseInto(g_D3D11Mask.screenTarget, ReleaseRenderTargetView_D3D11);
    ReleaseInto(g_D3D11Mask.screenView, ReleaseShaderResourceViewUnbinding_D3D11);
    ReleaseInto(g_D3D11Mask.screenTexture, ReleaseTexture2D_D3D11);
    ReleaseInto(g_D3D11Mask.imageView, ReleaseShaderResourceViewUnbinding_D3D11);
    ReleaseInto(g_D3D11Mask.imageTexture, ReleaseTexture2D_D3D11);
    ReleaseOldScreen();
    // These belong to the real draw target, so they are cleared without a release.
    g_D3D11Mask.targetTexture = nullptr;
    g_D3D11Mask.targetView = nullptr;
    return 0;
}

// The fill value is not needed: the texels come from the mask buffer, which must therefore be
// filled before this call.
int FillMaskImage_D3D11(int) {
    UploadMaskArea({0, 0, M.width, M.height});
    return 0;
}

int UpdateMaskImage_D3D11(const MD_RECT *rect) {
    if (rect) UploadMaskArea(*rect);
    return 0;
}

// The argument is ignored. The choice follows the mask's own drawing switch, which must be set
// before this call.
int SelectMaskDrawTarget_D3D11(int) {
    if (!IsDeviceCreated_D3D11()) return 0;
    // Queued draws were meant for the target bound so far, so they have to go out before it
    // changes.
    FlushPendingDraws();
    ID3D11Texture2D *texture = nullptr;
    ID3D11RenderTargetView *view = nullptr;
    if (!GetMaskScreenTarget_D3D11(&texture, &view)) {
        D3D11_TARGET_VIEWS real;
        GetRealDrawTarget_D3D11(&real, false);
        texture = real.drawTexture;
        view = real.drawView;
    }
    SetRenderTarget_D3D11(texture, view, 0);
    RebindDrawTarget_D3D11();
    ForceDrawAreaViewport();
    return 0;
}

// Opens a masked draw and remembers the real target for ApplyMaskScreen_D3D11, which writes back
// only while targetView is set.
int SaveTargetToMaskScreen_D3D11(const MD_RECT *rect) {
    if (!M.drawingOn || !g_D3D11Mask.screenTexture || !g_D3D11Mask.screenTarget || !IsDeviceCreated_D3D11()) return 0;
    D3D11_TARGET_VIEWS real;
    if (!GetRealDrawTarget_D3D11(&real, true)) return 0;
    // A target whose picture cannot be read is not written back either.
    g_D3D11Mask.targetTexture = nullptr;
    g_D3D11Mask.targetView = nullptr;
    if (Empty(rect) || !real.readView) return 0;
    g_D3D11Mask.targetTexture = real.drawTexture;
    g_D3D11Mask.targetView = real.drawView;
    // The same rectangle on both sides gives an unscaled copy, so the masked draw blends over the
    // pixels already in the real target.
    StretchRect_D3D11(real.readTexture, real.readView, rect, g_D3D11Mask.screenTexture, g_D3D11Mask.screenTarget, rect, 0, 0);
    return 0;
}

int ApplyMaskScreen_D3D11(const MD_RECT *rect) {
    if (!M.drawingOn || !g_D3D11Mask.screenTexture || !g_D3D11Mask.screenView || !g_D3D11Mask.imageView || !g_D3D11Mask.targetView || Empty(rect) ||
        !IsDeviceCreated_D3D11())
        return 0;
    STRETCH_EXTRA_D3D11 extra = {};
    extra.pixelShader = g_D3D11Shaders.maskPS;
    extra.secondTexture = g_D3D11Mask.imageTexture;
    extra.secondView = g_D3D11Mask.imageView;
    // The mask image and the mask screen have the same size, so one rectangle serves both and each
    // pixel meets its own mask byte.
    extra.secondRect = rect;
    // Without the mask program the copy would pass every pixel: nothing goes back instead.
    if (!extra.pixelShader) return 0;
    StretchRect_D3D11(g_D3D11Mask.screenTexture, g_D3D11Mask.screenView, rect, g_D3D11Mask.targetTexture, g_D3D11Mask.targetView, rect, 0, 0, &extra);
    // Each save allows one write-back: a second apply without a new save finds no target and does
    // nothing.
    g_D3D11Mask.targetTexture = nullptr;
    g_D3D11Mask.targetView = nullptr;
    return 0;
}
