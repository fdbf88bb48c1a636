// The draw state: its setters (each keeps the software renderer or the active back end in step), the
// draw area, the draw target with its render-target slots and default camera (and a graph handle's
// end, which leaves them), the blend graph, the reset at graphics start, the snapshot pair, and the
// pixel access to the draw target (clear, read, lock, copy, capture).
#include "MdGfx.h"

#include "MdMemory.h"
#include "MdMask.h"

#include <cstdarg>
#include <cstring>
#include <utility>

namespace {

int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
bool IsScreenCode(int h) { return h == SCREEN_BACK || h == SCREEN_FRONT || h == SCREEN_CODE_3 || h == SCREEN_CODE_16; }

// A slot with a null block has nothing reserved. The capacity is the size asked for, so it can be
// 0 while a block exists, because a request for 0 bytes still allocates one.
struct ScratchBuffer {
    void *block;
    size_t capacity;
};
ScratchBuffer s_scratch[3] = {};

// The viewport of the draw area and its inverse (the back ends read the float copies).
MAT4D s_areaViewport, s_areaViewportInverse;
MAT4F s_areaViewportF, s_areaViewportInverseF;

// Negative handles, such as the -1 that stands for no blend graph or an unbound slot, give null
// without a lookup. Zero is looked up like any other handle.
GRAPH_RECORD *GraphOf(int handle) { return handle >= 0 ? GetGraphRecord(handle, 0) : nullptr; }

// The handle type is tested before the record is fetched, because callers also pass targets that
// may be screens, graphs or nothing at all.
SHADOW_MAP_RECORD *ShadowMapOf(int handle) {
    return handle >= 0 && GetHandleType(handle) == HANDLE_TYPE_SHADOWMAP ? GetShadowMapRecord(handle, 0) : nullptr;
}

} // namespace

// Stores the rectangle exactly as given: no swap, no clamp, no flush, and no update of the
// requested area, the empty flag or the viewport matrices. The caller must pass an ordered
// rectangle inside the target; ApplyDrawArea is the one that does the full work.
void SetDrawAreaDirect(const MD_RECT *area) {
    g_GraphicsState.draw.drawArea = *area;
    g_GraphicsState.draw.drawAreaF[0] = float(area->left);
    g_GraphicsState.draw.drawAreaF[1] = float(area->top);
    g_GraphicsState.draw.drawAreaF[2] = float(area->right);
    g_GraphicsState.draw.drawAreaF[3] = float(area->bottom);
    if (!GfxHardwarePath()) MemImgSetClipRect(area);
}

// ---- Setters ---------------------------------------------------------------------------------------

int ApplyBlendMode(int mode, int parameter) {
    // The test uses the parameter as passed while the stored one is clamped, so a repeated call
    // with 300 runs through again and stores 255 once more.
    if (mode == g_GraphicsState.draw.blendMode && parameter == g_GraphicsState.draw.blendParam) return 0;
    GfxActiveWait();
    // Only a new mode raises stateChanged; a new parameter alone reaches the back end through the
    // draw colour refresh below.
    if (mode != g_GraphicsState.draw.blendMode) {
        g_GraphicsState.draw.blendMode = mode;
        g_GraphicsState.stateChanged = 1;
    }
    g_GraphicsState.draw.blendParam = Clamp255(parameter);
    // The software renderer is told on the hardware path too, so its blend mode always matches the
    // stored state set here.
    MemImgSetBlendMode(g_GraphicsState.draw.blendMode, g_GraphicsState.draw.blendParam);
    if (GfxHardwarePath()) RefreshDrawColor_Platform(0, 0, 0);
    return 0;
}

int ApplyDrawBright(int red, int green, int blue) {
    const int r0 = int(g_GraphicsState.draw.bright >> 16) & 255, g0 = int(g_GraphicsState.draw.bright >> 8) & 255, b0 = int(g_GraphicsState.draw.bright) & 255;
    if (red == r0 && green == g0 && blue == b0) return 0;
    // Packed as 0x00RRGGBB after clamping each channel: red 300, green 128 and blue -5 become
    // 0x00FF8000. The top byte stays zero.
    g_GraphicsState.draw.bright = (uint32_t(Clamp255(red)) << 16) | (uint32_t(Clamp255(green)) << 8) | uint32_t(Clamp255(blue));
    // The draw preparation decides from the bright colour whether textures are tinted (the
    // Direct3D 9 texture stages' colour modulation): a new colour is a changed draw setting.
    g_GraphicsState.stateChanged = 1;
    if (GfxHardwarePath()) RefreshDrawColor_Platform(0, 0, 0);
    else MemImgSetBright(g_GraphicsState.draw.bright);
    return 0;
}

// The software renderer gets no call here; on that path the mode is only recorded in the shared
// state.
int ApplyDrawMode(int mode) {
    if (mode == g_GraphicsState.draw.drawMode) return 0;
    g_GraphicsState.draw.drawMode = mode;
    g_GraphicsState.stateChanged = 1;
    if (GfxHardwarePath()) SetDrawMode_Platform(mode);
    return 0;
}

// Mode -1 is the value ResetDrawSettings starts from. The reference is clamped to 0..255 on
// storing, but compared unclamped in the early return.
int ApplyAlphaTest(int mode, int reference) {
    if (mode == g_GraphicsState.draw.alphaTestMode && reference == g_GraphicsState.draw.alphaTestRef) return 0;
    GfxActiveWait();
    g_GraphicsState.draw.alphaTestMode = mode;
    g_GraphicsState.stateChanged = 1;
    g_GraphicsState.draw.alphaTestRef = Clamp255(reference);
    if (GfxHardwarePath()) RefreshDrawColor_Platform(0, 0, 0);
    return 0;
}

// The components are not clamped, so negative values and values above 255 are kept. The float
// copies are scaled by 1/255, so 255 gives 1.0 and -255 gives -1.0.
int ApplyDrawAddColor(int red, int green, int blue) {
    if (red == g_GraphicsState.draw.addColor[0] && green == g_GraphicsState.draw.addColor[1] && blue == g_GraphicsState.draw.addColor[2]) return 0;
    g_GraphicsState.draw.addColor[0] = red;
    g_GraphicsState.draw.addColor[1] = green;
    g_GraphicsState.draw.addColor[2] = blue;
    g_GraphicsState.draw.addColorF[0] = float(red / 255.0);
    g_GraphicsState.draw.addColorF[1] = float(green / 255.0);
    g_GraphicsState.draw.addColorF[2] = float(blue / 255.0);
    if (GfxHardwarePath()) SetDrawAddColor_Platform(red, green, blue);
    return 0;
}

int ApplyTextureAddressModes(int modeU, int modeV, int stage) {
    // A stage above 15 is ignored and still reported as success; a negative stage means every
    // stage at once.
    if (stage > 15) return 0;
    if (stage < 0) {
        bool same = true;
        for (int i = 0; i < TEXTURE_STAGE_NUM && same; ++i) same = g_GraphicsState.draw.addressU[i] == modeU && g_GraphicsState.draw.addressV[i] == modeV;
        if (same) return 0;
        // The flush has to come before the arrays are written, so that draws already queued are
        // not issued with the new modes. It is skipped when every stage already holds them.
        FlushPendingDraws();
        for (int i = 0; i < TEXTURE_STAGE_NUM; ++i) {
            g_GraphicsState.draw.addressU[i] = modeU;
            g_GraphicsState.draw.addressV[i] = modeV;
        }
        // Any negative stage is reduced to -1, so the back end sees a single value for all stages.
        stage = -1;
    } else {
        if (g_GraphicsState.draw.addressU[stage] == modeU && g_GraphicsState.draw.addressV[stage] == modeV) return 0;
        FlushPendingDraws();
        g_GraphicsState.draw.addressU[stage] = modeU;
        g_GraphicsState.draw.addressV[stage] = modeV;
    }
    g_GraphicsState.stateChanged = 1;
    if (GfxHardwarePath()) SetTextureAddressModes_Platform(modeU, modeV, stage);
    return 0;
}

// Changes only the first element of the 3D depth settings and makes no back end call; the change
// is announced through stateChanged alone.
int ApplyDepthEnable3D(int flag) {
    if (flag == g_GraphicsState.draw.depth3D[0]) return 0;
    FlushPendingDraws();
    g_GraphicsState.draw.depth3D[0] = flag;
    g_GraphicsState.stateChanged = 1;
    return 0;
}

// The components are stored unclamped and nothing is drawn. On the software path ClearDrawTarget
// reads them at the time of the clear and packs them into the target's own format.
int SetBackgroundColor(int red, int green, int blue, int alpha) {
    g_GraphicsState.backgroundColor[0] = red;
    g_GraphicsState.backgroundColor[1] = green;
    g_GraphicsState.backgroundColor[2] = blue;
    g_GraphicsState.backgroundColor[3] = alpha;
    g_GraphicsState.backgroundColorSet = 1;
    return 0;
}

// ---- Draw area -------------------------------------------------------------------------------------

int ApplyDrawArea(int x1, int y1, int x2, int y2) {
    // Queued draws and an open masked area belong to the old rectangle, so both are finished
    // before any part of it changes.
    FlushPendingDraws();
    CloseMaskedDrawArea();
    // Recorded before the swap and the clamp, so it holds the caller's own numbers, even when the
    // call then fails on an unknown target.
    g_GraphicsState.draw.requestedDrawArea = MD_RECT{x1, y1, x2, y2};
    int W, H;
    const int target = g_GraphicsState.draw.renderTargets[0];
    // The size comes from the kind of target in slot 0, and for a graph from its mip level as
    // well. Handle, mip level and stored size must therefore be set before this function is
    // called.
    if (target == DRAW_TARGET_STORED_SIZE) {
        W = g_GraphicsState.draw.targetWidth;
        H = g_GraphicsState.draw.targetHeight;
    } else if (target == SCREEN_BACK || target == SCREEN_FRONT) {
        GetMainScreenSize(&W, &H);
    } else if (GRAPH_RECORD *g = GraphOf(target)) {
        ComputeMipLevelSize(g->width, g->height, g_GraphicsState.draw.renderTargetMips[0], &W, &H);
    } else if (SHADOW_MAP_RECORD *s = ShadowMapOf(target)) {
        W = s->width;
        H = s->height;
    } else {
        return -1;
    }
    // Corners are ordered first and clamped second. On a 640 by 480 target, (700, 50, 100, 600)
    // becomes left 100, top 50, right 640, bottom 480. The upper limit is the size itself, since
    // right and bottom are exclusive.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    auto clamp = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
    const MD_RECT area = {clamp(x1, W), clamp(y1, H), clamp(x2, W), clamp(y2, H)};
    g_GraphicsState.draw.drawArea = area;
    g_GraphicsState.draw.drawAreaF[0] = float(area.left);
    g_GraphicsState.draw.drawAreaF[1] = float(area.top);
    g_GraphicsState.draw.drawAreaF[2] = float(area.right);
    g_GraphicsState.draw.drawAreaF[3] = float(area.bottom);
    MemImgSetClipRect(&area);
    // An empty area is a valid request and returns 0. The function stops here because a viewport
    // of zero width or height has no inverse; the matrices and the camera flags keep their values
    // from the last area that was not empty.
    if (area.left == area.right || area.top == area.bottom) {
        g_GraphicsState.draw.drawAreaEmpty = 1;
        return 0;
    }
    g_GraphicsState.draw.drawAreaEmpty = 0;
    const double w = area.right - area.left, h = area.bottom - area.top;
    // The viewport is given by its centre and size. For the area 100, 50, 640, 480 that is a size
    // of 540 by 430 around the point 370, 265.
    BuildViewportMatrixD(&s_areaViewport, area.left + w * 0.5, area.top + h * 0.5, w, h);
    InvertMatrix4x4D(&s_areaViewportInverse, &s_areaViewport);
    ConvertMat4DToMat4F(&s_areaViewportF, &s_areaViewport);
    ConvertMat4DToMat4F(&s_areaViewportInverseF, &s_areaViewportInverse);
    // The 2D projection, the device's world and view matrices and the cached products depend on
    // the previous viewport setup, so they are marked as not current and have to be set again.
    g_GraphicsState.draw.projection2DCurrent = 0;
    g_GraphicsState.camera.deviceHasWorld = 0;
    g_GraphicsState.camera.deviceHasView = 0;
    g_GraphicsState.camera.productsValid = 0;
    if (GfxHardwarePath()) SetViewport_Platform();
    return 0;
}

int CopyDrawAreaRect(MD_RECT *rect) {
    *rect = g_GraphicsState.draw.drawArea;
    return 0;
}

// ---- Draw target -----------------------------------------------------------------------------------

int SelectDrawTarget(int handle) {
    if (!g_GraphicsState.initialised) return -1;
    GfxActiveWait();
    GRAPH_RECORD *graph = nullptr;
    // A handle that is not a screen must name a graph created as a render target. This is checked
    // before anything is changed, so a bad handle leaves the current target in place.
    if (!IsScreenCode(handle)) {
        graph = GraphOf(handle);
        if (!graph || !graph->source->format.renderTarget) return -1;
    }
    if (g_GraphicsState.draw.renderTargets[0] == SCREEN_FRONT) {
        if (GfxHardwarePath()) RefreshFullScreenScaling_Platform();
        RunScreenFlip();
        // The record is fetched again because the pointer from before the flip may no longer be
        // valid. If the graph has gone in the meantime, the call fails with the old target still
        // selected.
        if (graph) graph = GraphOf(handle);
        if (!IsScreenCode(handle) && !graph) return -1;
    }
    // Mask use is switched off while the target changes and put back near the end, once the
    // target, the draw area and the camera are settled. In between, an existing mask screen is
    // rebuilt to the new target's size.
    const int maskRequested = IsMaskUseRequested();
    EnableMaskScreen(0);
    int width = 0, height = 0;
    GetGraphDimensions(handle, &width, &height);
    if (g_MaskScreen.exists) CreateMaskScreenSurfaces(1, width, height);

    // The old handle, face and mip level are kept because the fields are overwritten next, while
    // the back end still needs them to finish with the previous target.
    const int oldHandle = g_GraphicsState.draw.renderTargets[0], oldFace = g_GraphicsState.draw.renderTargetFaces[0], oldMip = g_GraphicsState.draw.renderTargetMips[0];
    g_GraphicsState.draw.renderTargets[0] = handle;
    g_GraphicsState.draw.renderTargetFaces[0] = 0;
    g_GraphicsState.draw.renderTargetMips[0] = 0;
    g_GraphicsState.draw.targetWidth = width;
    g_GraphicsState.draw.targetHeight = height;
    UpdateAlphaTargetFlag_Platform();
    if (GfxHardwarePath()) {
        ChangeDrawTarget_Platform(handle, oldFace, oldMip, graph, GraphOf(oldHandle), nullptr, ShadowMapOf(oldHandle));
    } else if (g_MaskScreen.drawingOn) {
        g_GraphicsState.softwareTarget = &g_MaskScreen.work;
    } else if (graph) {
        if (graph->source->format.alphaChannel) return -1;
        g_GraphicsState.softwareTarget = &graph->memImg;
    } else {
        g_GraphicsState.softwareTarget = &g_GraphicsState.screenImage;
    }
    // Must follow the assignments above, since ApplyDrawArea works out its limits from slot 0.
    // Every successful switch thus resets the draw area to the whole target and the camera to its
    // default, and a caller who wants other values sets them afterwards.
    ApplyDrawArea(0, 0, width, height);
    ApplyDefaultCameraForSize(width, height);
    EnableMaskScreen(maskRequested);
    SetDrawTarget_Platform(handle);
    return 0;
}

// The stored target size is the starting value for w and h, and it stays in use if
// GetGraphDimensions writes nothing.
int SetUpDefaultCameraForTarget() {
    int w = g_GraphicsState.draw.targetWidth, h = g_GraphicsState.draw.targetHeight;
    GetGraphDimensions(g_GraphicsState.draw.renderTargets[0], &w, &h);
    ApplyDrawArea(0, 0, w, h);
    ApplyDefaultCameraForSize(w, h);
    return 0;
}

int BindRenderTarget(int slot, int handle, int face, int mipLevel) {
    if (slot < 0 || slot >= g_GraphicsState.caps.renderTargetSlots || slot >= MAX_RENDER_TARGET_SLOTS) return -1;
    // Slot 0 with face 0 and mip level 0 is the ordinary target change and works on both paths.
    // Any other combination needs the hardware path.
    if (slot == 0 && face == 0 && mipLevel == 0) return SelectDrawTarget(handle);
    if (!GfxHardwarePath()) return -1;
    g_GraphicsState.draw.renderTargets[slot] = handle;
    g_GraphicsState.draw.renderTargetFaces[slot] = face;
    g_GraphicsState.draw.renderTargetMips[slot] = mipLevel;
    if (slot == 0) {
        if (GRAPH_RECORD *g = GraphOf(handle)) {
            int w = g->width, h = g->height;
            // Drawing to a smaller mip level needs that level's size as the target size, not the
            // size of the whole graph.
            if (mipLevel > 0) ComputeMipLevelSize(w, h, mipLevel, &w, &h);
            g_GraphicsState.draw.targetWidth = w;
            g_GraphicsState.draw.targetHeight = h;
        }
    }
    UpdateAlphaTargetFlag_Platform();
    if (BindRenderTargetSlot_Platform(slot, handle, face, mipLevel) < 0) return -1;
    // Only slot 0 decides the draw area and the camera; binding a further slot leaves both alone.
    if (slot == 0) SetUpDefaultCameraForTarget();
    return 0;
}

int GetDrawTargetHandle() { return g_GraphicsState.draw.renderTargets[0]; }
int RebindDrawTarget() { return RebindDrawTarget_Platform(); }

// The graph is detached from every render target slot that holds it before its record is released,
// so the release has to stay the last step. The cast relies on the handle record being the start
// of the graph record.
int TerminateGraphHandle(HANDLE_RECORD *record) {
    GRAPH_RECORD *g = reinterpret_cast<GRAPH_RECORD *>(record);
    const int handle = record->handle;
    for (int slot = 0; slot < MAX_RENDER_TARGET_SLOTS; ++slot) {
        if (g_GraphicsState.draw.renderTargets[slot] != handle) continue;
        if (slot == 0) {
            SelectDrawTarget(SCREEN_FRONT);
            // SelectDrawTarget can return without switching, for example when graphics are not
            // initialised. Slot 0 is then set by hand so that it does not keep the handle of a
            // released graph.
            if (g_GraphicsState.draw.renderTargets[0] == handle) g_GraphicsState.draw.renderTargets[0] = SCREEN_FRONT;
        } else if (g_GraphicsState.hardwareActive) {
            g_GraphicsState.draw.renderTargets[slot] = -1;
            g_GraphicsState.draw.renderTargetFaces[slot] = 0;
            g_GraphicsState.draw.renderTargetMips[slot] = 0;
            UpdateAlphaTargetFlag_Platform();
            BindRenderTargetSlot_Platform(slot, -1, 0, 0);
        }
    }
    // This call is given the record itself, so it has to run while the graph still exists.
    if (g_GraphicsState.initialised) CheckShaderRenderTarget_Platform(handle, g);
    return ReleaseGraphRecord(g);
}

// ---- Blend graph -----------------------------------------------------------------------------------

int ApplyBlendGraph(int handle, int mode, const int *parameters) {
    GRAPH_RECORD *g = nullptr;
    // Zero and negative handles switch the blend graph off. A positive handle without a graph
    // fails before any state is touched.
    if (handle > 0) {
        g = GraphOf(handle);
        if (!g) return -1;
    }
    g_GraphicsState.draw.blendGraph = g ? handle : -1;
    GfxActiveWait();
    // Mode 0 uses one parameter and mode 1 uses two, each clamped to 0..255; a null array counts
    // as zeros. Other modes pass two zeros to the back end.
    int params[2] = {0, 0};
    if (g) {
        if (mode == 0) {
            params[0] = Clamp255(parameters ? parameters[0] : 0);
        } else if (mode == 1) {
            params[0] = Clamp255(parameters ? parameters[0] : 0);
            params[1] = Clamp255(parameters ? parameters[1] : 0);
            g_GraphicsState.draw.blendBorderParam = params[0];
            g_GraphicsState.draw.blendBorderRange = params[1];
            if (!GfxHardwarePath()) MemImgSetBorderTable(params[0], params[1]);
        }
    }
    if (GfxHardwarePath()) {
        SetBlendGraph_Platform(g, mode, params);
    } else {
        // The stored handle is looked up again, and -1 gives null. The software renderer can read
        // only a graph held as a memory image, so a texture graph leaves it without a blend image.
        g = GraphOf(g_GraphicsState.draw.blendGraph);
        g_GraphicsState.softwareBlendImage = g && !g->source->format.texture ? &g->source->image : nullptr;
    }
    return 0;
}

int ApplyBlendGraphParams(int handle, int mode, ...) {
    if (mode > 2) return -1;
    int params[2] = {0, 0};
    va_list args;
    va_start(args, mode);
    // The number of variable arguments read depends on the mode: one int for mode 0, two for mode
    // 1, none for mode 2 or a negative mode. Callers must pass at least that many, since reading
    // an absent argument is undefined.
    if (mode == 0) params[0] = va_arg(args, int);
    if (mode == 1) {
        params[0] = va_arg(args, int);
        params[1] = va_arg(args, int);
    }
    va_end(args);
    return ApplyBlendGraph(handle, mode, params);
}

int SetBlendGraphWithBorder(int handle, int borderParameter, int borderRange) {
    return ApplyBlendGraphParams(handle, 1, borderParameter, borderRange);
}

// ---- Reset, save and restore -----------------------------------------------------------------------

int ResetDrawSettings() {
    const MD_RECT requested = g_GraphicsState.draw.requestedDrawArea;
    // Noted before the memset wipes it, because the back end is told to drop the add colour only
    // if one was set.
    const bool addColorSet = g_GraphicsState.draw.addColor[0] || g_GraphicsState.draw.addColor[1] || g_GraphicsState.draw.addColor[2];
    std::memset(&g_GraphicsState.draw, 0, sizeof g_GraphicsState.draw);
    g_GraphicsState.draw.requestedDrawArea = requested;
    for (int i = 0; i < TEXTURE_STAGE_NUM; ++i) g_GraphicsState.draw.addressU[i] = g_GraphicsState.draw.addressV[i] = g_GraphicsState.draw.addressW[i] = 3;
    // The memset leaves 0 here, which GraphOf would look up as a handle; -1 is the value for no
    // blend graph.
    g_GraphicsState.draw.blendGraph = -1;
    const int32_t depth[4] = {0, 0, 4, 0};
    std::memcpy(g_GraphicsState.draw.depth2D, depth, sizeof depth);
    std::memcpy(g_GraphicsState.draw.depth3D, depth, sizeof depth);
    g_GraphicsState.lights.changed = 1;
    g_GraphicsState.stateChanged = 1;
    g_GraphicsState.draw.depth2DValue = 0.2f;
    g_GraphicsState.draw.drawMode = 0;
    g_GraphicsState.draw.maxAnisotropy = 1;
    g_GraphicsState.draw.fillMode = 3;
    g_GraphicsState.draw.blendMode = 0;
    g_GraphicsState.draw.alphaTestMode = -1;
    g_GraphicsState.softwareBlendImage = nullptr;
    // Called directly, because ApplyBlendMode would return at once: the stored mode and parameter
    // are already 0 after the memset, while the software renderer may still hold the old ones.
    MemImgSetBlendMode(0, 0);
    g_GraphicsState.createSettings.colorBits = 0;
    g_GraphicsState.createSettings.transparencyAsAlpha = 1;

    g_GraphicsState.draw.bright = 0x00FFFFFF;
    if (GfxHardwarePath()) RefreshDrawColor_Platform(0, 0, 0);
    else MemImgSetBright(0x00FFFFFF);
    if (addColorSet && GfxHardwarePath()) SetDrawAddColor_Platform(0, 0, 0);

    FlushPendingDraws();
    g_GraphicsState.draw.fogMode = 3;
    g_GraphicsState.draw.fogColor = 0xFFFFFFFF;
    g_GraphicsState.draw.fogStart = 0.0f;
    g_GraphicsState.draw.fogEnd = 1500.0f;
    if (GfxHardwarePath()) {
        SetFogMode_Platform(3);
        SetFogColor_Platform(0xFFFFFFFF);
        SetFogStartEnd_Platform(0.0f, 1500.0f);
    }

    ResetMaskDrawState();
    // The memset left 0 in slot 0, which would pass for a graph handle. Naming the back screen
    // gives SelectDrawTarget a valid previous target, and it avoids the screen flip that runs when
    // the front screen is the one being left.
    g_GraphicsState.draw.renderTargets[0] = SCREEN_BACK;
    SelectDrawTarget(SCREEN_FRONT);
    // Uses the size that SelectDrawTarget has just stored, so the two calls cannot change places.
    ApplyDrawArea(0, 0, g_GraphicsState.draw.targetWidth, g_GraphicsState.draw.targetHeight);

    g_GraphicsState.lights.defaultLight = CreateDirectionalLight(VEC3F{1.0f, -1.0f, 1.0f});
    ResetCameraState();
    g_GraphicsState.draw.materialChanged = 1;
    g_GraphicsState.stateChanged = 1;
    return 0;
}

// Takes a snapshot by value for RestoreDrawState. Of the draw target only the handle in slot 0 is
// kept, without face, mip level or the other slots, so a restore selects it with face 0 and mip
// level 0.
int SaveDrawState(DRAW_STATE_BACKUP *b) {
    std::memset(b, 0, sizeof *b);
    // Before the host has started there is no active path to report, so the flag follows the
    // request: 0 if software only was asked for, else 1.
    b->hardware = GfxHostStarted() ? g_GraphicsState.hardwareActive : (g_GraphicsState.softwareOnlyRequested ? 0 : 1);
    b->reserved = 0;
    std::memcpy(b->backgroundColor, g_GraphicsState.backgroundColor, sizeof b->backgroundColor);
    b->blendMode = g_GraphicsState.draw.blendMode;
    b->blendParam = g_GraphicsState.draw.blendParam;
    b->drawMode = g_GraphicsState.draw.drawMode;
    b->waitVSync = g_GraphicsState.noVSyncWait ? 0 : 1;
    b->drawTarget = g_GraphicsState.draw.renderTargets[0];
    b->view = g_GraphicsState.camera.viewD;
    b->projection = g_GraphicsState.camera.projectionD;
    b->viewport = g_GraphicsState.camera.viewportD;
    b->world = g_GraphicsState.camera.worldD;
    b->projectionMode = g_GraphicsState.camera.projectionMode;
    b->fov = g_GraphicsState.camera.fov;
    b->orthoSize = g_GraphicsState.camera.orthoSize;
    b->nearZ = g_GraphicsState.camera.nearZ;
    b->farZ = g_GraphicsState.camera.farZ;
    b->aspectScale = g_GraphicsState.camera.aspectScale;
    b->explicitProjection = g_GraphicsState.camera.explicitProjection;
    b->drawArea = g_GraphicsState.draw.drawArea;
    std::memcpy(b->addressU, g_GraphicsState.draw.addressU, sizeof b->addressU);
    std::memcpy(b->addressV, g_GraphicsState.draw.addressV, sizeof b->addressV);
    std::memcpy(b->addressW, g_GraphicsState.draw.addressW, sizeof b->addressW);
    b->maxAnisotropy = g_GraphicsState.draw.maxAnisotropy;
    b->cullMode = g_GraphicsState.draw.cullMode;
    return 0;
}

int RestoreDrawState(const DRAW_STATE_BACKUP *b) {
    std::memcpy(g_GraphicsState.backgroundColor, b->backgroundColor, sizeof g_GraphicsState.backgroundColor);
    g_GraphicsState.backgroundColorSet = 1;
    // The Apply functions are used here because they compare with the current state and pass on
    // only real differences to the renderer.
    ApplyBlendMode(b->blendMode, b->blendParam);
    ApplyDrawMode(b->drawMode);
    const bool started = GfxHostStarted() != 0;
    // The vertical sync and software-only choices are put back only while the host has not
    // started; afterwards the running settings stay as they are.
    if (!started) g_GraphicsState.noVSyncWait = b->waitVSync ? 0 : 1;
    // The target comes before the area and the matrices, because selecting it resets the draw area
    // and the camera. Restoring it later would overwrite the values set below.
    SelectDrawTarget(b->drawTarget);
    if (!started) g_GraphicsState.softwareOnlyRequested = b->hardware == 0 ? 1 : 0;
    ApplyDrawArea(b->drawArea.left, b->drawArea.top, b->drawArea.right, b->drawArea.bottom);
    StoreWorldMatrixD(&b->world);
    StoreViewMatrixD(&b->view);
    g_GraphicsState.camera.projectionMode = b->projectionMode;
    // Only the value that belongs to the saved projection mode is written: the field of view for
    // 0, the size for 1, the explicit matrix for any other mode.
    if (b->projectionMode == 0) g_GraphicsState.camera.fov = b->fov;
    else if (b->projectionMode == 1) g_GraphicsState.camera.orthoSize = b->orthoSize;
    else g_GraphicsState.camera.explicitProjection = b->explicitProjection;
    RebuildProjectionMatrix();
    g_GraphicsState.camera.nearZ = b->nearZ;
    g_GraphicsState.camera.farZ = b->farZ;
    RebuildProjectionMatrix();
    g_GraphicsState.camera.aspectScale = b->aspectScale;
    RebuildProjectionMatrix();
    StoreViewportMatrixD(&b->viewport);
    for (int stage = 0; stage < TEXTURE_STAGE_NUM; ++stage) ApplyTextureAddressModes(b->addressU[stage], b->addressV[stage], stage);
    if (g_GraphicsState.draw.cullMode != b->cullMode) {
        g_GraphicsState.draw.cullMode = b->cullMode;
        g_GraphicsState.stateChanged = 1;
    }
    if (g_GraphicsState.draw.maxAnisotropy != b->maxAnisotropy) {
        g_GraphicsState.draw.maxAnisotropy = b->maxAnisotropy;
        g_GraphicsState.stateChanged = 1;
        // The back end is told at once as well as through stateChanged, whereas the cull mode
        // above relies on stateChanged alone.
        if (GfxHardwarePath()) SetMaxAnisotropyAll_Platform(b->maxAnisotropy);
    }
    return 0;
}

// ---- Getters and helpers ---------------------------------------------------------------------------

int GetDrawAddColor(int *red, int *green, int *blue) {
    if (red) *red = g_GraphicsState.draw.addColor[0];
    if (green) *green = g_GraphicsState.draw.addColor[1];
    if (blue) *blue = g_GraphicsState.draw.addColor[2];
    return 0;
}

// Either pointer may be null. The parameter comes back clamped: after ApplyBlendMode(1, 300) it
// reads 255.
int QueryBlendMode(int *mode, int *parameter) {
    if (mode) *mode = g_GraphicsState.draw.blendMode;
    if (parameter) *parameter = g_GraphicsState.draw.blendParam;
    return 0;
}

int IsHalfPixelOffsetFree() { return g_GraphicsState.caps.halfPixelFree; }

// A slot only grows: after 1000 bytes, a request for 400 keeps the block and one for 2000
// reallocates it. Growth may move the block, so pointers obtained earlier from
// GetDrawScratchBuffer must be fetched again.
int ReserveDrawScratchBuffer(int index, size_t bytes) {
    if (index < 0 || index > 2) return -1;
    ScratchBuffer &s = s_scratch[index];
    if (s.block && s.capacity >= bytes) return 0;
    void *block = ReallocLibMemory(s.block, bytes ? bytes : 1, "MdGfx", __LINE__);
    if (!block) {
        // A failed reallocation leaves the old block allocated, so it is freed here and the slot
        // emptied. After -1 the earlier contents are gone too.
        FreeLibMemory(s.block);
        s.block = nullptr;
        s.capacity = 0;
        return -1;
    }
    s.block = block;
    s.capacity = bytes;
    return 0;
}

// Gives null for an index outside 0..2 and for a slot that has nothing reserved.
void *GetDrawScratchBuffer(int index) { return index >= 0 && index <= 2 ? s_scratch[index].block : nullptr; }

void FreeDrawScratchBuffers() {
    for (ScratchBuffer &s : s_scratch) {
        FreeLibMemory(s.block);
        s.block = nullptr;
        s.capacity = 0;
    }
}

// ---- Pixel access ----------------------------------------------------------------------------------

int ClearDrawTarget(const MD_RECT *area) {
    CloseMaskedDrawArea();
    // A rectangle with a negative left or top is not clipped but replaced by null, the whole
    // target: (-5, 0, 100, 100) clears everything.
    if (area && (area->left < 0 || area->top < 0)) area = nullptr;
    if (GfxHardwarePath()) return ClearDrawTarget_Platform(area) < 0 ? -1 : 0;
    MEMIMG *img = GetDrawTargetMemImg();
    // A target without a valid memory image counts as success, with nothing cleared.
    if (!MemImgIsValid(img)) return 0;
    const uint32_t color = PackColorCode(img->base->colorFormat, g_GraphicsState.backgroundColor[0], g_GraphicsState.backgroundColor[1],
                                         g_GraphicsState.backgroundColor[2], g_GraphicsState.backgroundColor[3]);
    MemImgFillRect(img, area, color);
    return 0;
}

int ClearWholeDrawTarget() { return ClearDrawTarget(nullptr); }

int ReadDrawTargetPixel(int x, int y) {
    if (x < 0 || y < 0 || x >= g_GraphicsState.draw.targetWidth || y >= g_GraphicsState.draw.targetHeight) return -1;
    if (GfxHardwarePath()) return ReadDrawTargetPixel_Platform(x, y);
    const MEMIMG *img = GetDrawTargetMemImg();
    if (!MemImgIsValid(img) || x >= img->width || y >= img->height) return -1;
    const int bpp = img->base->colorFormat->bytesPerPixel;
    // Rows are pitch bytes apart, which may exceed width times pixel size. With a pitch of 2560
    // and 4 bytes per pixel, pixel (10, 2) lies at 5120 + 40 = 5160. The widening to ptrdiff_t
    // keeps the products from overflowing an int.
    const uint8_t *p = img->pixels + ptrdiff_t(y) * img->base->pitch + ptrdiff_t(x) * bpp;
    // The value is returned raw, in the target's own format. The screen depth and the image's
    // pixel size must both fit, otherwise the result is -1; a 16-bit pixel is widened without
    // sign.
    if (g_GraphicsState.colorBits == 16 && bpp >= 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    if (g_GraphicsState.colorBits == 32 && bpp >= 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return int(v);
    }
    return -1;
}

int LockDrawTargetAsBaseImage(const MD_RECT *rect, BASEIMAGE *out, int handle, int face, int mipLevel, int readOnly,
                              int extra) {
    if (!rect || !out) return -1;
    // Handle -1 means the current target, and then the face and mip level passed in are replaced
    // by the bound ones. For an explicit handle, -1 in either of them means 0.
    if (handle == -1) {
        handle = g_GraphicsState.draw.renderTargets[0];
        face = g_GraphicsState.draw.renderTargetFaces[0];
        mipLevel = g_GraphicsState.draw.renderTargetMips[0];
    } else {
        if (face == -1) face = 0;
        if (mipLevel == -1) mipLevel = 0;
    }
    GRAPH_RECORD *g = GraphOf(handle);
    int width, height;
    if (g) ComputeMipLevelSize(g->width, g->height, mipLevel, &width, &height);
    else width = g_GraphicsState.draw.targetWidth, height = g_GraphicsState.draw.targetHeight;
    // The rectangle is never clipped: it must be non-empty and lie wholly inside. On a 640 by 480
    // target, 0, 0, 640, 480 passes and 0, 0, 641, 480 fails.
    if (!(0 <= rect->left && rect->left < rect->right && rect->right <= width && 0 <= rect->top &&
          rect->top < rect->bottom && rect->bottom <= height))
        return -1;
    if (GfxHardwarePath()) {
        if (LockDrawTarget_Platform(rect, out, handle, g, face, mipLevel, readOnly, extra) < 0) return -1;
    } else {
        MEMIMG *img = g && !g->source->format.texture ? &g->memImg : &g_GraphicsState.screenImage;
        if (!MemImgIsValid(img) || rect->right > img->width || rect->bottom > img->height) return -1;
        const COLOR_FORMAT *f = img->base->colorFormat;
        std::memset(out, 0, sizeof *out);
        out->colorFormat = *f;
        out->width = rect->right - rect->left;
        out->height = rect->bottom - rect->top;
        out->pitch = img->base->pitch;
        // No pixels are copied on this path. The result points into the target's own memory at the
        // rectangle's top left corner and keeps the full image's pitch, so writes through it
        // change the target, and it must not be used once that image is gone.
        out->pixels = img->pixels + ptrdiff_t(rect->left) * f->bytesPerPixel + ptrdiff_t(rect->top) * img->base->pitch;
        out->mipCount = 0;
        out->faceCount = 0;
    }
    g_GraphicsState.locked = 1;
    return 0;
}

int UnlockDrawTarget() {
    // The read back is released only if a lock was taken, so a call without one merely leaves the
    // flag at 0.
    if (g_GraphicsState.locked && GfxHardwarePath()) ReleaseReadBack_Platform();
    g_GraphicsState.locked = 0;
    return 0;
}

int CopyDrawTargetToBaseImageAt(int x1, int y1, int x2, int y2, BASEIMAGE *destination, int dstX, int dstY) {
    if (!destination || !destination->pixels || dstX < 0 || dstY < 0) return -1;
    const MD_RECT rect = {x1, y1, x2, y2};
    // Only the space right of and below the destination point counts: with a width of 100 and dstX
    // 60, at most 40 columns fit. The 64-bit arithmetic keeps extreme coordinates from wrapping
    // round and passing the test.
    if (int64_t(destination->width) - dstX < int64_t(x2) - x1 || int64_t(destination->height) - dstY < int64_t(y2) - y1)
        return -1;
    BASEIMAGE locked;
    // The lock also checks the source rectangle, so an empty one or one outside the target fails
    // here. The remaining -1 values select the current target.
    if (LockDrawTargetAsBaseImage(&rect, &locked, -1, -1, -1, 1, 0) < 0) return -1;
    // Starts at 0, 0 because the locked image already begins at the rectangle's corner; using x1
    // and y1 again would shift the source twice.
    const MD_RECT src = {0, 0, locked.width, locked.height};
    const int r = BltConvertPixelFormat(destination->pixels, destination->pitch, &destination->colorFormat, locked.pixels,
                                        locked.pitch, &locked.colorFormat, nullptr, 0, nullptr, dstX, dstY, &src, 0, 0, 0,
                                        0, 0, 0, 0, 0);
    // Unlocked before the result is examined, so a failed conversion does not leave the target
    // locked.
    UnlockDrawTarget();
    return r < 0 ? -1 : 0;
}

int CopyDrawTargetToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE *destination) {
    return CopyDrawTargetToBaseImageAt(x1, y1, x2, y2, destination, 0, 0);
}

// The face and mip level are accepted but unused: the source is checked against the graph's full
// size. The region is copied one to one, and one that does not fit the source or the destination
// is refused, not clipped.
int CopyGraphRegionToGraph(int srcGraph, int face, int mipLevel, int x1, int y1, int x2, int y2, int dstX, int dstY,
                           int dstGraph) {
    (void)face;
    (void)mipLevel;
    GRAPH_RECORD *dst = GraphOf(dstGraph);
    if (!dst) return -1;
    GRAPH_RECORD *src = IsScreenCode(srcGraph) ? nullptr : GraphOf(srcGraph);
    if (!IsScreenCode(srcGraph) && !src) return -1;
    int sw, sh;
    if (src) sw = src->width, sh = src->height;
    else GetMainScreenSize(&sw, &sh);
    if (x1 < 0 || y1 < 0 || x1 >= x2 || y1 >= y2 || x2 > sw || y2 > sh) return -1;
    // A region may end exactly at the edge: in a graph 256 wide, with dstX 200, 56 columns fit and
    // 57 do not.
    if (dstX < 0 || dstY < 0 || int64_t(dstX) + (x2 - x1) > dst->width || int64_t(dstY) + (y2 - y1) > dst->height)
        return -1;
    const MD_RECT rect = {x1, y1, x2, y2};
    if (GfxHardwarePath()) return CopyGraphRegion_Platform(src, dst, &rect, dstX, dstY) < 0 ? -1 : 0;
    MEMIMG *from = src ? &src->memImg : &g_GraphicsState.screenImage;
    // The software copy works on memory images only, so a texture graph on either side is refused.
    if (dst->source->format.texture || (src && src->source->format.texture)) return -1;
    return MemImgCopyRect(&dst->memImg, from, &rect, dstX, dstY) < 0 ? -1 : 0;
}

// The graph must match the region exactly: capturing from (10, 10) to (110, 60) needs one of 100
// by 50. Since it is filled from 0, 0, a success leaves no old pixels in it.
int CaptureDrawTargetToGraph(int x1, int y1, int x2, int y2, int graph) {
    GRAPH_RECORD *g = GraphOf(graph);
    if (!g || g->width != x2 - x1 || g->height != y2 - y1) return -1;
    return CopyGraphRegionToGraph(g_GraphicsState.draw.renderTargets[0], g_GraphicsState.draw.renderTargetFaces[0], g_GraphicsState.draw.renderTargetMips[0], x1, y1, x2, y2, 0,
                                  0, graph);
}
