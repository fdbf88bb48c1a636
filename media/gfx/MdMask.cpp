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

// Holds one shared mask screen and the mask handles whose bytes are combined into it.
// InitMaskSystem has to come first; BuildMaskScreen then allocates the surfaces and turns mask
// drawing on. On the software path masking works by redirection: softwareTarget points at the work
// image, BeginMaskedDraw fills that image from the real target, and EndMaskedDraw copies the
// permitted pixels back. On the hardware path the byte buffer is still kept here, and the
// _Platform functions handle the surfaces and the masked drawing.
MASK_SCREEN_DATA g_MaskScreen = {};

namespace {

constexpr int kMaxMaskHandles = 0x8000;

// Rounds a row up to a multiple of 4 bytes: width 5 gives (5 + 3) & ~3 = 8, and width 8 stays 8.
int Pitch4(int width) { return (width + 3) & ~3; }

MASK_HANDLE_DATA *MaskFor(int handle) {
    if (handle < 0 || GetHandleType(handle) != HANDLE_TYPE_MASK) return nullptr;
    return reinterpret_cast<MASK_HANDLE_DATA *>(GetHandleRecordForUse(handle, HANDLE_TYPE_MASK));
}

// Registered as the type's terminate callback, so the pixel bytes go with their handle; the record
// itself is not freed here.
int TerminateMaskHandle(HANDLE_RECORD *record) {
    MASK_HANDLE_DATA *m = reinterpret_cast<MASK_HANDLE_DATA *>(record);
    FreeLibMemory(m->bytes);
    m->bytes = nullptr;
    m->valid = 0;
    return 0;
}

// Sets valid last, once the bytes and sizes agree, so a failed allocation never marks the mask as
// usable. The new bytes are zero, which permits drawing everywhere.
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

// The software target that drawing uses while mask drawing is off.
void PointSoftwareTargetAtDrawTarget() { g_GraphicsState.softwareTarget = g_MaskScreen.drawingOn ? &g_MaskScreen.work : GetDrawTargetMemImg(); }

void LoadMaskAsyncJob(ASYNC_LOAD_RECORD *record) {
    int at = 0;
    // The parameters have to be unpacked in the order LoadMaskW packs them: the handle, then the
    // path.
    const int handle = UnpackLoadParamInt(record->data, &at);
    const char16_t *path = UnpackLoadParamString(record->data, &at);
    const int r = LoadMaskData(handle, path);
    EndHandleASyncLoad(handle, r < 0 ? -1 : 0, r < 0);
}

} // namespace

// Changes the two flags alone; the surfaces, the nesting count and softwareTarget stay as they
// are. Since use remains requested, RecreateMaskScreen switches drawing on again if a mask screen
// exists.
void ResetMaskDrawState() {
    g_MaskScreen.useRequested = 1;
    g_MaskScreen.drawingOn = 0;
}

void CloseMaskedDrawArea() {
    if (!g_MaskScreen.pendingArea) return;
    // The bracket is ended over the current draw area, so this has to run before that area or
    // drawingOn changes; otherwise the wrong pixels, or none, would be copied back.
    if (g_MaskScreen.drawingOn) EndMaskedDraw(g_GraphicsState.draw.drawArea);
    g_MaskScreen.pendingArea = 0;
}

// ---- System ----------------------------------------------------------------------------------------

int InitMaskSystem() {
    if (g_MaskScreen.initialised) return -1;
    if (RegisterHandleType(HANDLE_TYPE_MASK, sizeof(MASK_HANDLE_DATA), kMaxMaskHandles, nullptr, TerminateMaskHandle,
                           nullptr, u"Mask") < 0)
        return -1;
    g_MaskScreen.initialised = 1;
    return 0;
}

int EndMaskSystem() {
    if (!g_MaskScreen.initialised) return -1;
    // The teardown comes before initialised is cleared, because TearDownMaskScreen refuses to run
    // once the flag is 0.
    TearDownMaskScreen();
    DeleteAllHandlesOfType(HANDLE_TYPE_MASK);
    g_MaskScreen.initialised = 0;
    return 0;
}

int ReleaseAllMasks() {
    if (!g_MaskScreen.initialised) return -1;
    // Deletes the masks but leaves the handle type registered and the mask screen as it is, so new
    // masks can be created afterwards.
    return DeleteHandlesOfType(HANDLE_TYPE_MASK, nullptr);
}

// ---- Mask screen -----------------------------------------------------------------------------------

int CreateMaskScreenSurfaces(int create, int width, int height) {
    if (!g_MaskScreen.initialised) return -1;
    if (!create) return 0;
    if (width <= 0 || height <= 0) return -1;
    uint8_t *oldBuffer = nullptr;
    int oldPitch = 0, oldWidth = 0, oldHeight = 0;
    MEMIMG oldWork = {};
    bool grown = false;
    if (g_MaskScreen.buffer) {
        // An existing mask screen never shrinks here, and each side is judged separately: 640x480
        // asked to become 800x400 ends as 800x480.
        if (width < g_MaskScreen.width) width = g_MaskScreen.width;
        if (height < g_MaskScreen.height) height = g_MaskScreen.height;
        if (width != g_MaskScreen.width || height != g_MaskScreen.height) {
            grown = true;
            oldBuffer = g_MaskScreen.buffer;
            oldPitch = g_MaskScreen.pitch;
            oldWidth = g_MaskScreen.width;
            oldHeight = g_MaskScreen.height;
            oldWork = g_MaskScreen.work;
            g_MaskScreen.buffer = nullptr;
            // The work image was moved into oldWork by a plain struct copy, so it is cleared
            // rather than released: oldWork now owns the pixels, and they are still needed for the
            // copy below.
            std::memset(&g_MaskScreen.work, 0, sizeof g_MaskScreen.work);
            g_MaskScreen.workValid = 0;
            if (GfxHardwarePath()) SetAsideMaskSurfaces_Platform();
        }
    }
    g_MaskScreen.width = width;
    g_MaskScreen.height = height;
    if (!g_MaskScreen.buffer) {
        g_MaskScreen.pitch = Pitch4(width);
        g_MaskScreen.buffer = static_cast<uint8_t *>(AllocLibMemoryZeroed(size_t(g_MaskScreen.pitch) * size_t(height), "MdMask", __LINE__));
        if (!g_MaskScreen.buffer) {
            FreeLibMemory(oldBuffer);
            MemImgRelease(&oldWork);
            return -1;
        }
    }
    if (GfxHardwarePath()) {
        if (CreateMaskSurfaces_Platform(width, height) < 0) return -1;
    } else if (!g_MaskScreen.workValid) {
        if (MemImgSetUpScreenFormat(&g_MaskScreen.work, width, height, -1) < 0) {
            WriteLogUtf16(u"マスク用 MEMIMG の作成に失敗しました\n");
            FreeLibMemory(oldBuffer);
            MemImgRelease(&oldWork);
            return -1;
        }
        g_MaskScreen.workValid = 1;
    }
    if (grown) {
        // Copied row by row because the pitch can differ between the buffers. The added columns
        // and rows keep their zero bytes, so drawing is permitted there.
        for (int y = 0; y < oldHeight; ++y)
            std::memcpy(g_MaskScreen.buffer + size_t(y) * size_t(g_MaskScreen.pitch), oldBuffer + size_t(y) * size_t(oldPitch), size_t(oldWidth));
        FreeLibMemory(oldBuffer);
        if (GfxHardwarePath()) {
            if (RestoreMaskSurfaces_Platform(oldWidth, oldHeight) < 0) return -1;
        } else {
            // A plain copy: the blend mode and clip of the moment must not touch the work image.
            if (MemImgIsValid(&oldWork)) MemImgCopyRect(&g_MaskScreen.work, &oldWork, nullptr, 0, 0);
            MemImgRelease(&oldWork);
        }
        if (g_GraphicsState.softwareTarget == &g_MaskScreen.work || g_MaskScreen.drawingOn) PointSoftwareTargetAtDrawTarget();
    }
    return 0;
}

int BuildMaskScreen() {
    if (!g_MaskScreen.initialised) return -1;
    GfxActiveWait();
    if (CreateMaskScreenSurfaces(1, g_GraphicsState.effectiveScreenWidth, g_GraphicsState.effectiveScreenHeight) < 0) return -1;
    // Has to be set before EnableMaskScreen, which turns drawing on only when a mask screen
    // exists.
    g_MaskScreen.exists = 1;
    EnableMaskScreen(1);
    return 0;
}

int TearDownMaskScreen() {
    if (!g_MaskScreen.initialised) return -1;
    // Switching off comes first, while the buffer and work image still exist, so that a pending
    // area can be closed with them.
    if (g_MaskScreen.useRequested) EnableMaskScreen(0);
    ReleaseMaskSurfaces();
    g_MaskScreen.exists = 0;
    g_MaskScreen.drawingOn = 0;
    return 0;
}

int ReleaseMaskSurfaces() {
    if (!g_MaskScreen.initialised) return -1;
    FreeLibMemory(g_MaskScreen.buffer);
    g_MaskScreen.buffer = nullptr;
    if (g_MaskScreen.workValid) MemImgRelease(&g_MaskScreen.work);
    g_MaskScreen.workValid = 0;
    // softwareTarget must not go on pointing at the work image just released, so software drawing
    // goes back to the real target.
    if (g_GraphicsState.softwareTarget == &g_MaskScreen.work) g_GraphicsState.softwareTarget = GetDrawTargetMemImg();
    ReleaseMaskSurfaces_Platform();
    return 0;
}

// Builds the surfaces again for the current target size. The exists flag survives
// ReleaseMaskSurfaces, and that is how this function knows whether there is a mask screen to bring
// back.
int RecreateMaskScreen() {
    if (!g_MaskScreen.initialised) return -1;
    if (CreateMaskScreenSurfaces(g_MaskScreen.exists, g_GraphicsState.draw.targetWidth, g_GraphicsState.draw.targetHeight) < 0) return -1;
    if (g_MaskScreen.useRequested) EnableMaskScreen(1);
    return 0;
}

int EnableMaskScreen(int flag) {
    if (!g_MaskScreen.initialised || !g_MaskScreen.buffer) return -1;
    // Closed before the flags change, since EndMaskedDraw copies back only while drawingOn still
    // has its old value.
    CloseMaskedDrawArea();
    g_MaskScreen.useRequested = flag;
    // The request is remembered in useRequested even when drawing cannot be turned on, so the two
    // flags may differ.
    g_MaskScreen.drawingOn = flag != 0 && g_MaskScreen.exists ? 1 : 0;
    if (GfxHardwarePath()) ApplyMaskEnable_Platform(g_MaskScreen.drawingOn);
    else PointSoftwareTargetAtDrawTarget();
    return 0;
}

int IsMaskUseRequested() { return g_MaskScreen.useRequested; }

int FillMaskBuffer(int flag) {
    if (!g_MaskScreen.initialised || !g_MaskScreen.buffer) return -1;
    GfxActiveWait();
    // Only rows the draw target covers are filled: with a target 480 high and a mask screen 600
    // high, rows 480 to 599 keep their bytes. A nonzero flag writes 0xFF, which forbids drawing.
    const int rows = g_GraphicsState.draw.targetHeight < g_MaskScreen.height ? g_GraphicsState.draw.targetHeight : g_MaskScreen.height;
    if (rows > 0) std::memset(g_MaskScreen.buffer, flag ? 0xFF : 0, size_t(rows) * size_t(g_MaskScreen.pitch));
    if (GfxHardwarePath()) FillMaskScreen_Platform(flag);
    return 0;
}

int DrawMaskToMaskScreen(int x, int y, int mask, int mode) {
    if (!g_MaskScreen.initialised) return -1;
    MASK_HANDLE_DATA *m = MaskFor(mask);
    if (!m || !m->valid) return -1;
    if (!g_MaskScreen.buffer) return 0;
    // The sums are made in 64 bits because x or y near the int limit plus the mask size would
    // overflow an int, which is undefined.
    MD_RECT r = {x, y, int32_t(int64_t(x) + m->width), int32_t(int64_t(y) + m->height)};
    ClipRectToRect(&r, &g_GraphicsState.draw.drawArea);
    const MD_RECT screen = {0, 0, g_MaskScreen.width, g_MaskScreen.height};
    ClipRectToRect(&r, &screen);
    if (r.left >= r.right || r.top >= r.bottom) return 0;
    const int w = r.right - r.left;
    for (int row = r.top; row < r.bottom; ++row) {
        // Source positions are relative to the mask's own corner: with x = -3 and the left edge
        // clipped to 0, reading starts at mask column 3.
        const uint8_t *src = m->bytes + size_t(row - y) * size_t(m->pitch) + size_t(r.left - x);
        uint8_t *dst = g_MaskScreen.buffer + size_t(row) * size_t(g_MaskScreen.pitch) + size_t(r.left);
        int i = 0;
        switch (mode) {
        // AND leaves a pixel open if either side has 0 there: 0xFF & 0x00 = 0x00. The loop takes 4
        // bytes at a time, through memcpy because the addresses need not be aligned, and finishes
        // the last 0 to 3 singly.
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
        // OR leaves a pixel open only where both the mask and the mask screen have 0.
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
        // An unknown mode leaves on the first row, before any byte has changed or the mask texture
        // is updated.
        default: return 0;
        }
    }
    if (GfxHardwarePath()) UpdateMaskTexture_Platform(&r);
    return 0;
}

// ---- Masked drawing --------------------------------------------------------------------------------

int BeginMaskedDraw(MD_RECT rect) {
    CloseMaskedDrawArea();
    // Only the outermost bracket does any work. Inner calls just count, so each begin needs its
    // own end, or the copy back never happens.
    if (++g_MaskScreen.nesting != 1) return 0;
    ClipRectToRect(&rect, &g_GraphicsState.draw.drawArea);
    if (GfxHardwarePath()) return BeginMaskedDraw_Platform(&rect);
    if (g_MaskScreen.drawingOn && g_MaskScreen.workValid) {
        // The work image starts as a copy of the target so that blending sees the real background,
        // and pixels the drawing leaves alone come back unchanged.
        MEMIMG *real = GetDrawTargetMemImg();
        if (MemImgIsValid(real) && rect.left < rect.right && rect.top < rect.bottom) {
            const int bpp = real->base->colorFormat->bytesPerPixel;
            if (bpp == g_MaskScreen.work.base->colorFormat->bytesPerPixel && rect.right <= g_MaskScreen.work.width &&
                rect.bottom <= g_MaskScreen.work.height && rect.right <= real->width && rect.bottom <= real->height) {
                // The same format on both sides: rows copied as they are.
                const size_t bytes = size_t(rect.right - rect.left) * size_t(bpp);
                for (int y = rect.top; y < rect.bottom; ++y)
                    std::memcpy(g_MaskScreen.work.pixels + ptrdiff_t(y) * g_MaskScreen.work.base->pitch + ptrdiff_t(rect.left) * bpp,
                                real->pixels + ptrdiff_t(y) * real->base->pitch + ptrdiff_t(rect.left) * bpp, bytes);
            } else {
                MemImgCopyRect(&g_MaskScreen.work, real, &rect, rect.left, rect.top);
            }
        }
    }
    return 0;
}

int EndMaskedDraw(MD_RECT rect) {
    if (g_MaskScreen.nesting <= 0) return 0;
    // The count drops before the rectangle is looked at, so an empty or fully clipped rectangle
    // still closes its bracket.
    if (--g_MaskScreen.nesting != 0) return 0;
    ClipRectToRect(&rect, &g_GraphicsState.draw.drawArea);
    if (rect.left >= rect.right || rect.top >= rect.bottom) return 0;
    if (GfxHardwarePath()) {
        EndMaskedDraw_Platform(&rect);
        return 0;
    }
    if (!g_MaskScreen.drawingOn || !g_MaskScreen.workValid || !g_MaskScreen.buffer) return 0;
    MEMIMG *real = GetDrawTargetMemImg();
    if (!MemImgIsValid(real)) return 0;
    const int bpp = real->base->colorFormat->bytesPerPixel;
    if ((bpp != 2 && bpp != 4) || g_MaskScreen.work.base->colorFormat->bytesPerPixel != bpp) return 0;
    // Rows and columns beyond the mask screen have no mask byte to read, so the copy back is
    // limited to what the target and the mask screen share.
    const MD_RECT limit = {0, 0, real->width < g_MaskScreen.width ? real->width : g_MaskScreen.width,
                           real->height < g_MaskScreen.height ? real->height : g_MaskScreen.height};
    ClipRectToRect(&rect, &limit);
    for (int y = rect.top; y < rect.bottom; ++y) {
        const uint8_t *mask = g_MaskScreen.buffer + size_t(y) * size_t(g_MaskScreen.pitch);
        uint8_t *dst = real->pixels + ptrdiff_t(y) * real->base->pitch;
        const uint8_t *src = g_MaskScreen.work.pixels + ptrdiff_t(y) * g_MaskScreen.work.base->pitch;
        // Runs of allowing bytes are copied whole, runs of forbidding ones passed over.
        for (int x = rect.left; x < rect.right;) {
            // First skips to the next permitted pixel, then finds the end of that run. For mask
            // bytes FF FF 00 00 00 FF from x = 0, from becomes 2 and x becomes 5, so 3 pixels are
            // copied; the next turn finds no more and ends the row.
            const int from = MemImgStencilRunEnd(mask, x, rect.right, false);
            x = MemImgStencilRunEnd(mask, from, rect.right, true);
            if (x > from) std::memcpy(dst + ptrdiff_t(from) * bpp, src + ptrdiff_t(from) * bpp, size_t(x - from) * size_t(bpp));
        }
    }
    return 0;
}

const uint8_t *MaskStencilFor(const MEMIMG *target, ptrdiff_t *pitch) {
    // Inside an open bracket the drawing already goes to the work image and is masked at the end,
    // so no stencil is offered then.
    if (GfxHardwarePath() || !g_MaskScreen.drawingOn || !g_MaskScreen.workValid || !g_MaskScreen.buffer || g_MaskScreen.nesting != 0) return nullptr;
    if (!MemImgIsValid(target) || target->width > g_MaskScreen.width || target->height > g_MaskScreen.height) return nullptr;
    const int bpp = target->base->colorFormat->bytesPerPixel;
    if ((bpp != 2 && bpp != 4) || g_MaskScreen.work.base->colorFormat->bytesPerPixel != bpp) return nullptr;
    *pitch = g_MaskScreen.pitch;
    return g_MaskScreen.buffer;
}

// ---- Mask handles ----------------------------------------------------------------------------------

int CreateMask(int width, int height) {
    if (!g_MaskScreen.initialised) return -1;
    const int handle = CreateTypedHandle(HANDLE_TYPE_MASK, 0, -1);
    if (handle < 0) return -1;
    MASK_HANDLE_DATA *m = reinterpret_cast<MASK_HANDLE_DATA *>(GetHandleRecord(handle));
    // A size of zero or less also fails here, and the handle just made is deleted so that the
    // caller is not left with an empty one.
    if (AllocMaskPixels(m, width, height) < 0) {
        DeleteTypedHandle(handle);
        return -1;
    }
    return handle;
}

int GetMaskSize(int *width, int *height, int mask) {
    if (!g_MaskScreen.initialised) return -1;
    MASK_HANDLE_DATA *m = MaskFor(mask);
    if (!m) return -1;
    if (width) *width = m->width;
    if (height) *height = m->height;
    return 0;
}

int CopyBaseImageToMask(const BASEIMAGE *image, int x, int y, int mask) {
    if (!g_MaskScreen.initialised) return -1;
    MASK_HANDLE_DATA *m = MaskFor(mask);
    if (!m || !m->valid || !image || !image->pixels) return -1;
    const COLOR_FORMAT &f = image->colorFormat;
    // With these masks the blue value is the first byte of a little-endian pixel, at 3 or 4 bytes
    // per pixel, so the image can be read without conversion. Other layouts are first converted to
    // 24 bits.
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
            // x and y are an offset into the image, not into the mask: x = -2 gives two columns of
            // 0 before image column 0. Whatever falls outside the image becomes 0, and the pixel's
            // first byte, blue, is the mask value.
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
    // The mask takes its size from the image. The decoded image belongs to this function and is
    // given back on both the failure and the success path.
    if (image.colorFormat.formatCode != 0 || AllocMaskPixels(m, image.width, image.height) < 0) {
        g_GraphicsHost.freeBaseImage(&image);
        return -1;
    }
    CopyBaseImageToMask(&image, 0, 0, handle);
    g_GraphicsHost.freeBaseImage(&image);
    return handle;
}

int LoadMaskW(const char16_t *path, int async) {
    if (!g_MaskScreen.initialised || !path) return -1;
    GfxActiveWait();
    const int handle = CreateTypedHandle(HANDLE_TYPE_MASK, 0, -1);
    if (handle < 0) return -1;
    if (async) {
        int size = 0;
        // The first pass, with a null buffer, only adds up the size; the second writes the same
        // values in the same order into the record.
        PackLoadParamInt(nullptr, &size, handle);
        PackLoadParamString(nullptr, &size, path);
        ASYNC_LOAD_RECORD *r = NewASyncLoadRecord(size);
        if (r) {
            int at = 0;
            PackLoadParamInt(r->data, &at, handle);
            PackLoadParamString(r->data, &at, path);
            r->processFunction = LoadMaskAsyncJob;
            if (QueueHandleASyncLoad(handle, r) == 0) return handle;
            // A record that could not be queued still belongs to this function, so it is freed
            // before the handle is deleted.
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
    // need is a size in bytes, not in characters: the local array holds 512 bytes, and a longer
    // result gets its own allocation.
    if (size_t(need) > sizeof local) {
        wide = static_cast<char16_t *>(AllocLibMemory(size_t(need), "MdMask", __LINE__));
        if (!wide) return -1;
    }
    ConvertStringCharCode(path, -1, from, wide, size_t(need), to);
    const int r = LoadMaskW(wide, IsASyncLoadEnabled());
    if (wide != local) FreeLibMemory(wide);
    return r;
}
