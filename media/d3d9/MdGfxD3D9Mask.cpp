// Mask screens on the Direct3D 9 back end (MdGfxD3D9Mask.h).
#include "MdGfxD3D9Mask.h"

#include "MdGfxD3D9Batch.h"
#include "MdGfxD3D9Blend.h"
#include "MdGfxD3D9Internal.h"
#include "MdGfxD3D9State.h"
#include "MdGfxD3D9Target.h"
#include "MdGfxD3D9Wrap.h"

#include "MdGfx.h"
#include "MdGfxHost.h"
#include "MdGfxState.h"
#include "MdLog.h"
#include "MdMask.h"

#include <cstring>

MASK_DEVICE_OBJECTS_D3D9 g_D3D9Mask = {};

namespace {

const MASK_SCREEN_DATA &M = g_MaskScreen;

// The drawing and the alpha-test formats of the screen's depth (the roles the back end chose).
constexpr int kDrawFormatIndex = 49, kAlphaTestFormatIndex = 50;

enum : uint32_t { USAGE_DYNAMIC = 0x200, CMP_EQUAL = 3 };
enum : int16_t { TOP_DISABLE = 1, TOP_SELECTARG1 = 2, TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2 };

// The quad of the apply: position with rhw, diffuse, specular, two coordinate sets.
struct MaskVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u0, v0, u1, v1;
};
static_assert(sizeof(MaskVertex) == 40, "the mask quad's vertex");
constexpr uint32_t kMaskQuadFvf = MD_D3DFVF_XYZRHW | MD_D3DFVF_DIFFUSE | MD_D3DFVF_SPECULAR | MD_D3DFVF_TEX2;

int PowerOfTwoAtLeast(int size) {
    int p = 1;
    while (p < size && p < (1 << 30)) p *= 2;
    return p;
}

uint32_t ImageFormat() { return g_D3D9FormatTable.formats[kAlphaTestFormatIndex]; }

// Bytes of one texel of the mask image: 4 or 2; 0 for a format that cannot hold the mask.
int TexelBytes(uint32_t format) {
    switch (format) {
    case MD_D3DFMT_A8R8G8B8: return 4;
    case MD_D3DFMT_A1R5G5B5:
    case MD_D3DFMT_A4R4G4B4: return 2;
    default: return 0;
    }
}

// The mask bytes of r (inside the mask) as texels at bits (r's top-left, rows pitch bytes apart): an
// 8-bit alpha takes the byte; a 1- or 4-bit alpha is set whole for any byte above 0, so that every
// non-zero byte holds drawing back, as on the other renderers.
void WriteTexels(uint8_t *bits, int pitch, const MD_RECT &r, int texelBytes) {
    for (int y = r.top; y < r.bottom; ++y) {
        const uint8_t *from = M.buffer + size_t(y) * size_t(M.pitch) + size_t(r.left);
        uint8_t *to = bits + ptrdiff_t(y - r.top) * pitch;
        const int w = r.right - r.left;
        if (texelBytes == 4) {
            for (int x = 0; x < w; ++x) {
                const uint32_t texel = uint32_t(from[x]) << 24;
                std::memcpy(to + ptrdiff_t(x) * 4, &texel, 4);
            }
        } else {
            for (int x = 0; x < w; ++x) {
                const uint16_t texel = from[x] ? 0xFF00 : 0;
                std::memcpy(to + ptrdiff_t(x) * 2, &texel, 2);
            }
        }
    }
}

// The rectangle of the mask buffer, clipped to the mask, into the image. 0; -1 when it cannot be
// locked.
int WriteMaskArea(MD_RECT r) {
    const int bytes = TexelBytes(ImageFormat());
    if (!g_D3D9Mask.imageTexture || !M.buffer || bytes == 0) return 0;
    const MD_RECT mask = {0, 0, M.width, M.height};
    ClipRectToRect(&r, &mask);
    if (r.left >= r.right || r.top >= r.bottom) return 0;
    MD_D3DLOCKED_RECT locked = {};
    if (TextureLockRect_D3D9(g_D3D9Mask.imageTexture, 0, &locked, &r, 0, 0) != MD_D3D_OK || !locked.pBits) return -1;
    WriteTexels(static_cast<uint8_t *>(locked.pBits), locked.Pitch, r, bytes);
    TextureUnlockRect_D3D9(g_D3D9Mask.imageTexture, 0, 0);
    return 0;
}

// A new image: the padding past the mask cleared, the mask area from the buffer. A failed lock
// leaves it as the device made it.
void FillNewImage() {
    const int bytes = TexelBytes(ImageFormat());
    MD_D3DLOCKED_RECT locked = {};
    if (TextureLockRect_D3D9(g_D3D9Mask.imageTexture, 0, &locked, nullptr, 0, 0) != MD_D3D_OK || !locked.pBits) return;
    uint8_t *bits = static_cast<uint8_t *>(locked.pBits);
    for (int y = 0; y < g_D3D9Mask.textureHeight; ++y)
        std::memset(bits + ptrdiff_t(y) * locked.Pitch, 0, size_t(g_D3D9Mask.textureWidth) * size_t(bytes));
    if (M.buffer && bytes) {
        const MD_RECT mask = {0, 0, M.width < g_D3D9Mask.textureWidth ? M.width : g_D3D9Mask.textureWidth,
                              M.height < g_D3D9Mask.textureHeight ? M.height : g_D3D9Mask.textureHeight};
        WriteTexels(bits, locked.Pitch, mask, bytes);
    }
    TextureUnlockRect_D3D9(g_D3D9Mask.imageTexture, 0, 0);
}

void ForceDrawAreaViewport() {
    const int32_t forced = g_D3D9DeviceState.forceRefresh;
    g_D3D9DeviceState.forceRefresh = 1;
    const MD_RECT &a = g_GraphicsState.draw.drawArea;
    SetViewportRect_D3D9(a.left, a.top, a.right, a.bottom);
    g_D3D9DeviceState.forceRefresh = forced;
}

bool Empty(const MD_RECT *r) { return !r || r->left >= r->right || r->top >= r->bottom; }

template <class T> void ReleaseInto(T *&object) {
    if (object) ReleaseObject_D3D9(object, 0);
    object = nullptr;
}

void ReleaseOldSet() {
    ReleaseInto(g_D3D9Mask.oldImageTexture);
    ReleaseInto(g_D3D9Mask.oldScreenSurface);
    ReleaseInto(g_D3D9Mask.oldScreenTexture);
}

// The StretchRect copies run outside a scene, after what is pending.
void EndDrawingForCopy() {
    FlushPendingDraws();
    EndSceneIfBegun_D3D9();
}

// One stage of the apply's description.
TEXTURE_STAGE_RECORD_D3D9 Stage(IDirect3DBaseTexture9 *texture, int coordinates, int16_t colorOp, int16_t colorArg,
                                int16_t alphaOp, int16_t alphaArg) {
    TEXTURE_STAGE_RECORD_D3D9 s = {};
    s.texture = texture;
    s.texCoordIndex = coordinates;
    s.resultTemp = -1;
    s.alphaArg1 = alphaArg;
    s.alphaArg2 = alphaOp == TOP_DISABLE ? TA_DIFFUSE : -1;
    s.alphaOp = alphaOp;
    s.colorArg1 = colorArg;
    s.colorArg2 = colorOp == TOP_DISABLE ? TA_DIFFUSE : -1;
    s.colorOp = colorOp;
    return s;
}

} // namespace

IDirect3DSurface9 *MaskDrawSurface_D3D9() { return M.drawingOn && g_D3D9Mask.screenSurface ? g_D3D9Mask.screenSurface : nullptr; }

int CreateMaskScreen_D3D9(int width, int height) {
    if (g_D3D9FormatTable.formats[kDrawFormatIndex] == 0) {
        WriteLogUtf16(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
        return -1;
    }
    if (ImageFormat() == 0) {
        WriteLogUtf16(u"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした");
        return -1;
    }
    if (width <= 0 || height <= 0) return -1;
    g_D3D9Mask.textureWidth = PowerOfTwoAtLeast(width);
    g_D3D9Mask.textureHeight = PowerOfTwoAtLeast(height);
    const uint32_t w = uint32_t(g_D3D9Mask.textureWidth), h = uint32_t(g_D3D9Mask.textureHeight);
    if (!g_D3D9Mask.imageTexture) {
        if (DeviceCreateTextureDirect_D3D9(w, h, 1, USAGE_DYNAMIC, ImageFormat(), MD_D3DPOOL_DEFAULT,
                                           &g_D3D9Mask.imageTexture) != MD_D3D_OK ||
            !g_D3D9Mask.imageTexture) {
            g_D3D9Mask.imageTexture = nullptr;
            WriteLogUtf16(u"マスク用イメージテクスチャの作成に失敗しました");
            return -1;
        }
        FillNewImage();
    }
    if (!g_D3D9Mask.screenTexture) {
        if (DeviceCreateTextureDirect_D3D9(w, h, 1, MD_D3DUSAGE_RENDERTARGET, g_D3D9DeviceInfo.backBufferFormat,
                                           MD_D3DPOOL_DEFAULT, &g_D3D9Mask.screenTexture) != MD_D3D_OK ||
            !g_D3D9Mask.screenTexture) {
            g_D3D9Mask.screenTexture = nullptr;
            WriteLogUtf16(u"マスク用スクリーンテクスチャの作成に失敗しました");
            return -1;
        }
    }
    if (!g_D3D9Mask.screenSurface && (TextureGetSurfaceLevelDirect_D3D9(g_D3D9Mask.screenTexture, 0, &g_D3D9Mask.screenSurface) != MD_D3D_OK ||
                             !g_D3D9Mask.screenSurface)) {
        g_D3D9Mask.screenSurface = nullptr;
        return -1;
    }
    return 0;
}

int DetachMaskScreen_D3D9() {
    ReleaseOldSet(); // a set left aside by a growth that did not finish
    g_D3D9Mask.oldImageTexture = g_D3D9Mask.imageTexture;
    g_D3D9Mask.oldScreenTexture = g_D3D9Mask.screenTexture;
    g_D3D9Mask.oldScreenSurface = g_D3D9Mask.screenSurface;
    g_D3D9Mask.imageTexture = nullptr;
    g_D3D9Mask.screenTexture = nullptr;
    g_D3D9Mask.screenSurface = nullptr;
    return 0;
}

int FinishMaskScreenResize_D3D9(int oldWidth, int oldHeight) {
    // The whole old area, whatever the draw area is now.
    const MD_RECT old = {0, 0, oldWidth, oldHeight};
    WriteMaskArea(old);
    ReleaseInto(g_D3D9Mask.oldImageTexture);
    if (g_D3D9Mask.oldScreenSurface && g_D3D9Mask.screenSurface && !Empty(&old)) {
        EndDrawingForCopy();
        DeviceStretchRect_D3D9(g_D3D9Mask.oldScreenSurface, &old, g_D3D9Mask.screenSurface, &old, MD_D3DTEXF_NONE);
    }
    for (int slot = 0; slot < D3D9_RENDER_TARGET_SLOTS; ++slot)
        if (g_D3D9Mask.oldScreenSurface && g_D3D9DeviceState.renderTargets[slot] == g_D3D9Mask.oldScreenSurface)
            SetRenderTarget_D3D9(g_D3D9Mask.screenSurface, slot);
    ReleaseOldSet();
    return 0;
}

int ReleaseMaskScreen_D3D9() {
    // A render target that is about to go is replaced first: slot 0 by the real target.
    for (int slot = 0; slot < D3D9_RENDER_TARGET_SLOTS; ++slot) {
        IDirect3DSurface9 *bound = g_D3D9DeviceState.renderTargets[slot];
        if (!bound || (bound != g_D3D9Mask.screenSurface && bound != g_D3D9Mask.oldScreenSurface)) continue;
        if (slot == 0) {
            if (IDirect3DSurface9 *real = RealDrawTargetSurface_D3D9()) SetRenderTarget_D3D9(real, 0);
        } else {
            SetRenderTarget_D3D9(nullptr, slot);
        }
    }
    ReleaseInto(g_D3D9Mask.imageTexture);
    ReleaseInto(g_D3D9Mask.screenSurface);
    ReleaseInto(g_D3D9Mask.screenTexture);
    ReleaseOldSet();
    g_D3D9Mask.targetSurface = nullptr;
    return 0;
}

int FillMaskImage_D3D9(int) {
    WriteMaskArea({0, 0, M.width, M.height});
    return 0;
}

int UpdateMaskImage_D3D9(const MD_RECT *rect) { return rect ? WriteMaskArea(*rect) : 0; }

int SelectMaskDrawTarget_D3D9(int) {
    if (!IsDeviceCreated_D3D9()) return 0;
    FlushPendingDraws();
    IDirect3DSurface9 *surface = MaskDrawSurface_D3D9();
    if (!surface) surface = RealDrawTargetSurface_D3D9();
    if (!surface) return 0;
    SetRenderTarget_D3D9(surface, 0);
    RebindDrawTarget_D3D9();
    ForceDrawAreaViewport();
    return 0;
}

int SaveTargetToMaskScreen_D3D9(const MD_RECT *rect) {
    g_D3D9Mask.targetSurface = nullptr;
    if (!M.drawingOn || !g_D3D9Mask.screenSurface || !IsDeviceCreated_D3D9() || Empty(rect)) return 0;
    IDirect3DSurface9 *target = RealDrawTargetSurface_D3D9();
    if (!target) return 0;
    g_D3D9Mask.targetSurface = target;
    EndDrawingForCopy();
    DeviceStretchRect_D3D9(target, rect, g_D3D9Mask.screenSurface, rect, MD_D3DTEXF_NONE);
    return 0;
}

int ApplyMaskScreen_D3D9(const MD_RECT *rect) {
    if (!M.drawingOn || !g_D3D9Mask.screenSurface || !g_D3D9Mask.imageTexture || !g_D3D9Mask.targetSurface || Empty(rect) ||
        !IsDeviceCreated_D3D9())
        return 0;
    // What was drawn lands in the mask screen before it is read.
    FlushPendingDraws();
    SetRenderTarget_D3D9(g_D3D9Mask.targetSurface, 0);
    BeginSceneIfNeeded_D3D9();
    const int zEnable = g_D3D9DeviceState.zEnable, cullMode = g_D3D9DeviceState.cullMode;
    SetZEnable_D3D9(0);
    // The quad is drawn in pixels by the fixed-function stages, whatever culling the 3-D draws use.
    if (cullMode != 0) SetCullMode_D3D9(0);
    ClearVertexShader_D3D9(0);
    ClearPixelShader_D3D9(0);
    SetStreamSource_D3D9(nullptr, 0);
    SetIndexBuffer_D3D9(nullptr);
    ForceDrawAreaViewport();

    // The mask screen's colour where the mask image's alpha is 0; the target's own elsewhere.
    TEXTURE_STAGE_BLEND_D3D9 b = {};
    b.alphaTestEnable = 1;
    b.alphaRef = 0;
    b.alphaFunc = CMP_EQUAL;
    b.alphaBlendEnable = 0;
    b.separateAlphaEnable = 0;
    b.textureFactor = 0xFFFFFFFFu;
    b.srcBlend = b.destBlend = b.blendOp = b.srcBlendAlpha = b.destBlendAlpha = b.blendOpAlpha = -1;
    b.stageCount = 3;
    IDirect3DBaseTexture9 *screen = reinterpret_cast<IDirect3DBaseTexture9 *>(g_D3D9Mask.screenTexture);
    IDirect3DBaseTexture9 *image = reinterpret_cast<IDirect3DBaseTexture9 *>(g_D3D9Mask.imageTexture);
    b.stages[0] = Stage(screen, 0, TOP_SELECTARG1, TA_TEXTURE, TOP_SELECTARG1, TA_CURRENT);
    b.stages[1] = Stage(image, 1, TOP_SELECTARG1, TA_CURRENT, TOP_SELECTARG1, TA_TEXTURE);
    b.stages[2] = Stage(nullptr, 0, TOP_DISABLE, TA_TEXTURE, TOP_DISABLE, TA_TEXTURE);
    SetTextureStageBlend_D3D9(&b, 0, 0, 0);
    SetFVF_D3D9(kMaskQuadFvf);

    const float tw = float(g_D3D9Mask.textureWidth), th = float(g_D3D9Mask.textureHeight);
    MaskVertex v[4] = {};
    for (int i = 0; i < 4; ++i) {
        const int x = i & 1 ? rect->right : rect->left, y = i & 2 ? rect->bottom : rect->top;
        v[i].x = float(x) - 0.5f;
        v[i].y = float(y) - 0.5f;
        v[i].rhw = 1.0f;
        v[i].diffuse = 0xFFFFFFFFu;
        v[i].u0 = v[i].u1 = float(x) / tw;
        v[i].v0 = v[i].v1 = float(y) / th;
    }
    BeginSceneIfNeeded_D3D9();
    DeviceDrawPrimitiveUP_D3D9(MD_D3DPT_TRIANGLESTRIP, 2, v, sizeof(MaskVertex));
    g_GraphicsState.drawCount += 1;
    EndSceneIfBegun_D3D9();
    BeginSceneIfNeeded_D3D9();

    // The mask screen is no texture while it is the target again.
    SetStageTexture_D3D9(0, nullptr);
    SetStageTexture_D3D9(1, nullptr);
    SetZEnable_D3D9(zEnable);
    if (cullMode != 0) SetCullMode_D3D9(cullMode);
    SetRenderTarget_D3D9(g_D3D9Mask.screenSurface, 0);
    ForceDrawAreaViewport();
    g_D3D9Mask.targetSurface = nullptr;
    return 0;
}
