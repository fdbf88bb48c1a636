// Draw targets, clears, fills, copies and read-back on the Direct3D 11 back end
// (MdGfxD3D11Target.h).
#include "MdGfxD3D11Target.h"

#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11ShadowMap.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Stretch.h"
#include "MdGfxD3D11Texture.h"
#include "MdGfxD3D11Wrap.h"

#include "MdGfx.h"
#include "MdGraphLoad.h"
#include "MdGfxHost.h"
#include "MdGfxTargetShared.h"
#include "MdLog.h"

#include <cstring>

namespace {

// The staging texture of the open lock (null: none).
ID3D11Texture2D *s_readBack = nullptr;
// The graph handle each extra slot was bound to, to resolve it when the slot changes.
int32_t s_slotGraphs[D3D11_RENDER_TARGET_SLOTS] = {};
// The one texel the rectangle clears draw from, with the colour it holds.
ID3D11Texture2D *s_clearTexture = nullptr;
// ClearTexel makes the texture and this view as a pair and leaves neither behind on failure, so a
// non-null s_clearTexture also stands for a usable view.
ID3D11ShaderResourceView *s_clearView = nullptr;
uint32_t s_clearColor = 0;

GRAPH_RECORD *GraphOf(int handle) { return TargetGraphOf(handle); }
SHADOW_MAP_RECORD *ShadowMapOf(int handle) { return TargetShadowMapOf(handle); }

// The tile a graph's pixels start in (its first draw entry's), or null for a graph without one.
const TEXTURE_TILE *FirstTile(const GRAPH_RECORD *g) {
    // The null checks here let the helpers below take a null graph: Resolve, OwnDepth and
    // GraphTarget all call this before they touch g->source. The entry count is tested because
    // drawEntries[0] is read next.
    if (!g || !g->source || !g->source->format.texture || g->drawEntryCount < 1) return nullptr;
    return g->drawEntries[0].tile;
}

// A count of 0 or 1 both mean a single level. The result is at least 1 because it is the row
// length of the view table in GraphTarget. The caller must already know that g and g->source
// exist.
int MipsOf(const GRAPH_RECORD *g) { return g->source->mipCount > 1 ? g->source->mipCount : 1; }

// An index outside the format table gives 0, which is DXGI_FORMAT_UNKNOWN, instead of reading past
// the array.
uint32_t FormatOf(const GRAPH_RECORD *g) {
    const int index = g->source->colorFormatIndex;
    return index >= 0 && index < D3D11_TEXTURE_FORMAT_NUM ? g_D3D11FormatTable.formats[index] : 0;
}

// The render target of a graph at a face and mip level: the resource its view is made on (the
// multisample texture when there is one) and the view. False when the graph has none there.
bool GraphTarget(const GRAPH_RECORD *g, int face, int mip, ID3D11Texture2D **texture, ID3D11RenderTargetView **view) {
    // When this returns false the two outputs are left untouched, so callers set them to null
    // first and can tell from the view whether anything was found.
    const TEXTURE_TILE *tile = FirstTile(g);
    if (!tile || !g->source->format.renderTarget) return false;
    const int faces = g->source->format.cubeMap ? 6 : 1, mips = MipsOf(g);
    if (face < 0 || face >= faces || mip < 0 || mip >= mips) return false;
    TILE_OBJECTS_D3D11 t = TileObjects(*tile);
    // Views lie face by face with all levels of a face together. With 4 levels, face 2 at level 1
    // is entry 2 * 4 + 1 = 9. The range check above keeps the index inside that layout.
    if (!t.TargetViews() || !t.TargetViews()[face * mips + mip]) return false;
    *texture = t.Multisample() ? t.Multisample() : t.Texture();
    *view = t.TargetViews()[face * mips + mip];
    return true;
}

// A multisampled graph's picture resolved into the texture its draws and reads use.
void Resolve(const GRAPH_RECORD *g) {
    // Does nothing for a null graph or one without a multisample texture, so callers need not test
    // first. FormatOf reads g->source unchecked and is reached only after FirstTile has proved it
    // exists. Just the first tile is handled; FillGraph_D3D11 resolves its tiles itself for that
    // reason.
    const TEXTURE_TILE *tile = FirstTile(g);
    if (tile && TileObjects(*tile).Multisample()) ResolveGraphTile_D3D11(tile, 0, FormatOf(g));
}

// The width and height of a graph at a mip level.
void MipSize(const GRAPH_RECORD *g, int mip, int *w, int *h) { ComputeMipLevelSize(g->width, g->height, mip, w, h); }

// A graph's own depth buffer at a mip level.
bool OwnDepth(const GRAPH_RECORD *g, int mip, ID3D11Texture2D **texture, ID3D11DepthStencilView **view) {
    // The depth views are indexed by level alone, so all faces of a cube map share one depth
    // buffer per level.
    const TEXTURE_TILE *tile = FirstTile(g);
    if (!tile || mip < 0 || mip >= MipsOf(g)) return false;
    TILE_OBJECTS_D3D11 t = TileObjects(*tile);
    if (!t.DepthViews() || !t.DepthViews()[mip]) return false;
    *texture = t.DepthTexture();
    *view = t.DepthViews()[mip];
    return true;
}

// Out-of-range values are clamped before scaling: -5 gives 0.0, 300 gives 1.0 and 128 gives about
// 0.502.
float Channel(int v) { return float(v < 0 ? 0 : v > 255 ? 255 : v) / 255.0f; }

// The one-texel texture of the rectangle clears, holding the colour (bytes red, green, blue,
// alpha). False when it cannot be made.
bool ClearTexel(const float color[4]) {
    // Built on the first rectangle clear and kept until ReleaseClearTexture_D3D11, so later clears
    // at most upload four bytes.
    if (!s_clearTexture) {
        const MD_D3D11_TEXTURE2D_DESC desc = {1, 1, 1, 1, MD_DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0},
                                              MD_D3D11_USAGE_DEFAULT, MD_D3D11_BIND_SHADER_RESOURCE, 0, 0};
        if (DeviceCreateTexture2DDirect_D3D11(&desc, nullptr, &s_clearTexture) != MD_S_OK || !s_clearTexture) {
            s_clearTexture = nullptr;
            return false;
        }
        const MD_D3D11_SHADER_RESOURCE_VIEW_DESC view = {MD_DXGI_FORMAT_R8G8B8A8_UNORM, MD_D3D11_SRV_DIMENSION_TEXTURE2D,
                                                         {0, 1, 0, 0}};
        if (DeviceCreateShaderResourceViewDirect_D3D11(ComBase<ID3D11Resource>(s_clearTexture), &view, &s_clearView) !=
                MD_S_OK ||
            !s_clearView) {
            s_clearView = nullptr;
            // The texture has to go as well, because the test at the top looks at the texture
            // alone. Kept without its view, it would pass as ready on the next call.
            ReleaseClearTexture_D3D11();
            return false;
        }
        s_clearColor = ~0u; // nothing sent yet: any colour differs
    }
    uint8_t texel[4];
    // Adding 0.5 rounds to the nearest byte and so undoes Channel exactly: 128 became 128 / 255,
    // which comes back as 128.5 and is cut to 128. The input must lie in 0 to 1, which holds for
    // callers that build it with Channel.
    for (int i = 0; i < 4; ++i) texel[i] = uint8_t(color[i] * 255.0f + 0.5f);
    uint32_t packed;
    std::memcpy(&packed, texel, 4);
    if (packed != s_clearColor) {
        // Box ends are exclusive, so 0 to 1 on each axis is the single texel.
        const MD_D3D11_BOX box = {0, 0, 0, 1, 1, 1};
        ContextUpdateSubresourceDirect_D3D11(ComBase<ID3D11Resource>(s_clearTexture), 0, &box, texel, 4, 4);
        s_clearColor = packed;
    }
    return true;
}

// A render-target view to a colour: whole (rect null, or covering the texture), else only the
// rectangle, drawn from the one-texel texture by the stretch pass. Without that texture the view is
// cleared whole.
void ClearTargetView(ID3D11Texture2D *texture, ID3D11RenderTargetView *view, const MD_RECT *rect,
                     const float color[4]) {
    if (rect) {
        MD_D3D11_TEXTURE2D_DESC d = {};
        Texture2DGetDesc_D3D11(texture, &d);
        // Direct3D 11's plain view clear takes no rectangle, so a rectangle that covers everything
        // is turned into a whole clear and needs no quad. The unsigned sizes are widened to 64
        // bits so that a negative right or bottom compares as negative instead of wrapping to a
        // huge value.
        if (rect->left <= 0 && rect->top <= 0 && rect->right >= int64_t(d.Width) && rect->bottom >= int64_t(d.Height))
            rect = nullptr;
    }
    if (rect && ClearTexel(color)) {
        // The null source stretches the one texel over the rectangle. The two zeros select point
        // sampling and replacement, so the colour's alpha is written to the target and not blended
        // with what is there.
        StretchRect_D3D11(s_clearTexture, s_clearView, nullptr, texture, view, rect, 0, 0);
        return;
    }
    ContextClearRenderTargetViewDirect_D3D11(view, color);
}

// The screen's picture to read: the sub back buffer (its multisample texture resolved into it
// first) when it exists, else the main output window's back buffer.
void ScreenSource(ID3D11Texture2D **texture, ID3D11ShaderResourceView **view) {
    const SUB_BACK_BUFFER &sub = g_D3D11SubBackBuffer;
    if (sub.texture) {
        // The resolve runs on each call, because the multisample texture may have been drawn into
        // since the last one. Pending draws must be flushed before this, or they are missing from
        // the picture.
        if (sub.multisample)
            ContextResolveSubresource_D3D11(ComBase<ID3D11Resource>(sub.texture), 0,
                                            ComBase<ID3D11Resource>(sub.multisample), 0, sub.format);
        *texture = sub.texture;
        *view = sub.view;
        return;
    }
    const OUTPUT_WINDOW &main = g_D3D11Outputs.records[g_D3D11Outputs.mainIndex];
    *texture = main.backBuffer;
    *view = main.backBufferView;
}

void SetReadBack(ID3D11Texture2D *staging) {
    // Closing the previous lock first keeps at most one open. Its pixel pointer is dead from here
    // on. The staging texture passed in is owned by s_readBack until UnlockDrawTarget_D3D11
    // releases it.
    UnlockDrawTarget_D3D11();
    s_readBack = staging;
}

} // namespace

// The drawing counterpart of ScreenSource. With multisampling it gives the multisample texture,
// where ScreenSource gives the resolved one, so the two can name different textures for the same
// screen.
bool GetScreenTarget_D3D11(ID3D11Texture2D **texture, ID3D11RenderTargetView **view) {
    const SUB_BACK_BUFFER &sub = g_D3D11SubBackBuffer;
    if (sub.texture) {
        *texture = sub.multisample ? sub.multisample : sub.texture;
        *view = sub.target;
    } else {
        const OUTPUT_WINDOW &main = g_D3D11Outputs.records[g_D3D11Outputs.mainIndex];
        *texture = main.backBuffer;
        *view = main.backBufferTarget;
    }
    return *view != nullptr;
}

// Looks up what slot 0 of the draw state refers to, trying a shadow map, then a graph, then the
// screen. The result reports the drawing side alone, so a caller that asked for reading must still
// check readView.
bool GetRealDrawTarget_D3D11(D3D11_TARGET_VIEWS *out, bool read) {
    *out = D3D11_TARGET_VIEWS{};
    const int handle = g_GraphicsState.draw.renderTargets[0];
    const int face = g_GraphicsState.draw.renderTargetFaces[0], mip = g_GraphicsState.draw.renderTargetMips[0];
    GRAPH_RECORD *g = GraphOf(handle);
    if (SHADOW_MAP_RECORD *s = ShadowMapOf(handle)) {
        SHADOW_MAP_OBJECTS_D3D11 o = ShadowMapObjects(s);
        out->drawTexture = out->readTexture = o.Texture();
        out->drawView = o.TargetView();
        out->readView = o.View();
    } else if (g && GraphTarget(g, face, mip, &out->drawTexture, &out->drawView)) {
        // The tile's read view is handed out for face 0 at level 0 only. For another face or level
        // the read fields stay null although the call succeeds.
        if (read && face == 0 && mip == 0) {
            Resolve(g);
            TILE_OBJECTS_D3D11 t = TileObjects(*FirstTile(g));
            out->readTexture = t.Texture();
            out->readView = t.View();
        }
    } else {
        GetScreenTarget_D3D11(&out->drawTexture, &out->drawView);
        if (read) ScreenSource(&out->readTexture, &out->readView);
    }
    return out->drawView != nullptr;
}

// ---- Targets -------------------------------------------------------------------------------------

int SetDrawTarget_D3D11(GRAPH_RECORD *target, GRAPH_RECORD *previous, SHADOW_MAP_RECORD *shadowMap) {
    if (NoDevice_D3D11()) return -1;
    // Queued draws belong to the old target, so they must go out before anything is rebound, and
    // before the old target is resolved below.
    FlushPendingDraws();
    SetDrawTexture_D3D11(nullptr, nullptr);
    // No view of the new target may stay bound for reading; the next draw binds its views again.
    static ID3D11ShaderResourceView *const none[D3D11_PS_VIEW_NUM] = {};
    SetPixelShaderResources_D3D11(0, D3D11_PS_VIEW_NUM, none);
    g_D3D11DrawCache.texturesChanged = 1;
    g_D3D11State.changed = 1;
    // Resolved after the flush so that the texture holds the last draws made into it. A null
    // previous is accepted.
    Resolve(previous);
    ID3D11Texture2D *texture = nullptr;
    ID3D11RenderTargetView *view = nullptr;
    if (GetMaskScreenTarget_D3D11(&texture, &view)) {
        // Drawing goes into the mask screen while mask drawing is on.
    } else if (shadowMap) {
        SHADOW_MAP_OBJECTS_D3D11 o = ShadowMapObjects(shadowMap);
        texture = o.Texture();
        view = o.TargetView();
    } else if (!GraphTarget(target, g_GraphicsState.draw.renderTargetFaces[0], g_GraphicsState.draw.renderTargetMips[0], &texture, &view)) {
        GetScreenTarget_D3D11(&texture, &view);
    }
    SetRenderTarget_D3D11(texture, view, 0);
    // Slot 0's old graph was resolved above through previous, so the handle BindRenderTarget_D3D11
    // would resolve later is forgotten.
    s_slotGraphs[0] = 0;
    // The depth choice reads the handle, level and size from the draw state, not from this
    // function's arguments. The caller must therefore have stored the new target there before
    // calling; the face and level used above come from the same place.
    RebindDrawTarget_D3D11();
    return 0;
}

int BindRenderTarget_D3D11(int slot, int handle, int face, int mipLevel) {
    if (!g_GraphicsState.caps.programmableShaders || NoDevice_D3D11() || slot < 0 || slot >= D3D11_RENDER_TARGET_SLOTS) return -1;
    FlushPendingDraws();
    SetDrawTexture_D3D11(nullptr, nullptr);
    // The graph leaving the slot is resolved through its remembered handle. This has to follow the
    // flush, or the last draws would be missing from its texture.
    Resolve(GraphOf(s_slotGraphs[slot]));
    s_slotGraphs[slot] = 0;
    if (GRAPH_RECORD *g = GraphOf(handle)) {
        ID3D11Texture2D *texture = nullptr;
        ID3D11RenderTargetView *view = nullptr;
        if (!GraphTarget(g, face, mipLevel, &texture, &view)) return -1;
        SetRenderTarget_D3D11(texture, view, slot);
        s_slotGraphs[slot] = handle;
        // The depth buffer is matched to slot 0 alone, so changes to the other slots leave it as
        // it is.
        if (slot == 0) RebindDrawTarget_D3D11();
        return 0;
    }
    // A handle that names no graph empties the slot. This path also zeroes the slot's entries in
    // the draw state, while binding a graph leaves them as they are.
    g_GraphicsState.draw.renderTargets[slot] = g_GraphicsState.draw.renderTargetFaces[slot] = g_GraphicsState.draw.renderTargetMips[slot] = 0;
    SetRenderTarget_D3D11(nullptr, nullptr, slot);
    return 0;
}

int RebindDrawTarget_D3D11() {
    if (NoDevice_D3D11()) return 0;
    const int target = g_GraphicsState.draw.renderTargets[0];
    const D3D11_AUX_RESOURCES &A = g_D3D11Aux;
    ID3D11Texture2D *maskTexture = nullptr;
    ID3D11RenderTargetView *maskView = nullptr;
    // Direct3D 11 wants the colour and depth views bound together to have the same size, so each
    // path here picks a depth buffer that goes with the target. The mask screen is tested first,
    // in the same order as in SetDrawTarget_D3D11.
    if (GetMaskScreenTarget_D3D11(&maskTexture, &maskView)) {
        // Drawing into the mask screen: the screen's depth buffer when it has the mask screen's size.
        MD_D3D11_TEXTURE2D_DESC m = {};
        Texture2DGetDesc_D3D11(maskTexture, &m);
        const bool fits = A.depthView && m.Width == uint32_t(A.depthWidth) && m.Height == uint32_t(A.depthHeight);
        SetDepthStencilView_D3D11(fits ? A.depthTexture : nullptr, fits ? A.depthView : nullptr);
        return 0;
    }
    if (SHADOW_MAP_RECORD *s = ShadowMapOf(target)) {
        SHADOW_MAP_OBJECTS_D3D11 o = ShadowMapObjects(s);
        SetDepthStencilView_D3D11(o.DepthTexture(), o.DepthView());
        return 0;
    }
    const GRAPH_RECORD *t = GraphOf(target), *d = GraphOf(g_GraphicsState.draw.depthGraph);
    const int mip = g_GraphicsState.draw.renderTargetMips[0];
    // The stored size stands for a target that is not a graph. For a graph it is replaced by the
    // size of the level drawn into.
    int tw = g_GraphicsState.draw.targetWidth, th = g_GraphicsState.draw.targetHeight;
    if (t) MipSize(t, mip, &tw, &th);
    int dw = -1, dh = -1;
    if (d) MipSize(d, mip, &dw, &dh);
    ID3D11Texture2D *texture = nullptr;
    ID3D11DepthStencilView *view = nullptr;
    // A depth buffer of another size than the target's cannot go with it: the target's own, or the
    // screen's of the same size, or none.
    if (d && dw == tw && dh == th && OwnDepth(d, mip, &texture, &view)) {
    } else if (t && OwnDepth(t, mip, &texture, &view)) {
    } else if (!t || (tw == A.depthWidth && th == A.depthHeight)) {
        texture = A.depthTexture;
        view = A.depthView;
    }
    SetDepthStencilView_D3D11(texture, view);
    return 0;
}

int UpdateAlphaTargetFlag_D3D11() {
    // The blend settings are marked for renewal only when the refresh reports a non-zero result,
    // so a call that reports nothing costs no state change.
    if (RefreshAlphaTargetFlag()) {
        g_D3D11DrawCache.blendSettingsChanged = 1;
        g_GraphicsState.stateChanged = 1;
    }
    return 0;
}

// ---- Clears and fills ----------------------------------------------------------------------------

int ClearDrawTarget_D3D11(const MD_RECT *rect) {
    if (NoDevice_D3D11()) return 0;
    const float color[4] = {Channel(g_GraphicsState.backgroundColor[0]), Channel(g_GraphicsState.backgroundColor[1]), Channel(g_GraphicsState.backgroundColor[2]),
                            Channel(g_GraphicsState.backgroundColor[3])};
    int slots = g_GraphicsState.caps.renderTargetSlots;
    if (slots > MAX_RENDER_TARGET_SLOTS) slots = MAX_RENDER_TARGET_SLOTS;
    for (int slot = 0; slot < slots; ++slot) {
        const int h = g_GraphicsState.draw.renderTargets[slot];
        // A zero handle is an empty slot, as BindRenderTarget_D3D11 leaves it. This holds for slot
        // 0 too, so the screen is reached below with a non-zero handle.
        if (h == 0) continue;
        FlushPendingDraws();
        ID3D11Texture2D *texture = nullptr;
        ID3D11RenderTargetView *view = nullptr;
        if (GraphTarget(GraphOf(h), g_GraphicsState.draw.renderTargetFaces[slot], g_GraphicsState.draw.renderTargetMips[slot], &texture, &view)) {
        } else if (slot > 0) {
            // Slots above 0 can hold graphs only; the shadow map, stored-size and screen cases
            // below apply to slot 0.
            continue;
        } else if (SHADOW_MAP_RECORD *s = ShadowMapOf(h)) {
            texture = ShadowMapObjects(s).Texture();
            view = ShadowMapObjects(s).TargetView();
        } else if (h == DRAW_TARGET_STORED_SIZE) {
            // For this handle the target is whatever the state cache has bound in slot 0.
            texture = g_D3D11State.targets[0];
            view = g_D3D11State.targetViews[0];
        } else {
            GetScreenTarget_D3D11(&texture, &view);
        }
        if (view) ClearTargetView(texture, view, rect, color);
    }
    // The depth buffer is cleared whole even when a rectangle was given, because this call takes
    // none. 1.0 is the far end of the depth range, and the flag leaves stencil values alone. It is
    // the currently bound depth view, cleared once for all slots.
    if (g_D3D11State.depthView) ContextClearDepthStencilViewDirect_D3D11(g_D3D11State.depthView, MD_D3D11_CLEAR_DEPTH, 1.0f, 0);
    return 0;
}

int FillGraph_D3D11(GRAPH_RECORD *g, int red, int green, int blue, int alpha) {
    if (NoDevice_D3D11()) return -1;
    // 2 tells the caller that this graph cannot be filled as a render target, as distinct from -1
    // for no device.
    if (!g || !g->source || !g->source->format.renderTarget) return 2;
    FlushPendingDraws();
    const float color[4] = {Channel(red), Channel(green), Channel(blue), Channel(alpha)};
    for (int k = 0; k < g->drawEntryCount; ++k) {
        const TEXTURE_DRAW_INFO &e = g->drawEntries[k];
        TILE_OBJECTS_D3D11 t = TileObjects(*e.tile);
        // Entry 0 is face 0 at level 0, so other faces and levels keep their contents. A tile
        // without that view is skipped and the remaining tiles are still filled.
        if (!t.TargetViews() || !t.TargetViews()[0]) continue;
        // A graph that is part of its image fills only its own pixels of the tile.
        const bool whole =
            e.srcX == 0 && e.srcY == 0 && e.width >= e.tile->usedWidth && e.height >= e.tile->usedHeight;
        // Right and bottom are exclusive: a 64 by 64 entry at 32, 0 gives 32, 0 to 96, 64. A graph
        // that covers the tile's used area passes null instead, which also clears any texture area
        // beyond it.
        const MD_RECT part = {e.srcX, e.srcY, e.srcX + e.width, e.srcY + e.height};
        ClearTargetView(t.Multisample() ? t.Multisample() : t.Texture(), t.TargetViews()[0], whole ? nullptr : &part,
                        color);
        if (t.Multisample()) ResolveGraphTile_D3D11(e.tile, 0, FormatOf(g));
    }
    return 0;
}

int ReleaseClearTexture_D3D11() {
    ReleaseShaderResourceView_D3D11(s_clearView);
    ReleaseTexture2D_D3D11(s_clearTexture);
    // ClearTexel takes a non-null texture as ready, so leaving the pointers set would make it draw
    // from released objects.
    s_clearView = nullptr;
    s_clearTexture = nullptr;
    return 0;
}

// ---- Copies --------------------------------------------------------------------------------------

int CopyGraphRegionToGraph_D3D11(GRAPH_RECORD *source, GRAPH_RECORD *destination, const MD_RECT *rect, int x, int y) {
    // Flushed first so that queued draws into the source are part of what is copied, whichever
    // path below is taken.
    FlushPendingDraws();
    if (NoDevice_D3D11() || !destination || !rect) return -1;
    const int w = rect->right - rect->left, h = rect->bottom - rect->top;
    const TEXTURE_TILE *dstTile = FirstTile(destination), *srcTile = FirstTile(source);
    // Two graphs can be parts of one image and share a texture. Direct3D 11 cannot sample a
    // texture while it is bound as the render target, so the textures are compared and not the
    // graphs.
    const bool sameTexture = dstTile && srcTile && TileObjects(*dstTile).Texture() == TileObjects(*srcTile).Texture();
    // A graph that cannot be drawn into, or one that is read from at the same time, takes the
    // pixels through a lock of the source and an upload.
    if (!destination->source->format.renderTarget || sameTexture) {
        return CopyRegionByLock(source, destination, rect, x, y);
    }
    ID3D11Texture2D *texture = nullptr;
    ID3D11ShaderResourceView *view = nullptr;
    MD_RECT from = *rect;
    if (source) {
        if (!srcTile) return 0;
        Resolve(source);
        texture = TileObjects(*srcTile).Texture();
        view = TileObjects(*srcTile).View();
        const TEXTURE_DRAW_INFO &e = source->drawEntries[0];
        // Turns graph coordinates into texture coordinates through the first draw entry. With srcX
        // 32 and dstX 0, a left edge of 10 becomes 42. Both edges move by the same amount, so the
        // size stays w by h.
        from.left += e.srcX - e.dstX, from.right += e.srcX - e.dstX;
        from.top += e.srcY - e.dstY, from.bottom += e.srcY - e.dstY;
    } else {
        ScreenSource(&texture, &view);
    }
    // A source or destination without usable objects counts as nothing to copy, and the call still
    // returns 0.
    if (!texture || !view || !dstTile) return 0;
    TILE_OBJECTS_D3D11 d = TileObjects(*dstTile);
    if (!d.Texture() || !d.TargetViews() || !d.TargetViews()[0]) return 0;
    const TEXTURE_DRAW_INFO &de = destination->drawEntries[0];
    // The same mapping for the destination. Source and destination rectangles are equal in size,
    // so the point-sampled pass copies pixel for pixel.
    const int dx = x + de.srcX - de.dstX, dy = y + de.srcY - de.dstY;
    const MD_RECT to = {dx, dy, dx + w, dy + h};
    StretchRect_D3D11(texture, view, &from, d.Multisample() ? d.Multisample() : d.Texture(), d.TargetViews()[0], &to,
                      0, 0);
    // The pixels went into the multisample texture, so the one that draws and reads use is brought
    // up to date.
    if (d.Multisample()) Resolve(destination);
    return 0;
}

void ResolveGraph_D3D11(const GRAPH_RECORD *graph) { Resolve(graph); }

// ---- Read-back -----------------------------------------------------------------------------------

int ReadDrawTargetPixel_D3D11(int x, int y) {
    FlushPendingDraws();
    return ReadDrawTargetPixelByLock(x, y);
}

int LockDrawTarget_D3D11(const MD_RECT *rect, BASEIMAGE *out, int handle, GRAPH_RECORD *g, int slice, int mipLevel) {
    FlushPendingDraws();
    ID3D11Texture2D *texture = nullptr;
    MD_RECT r = {};
    if (rect) r = *rect;
    if (g) {
        // A graph without a tile leaves texture null and ends in the failure below; it does not
        // fall back to the screen.
        if (const TEXTURE_TILE *tile = FirstTile(g)) {
            Resolve(g);
            texture = TileObjects(*tile).Texture();
            // A graph that is part of its image starts at its own place in the texture.
            if (mipLevel == 0 && rect) {
                const TEXTURE_DRAW_INFO &e = g->drawEntries[0];
                r.left += e.srcX - e.dstX, r.right += e.srcX - e.dstX;
                r.top += e.srcY - e.dstY, r.bottom += e.srcY - e.dstY;
            }
        }
    } else if (SHADOW_MAP_RECORD *s = ShadowMapOf(handle)) {
        texture = ShadowMapObjects(s).Texture();
    } else {
        ID3D11ShaderResourceView *view = nullptr;
        ScreenSource(&texture, &view);
    }
    ID3D11Texture2D *staging = nullptr;
    // The tests run in this order so that the mapping is reached only with a device and a texture.
    // A lock that is already open survives a failure here, since SetReadBack replaces it only
    // after success.
    if (NoDevice_D3D11() || !texture ||
        MapTextureForRead_D3D11(texture, slice, mipLevel, rect ? &r : nullptr, out, &staging) < 0) {
        WriteLogUtf8("描画対象バッファのロックに失敗しました\n");
        return -1;
    }
    SetReadBack(staging);
    return 0;
}

int UnlockDrawTarget_D3D11() {
    if (!s_readBack) return 0;
    // Without a device there is no context to unmap with, but the staging texture's reference is
    // still given up below. The pixel pointer from the lock must not be used after this call.
    if (!NoDevice_D3D11()) ContextUnmap_D3D11(ComBase<ID3D11Resource>(s_readBack), 0, 0);
    ReleaseTexture2D_D3D11(s_readBack);
    s_readBack = nullptr;
    return 0;
}

// Copies one subresource into a new staging texture and leaves that mapped. On success the caller
// owns it and must unmap and release it, as UnlockDrawTarget_D3D11 does. On failure *staging is
// null, the temporary textures are released and out is not written.
int MapTextureForRead_D3D11(ID3D11Texture2D *texture, int slice, int mip, const MD_RECT *rect, BASEIMAGE *out,
                            ID3D11Texture2D **staging) {
    FlushPendingDraws();
    *staging = nullptr;
    MD_D3D11_TEXTURE2D_DESC desc = {};
    Texture2DGetDesc_D3D11(texture, &desc);
    // The format entry supplies the pixel size for the address computed at the end, so a format
    // without one is refused.
    const COLOR_FORMAT *format = GetDxgiFormatColorData_D3D11(desc.Format);
    if (!format || mip < 0 || uint32_t(mip) >= desc.MipLevels || slice < 0 || uint32_t(slice) >= desc.ArraySize)
        return -1;
    int w = int(desc.Width), h = int(desc.Height);
    ComputeMipLevelSize(w, h, mip, &w, &h);
    const MD_RECT r = rect ? *rect : MD_RECT{0, 0, w, h};
    // A rectangle that is empty or reaches outside the level is refused, not clipped.
    if (r.left < 0 || r.top < 0 || r.right > w || r.bottom > h || r.left >= r.right || r.top >= r.bottom) return -1;
    // Direct3D numbers subresources slice by slice: level 1 of slice 2 in a texture with 4 levels
    // is 1 + 2 * 4 = 9.
    const uint32_t subresource = uint32_t(mip) + uint32_t(slice) * desc.MipLevels;
    MD_D3D11_TEXTURE2D_DESC one = {uint32_t(w), uint32_t(h), 1, 1, desc.Format, {1, 0}, MD_D3D11_USAGE_DEFAULT, 0, 0, 0};
    // A multisampled texture is resolved into a plain one first.
    ID3D11Texture2D *resolved = nullptr;
    if (desc.SampleDesc.Count > 1) {
        if (DeviceCreateTexture2DDirect_D3D11(&one, nullptr, &resolved) != MD_S_OK || !resolved) {
            WriteLogUtf8("ダウンサンプリング用テクスチャの作成に失敗しました\n");
            return -1;
        }
        ContextResolveSubresource_D3D11(ComBase<ID3D11Resource>(resolved), 0, ComBase<ID3D11Resource>(texture),
                                        subresource, desc.Format);
    }
    // The same description serves the staging copy. The resolve above needed default usage, since
    // a staging texture cannot be a resolve destination.
    one.Usage = MD_D3D11_USAGE_STAGING;
    one.CPUAccessFlags = MD_D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D *copy = nullptr;
    if (DeviceCreateTexture2DDirect_D3D11(&one, nullptr, &copy) != MD_S_OK || !copy) {
        WriteLogUtf8("描画対象バッファ読み取り用のテクスチャの作成に失敗しました\n");
        ReleaseTexture2D_D3D11(resolved);
        return -1;
    }
    // One level or slice of several is copied alone (a resolve takes multisampled sources only).
    if (resolved) ContextCopyResource_D3D11(ComBase<ID3D11Resource>(copy), ComBase<ID3D11Resource>(resolved));
    else if (desc.MipLevels > 1 || desc.ArraySize > 1)
        ContextCopySubresourceRegion_D3D11(ComBase<ID3D11Resource>(copy), 0, 0, 0, 0, ComBase<ID3D11Resource>(texture),
                                           subresource, nullptr);
    else ContextCopyResource_D3D11(ComBase<ID3D11Resource>(copy), ComBase<ID3D11Resource>(texture));
    // Releasing right after the copy call is fine, because Direct3D keeps a resource alive until
    // the commands that use it are done.
    ReleaseTexture2D_D3D11(resolved);
    MD_D3D11_MAPPED_SUBRESOURCE mapped = {};
    // Map with no flags waits until the GPU has finished the copy, so this is where the caller
    // stalls.
    if (ContextMapDirect_D3D11(ComBase<ID3D11Resource>(copy), 0, MD_D3D11_MAP_READ, 0, &mapped) != MD_S_OK ||
        !mapped.pData) {
        WriteLogUtf8("描画対象バッファ読み取り用のテクスチャのマッピングに失敗しました\n");
        ReleaseTexture2D_D3D11(copy);
        return -1;
    }
    std::memset(out, 0, sizeof *out);
    out->colorFormat = *format;
    out->width = r.right - r.left;
    out->height = r.bottom - r.top;
    // The driver chooses the row pitch and may pad rows, so readers must step by it and not by
    // width times pixel size.
    out->pitch = int(mapped.RowPitch);
    // The whole level was copied, and the rectangle just moves the start. With a pitch of 256, 4
    // bytes per pixel, top 2 and left 10, the offset is 2 * 256 + 10 * 4 = 552.
    out->pixels = static_cast<uint8_t *>(mapped.pData) + size_t(mapped.RowPitch) * size_t(r.top) +
                  size_t(format->bytesPerPixel) * size_t(r.left);
    *staging = copy;
    return 0;
}
