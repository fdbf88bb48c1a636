// Draw targets, clears, fills, copies and read-back on the Direct3D 9 back end (MdGfxD3D9Target.h).
#include "MdGfxD3D9Target.h"

#include "MdGfxD3D9Batch.h"
#include "MdGfxD3D9Blend.h"
#include "MdGfxD3D9Internal.h"
#include "MdGfxD3D9ShadowMap.h"
#include "MdGfxD3D9State.h"
#include "MdGfxD3D9Texture.h"
#include "MdGfxD3D9Wrap.h"

#include "MdGfx.h"
#include "MdGfxState.h"
#include "MdGfxTargetShared.h"
#include "MdGraphLoad.h"
#include "MdLog.h"

#include <cstring>

namespace {

// The open lock: the locked surface, and its work-pool index when it is a pool surface (else -1).
IDirect3DSurface9 *s_lockedSurface = nullptr;
// Has a meaning only while s_lockedSurface is set: -1 tells UnlockDrawTarget_D3D9 that the
// screen's own surface is locked, 0 or more that the work-pool entry of that index has to be
// returned. The direct path of LockDrawTarget_D3D9 does not write it and relies on finding -1.
int s_lockedPoolIndex = -1;

// The tile a graph's pixels start in (its first draw entry's), or null for a graph without textures.
const TEXTURE_TILE *FirstTile(const GRAPH_RECORD *g) {
    // Each test guards the next dereference. A graph that passes has a source and at least one
    // draw entry, which is why the callers read g->source and drawEntries[0] without testing them
    // again.
    if (!g || !g->source || !g->source->format.texture || g->drawEntryCount < 1) return nullptr;
    const TEXTURE_TILE *tile = g->drawEntries[0].tile;
    return tile && TileObjects_D3D9(*tile).o ? tile : nullptr;
}

// Reads g->source untested, so it may be called only after FirstTile has accepted the graph.
bool FaceInRange(const GRAPH_RECORD *g, int face) { return face >= 0 && face < (g->source->format.cubeMap ? 6 : 1); }

// Null stands both for a graph without textures and for one whose first tile has no depth surface;
// RebindDrawTarget_D3D9 treats the two alike and goes on to its next choice.
IDirect3DSurface9 *GraphDepth(const GRAPH_RECORD *g) {
    const TEXTURE_TILE *tile = FirstTile(g);
    return tile ? TileObjects_D3D9(*tile).Depth() : nullptr;
}

IDirect3DSurface9 *ScreenSurface() {
    return g_D3D9SubBackBuffer.surface ? g_D3D9SubBackBuffer.surface : g_D3D9DeviceInfo.backBuffer;
}

// A graph that is part of its image starts at its own place in the tile.
MD_RECT InTile(const GRAPH_RECORD *g, MD_RECT r) {
    // The first draw entry shifts graph coordinates to tile coordinates by srcX - dstX and srcY -
    // dstY. With srcX 32 and dstX 0, columns 0 to 10 of the graph become 32 to 42 of the tile.
    const TEXTURE_DRAW_INFO &e = g->drawEntries[0];
    r.left += e.srcX - e.dstX, r.right += e.srcX - e.dstX;
    r.top += e.srcY - e.dstY, r.bottom += e.srcY - e.dstY;
    return r;
}

// Channels are masked to their low 8 bits, not clamped: 256 becomes 0 and -1 becomes 255. Red 255,
// green 128, blue 0, alpha 255 gives 0xFFFF8000.
uint32_t Argb(int red, int green, int blue, int alpha) {
    return uint32_t(alpha & 255) << 24 | uint32_t(red & 255) << 16 | uint32_t(green & 255) << 8 | uint32_t(blue & 255);
}

// The flush goes first because it may still draw, and Direct3D 9 takes draws only between the
// begin and the end of a scene.
void EndDrawing() {
    FlushPendingDraws_D3D9();
    EndSceneIfBegun_D3D9();
}

// Before a target changes: no texture drawn from may stay bound to the stage.
void LeaveTarget() {
    EndDrawing();
    // Unbound after the flush, since the pending draws may still need the texture that is bound
    // now.
    SetDrawTexture_D3D9(nullptr);
}

} // namespace

// ---- Targets -------------------------------------------------------------------------------------

IDirect3DSurface9 *GraphTargetSurface_D3D9(const GRAPH_RECORD *g, int face) {
    const TEXTURE_TILE *tile = FirstTile(g);
    if (!tile || !FaceInRange(g, face)) return nullptr;
    TILE_OBJECTS_D3D9 t = TileObjects_D3D9(*tile);
    return t.Multisample() ? t.Multisample() : t.Surface(face);
}

// Needed whenever a graph stops being a target: drawing went into the multisample surface, while
// the texture shows the face surface. A null graph (the screen was the target) ends at FirstTile.
void ResolveMultiSampleTarget_D3D9(const GRAPH_RECORD *g, int face) {
    const TEXTURE_TILE *tile = FirstTile(g);
    if (!tile || !FaceInRange(g, face)) return;
    TILE_OBJECTS_D3D9 t = TileObjects_D3D9(*tile);
    // Null rectangles take both surfaces whole. They have the same size, so StretchRect merges the
    // samples without scaling and needs no filter.
    if (t.Multisample() && t.Surface(face))
        DeviceStretchRect_D3D9(t.Multisample(), nullptr, t.Surface(face), nullptr, MD_D3DTEXF_NONE);
}

IDirect3DSurface9 *RealDrawTargetSurface_D3D9() {
    if (SHADOW_MAP_RECORD *s = TargetShadowMapOf(g_GraphicsState.draw.renderTargets[0])) return ShadowMapObjects_D3D9(s).Surface();
    if (GRAPH_RECORD *g = TargetGraphOf(g_GraphicsState.draw.renderTargets[0])) return GraphTargetSurface_D3D9(g, g_GraphicsState.draw.renderTargetFaces[0]);
    return ScreenSurface();
}

int SetDrawTarget_D3D9(int previousFace, GRAPH_RECORD *target, GRAPH_RECORD *previous, SHADOW_MAP_RECORD *shadowMap) {
    if (NoDevice_D3D9()) return -1;
    // The batch must be drawn before the resolve below, or the last draws into the old target
    // would be missing from its texture.
    LeaveTarget();
    ResolveMultiSampleTarget_D3D9(previous, previousFace);
    IDirect3DSurface9 *surface = nullptr;
    // The mask screen wins over whatever was passed in; the graph or shadow map asked for is then
    // not bound here.
    if (IDirect3DSurface9 *mask = MaskDrawSurface_D3D9()) surface = mask;
    else if (shadowMap) surface = ShadowMapObjects_D3D9(shadowMap).Surface();
    else if (target) surface = GraphTargetSurface_D3D9(target, g_GraphicsState.draw.renderTargetFaces[0]);
    else surface = ScreenSurface();
    SetRenderTarget_D3D9(surface, 0);
    // Comes after the new target is bound. Direct3D 9 needs a depth surface no smaller than the
    // target, so the old choice may no longer fit.
    RebindDrawTarget_D3D9();
    return 0;
}

int BindRenderTarget_D3D9(int slot, int handle, int face) {
    // The range test stands before slot is first used as an index.
    if (!g_GraphicsState.caps.programmableShaders || NoDevice_D3D9() || slot < 0 || slot >= D3D9_RENDER_TARGET_SLOTS) return -1;
    LeaveTarget();
    // Reads the slot's record while it still names the old graph and face.
    ResolveMultiSampleTarget_D3D9(TargetGraphOf(g_GraphicsState.draw.renderTargets[slot]), g_GraphicsState.draw.renderTargetFaces[slot]);
    if (GRAPH_RECORD *g = TargetGraphOf(handle)) {
        // From here a refused graph leaves the slot's binding and record as they were, though the
        // old content has already been resolved.
        if (!g->source->format.renderTarget) return -1;
        IDirect3DSurface9 *surface = GraphTargetSurface_D3D9(g, face);
        if (!surface) return -1;
        // This path does not write the slot's record, whereas the clearing path below zeroes
        // handle, face and mip itself.
        SetRenderTarget_D3D9(surface, slot);
        return 0;
    }
    g_GraphicsState.draw.renderTargets[slot] = g_GraphicsState.draw.renderTargetFaces[slot] = g_GraphicsState.draw.renderTargetMips[slot] = 0;
    SetRenderTarget_D3D9(nullptr, slot);
    return 0;
}

int RebindDrawTarget_D3D9() {
    if (NoDevice_D3D9()) return 0;
    const D3D9_BACKEND_STATE &B = g_D3D9State;
    IDirect3DSurface9 *depth = nullptr;
    if (MaskDrawSurface_D3D9()) {
        // Drawing into the mask screen: the screen's depth surface when it covers the mask screen.
        const MASK_DEVICE_OBJECTS_D3D9 &K = g_D3D9Mask;
        // A screen depth surface too small in either direction leaves depth null, and the mask
        // screen is then drawn without one.
        if (B.screenDepthWidth >= K.textureWidth && B.screenDepthHeight >= K.textureHeight) depth = B.screenDepth;
    } else if (SHADOW_MAP_RECORD *s = TargetShadowMapOf(g_GraphicsState.draw.renderTargets[0])) {
        depth = ShadowMapObjects_D3D9(s).Depth();
    } else {
        const GRAPH_RECORD *t = TargetGraphOf(g_GraphicsState.draw.renderTargets[0]), *d = TargetGraphOf(g_GraphicsState.draw.depthGraph);
        // Without a target graph the recorded target size is used, so the same fit tests serve the
        // screen.
        const int tw = t ? t->width : g_GraphicsState.draw.targetWidth, th = t ? t->height : g_GraphicsState.draw.targetHeight;
        // A depth surface at least as large as the target goes with it (Direct3D 11 needs the same size).
        const bool depthFits = d && GraphDepth(d) && d->width >= tw && d->height >= th;
        const bool screenFits = B.screenDepth && B.screenDepthWidth >= tw && B.screenDepthHeight >= th;
        // The first match wins. For a 640x480 target a 1024x256 depth graph fails on its height,
        // and the target's own surface is tried next. When the target is no graph, the screen's
        // depth surface is taken without a size test.
        if (depthFits) depth = GraphDepth(d);
        else if (t && GraphDepth(t)) depth = GraphDepth(t);
        else if (!t || screenFits) depth = B.screenDepth;
    }
    // Null is bound too, which detaches the depth surface of the earlier target.
    DeviceSetDepthStencilSurface_D3D9(depth);
    return 0;
}

int UpdateAlphaTargetFlag_D3D9() {
    // The marks are set only on a real change, so repeated calls do not force the blend to be set
    // up again.
    if (RefreshAlphaTargetFlag()) {
        g_D3D9DrawSettings.blendSettingsChanged = 1;
        g_GraphicsState.stateChanged = 1;
    }
    return 0;
}

int CheckDepthGraph_D3D9(const GRAPH_RECORD *g) {
    if (!g) return 0;
    return g->source && g->source->format.renderTarget && GraphDepth(g) ? 0 : -1;
}

// ---- The screen's depth buffer --------------------------------------------------------------------

int ReleaseDepthBuffer_D3D9() {
    D3D9_BACKEND_STATE &B = g_D3D9State;
    if (B.screenDepth) ReleaseObject_D3D9(B.screenDepth, 0);
    // Other functions read a non-null pointer as "the screen has a depth surface", so it must not
    // outlive the object.
    B.screenDepth = nullptr;
    return 0;
}

int CreateDepthBuffer_D3D9() {
    if (NoDevice_D3D9()) return -1;
    D3D9_BACKEND_STATE &B = g_D3D9State;
    ReleaseDepthBuffer_D3D9();
    WriteLogUtf16(u"Ｚバッファを作成します.... ");
    // The computed size is stored, but screenDepthSizeSet stays as it was, so the next call works
    // the size out again from the screen of that moment. A 1280x720 screen gives 2048x1024.
    if (!B.screenDepthSizeSet || B.screenDepthWidth <= 0 || B.screenDepthHeight <= 0) {
        int width = 0, height = 0;
        GetMainScreenSize(&width, &height);
        int w = 1, h = 1;
        while (w < width && w < (1 << 30)) w *= 2;
        while (h < height && h < (1 << 30)) h *= 2;
        B.screenDepthWidth = w, B.screenDepthHeight = h;
    }
    int index = 0;
    // A set count other than 24 or 32 takes entry 0 and keeps its value; an unset one is stored as
    // 16.
    if (B.screenDepthBitsSet && B.screenDepthBits) index = B.screenDepthBits == 24 ? 1 : B.screenDepthBits == 32 ? 2 : 0;
    else B.screenDepthBits = 16;
    if (DeviceCreateDepthStencilSurface_D3D9(uint32_t(B.screenDepthWidth), uint32_t(B.screenDepthHeight),
                                             g_D3D9FormatTable.depth[index], uint32_t(g_GraphicsState.screenSampleCount),
                                             uint32_t(g_GraphicsState.screenSampleQuality), 1, &B.screenDepth, 0) != MD_D3D_OK ||
        !B.screenDepth) {
        B.screenDepth = nullptr;
        WriteLogUtf16(u"Ｚバッファの作成に失敗しました\n");
        return -1;
    }
    // Bound before the clear, because Clear works on the bound depth surface. 1.0 is the far end
    // of the depth range.
    DeviceSetDepthStencilSurface_D3D9(B.screenDepth);
    DeviceClear_D3D9(0, nullptr, MD_D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    WriteLogUtf16(u"成功\n");
    return 0;
}

// ---- Clears and fills ----------------------------------------------------------------------------

int ClearDrawTarget_D3D9(const MD_RECT *rect) {
    if (NoDevice_D3D9()) return 0;
    EndDrawing();
    // Clear is clipped to the viewport; without this, a draw area smaller than the target would
    // leave the pixels outside it uncleared.
    SetViewportRect_D3D9(0, 0, g_GraphicsState.draw.targetWidth, g_GraphicsState.draw.targetHeight);
    const uint32_t color = Argb(g_GraphicsState.backgroundColor[0], g_GraphicsState.backgroundColor[1], g_GraphicsState.backgroundColor[2], g_GraphicsState.backgroundColor[3]);
    DeviceClear_D3D9(rect ? 1 : 0, rect, MD_D3DCLEAR_TARGET, color, 1.0f, 0);
    // The bound depth surface is cleared over the same area while the screen has one.
    if (g_D3D9State.screenDepth) DeviceClear_D3D9(rect ? 1 : 0, rect, MD_D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    SetViewportRect_D3D9(g_GraphicsState.draw.drawArea.left, g_GraphicsState.draw.drawArea.top, g_GraphicsState.draw.drawArea.right, g_GraphicsState.draw.drawArea.bottom);
    return 0;
}

int FillGraph_D3D9(GRAPH_RECORD *g, int red, int green, int blue, int alpha) {
    if (NoDevice_D3D9()) return -1;
    if (!g || !g->source || !g->source->format.renderTarget) return 2;
    EndDrawing();
    const uint32_t color = Argb(red, green, blue, alpha);
    // The pieces may lie in different tiles, each with its own surface. A tile without one is
    // passed over and the result stays 0.
    for (int k = 0; k < g->drawEntryCount; ++k) {
        const TEXTURE_DRAW_INFO &e = GraphDrawEntries(g)[k];
        IDirect3DSurface9 *surface = TileObjects_D3D9(*e.tile).Surface(0);
        if (!surface) continue;
        const MD_RECT piece = {e.srcX, e.srcY, e.srcX + e.width, e.srcY + e.height};
        DeviceColorFill_D3D9(surface, &piece, color, 0);
    }
    return 0;
}

// ---- Copies and read-back ------------------------------------------------------------------------

int CopyGraphRegionToGraph_D3D9(GRAPH_RECORD *source, GRAPH_RECORD *destination, const MD_RECT *rect, int x, int y) {
    if (NoDevice_D3D9() || !destination || !destination->source || !rect) return -1;
    EndDrawing();
    if (!destination->source->format.renderTarget) {
        // A graph that cannot be drawn into takes the pixels through a lock of the source and an upload.
        return CopyRegionByLock(source, destination, rect, x, y);
    }
    IDirect3DSurface9 *from = source ? GraphTargetSurface_D3D9(source, 0) : ScreenSurface();
    const TEXTURE_TILE *dstTile = FirstTile(destination);
    IDirect3DSurface9 *to = dstTile ? TileObjects_D3D9(*dstTile).Surface(0) : nullptr;
    // A missing surface counts as nothing to copy.
    if (!from || !to) return 0;
    const MD_RECT fromRect = source ? InTile(source, *rect) : *rect;
    // Takes its size from rect, so nothing is scaled: the rectangle from (10, 10) to (50, 30)
    // copied to (100, 0) covers (100, 0) to (140, 20) before the shift into the tile.
    const MD_RECT toRect = InTile(destination, {x, y, x + rect->right - rect->left, y + rect->bottom - rect->top});
    DeviceStretchRect_D3D9(from, &fromRect, to, &toRect, MD_D3DTEXF_NONE);
    return 0;
}

int ReadDrawTargetPixel_D3D9(int x, int y) {
    // Without this the pixel would be read as it was before the draws still waiting in the batch.
    EndDrawing();
    return ReadDrawTargetPixelByLock(x, y);
}

int LockDrawTarget_D3D9(const MD_RECT *rect, BASEIMAGE *out, GRAPH_RECORD *g, int face, int readOnly) {
    if (NoDevice_D3D9() || !rect || !out || rect->left >= rect->right || rect->top >= rect->bottom) return -1;
    EndDrawing();
    // One lock is tracked at a time, so an open one is closed here and the pixel pointer given out
    // for it is dead.
    UnlockDrawTarget_D3D9();
    const int w = rect->right - rect->left, h = rect->bottom - rect->top;
    const uint32_t flags = readOnly ? uint32_t(MD_D3DLOCK_READONLY) : 0u;
    IDirect3DSurface9 *surface = nullptr;
    uint32_t format = 0;
    MD_RECT r = *rect;
    bool direct = false;
    if (g) {
        surface = GraphTargetSurface_D3D9(g, face);
        if (surface) {
            const int index = g->source->colorFormatIndex;
            format = index >= 0 && index < D3D9_TEXTURE_FORMAT_NUM ? g_D3D9FormatTable.formats[index] : 0;
            r = InTile(g, r);
        }
    } else {
        surface = ScreenSurface();
        format = g_D3D9DeviceInfo.backBufferFormat;
        direct = g_D3D9DeviceInfo.backBufferLockUsable == 1;
    }
    const COLOR_FORMAT *colorFormat = GetFormatColorData_D3D9(format);
    if (!surface || !colorFormat) return -1;
    MD_D3DLOCKED_RECT locked = {};
    if (direct && SurfaceLockRect_D3D9(surface, &locked, &r, flags, 0) == MD_D3D_OK) {
        s_lockedSurface = surface;
    } else {
        // GetRenderTargetData copies between surfaces of equal size and format and does not scale,
        // so the rectangle goes first into a render target of exactly its own size and from there
        // into system memory.
        IDirect3DSurface9 *target = nullptr;
        if (DeviceCreateRenderTarget_D3D9(uint32_t(w), uint32_t(h), format, MD_D3DMULTISAMPLE_NONE, 0, 0, &target, 0) !=
                MD_D3D_OK ||
            !target) {
            WriteLogUtf16(u"バックバッファロック用描画可能サーフェスの作成に失敗しました\n");
            return -1;
        }
        const int index = AwaitSysMemSurface_D3D9(w, h, format, 0);
        if (index < 0) {
            WriteLogUtf16(u"バックバッファロック用システムメモリサーフェスの作成に失敗しました\n");
            ReleaseObject_D3D9(target, 0);
            return -1;
        }
        IDirect3DSurface9 *pool = static_cast<IDirect3DSurface9 *>(g_D3D9SurfacePool.entries[index].object);
        const MD_RECT all = {0, 0, w, h};
        const bool copied = DeviceStretchRect_D3D9(surface, &r, target, &all, MD_D3DTEXF_NONE) == MD_D3D_OK &&
                            DeviceGetRenderTargetData_D3D9(target, pool) == MD_D3D_OK &&
                            SurfaceLockRect_D3D9(pool, &locked, nullptr, flags, 0) == MD_D3D_OK;
        ReleaseObject_D3D9(target, 0);
        if (!copied) {
            // The statics are not set yet, so UnlockDrawTarget_D3D9 could not give this entry
            // back.
            ReturnSysMemSurface_D3D9(index, 0);
            return -1;
        }
        s_lockedSurface = pool;
        s_lockedPoolIndex = index;
    }
    // The caller gets zeros in the fields not set below. pixels points at the rectangle's top-left
    // pixel and holds until the unlock; pitch is the lock's and can exceed the bytes of one row.
    std::memset(out, 0, sizeof *out);
    out->colorFormat = *colorFormat;
    out->width = w;
    out->height = h;
    out->pitch = locked.Pitch;
    out->pixels = locked.pBits;
    return 0;
}

int UnlockDrawTarget_D3D9() {
    if (!s_lockedSurface) return 0;
    SurfaceUnlockRect_D3D9(s_lockedSurface, 0);
    // Returned after the unlock, because the pool may lend the surface again at once.
    if (s_lockedPoolIndex >= 0) ReturnSysMemSurface_D3D9(s_lockedPoolIndex, 0);
    s_lockedSurface = nullptr;
    s_lockedPoolIndex = -1;
    return 0;
}

// ---- Movies --------------------------------------------------------------------------------------

int CopyMovieFrameToGraph_D3D9(IDirect3DSurface9 *frame, GRAPH_RECORD *g) {
    if (NoDevice_D3D9()) return -1;
    // A movie without a frame surface has nothing to copy (StretchRect would be given null).
    const TEXTURE_TILE *tile = FirstTile(g);
    if (!frame || !tile) return -1;
    IDirect3DBaseTexture9 *texture = TileObjects_D3D9(*tile).Texture();
    if (!texture || g->source->format.cubeMap) return -1;
    IDirect3DSurface9 *level = nullptr;
    if (TextureGetSurfaceLevel_D3D9(reinterpret_cast<IDirect3DTexture9 *>(texture), 0, &level, 0) != MD_D3D_OK || !level)
        return 0;
    // One rectangle serves both surfaces, so the copy is 1:1 and the frame must be at least as
    // large as the tile's used part.
    const MD_RECT used = {0, 0, tile->usedWidth, tile->usedHeight};
    // What was drawn into the graph before goes first; the copy runs outside a scene.
    FlushPendingDraws_D3D9();
    EndSceneIfBegun_D3D9();
    DeviceStretchRect_D3D9(frame, &used, level, &used, MD_D3DTEXF_NONE);
    // GetSurfaceLevel handed out a counted reference; kept, it would hold the texture alive.
    ReleaseObject_D3D9(level, 0);
    return 0;
}
