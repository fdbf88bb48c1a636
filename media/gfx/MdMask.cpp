// Mask screens and mask handles.
#include "MdMask.h"

#include "MdMemory.h"
#include "MdASyncLoad.h"
#include "MdBaseFunc.h"
#include "MdLog.h"
#include "MdGfxState.h"
#include "MdGfxDispatch.h"
#include "MdGfxHost.h"
#include "MdGraph.h"

#include <cstring>

MASK_SCREEN_DATA g_MaskScreen = {};

namespace {

MASK_SCREEN_DATA &M = g_MaskScreen;
GRAPHICS_STATE &G = g_GraphicsState;

constexpr int kMaxMaskHandles = 0x8000;

int Pitch4(int width) { return (width + 3) & ~3; }

MASK_HANDLE_DATA *MaskFor(int handle) {
    if (handle < 0 || GetHandleType(handle) != HANDLE_TYPE_MASK) return nullptr;
    return reinterpret_cast<MASK_HANDLE_DATA *>(GetHandleRecordForUse(handle, HANDLE_TYPE_MASK));
}

int TerminateMaskHandle(HANDLE_RECORD *record) {
    MASK_HANDLE_DATA *m = reinterpret_cast<MASK_HANDLE_DATA *>(record);
    FreeLibMemory(m->bytes);
    m->bytes = nullptr;
    m->valid = 0;
    return 0;
}

int AllocMaskPixels(MASK_HANDLE_DATA *m, int width, int height) {
    if (width <= 0 || height <= 0) return -1;
    const int pitch = Pitch4(width);
    m->bytes = static_cast<uint8_t *>(AllocLibMemoryZeroed(size_t(pitch) * size_t(height), "MdMask", __LINE__));
    if (!m->bytes) return -1;
    m->pitch = pitch;
    m->width = width;
    m->height = height;
    m->valid = 1;
    return 0;
}

bool HardwarePath() { return G.hardwareActive != 0; }

// The software target that drawing uses while mask drawing is off.
void PointSoftwareTargetAtDrawTarget() { G.softwareTarget = M.drawingOn ? &M.work : GetDrawTargetMemImg(); }

void LoadMaskAsyncJob(ASYNC_LOAD_RECORD *record) {
    int at = 0;
    const int handle = UnpackLoadParamInt(record->data, &at);
    const char16_t *path = UnpackLoadParamString(record->data, &at);
    const int r = LoadMaskData(handle, path);
    if (HANDLE_RECORD *h = GetHandleRecord(handle)) h->asyncLoadResult = r < 0 ? -1 : 0;
    DecrementHandleASyncCount(handle);
    if (r < 0) DeleteTypedHandle(handle);
}

} // namespace

void ResetMaskDrawState() {
    M.useRequested = 1;
    M.drawingOn = 0;
}

void CloseMaskedDrawArea() {
    if (!M.pendingArea) return;
    if (M.drawingOn) EndMaskedDraw(G.draw.drawArea);
    M.pendingArea = 0;
}

// ---- System ----------------------------------------------------------------------------------------

int InitMaskSystem() {
    if (M.initialised) return -1;
    if (RegisterHandleType(HANDLE_TYPE_MASK, sizeof(MASK_HANDLE_DATA), kMaxMaskHandles, nullptr, TerminateMaskHandle,
                           nullptr, u"Mask") < 0)
        return -1;
    M.initialised = 1;
    return 0;
}

int EndMaskSystem() {
    if (!M.initialised) return -1;
    TearDownMaskScreen();
    DeleteAllHandlesOfType(HANDLE_TYPE_MASK);
    M.initialised = 0;
    return 0;
}

int ReleaseAllMasks() {
    if (!M.initialised) return -1;
    return DeleteHandlesOfType(HANDLE_TYPE_MASK, nullptr);
}

// ---- Mask screen -----------------------------------------------------------------------------------

int CreateMaskScreenSurfaces(int create, int width, int height) {
    if (!M.initialised) return -1;
    if (!create) return 0;
    if (width <= 0 || height <= 0) return -1;
    uint8_t *oldBuffer = nullptr;
    int oldPitch = 0, oldWidth = 0, oldHeight = 0;
    MEMIMG oldWork = {};
    bool grown = false;
    if (M.buffer) {
        if (width < M.width) width = M.width;
        if (height < M.height) height = M.height;
        if (width != M.width || height != M.height) {
            grown = true;
            oldBuffer = M.buffer;
            oldPitch = M.pitch;
            oldWidth = M.width;
            oldHeight = M.height;
            oldWork = M.work;
            M.buffer = nullptr;
            std::memset(&M.work, 0, sizeof M.work);
            M.workValid = 0;
            if (HardwarePath()) SetAsideMaskSurfaces_Platform();
        }
    }
    M.width = width;
    M.height = height;
    if (!M.buffer) {
        M.pitch = Pitch4(width);
        M.buffer = static_cast<uint8_t *>(AllocLibMemoryZeroed(size_t(M.pitch) * size_t(height), "MdMask", __LINE__));
        if (!M.buffer) {
            FreeLibMemory(oldBuffer);
            MemImgRelease(&oldWork);
            return -1;
        }
    }
    if (HardwarePath()) {
        if (CreateMaskSurfaces_Platform(width, height) < 0) return -1;
    } else if (!M.workValid) {
        if (MemImgSetUpScreenFormat(&M.work, width, height, -1) < 0) {
            WriteLogUtf16(u"マスク用 MEMIMG の作成に失敗しました\n");
            FreeLibMemory(oldBuffer);
            MemImgRelease(&oldWork);
            return -1;
        }
        M.workValid = 1;
    }
    if (grown) {
        for (int y = 0; y < oldHeight; ++y)
            std::memcpy(M.buffer + size_t(y) * size_t(M.pitch), oldBuffer + size_t(y) * size_t(oldPitch), size_t(oldWidth));
        FreeLibMemory(oldBuffer);
        if (HardwarePath()) {
            if (RestoreMaskSurfaces_Platform(oldWidth, oldHeight) < 0) return -1;
        } else {
            // A plain copy: the blend mode and clip of the moment must not touch the work image.
            if (MemImgIsValid(&oldWork)) MemImgCopyRect(&M.work, &oldWork, nullptr, 0, 0);
            MemImgRelease(&oldWork);
        }
        if (G.softwareTarget == &M.work || M.drawingOn) PointSoftwareTargetAtDrawTarget();
    }
    return 0;
}

int BuildMaskScreen() {
    if (!M.initialised) return -1;
    GfxActiveWait();
    if (CreateMaskScreenSurfaces(1, G.effectiveScreenWidth, G.effectiveScreenHeight) < 0) return -1;
    M.exists = 1;
    EnableMaskScreen(1);
    return 0;
}

int TearDownMaskScreen() {
    if (!M.initialised) return -1;
    if (M.useRequested) EnableMaskScreen(0);
    ReleaseMaskSurfaces();
    M.exists = 0;
    M.drawingOn = 0;
    return 0;
}

int ReleaseMaskSurfaces() {
    if (!M.initialised) return -1;
    FreeLibMemory(M.buffer);
    M.buffer = nullptr;
    if (M.workValid) MemImgRelease(&M.work);
    M.workValid = 0;
    if (G.softwareTarget == &M.work) G.softwareTarget = GetDrawTargetMemImg();
    ReleaseMaskSurfaces_Platform();
    return 0;
}

int RecreateMaskScreen() {
    if (!M.initialised) return -1;
    if (CreateMaskScreenSurfaces(M.exists, G.draw.targetWidth, G.draw.targetHeight) < 0) return -1;
    if (M.useRequested) EnableMaskScreen(1);
    return 0;
}

int EnableMaskScreen(int flag) {
    if (!M.initialised || !M.buffer) return -1;
    CloseMaskedDrawArea();
    M.useRequested = flag;
    M.drawingOn = flag != 0 && M.exists ? 1 : 0;
    if (HardwarePath()) ApplyMaskEnable_Platform(M.drawingOn);
    else PointSoftwareTargetAtDrawTarget();
    return 0;
}

int IsMaskUseRequested() { return M.useRequested; }

int FillMaskBuffer(int flag) {
    if (!M.initialised || !M.buffer) return -1;
    GfxActiveWait();
    const int rows = G.draw.targetHeight < M.height ? G.draw.targetHeight : M.height;
    if (rows > 0) std::memset(M.buffer, flag ? 0xFF : 0, size_t(rows) * size_t(M.pitch));
    if (HardwarePath()) FillMaskScreen_Platform(flag);
    return 0;
}

int DrawMaskToMaskScreen(int x, int y, int mask, int mode) {
    if (!M.initialised) return -1;
    MASK_HANDLE_DATA *m = MaskFor(mask);
    if (!m || !m->valid) return -1;
    if (!M.buffer) return 0;
    MD_RECT r = {x, y, int32_t(int64_t(x) + m->width), int32_t(int64_t(y) + m->height)};
    ClipRectToRect(&r, &G.draw.drawArea);
    const MD_RECT screen = {0, 0, M.width, M.height};
    ClipRectToRect(&r, &screen);
    if (r.left >= r.right || r.top >= r.bottom) return 0;
    const int w = r.right - r.left;
    for (int row = r.top; row < r.bottom; ++row) {
        const uint8_t *src = m->bytes + size_t(row - y) * size_t(m->pitch) + size_t(r.left - x);
        uint8_t *dst = M.buffer + size_t(row) * size_t(M.pitch) + size_t(r.left);
        int i = 0;
        switch (mode) {
        case 0:
            for (; i + 4 <= w; i += 4) {
                uint32_t a, b;
                std::memcpy(&a, dst + i, 4);
                std::memcpy(&b, src + i, 4);
                a &= b;
                std::memcpy(dst + i, &a, 4);
            }
            for (; i < w; ++i) dst[i] &= src[i];
            break;
        case 1:
            for (; i + 4 <= w; i += 4) {
                uint32_t a, b;
                std::memcpy(&a, dst + i, 4);
                std::memcpy(&b, src + i, 4);
                a |= b;
                std::memcpy(dst + i, &a, 4);
            }
            for (; i < w; ++i) dst[i] |= src[i];
            break;
        case 2: std::memcpy(dst, src, size_t(w)); break;
        default: return 0;
        }
    }
    if (HardwarePath()) UpdateMaskTexture_Platform(&r);
    return 0;
}

// ---- Masked drawing --------------------------------------------------------------------------------

int BeginMaskedDraw(MD_RECT rect) {
    CloseMaskedDrawArea();
    if (++M.nesting != 1) return 0;
    ClipRectToRect(&rect, &G.draw.drawArea);
    if (HardwarePath()) return BeginMaskedDraw_Platform(&rect);
    if (M.drawingOn && M.workValid) {
        MEMIMG *real = GetDrawTargetMemImg();
        if (MemImgIsValid(real) && rect.left < rect.right && rect.top < rect.bottom) {
            const int bpp = real->base->colorFormat->bytesPerPixel;
            if (bpp == M.work.base->colorFormat->bytesPerPixel && rect.right <= M.work.width &&
                rect.bottom <= M.work.height && rect.right <= real->width && rect.bottom <= real->height) {
                // The same format on both sides: rows copied as they are.
                const size_t bytes = size_t(rect.right - rect.left) * size_t(bpp);
                for (int y = rect.top; y < rect.bottom; ++y)
                    std::memcpy(M.work.pixels + ptrdiff_t(y) * M.work.base->pitch + ptrdiff_t(rect.left) * bpp,
                                real->pixels + ptrdiff_t(y) * real->base->pitch + ptrdiff_t(rect.left) * bpp, bytes);
            } else {
                MemImgCopyRect(&M.work, real, &rect, rect.left, rect.top);
            }
        }
    }
    return 0;
}

int EndMaskedDraw(MD_RECT rect) {
    if (M.nesting <= 0) return 0;
    if (--M.nesting != 0) return 0;
    ClipRectToRect(&rect, &G.draw.drawArea);
    if (rect.left >= rect.right || rect.top >= rect.bottom) return 0;
    if (HardwarePath()) {
        EndMaskedDraw_Platform(&rect);
        return 0;
    }
    if (!M.drawingOn || !M.workValid || !M.buffer) return 0;
    MEMIMG *real = GetDrawTargetMemImg();
    if (!MemImgIsValid(real)) return 0;
    const int bpp = real->base->colorFormat->bytesPerPixel;
    if ((bpp != 2 && bpp != 4) || M.work.base->colorFormat->bytesPerPixel != bpp) return 0;
    const MD_RECT limit = {0, 0, real->width < M.width ? real->width : M.width,
                           real->height < M.height ? real->height : M.height};
    ClipRectToRect(&rect, &limit);
    for (int y = rect.top; y < rect.bottom; ++y) {
        const uint8_t *mask = M.buffer + size_t(y) * size_t(M.pitch);
        uint8_t *dst = real->pixels + ptrdiff_t(y) * real->base->pitch;
        const uint8_t *src = M.work.pixels + ptrdiff_t(y) * M.work.base->pitch;
        // Runs of allowing bytes are copied whole, runs of forbidding ones passed over.
        for (int x = rect.left; x < rect.right;) {
            const int from = MemImgStencilRunEnd(mask, x, rect.right, false);
            x = MemImgStencilRunEnd(mask, from, rect.right, true);
            if (x > from) std::memcpy(dst + ptrdiff_t(from) * bpp, src + ptrdiff_t(from) * bpp, size_t(x - from) * size_t(bpp));
        }
    }
    return 0;
}

const uint8_t *MaskStencilFor(const MEMIMG *target, ptrdiff_t *pitch) {
    if (HardwarePath() || !M.drawingOn || !M.workValid || !M.buffer || M.nesting != 0) return nullptr;
    if (!MemImgIsValid(target) || target->width > M.width || target->height > M.height) return nullptr;
    const int bpp = target->base->colorFormat->bytesPerPixel;
    if ((bpp != 2 && bpp != 4) || M.work.base->colorFormat->bytesPerPixel != bpp) return nullptr;
    *pitch = M.pitch;
    return M.buffer;
}

// ---- Mask handles ----------------------------------------------------------------------------------

int CreateMask(int width, int height) {
    if (!M.initialised) return -1;
    const int handle = CreateTypedHandle(HANDLE_TYPE_MASK, 0, -1);
    if (handle < 0) return -1;
    MASK_HANDLE_DATA *m = reinterpret_cast<MASK_HANDLE_DATA *>(GetHandleRecord(handle));
    if (AllocMaskPixels(m, width, height) < 0) {
        DeleteTypedHandle(handle);
        return -1;
    }
    return handle;
}

int GetMaskSize(int *width, int *height, int mask) {
    if (!M.initialised) return -1;
    MASK_HANDLE_DATA *m = MaskFor(mask);
    if (!m) return -1;
    if (width) *width = m->width;
    if (height) *height = m->height;
    return 0;
}

int CopyBaseImageToMask(const BASEIMAGE *image, int x, int y, int mask) {
    if (!M.initialised) return -1;
    MASK_HANDLE_DATA *m = MaskFor(mask);
    if (!m || !m->valid || !image || !image->pixels) return -1;
    const COLOR_FORMAT &f = image->colorFormat;
    const bool direct = f.formatCode == 0 && !f.floatFlag && (f.bitDepth == 24 || f.bitDepth == 32) &&
                        f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF;
    const uint8_t *pixels = static_cast<const uint8_t *>(image->pixels);
    int pitch = image->pitch, bpp = f.bytesPerPixel;
    uint8_t *temp = nullptr;
    if (!direct) {
        COLOR_FORMAT rgb;
        InitColorDataFromMasks(&rgb, 24, 0xFF0000, 0xFF00, 0xFF, 0);
        pitch = (image->width * 3 + 3) & ~3;
        temp = static_cast<uint8_t *>(AllocLibMemoryZeroed(size_t(pitch) * size_t(image->height), "MdMask", __LINE__));
        if (!temp) return -1;
        const MD_RECT all = {0, 0, image->width, image->height};
        if (BltConvertPixelFormat(temp, pitch, &rgb, image->pixels, image->pitch, &f, nullptr, 0, nullptr, 0, 0, &all, 0,
                                  0, 0, 0, 0, 0, 0, 0) < 0) {
            FreeLibMemory(temp);
            return -1;
        }
        pixels = temp;
        bpp = 3;
    }
    for (int row = 0; row < m->height; ++row) {
        const int sy = y + row;
        for (int col = 0; col < m->width; ++col) {
            const int sx = x + col;
            uint8_t v = 0;
            if (sx >= 0 && sy >= 0 && sx < image->width && sy < image->height)
                v = pixels[ptrdiff_t(sy) * pitch + ptrdiff_t(sx) * bpp];
            m->bytes[size_t(row) * size_t(m->pitch) + size_t(col)] = v;
        }
    }
    FreeLibMemory(temp);
    return 0;
}

int LoadMaskData(int handle, const char16_t *path) {
    MASK_HANDLE_DATA *m = reinterpret_cast<MASK_HANDLE_DATA *>(GetHandleRecord(handle));
    if (!m || GetHandleType(handle) != HANDLE_TYPE_MASK) return -1;
    BASEIMAGE image = {};
    if (g_GraphicsHost.loadBaseImageFile(path, &image) < 0) return -1;
    if (image.colorFormat.formatCode != 0 || AllocMaskPixels(m, image.width, image.height) < 0) {
        g_GraphicsHost.freeBaseImage(&image);
        return -1;
    }
    CopyBaseImageToMask(&image, 0, 0, handle);
    g_GraphicsHost.freeBaseImage(&image);
    return handle;
}

int LoadMaskW(const char16_t *path, int async) {
    if (!M.initialised || !path) return -1;
    GfxActiveWait();
    const int handle = CreateTypedHandle(HANDLE_TYPE_MASK, 0, -1);
    if (handle < 0) return -1;
    if (async) {
        int size = 0;
        PackLoadParamInt(nullptr, &size, handle);
        PackLoadParamString(nullptr, &size, path);
        ASYNC_LOAD_RECORD *r = NewASyncLoadRecord(size);
        if (r) {
            int at = 0;
            PackLoadParamInt(r->data, &at, handle);
            PackLoadParamString(r->data, &at, path);
            r->processFunction = LoadMaskAsyncJob;
            if (QueueASyncLoadData(r) == 0) {
                IncrementHandleASyncCount(handle, r->index);
                return handle;
            }
            FreeLibMemory(r);
        }
        DeleteTypedHandle(handle);
        return -1;
    }
    if (LoadMaskData(handle, path) < 0) {
        DeleteTypedHandle(handle);
        return -1;
    }
    return handle;
}

int LoadMask(const char *path) {
    if (!path) return -1;
    const int from = GetCurrentCharCodeFormat(), to = GetCurrentWideCharCodeFormat();
    char16_t local[256];
    const int need = ConvertStringCharCode(path, -1, from, nullptr, 0, to);
    if (need <= 0) return -1;
    char16_t *wide = local;
    if (size_t(need) > sizeof local) {
        wide = static_cast<char16_t *>(AllocLibMemory(size_t(need), "MdMask", __LINE__));
        if (!wide) return -1;
    }
    ConvertStringCharCode(path, -1, from, wide, size_t(need), to);
    const int r = LoadMaskW(wide, IsASyncLoadEnabled());
    if (wide != local) FreeLibMemory(wide);
    return r;
}
