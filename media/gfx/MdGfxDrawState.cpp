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

GRAPHICS_STATE &G = g_GraphicsState;
DRAW_SETTINGS &D = g_GraphicsState.draw;
CAMERA_STATE &C = g_GraphicsState.camera;

bool HardwarePath() { return G.hardwareActive != 0; }
int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
bool IsScreenCode(int h) { return h == SCREEN_BACK || h == SCREEN_FRONT || h == SCREEN_CODE_3 || h == SCREEN_CODE_16; }

struct ScratchBuffer {
    void *block;
    size_t capacity;
};
ScratchBuffer s_scratch[3] = {};

// The viewport of the draw area and its inverse (the back ends read the float copies).
MAT4D s_areaViewport, s_areaViewportInverse;
MAT4F s_areaViewportF, s_areaViewportInverseF;

GRAPH_RECORD *GraphOf(int handle) { return handle >= 0 ? GetGraphRecord(handle, 0) : nullptr; }

SHADOW_MAP_RECORD *ShadowMapOf(int handle) {
    return handle >= 0 && GetHandleType(handle) == HANDLE_TYPE_SHADOWMAP ? GetShadowMapRecord(handle, 0) : nullptr;
}

} // namespace

void SetDrawAreaDirect(const MD_RECT *area) {
    D.drawArea = *area;
    D.drawAreaF[0] = float(area->left);
    D.drawAreaF[1] = float(area->top);
    D.drawAreaF[2] = float(area->right);
    D.drawAreaF[3] = float(area->bottom);
    if (!HardwarePath()) MemImgSetClipRect(area);
}

// ---- Setters ---------------------------------------------------------------------------------------

int ApplyBlendMode(int mode, int parameter) {
    if (mode == D.blendMode && parameter == D.blendParam) return 0;
    GfxActiveWait();
    if (mode != D.blendMode) {
        D.blendMode = mode;
        G.stateChanged = 1;
    }
    D.blendParam = Clamp255(parameter);
    MemImgSetBlendMode(D.blendMode, D.blendParam);
    if (HardwarePath()) RefreshDrawColor_Platform(0, 0, 0);
    return 0;
}

int ApplyDrawBright(int red, int green, int blue) {
    const int r0 = int(D.bright >> 16) & 255, g0 = int(D.bright >> 8) & 255, b0 = int(D.bright) & 255;
    if (red == r0 && green == g0 && blue == b0) return 0;
    D.bright = (uint32_t(Clamp255(red)) << 16) | (uint32_t(Clamp255(green)) << 8) | uint32_t(Clamp255(blue));
    // The draw preparation decides from the bright colour whether textures are tinted (the
    // Direct3D 9 texture stages' colour modulation): a new colour is a changed draw setting.
    G.stateChanged = 1;
    if (HardwarePath()) RefreshDrawColor_Platform(0, 0, 0);
    else MemImgSetBright(D.bright);
    return 0;
}

int ApplyDrawMode(int mode) {
    if (mode == D.drawMode) return 0;
    D.drawMode = mode;
    G.stateChanged = 1;
    if (HardwarePath()) SetDrawMode_Platform(mode);
    return 0;
}

int ApplyAlphaTest(int mode, int reference) {
    if (mode == D.alphaTestMode && reference == D.alphaTestRef) return 0;
    GfxActiveWait();
    D.alphaTestMode = mode;
    G.stateChanged = 1;
    D.alphaTestRef = Clamp255(reference);
    if (HardwarePath()) RefreshDrawColor_Platform(0, 0, 0);
    return 0;
}

int ApplyDrawAddColor(int red, int green, int blue) {
    if (red == D.addColor[0] && green == D.addColor[1] && blue == D.addColor[2]) return 0;
    D.addColor[0] = red;
    D.addColor[1] = green;
    D.addColor[2] = blue;
    D.addColorF[0] = float(red / 255.0);
    D.addColorF[1] = float(green / 255.0);
    D.addColorF[2] = float(blue / 255.0);
    if (HardwarePath()) SetDrawAddColor_Platform(red, green, blue);
    return 0;
}

int ApplyTextureAddressModes(int modeU, int modeV, int stage) {
    if (stage > 15) return 0;
    if (stage < 0) {
        bool same = true;
        for (int i = 0; i < TEXTURE_STAGE_NUM && same; ++i) same = D.addressU[i] == modeU && D.addressV[i] == modeV;
        if (same) return 0;
        FlushPendingDraws();
        for (int i = 0; i < TEXTURE_STAGE_NUM; ++i) {
            D.addressU[i] = modeU;
            D.addressV[i] = modeV;
        }
        stage = -1;
    } else {
        if (D.addressU[stage] == modeU && D.addressV[stage] == modeV) return 0;
        FlushPendingDraws();
        D.addressU[stage] = modeU;
        D.addressV[stage] = modeV;
    }
    G.stateChanged = 1;
    if (HardwarePath()) SetTextureAddressModes_Platform(modeU, modeV, stage);
    return 0;
}

int ApplyDepthEnable3D(int flag) {
    if (flag == D.depth3D[0]) return 0;
    FlushPendingDraws();
    D.depth3D[0] = flag;
    G.stateChanged = 1;
    return 0;
}

int SetBackgroundColor(int red, int green, int blue, int alpha) {
    G.backgroundColor[0] = red;
    G.backgroundColor[1] = green;
    G.backgroundColor[2] = blue;
    G.backgroundColor[3] = alpha;
    G.backgroundColorSet = 1;
    return 0;
}

// ---- Draw area -------------------------------------------------------------------------------------

int ApplyDrawArea(int x1, int y1, int x2, int y2) {
    FlushPendingDraws();
    CloseMaskedDrawArea();
    D.requestedDrawArea = MD_RECT{x1, y1, x2, y2};
    int W, H;
    const int target = D.renderTargets[0];
    if (target == DRAW_TARGET_STORED_SIZE) {
        W = D.targetWidth;
        H = D.targetHeight;
    } else if (target == SCREEN_BACK || target == SCREEN_FRONT) {
        GetMainScreenSize(&W, &H);
    } else if (GRAPH_RECORD *g = GraphOf(target)) {
        ComputeMipLevelSize(g->width, g->height, D.renderTargetMips[0], &W, &H);
    } else if (SHADOW_MAP_RECORD *s = ShadowMapOf(target)) {
        W = s->width;
        H = s->height;
    } else {
        return -1;
    }
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    auto clamp = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
    const MD_RECT area = {clamp(x1, W), clamp(y1, H), clamp(x2, W), clamp(y2, H)};
    D.drawArea = area;
    D.drawAreaF[0] = float(area.left);
    D.drawAreaF[1] = float(area.top);
    D.drawAreaF[2] = float(area.right);
    D.drawAreaF[3] = float(area.bottom);
    MemImgSetClipRect(&area);
    if (area.left == area.right || area.top == area.bottom) {
        D.drawAreaEmpty = 1;
        return 0;
    }
    D.drawAreaEmpty = 0;
    const double w = area.right - area.left, h = area.bottom - area.top;
    BuildViewportMatrixD(&s_areaViewport, area.left + w * 0.5, area.top + h * 0.5, w, h);
    InvertMatrix4x4D(&s_areaViewportInverse, &s_areaViewport);
    ConvertMat4DToMat4F(&s_areaViewportF, &s_areaViewport);
    ConvertMat4DToMat4F(&s_areaViewportInverseF, &s_areaViewportInverse);
    D.projection2DCurrent = 0;
    C.deviceHasWorld = 0;
    C.deviceHasView = 0;
    C.productsValid = 0;
    if (HardwarePath()) SetViewport_Platform();
    return 0;
}

int CopyDrawAreaRect(MD_RECT *rect) {
    *rect = D.drawArea;
    return 0;
}

// ---- Draw target -----------------------------------------------------------------------------------

int SelectDrawTarget(int handle) {
    if (!G.initialised) return -1;
    GfxActiveWait();
    GRAPH_RECORD *graph = nullptr;
    if (!IsScreenCode(handle)) {
        graph = GraphOf(handle);
        if (!graph || !graph->source->format.renderTarget) return -1;
    }
    if (D.renderTargets[0] == SCREEN_FRONT) {
        if (HardwarePath()) RefreshFullScreenScaling_Platform();
        RunScreenFlip();
        if (graph) graph = GraphOf(handle);
        if (!IsScreenCode(handle) && !graph) return -1;
    }
    const int maskRequested = IsMaskUseRequested();
    EnableMaskScreen(0);
    int width = 0, height = 0;
    GetGraphDimensions(handle, &width, &height);
    if (g_MaskScreen.exists) CreateMaskScreenSurfaces(1, width, height);

    const int oldHandle = D.renderTargets[0], oldFace = D.renderTargetFaces[0], oldMip = D.renderTargetMips[0];
    D.renderTargets[0] = handle;
    D.renderTargetFaces[0] = 0;
    D.renderTargetMips[0] = 0;
    D.targetWidth = width;
    D.targetHeight = height;
    UpdateAlphaTargetFlag_Platform();
    if (HardwarePath()) {
        ChangeDrawTarget_Platform(handle, oldFace, oldMip, graph, GraphOf(oldHandle), nullptr, ShadowMapOf(oldHandle));
    } else if (g_MaskScreen.drawingOn) {
        G.softwareTarget = &g_MaskScreen.work;
    } else if (graph) {
        if (graph->source->format.alphaChannel) return -1;
        G.softwareTarget = &graph->memImg;
    } else {
        G.softwareTarget = &G.screenImage;
    }
    ApplyDrawArea(0, 0, width, height);
    ApplyDefaultCameraForSize(width, height);
    EnableMaskScreen(maskRequested);
    SetDrawTarget_Platform(handle);
    return 0;
}

int SetUpDefaultCameraForTarget() {
    int w = G.draw.targetWidth, h = G.draw.targetHeight;
    GetGraphDimensions(G.draw.renderTargets[0], &w, &h);
    ApplyDrawArea(0, 0, w, h);
    ApplyDefaultCameraForSize(w, h);
    return 0;
}

int BindRenderTarget(int slot, int handle, int face, int mipLevel) {
    if (slot < 0 || slot >= G.caps.renderTargetSlots || slot >= MAX_RENDER_TARGET_SLOTS) return -1;
    if (slot == 0 && face == 0 && mipLevel == 0) return SelectDrawTarget(handle);
    if (!HardwarePath()) return -1;
    D.renderTargets[slot] = handle;
    D.renderTargetFaces[slot] = face;
    D.renderTargetMips[slot] = mipLevel;
    if (slot == 0) {
        if (GRAPH_RECORD *g = GraphOf(handle)) {
            int w = g->width, h = g->height;
            if (mipLevel > 0) ComputeMipLevelSize(w, h, mipLevel, &w, &h);
            D.targetWidth = w;
            D.targetHeight = h;
        }
    }
    UpdateAlphaTargetFlag_Platform();
    if (BindRenderTargetSlot_Platform(slot, handle, face, mipLevel) < 0) return -1;
    if (slot == 0) SetUpDefaultCameraForTarget();
    return 0;
}

int GetDrawTargetHandle() { return D.renderTargets[0]; }
int RebindDrawTarget() { return RebindDrawTarget_Platform(); }

int TerminateGraphHandle(HANDLE_RECORD *record) {
    GRAPH_RECORD *g = reinterpret_cast<GRAPH_RECORD *>(record);
    const int handle = record->handle;
    for (int slot = 0; slot < MAX_RENDER_TARGET_SLOTS; ++slot) {
        if (D.renderTargets[slot] != handle) continue;
        if (slot == 0) {
            SelectDrawTarget(SCREEN_FRONT);
            if (D.renderTargets[0] == handle) D.renderTargets[0] = SCREEN_FRONT;
        } else if (G.hardwareActive) {
            D.renderTargets[slot] = -1;
            D.renderTargetFaces[slot] = 0;
            D.renderTargetMips[slot] = 0;
            UpdateAlphaTargetFlag_Platform();
            BindRenderTargetSlot_Platform(slot, -1, 0, 0);
        }
    }
    if (G.initialised) CheckShaderRenderTarget_Platform(handle, g);
    return ReleaseGraphRecord(g);
}

// ---- Blend graph -----------------------------------------------------------------------------------

int ApplyBlendGraph(int handle, int mode, const int *parameters) {
    GRAPH_RECORD *g = nullptr;
    if (handle > 0) {
        g = GraphOf(handle);
        if (!g) return -1;
    }
    D.blendGraph = g ? handle : -1;
    GfxActiveWait();
    int params[2] = {0, 0};
    if (g) {
        if (mode == 0) {
            params[0] = Clamp255(parameters ? parameters[0] : 0);
        } else if (mode == 1) {
            params[0] = Clamp255(parameters ? parameters[0] : 0);
            params[1] = Clamp255(parameters ? parameters[1] : 0);
            D.blendBorderParam = params[0];
            D.blendBorderRange = params[1];
            if (!HardwarePath()) MemImgSetBorderTable(params[0], params[1]);
        }
    }
    if (HardwarePath()) {
        SetBlendGraph_Platform(g, mode, params);
    } else {
        g = GraphOf(D.blendGraph);
        G.softwareBlendImage = g && !g->source->format.texture ? &g->source->image : nullptr;
    }
    return 0;
}

int ApplyBlendGraphParams(int handle, int mode, ...) {
    if (mode > 2) return -1;
    int params[2] = {0, 0};
    va_list args;
    va_start(args, mode);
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
    const MD_RECT requested = D.requestedDrawArea;
    const bool addColorSet = D.addColor[0] || D.addColor[1] || D.addColor[2];
    std::memset(&D, 0, sizeof D);
    D.requestedDrawArea = requested;
    for (int i = 0; i < TEXTURE_STAGE_NUM; ++i) D.addressU[i] = D.addressV[i] = D.addressW[i] = 3;
    D.blendGraph = -1;
    const int32_t depth[4] = {0, 0, 4, 0};
    std::memcpy(D.depth2D, depth, sizeof depth);
    std::memcpy(D.depth3D, depth, sizeof depth);
    G.lights.changed = 1;
    G.stateChanged = 1;
    D.depth2DValue = 0.2f;
    D.drawMode = 0;
    D.maxAnisotropy = 1;
    D.fillMode = 3;
    D.blendMode = 0;
    D.alphaTestMode = -1;
    G.softwareBlendImage = nullptr;
    MemImgSetBlendMode(0, 0);
    G.createSettings.colorBits = 0;
    G.createSettings.transparencyAsAlpha = 1;

    D.bright = 0x00FFFFFF;
    if (HardwarePath()) RefreshDrawColor_Platform(0, 0, 0);
    else MemImgSetBright(0x00FFFFFF);
    if (addColorSet && HardwarePath()) SetDrawAddColor_Platform(0, 0, 0);

    FlushPendingDraws();
    D.fogMode = 3;
    D.fogColor = 0xFFFFFFFF;
    D.fogStart = 0.0f;
    D.fogEnd = 1500.0f;
    if (HardwarePath()) {
        SetFogMode_Platform(3);
        SetFogColor_Platform(0xFFFFFFFF);
        SetFogStartEnd_Platform(0.0f, 1500.0f);
    }

    ResetMaskDrawState();
    D.renderTargets[0] = SCREEN_BACK;
    SelectDrawTarget(SCREEN_FRONT);
    ApplyDrawArea(0, 0, D.targetWidth, D.targetHeight);

    G.lights.defaultLight = CreateDirectionalLight(VEC3F{1.0f, -1.0f, 1.0f});
    ResetCameraState();
    D.materialChanged = 1;
    G.stateChanged = 1;
    return 0;
}

int SaveDrawState(DRAW_STATE_BACKUP *b) {
    std::memset(b, 0, sizeof *b);
    b->hardware = GfxHostStarted() ? G.hardwareActive : (G.softwareOnlyRequested ? 0 : 1);
    b->reserved = 0;
    std::memcpy(b->backgroundColor, G.backgroundColor, sizeof b->backgroundColor);
    b->blendMode = D.blendMode;
    b->blendParam = D.blendParam;
    b->drawMode = D.drawMode;
    b->waitVSync = G.noVSyncWait ? 0 : 1;
    b->drawTarget = D.renderTargets[0];
    b->view = C.viewD;
    b->projection = C.projectionD;
    b->viewport = C.viewportD;
    b->world = C.worldD;
    b->projectionMode = C.projectionMode;
    b->fov = C.fov;
    b->orthoSize = C.orthoSize;
    b->nearZ = C.nearZ;
    b->farZ = C.farZ;
    b->aspectScale = C.aspectScale;
    b->explicitProjection = C.explicitProjection;
    b->drawArea = D.drawArea;
    std::memcpy(b->addressU, D.addressU, sizeof b->addressU);
    std::memcpy(b->addressV, D.addressV, sizeof b->addressV);
    std::memcpy(b->addressW, D.addressW, sizeof b->addressW);
    b->maxAnisotropy = D.maxAnisotropy;
    b->cullMode = D.cullMode;
    return 0;
}

int RestoreDrawState(const DRAW_STATE_BACKUP *b) {
    std::memcpy(G.backgroundColor, b->backgroundColor, sizeof G.backgroundColor);
    G.backgroundColorSet = 1;
    ApplyBlendMode(b->blendMode, b->blendParam);
    ApplyDrawMode(b->drawMode);
    const bool started = GfxHostStarted() != 0;
    if (!started) G.noVSyncWait = b->waitVSync ? 0 : 1;
    SelectDrawTarget(b->drawTarget);
    if (!started) G.softwareOnlyRequested = b->hardware == 0 ? 1 : 0;
    ApplyDrawArea(b->drawArea.left, b->drawArea.top, b->drawArea.right, b->drawArea.bottom);
    StoreWorldMatrixD(&b->world);
    StoreViewMatrixD(&b->view);
    C.projectionMode = b->projectionMode;
    if (b->projectionMode == 0) C.fov = b->fov;
    else if (b->projectionMode == 1) C.orthoSize = b->orthoSize;
    else C.explicitProjection = b->explicitProjection;
    RebuildProjectionMatrix();
    C.nearZ = b->nearZ;
    C.farZ = b->farZ;
    RebuildProjectionMatrix();
    C.aspectScale = b->aspectScale;
    RebuildProjectionMatrix();
    StoreViewportMatrixD(&b->viewport);
    for (int stage = 0; stage < TEXTURE_STAGE_NUM; ++stage) ApplyTextureAddressModes(b->addressU[stage], b->addressV[stage], stage);
    if (D.cullMode != b->cullMode) {
        D.cullMode = b->cullMode;
        G.stateChanged = 1;
    }
    if (D.maxAnisotropy != b->maxAnisotropy) {
        D.maxAnisotropy = b->maxAnisotropy;
        G.stateChanged = 1;
        if (HardwarePath()) SetMaxAnisotropyAll_Platform(b->maxAnisotropy);
    }
    return 0;
}

// ---- Getters and helpers ---------------------------------------------------------------------------

int GetDrawAddColor(int *red, int *green, int *blue) {
    if (red) *red = D.addColor[0];
    if (green) *green = D.addColor[1];
    if (blue) *blue = D.addColor[2];
    return 0;
}

int QueryBlendMode(int *mode, int *parameter) {
    if (mode) *mode = D.blendMode;
    if (parameter) *parameter = D.blendParam;
    return 0;
}

int IsHalfPixelOffsetFree() { return G.caps.halfPixelFree; }

int ReserveDrawScratchBuffer(int index, size_t bytes) {
    if (index < 0 || index > 2) return -1;
    ScratchBuffer &s = s_scratch[index];
    if (s.block && s.capacity >= bytes) return 0;
    void *block = ReallocLibMemory(s.block, bytes ? bytes : 1, "MdGfx", __LINE__);
    if (!block) {
        FreeLibMemory(s.block);
        s.block = nullptr;
        s.capacity = 0;
        return -1;
    }
    s.block = block;
    s.capacity = bytes;
    return 0;
}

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
    if (area && (area->left < 0 || area->top < 0)) area = nullptr;
    if (HardwarePath()) return ClearDrawTarget_Platform(area) < 0 ? -1 : 0;
    MEMIMG *img = GetDrawTargetMemImg();
    if (!MemImgIsValid(img)) return 0;
    const uint32_t color = PackColorCode(img->base->colorFormat, G.backgroundColor[0], G.backgroundColor[1],
                                         G.backgroundColor[2], G.backgroundColor[3]);
    MemImgFillRect(img, area, color);
    return 0;
}

int ClearWholeDrawTarget() { return ClearDrawTarget(nullptr); }

int ReadDrawTargetPixel(int x, int y) {
    if (x < 0 || y < 0 || x >= D.targetWidth || y >= D.targetHeight) return -1;
    if (HardwarePath()) return ReadDrawTargetPixel_Platform(x, y);
    const MEMIMG *img = GetDrawTargetMemImg();
    if (!MemImgIsValid(img) || x >= img->width || y >= img->height) return -1;
    const int bpp = img->base->colorFormat->bytesPerPixel;
    const uint8_t *p = img->pixels + ptrdiff_t(y) * img->base->pitch + ptrdiff_t(x) * bpp;
    if (G.colorBits == 16 && bpp >= 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    if (G.colorBits == 32 && bpp >= 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return int(v);
    }
    return -1;
}

int LockDrawTargetAsBaseImage(const MD_RECT *rect, BASEIMAGE *out, int handle, int face, int mipLevel, int readOnly,
                              int extra) {
    if (!rect || !out) return -1;
    if (handle == -1) {
        handle = D.renderTargets[0];
        face = D.renderTargetFaces[0];
        mipLevel = D.renderTargetMips[0];
    } else {
        if (face == -1) face = 0;
        if (mipLevel == -1) mipLevel = 0;
    }
    GRAPH_RECORD *g = GraphOf(handle);
    int width, height;
    if (g) ComputeMipLevelSize(g->width, g->height, mipLevel, &width, &height);
    else width = D.targetWidth, height = D.targetHeight;
    if (!(0 <= rect->left && rect->left < rect->right && rect->right <= width && 0 <= rect->top &&
          rect->top < rect->bottom && rect->bottom <= height))
        return -1;
    if (HardwarePath()) {
        if (LockDrawTarget_Platform(rect, out, handle, g, face, mipLevel, readOnly, extra) < 0) return -1;
    } else {
        MEMIMG *img = g && !g->source->format.texture ? &g->memImg : &G.screenImage;
        if (!MemImgIsValid(img) || rect->right > img->width || rect->bottom > img->height) return -1;
        const COLOR_FORMAT *f = img->base->colorFormat;
        std::memset(out, 0, sizeof *out);
        out->colorFormat = *f;
        out->width = rect->right - rect->left;
        out->height = rect->bottom - rect->top;
        out->pitch = img->base->pitch;
        out->pixels = img->pixels + ptrdiff_t(rect->left) * f->bytesPerPixel + ptrdiff_t(rect->top) * img->base->pitch;
        out->mipCount = 0;
        out->faceCount = 0;
    }
    G.locked = 1;
    return 0;
}

int UnlockDrawTarget() {
    if (G.locked && HardwarePath()) ReleaseReadBack_Platform();
    G.locked = 0;
    return 0;
}

int CopyDrawTargetToBaseImageAt(int x1, int y1, int x2, int y2, BASEIMAGE *destination, int dstX, int dstY) {
    if (!destination || !destination->pixels || dstX < 0 || dstY < 0) return -1;
    const MD_RECT rect = {x1, y1, x2, y2};
    if (int64_t(destination->width) - dstX < int64_t(x2) - x1 || int64_t(destination->height) - dstY < int64_t(y2) - y1)
        return -1;
    BASEIMAGE locked;
    if (LockDrawTargetAsBaseImage(&rect, &locked, -1, -1, -1, 1, 0) < 0) return -1;
    const MD_RECT src = {0, 0, locked.width, locked.height};
    const int r = BltConvertPixelFormat(destination->pixels, destination->pitch, &destination->colorFormat, locked.pixels,
                                        locked.pitch, &locked.colorFormat, nullptr, 0, nullptr, dstX, dstY, &src, 0, 0, 0,
                                        0, 0, 0, 0, 0);
    UnlockDrawTarget();
    return r < 0 ? -1 : 0;
}

int CopyDrawTargetToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE *destination) {
    return CopyDrawTargetToBaseImageAt(x1, y1, x2, y2, destination, 0, 0);
}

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
    if (dstX < 0 || dstY < 0 || int64_t(dstX) + (x2 - x1) > dst->width || int64_t(dstY) + (y2 - y1) > dst->height)
        return -1;
    const MD_RECT rect = {x1, y1, x2, y2};
    if (HardwarePath()) return CopyGraphRegion_Platform(src, dst, &rect, dstX, dstY) < 0 ? -1 : 0;
    MEMIMG *from = src ? &src->memImg : &G.screenImage;
    if (dst->source->format.texture || (src && src->source->format.texture)) return -1;
    return MemImgCopyRect(&dst->memImg, from, &rect, dstX, dstY) < 0 ? -1 : 0;
}

int CaptureDrawTargetToGraph(int x1, int y1, int x2, int y2, int graph) {
    GRAPH_RECORD *g = GraphOf(graph);
    if (!g || g->width != x2 - x1 || g->height != y2 - y1) return -1;
    return CopyGraphRegionToGraph(D.renderTargets[0], D.renderTargetFaces[0], D.renderTargetMips[0], x1, y1, x2, y2, 0,
                                  0, graph);
}
