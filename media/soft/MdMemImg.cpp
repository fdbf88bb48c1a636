// MEMIMG records and bases, their set-up, views, converting copies, fills and run tables; the blend
// state and the lookup tables of the software renderer.
#include "MdMemImg.h"

#include "MdMemory.h"

#include <cstring>

// Keeps the software renderer's images and the global state its drawing depends on. A MEMIMG is a
// window onto a reference-counted MEMIMG_BASE that owns the buffers: set-up creates the base,
// views share it, and the last release frees it. Copies from a BASEIMAGE mark the base's run table
// and premultiplied copy as stale, and MemImgRebuildRunTable derives both again from the pixels.
// The clip rectangle, blend mode, brightness and lookup tables are shared by all images.
// MemImgInitTables has to run before the multiply and difference tables hold anything but zeros.
MD_RECT MemImgClipRect = {0, 0, 0, 0};
int32_t MemImgScreenFormat = 0;
int32_t MemImgBlendMode = 0;
int32_t MemImgBlendParam = 0;
uint32_t MemImgBright = 0;
uint8_t MemImgBorderTable[256];
int32_t MemImgMulTable[256][256];
// The second index is a signed difference plus 255, so 0..510 stand for -255..255.
int32_t MemImgDiffTable[256][512];

// ---- Memory ---------------------------------------------------------------------------------------

// The one place where the renderer takes memory: the media layer's memory manager, tagged with the
// renderer's source file and line.
void *MemImgAllocMemory(size_t bytes, bool zeroed, const char *file, int line) {
    return zeroed ? AllocLibMemoryZeroed(bytes, file, line) : AllocLibMemory(bytes, file, line);
}

void MemImgFreeMemory(void *memory) { FreeLibMemory(memory); }

// A macro, so that __LINE__ names the line that asks for the memory.
#define MEMIMG_ALLOC(bytes, zeroed) MemImgAllocMemory((bytes), (zeroed), "MdMemImg", __LINE__)

// ---- Colour formats -------------------------------------------------------------------------------

namespace {

struct FormatTable {
    COLOR_FORMAT rgb[2][2][2]; // [format 0/1][alpha][palette]
    COLOR_FORMAT single8, single16;
    FormatTable() {
        // Format 0 keeps 5-6-5 colour in the low 16 bits and, when it has alpha, puts it in the
        // third byte. Format 1 has one byte per channel with alpha on top.
        static const uint32_t masks[2][4] = {{0xF800, 0x07E0, 0x001F, 0xFF0000},
                                             {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}};
        for (int f = 0; f < 2; ++f)
            for (int a = 0; a < 2; ++a)
                for (int p = 0; p < 2; ++p) {
                    // A palette wins over everything else. Alpha widens format 0 from 16 to 32
                    // bits; format 1 takes 32 bits either way. BytesPerPixelOf must give the same
                    // sizes.
                    const int depth = p ? 8 : (f == 0 && !a ? 16 : 32);
                    InitColorDataFromMasks(&rgb[f][a][p], depth, masks[f][0], masks[f][1], masks[f][2],
                                           a ? masks[f][3] : 0);
                }
        FillSingle(&single8, 1, 0xFF, 8);
        FillSingle(&single16, 2, 0xFFFF, 16);
    }
    // Describes a one-channel pixel by giving all four channels the same mask and width; the
    // remaining fields stay zero.
    static void FillSingle(COLOR_FORMAT *f, int bytes, uint32_t mask, int width) {
        std::memset(f, 0, sizeof(*f));
        f->bytesPerPixel = uint8_t(bytes);
        f->bitDepth = uint8_t(bytes * 8);
        f->redWidth = f->greenWidth = f->blueWidth = f->alphaWidth = uint8_t(width);
        f->redMask = f->greenMask = f->blueMask = f->alphaMask = mask;
    }
};

const FormatTable &Formats() {
    // Built on the first call and kept until the program ends, so pointers into it stay valid and
    // the images can share them.
    static const FormatTable table;
    return table;
}

int BytesPerPixelOf(int formatIndex, int palette, int alpha) {
    if (palette) return 1;
    switch (formatIndex) {
    case 0: return alpha ? 4 : 2;
    case 1: return 4;
    case 2: return 1;
    default: return 2;
    }
}

void FreeBaseBuffers(MEMIMG_BASE *b) {
    // Pixels passed in by the caller stay the caller's. The second palette table is part of the
    // palette block and needs no release of its own.
    if (!b->pixelsNotOwned) MemImgFreeMemory(b->pixelBuffer);
    MemImgFreeMemory(b->premultBuffer);
    MemImgFreeMemory(b->runTable);
    MemImgFreeMemory(b->palette);
    MemImgFreeMemory(b);
}

} // namespace

const COLOR_FORMAT *MemImgGetColorData(int formatIndex, int useAlpha, int usePalette) {
    const FormatTable &t = Formats();
    switch (formatIndex) {
    case 0:
    case 1: return &t.rgb[formatIndex][useAlpha ? 1 : 0][usePalette ? 1 : 0];
    case 2: return &t.single8;
    case 3: return &t.single16;
    default: return nullptr;
    }
}

// ---- Set-up and release ---------------------------------------------------------------------------

int MemImgSetUp(MEMIMG *img, int width, int height, int pitch, uint32_t colorKey, int formatIndex,
                int usePalette, int useAlpha, int extras, void *externalPixels) {
    // The magic is read before anything is written, so a new record must be zeroed first, and a
    // live one must be released before it is set up again.
    if (!img || img->magic == MEMIMG_MAGIC) return -1;
    if (width < 0 || height < 0 || formatIndex < 0 || formatIndex > 3 || pitch < -1) return -1;
    // The one-channel formats take neither palette nor alpha, and a palette excludes alpha. Later
    // code relies on this: a base with hasAlpha set has four-byte pixels.
    if (formatIndex >= 2) usePalette = useAlpha = 0;
    else if (usePalette) useAlpha = 0;
    usePalette = usePalette ? 1 : 0;
    useAlpha = useAlpha ? 1 : 0;
    const int bpp = BytesPerPixelOf(formatIndex, usePalette, useAlpha);
    const int64_t rowBytes = int64_t(bpp) * width;
    // A pitch of -1 asks for rows rounded up to 16 bytes: 5 pixels of 4 bytes are 20 bytes and get
    // a pitch of 32. A given pitch is used as it is.
    int64_t finalPitch = pitch >= 0 ? int64_t(pitch) : (rowBytes + 15) / 16 * 16;
    if (pitch >= 0 && pitch < rowBytes) return -1; // rows would overlap
    // The width + 5 bytes of a run-table row, computed as an int further down, must not overflow.
    if (finalPitch > INT32_MAX || int64_t(width) + 5 > INT32_MAX) return -1;
    const uint64_t pixelBytes = uint64_t(finalPitch) * uint64_t(height);
    if (pixelBytes > (uint64_t(1) << 31)) return -1; // no surface of 2 GB or more

    MEMIMG_BASE *b = img->base;
    if (!b) {
        b = static_cast<MEMIMG_BASE *>(MEMIMG_ALLOC(sizeof(MEMIMG_BASE), true));
        if (!b) return -1;
    }
    b->width = width;
    b->height = height;
    b->refCount = 1;
    b->useColorKey = 1;
    b->colorKey = colorKey;
    b->formatIndex = formatIndex;
    b->hasPalette = usePalette;
    b->hasAlpha = useAlpha;
    b->premultValid = 0;
    b->runTableValid = 0;
    bool failed = false;
    if (usePalette && !b->palette) {
        // Two tables of 256 four-byte entries, the working palette and its copy; format 0 uses
        // only the first 512 bytes of each.
        b->palette = MEMIMG_ALLOC(2048, true);
        failed = !b->palette;
    }
    b->paletteCopy = b->palette ? static_cast<uint8_t *>(b->palette) + 1024 : nullptr;
    const int64_t rowLength = pitch >= 0 ? pitch : rowBytes;
    int n = 0;
    while ((int64_t(1) << n) < rowLength) ++n;
    b->pitch = int32_t(finalPitch);
    // The shift is set when the pitch is the smallest power of two that holds the row: 20 bytes
    // give n = 5 and a pitch of 32, so 5. A row of 80 bytes gives n = 7, but its pitch stays 80,
    // so -1.
    b->pitchShift = finalPitch == (int64_t(1) << n) ? n : -1;
    b->colorFormat = MemImgGetColorData(formatIndex, useAlpha, usePalette);
    if (!failed) {
        if (externalPixels) {
            b->pixelBuffer = static_cast<uint8_t *>(externalPixels);
            b->pixelsNotOwned = 1;
        } else {
            b->pixelBuffer = static_cast<uint8_t *>(MEMIMG_ALLOC(size_t(pixelBytes), false));
            b->pixelsNotOwned = 0;
            failed = !b->pixelBuffer;
        }
    }
    // Same size and pitch as the pixels, so one byte offset serves both buffers, as MemImgMakeView
    // needs.
    if (!failed && extras && useAlpha && !b->premultBuffer) {
        b->premultBuffer = static_cast<uint8_t *>(MEMIMG_ALLOC(size_t(pixelBytes), false));
        failed = !b->premultBuffer;
    }
    if (!failed && extras && formatIndex != 2 && !b->runTable) {
        // A row needs at most one run byte per pixel plus its end mark, so width + 5 is enough
        // even when the class changes at every pixel.
        b->runTable = static_cast<uint8_t *>(MEMIMG_ALLOC(size_t(width + 5) * size_t(height), false));
        failed = !b->runTable;
    }
    if (failed) {
        // Nothing of a failed set-up stays attached: the record is left as a zero-filled one.
        FreeBaseBuffers(b);
        img->base = nullptr;
        return -1;
    }
    img->width = width;
    img->height = height;
    // Set only once everything has been allocated, so a failed set-up never passes MemImgIsValid.
    img->magic = MEMIMG_MAGIC;
    img->pixels = b->pixelBuffer;
    img->premultPixels = b->premultBuffer;
    img->base = b;
    return 0;
}

// The record is cleared without being released, so it must not hold a live image. Format -1 takes
// the current screen format; a number outside 0..3 set there makes this call fail. Images already
// set up keep their format.
int MemImgSetUpScreenFormat(MEMIMG *img, int width, int height, int formatIndex) {
    std::memset(img, 0, sizeof(*img));
    return MemImgSetUp(img, width, height, -1, 0, formatIndex == -1 ? MemImgScreenFormat : formatIndex, 0, 0, 0,
                       nullptr);
}

int MemImgSetScreenFormat(int formatIndex) {
    MemImgScreenFormat = formatIndex;
    return 0;
}

void MemImgRelease(MEMIMG *img) {
    if (!img || img->magic != MEMIMG_MAGIC) return;
    MEMIMG_BASE *b = img->base;
    // Owner and views count alike and may be released in any order. Clearing the magic afterwards
    // makes a second release of the same record harmless to the count.
    if (b && --b->refCount <= 0) FreeBaseBuffers(b);
    img->base = nullptr;
    img->magic = 0;
}

int MemImgIsValid(const MEMIMG *img) { return img && img->magic == MEMIMG_MAGIC && img->base ? 1 : 0; }

void MemImgMakeView(MEMIMG *view, const MEMIMG *source, int x, int y, int width, int height) {
    // A refused view is left untouched and nothing is reported, so the caller should pass a zeroed
    // record and test it with MemImgIsValid. A rectangle that reaches past the source is refused,
    // not clipped.
    if (!view || !MemImgIsValid(source)) return;
    if (x < 0 || y < 0 || width < 0 || height < 0 || int64_t(x) + width > source->width ||
        int64_t(y) + height > source->height)
        return;
    MEMIMG_BASE *b = source->base;
    const ptrdiff_t offset = ptrdiff_t(x) * b->colorFormat->bytesPerPixel + ptrdiff_t(y) * b->pitch;
    view->width = width;
    view->height = height;
    view->magic = MEMIMG_MAGIC;
    // Starts from the source's own first pixel, so a view of a view adds up correctly.
    view->pixels = source->pixels + offset;
    view->premultPixels = b->premultBuffer ? source->premultPixels + offset : nullptr;
    view->base = b;
    ++b->refCount;
}

// ---- Run table and premultiplied copy -------------------------------------------------------------

namespace {

// Pixel class for the run table: 0x00 skip, 0x40 draw, 0x80 blend.
inline uint8_t PixelClass(const MEMIMG_BASE *b, const uint8_t *p) {
    if (b->hasPalette) return p[0] == b->colorKey ? 0x00 : 0x40;
    if (b->hasAlpha) {
        // Alpha sits in the third byte of format 0 and in the fourth of format 1.
        const uint8_t a = b->formatIndex == 0 ? p[2] : p[3];
        return a == 0 ? 0x00 : a == 255 ? 0x40 : 0x80;
    }
    uint32_t v;
    if (b->formatIndex == 0) v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    else std::memcpy(&v, p, 4);
    // The whole pixel is compared, so in a 32-bit image the unused top byte must match the key's
    // as well.
    return v == b->colorKey ? 0x00 : 0x40;
}

// One byte per run: the class in the top two bits, the length minus one in the low six, and 0xC0,
// which no class uses, at the end of a row. A row of 70 drawn and 2 skipped pixels becomes 0x7F,
// 0x45, 0x01, 0xC0. Row starts are not recorded, so a reader has to walk the rows from the top.
void BuildRunTable(MEMIMG_BASE *b) {
    const int bpp = b->colorFormat->bytesPerPixel;
    uint8_t *out = b->runTable;
    for (int y = 0; y < b->height; ++y) {
        const uint8_t *p = b->pixelBuffer + ptrdiff_t(y) * b->pitch;
        int x = 0;
        while (x < b->width) {
            const uint8_t kind = PixelClass(b, p + ptrdiff_t(x) * bpp);
            // Six bits hold lengths up to 64; a longer run goes on in the next byte.
            int run = 1;
            while (x + run < b->width && run < 64 && PixelClass(b, p + ptrdiff_t(x + run) * bpp) == kind) ++run;
            *out++ = uint8_t((run - 1) | kind);
            x += run;
        }
        *out++ = 0xC0;
    }
}

void BuildPremultiplied(MEMIMG_BASE *b) {
    for (int y = 0; y < b->height; ++y) {
        const uint8_t *p = b->pixelBuffer + ptrdiff_t(y) * b->pitch;
        uint8_t *q = b->premultBuffer + ptrdiff_t(y) * b->pitch;
        for (int x = 0; x < b->width; ++x, p += 4, q += 4) {
            if (b->formatIndex == 0) {
                const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8, a = p[2];
                // Each field is scaled in place and masked again, so its fraction can't spill into
                // the field below. Full red 0xF800 at alpha 128 gives 0x7C00, masked to 0x7800,
                // which is 15 of 31.
                const uint32_t c = (((v & 0xF800) * a >> 8) & 0xF800) | (((v & 0x07E0) * a >> 8) & 0x07E0) |
                                   (((v & 0x001F) * a >> 8) & 0x001F);
                q[0] = uint8_t(c);
                q[1] = uint8_t(c >> 8);
                q[2] = uint8_t(a);
                q[3] = 0;
            } else {
                const uint32_t a = p[3];
                // The shift divides by 256, not 255, so 255 at full alpha becomes 254.
                q[0] = uint8_t(p[0] * a >> 8);
                q[1] = uint8_t(p[1] * a >> 8);
                q[2] = uint8_t(p[2] * a >> 8);
                q[3] = uint8_t(a);
            }
        }
    }
}

} // namespace

int MemImgRebuildRunTable(MEMIMG *img) {
    if (!MemImgIsValid(img)) return -1;
    MEMIMG_BASE *b = img->base;
    // PixelClass reads formats above 1 as four-byte pixels, so they are kept out here. The work
    // covers the whole base, even when the call comes through a view.
    if (!b->runTable || b->formatIndex > 1) return -1;
    b->runTableValid = 1;
    if (b->hasAlpha && b->premultBuffer) {
        b->premultValid = 1;
        BuildPremultiplied(b);
    }
    BuildRunTable(b);
    return 0;
}

// ---- Copies and fills -----------------------------------------------------------------------------

int MemImgCopyFromBaseImage(const BASEIMAGE *source, const BASEIMAGE *alphaImage, MEMIMG *dst, int srcX,
                            int srcY, int width, int height, int dstX, int dstY, int transparent) {
    if (!source || !MemImgIsValid(dst) || !source->pixels) return -1;
    MEMIMG_BASE *b = dst->base;
    // Only what lies inside the source (and the alpha image) and inside the destination is copied.
    int64_t sx = srcX, sy = srcY, dx = dstX, dy = dstY, w = width, h = height;
    // A negative start moves the other image's start along and shrinks the size: srcX -3 with
    // width 10 and dstX 0 becomes sx 0, dx 3, w 7. The 64-bit values keep extreme arguments from
    // overflowing.
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    if (dx < 0) { sx -= dx; w += dx; dx = 0; }
    if (dy < 0) { sy -= dy; h += dy; dy = 0; }
    int64_t limitW = source->width, limitH = source->height;
    if (alphaImage) {
        if (alphaImage->width < limitW) limitW = alphaImage->width;
        if (alphaImage->height < limitH) limitH = alphaImage->height;
    }
    if (w > limitW - sx) w = limitW - sx;
    if (h > limitH - sy) h = limitH - sy;
    if (w > dst->width - dx) w = dst->width - dx;
    if (h > dst->height - dy) h = dst->height - dy;
    int result = 0;
    // A copy clipped away entirely is no error: the palette and flags below are still updated and
    // the result is 0.
    if (w > 0 && h > 0) {
        const MD_RECT rect = {int32_t(sx), int32_t(sy), int32_t(sx + w), int32_t(sy + h)};
        if (b->formatIndex >= 2) {
            BltConvertPixelFormat(dst->pixels, b->pitch, b->colorFormat, source->pixels, source->pitch,
                                  &source->colorFormat, nullptr, 0, nullptr, int(dx), int(dy), &rect, 0, 0, 0, 0,
                                  1, 1, 0, 0);
        } else {
            const bool withAlpha = alphaImage && alphaImage->pixels;
            result = BltConvertPixelFormat(dst->pixels, b->pitch, b->colorFormat, source->pixels, source->pitch,
                                           &source->colorFormat, withAlpha ? alphaImage->pixels : nullptr,
                                           withAlpha ? alphaImage->pitch : 0,
                                           withAlpha ? &alphaImage->colorFormat : nullptr, int(dx), int(dy), &rect,
                                           0, transparent, b->colorKey, 0, 0, 0, 0, 0);
            // Leaves before the palette and the flags change.
            if (result < 0) return result;
            // The result is taken as the highest palette index in use, hence the + 1.
            if (!withAlpha && b->hasPalette) b->paletteCount = result + 1;
        }
    }
    if (b->hasPalette && b->palette) {
        for (int i = 0; i < 256; ++i) {
            const uint32_t e = source->colorFormat.palette[i];
            const uint32_t r = (e >> 16) & 0xFF, g = (e >> 8) & 0xFF, bl = e & 0xFF;
            // Packs 8-bit channels to 5-6-5: entry 0xFF8040 gives 31, 32 and 8, stored as 0xFC08.
            if (b->formatIndex == 0)
                static_cast<uint16_t *>(b->palette)[i] = uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (bl >> 3));
            else
                static_cast<uint32_t *>(b->palette)[i] = (r << 16) | (g << 8) | bl;
        }
        std::memcpy(b->paletteCopy, b->palette, b->formatIndex == 0 ? 512 : 1024);
    }
    if (b->formatIndex <= 1 && !b->hasAlpha) b->useColorKey = transparent ? 1 : 0;
    b->premultValid = 0;
    b->runTableValid = 0;
    // Only a copy asked for at the base's full size rebuilds at once. After partial copies both
    // stay marked stale until the caller runs MemImgRebuildRunTable, once for the whole series.
    if (width == b->width && height == b->height && b->formatIndex <= 1 && b->runTable) MemImgRebuildRunTable(dst);
    return result;
}

int MemImgCopyRect(MEMIMG *dst, const MEMIMG *src, const MD_RECT *srcRect, int dstX, int dstY) {
    if (!MemImgIsValid(dst) || !MemImgIsValid(src)) return -1;
    MD_RECT r = srcRect ? *srcRect : MD_RECT{0, 0, src->width, src->height};
    const MD_RECT srcBounds = {0, 0, src->width, src->height};
    // Kept from before the clipping, so that the destination moves by what was cut off: a left
    // edge of -4 clipped to 0 turns dstX 10 into 14.
    const int64_t origLeft = r.left, origTop = r.top;
    ClipRectToRect(&r, &srcBounds);
    int64_t dx = int64_t(dstX) + (r.left - origLeft), dy = int64_t(dstY) + (r.top - origTop);
    int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
    if (dx < 0) { r.left = int32_t(r.left - dx); w += dx; dx = 0; }
    if (dy < 0) { r.top = int32_t(r.top - dy); h += dy; dy = 0; }
    if (w > dst->width - dx) w = dst->width - dx;
    if (h > dst->height - dy) h = dst->height - dy;
    // Unlike MemImgCopyFromBaseImage, this reports an empty copy as -1.
    if (w <= 0 || h <= 0) return -1;
    r.right = int32_t(r.left + w);
    r.bottom = int32_t(r.top + h);
    // A paletted source carries its entries in its base, not in the shared format record.
    COLOR_FORMAT srcFormat = *src->base->colorFormat;
    if (src->base->hasPalette && src->base->palette) {
        for (int i = 0; i < 256; ++i)
            srcFormat.palette[i] = src->base->formatIndex == 0 ? static_cast<const uint16_t *>(src->base->palette)[i]
                                                                : static_cast<const uint32_t *>(src->base->palette)[i];
    }
    // Offsets are relative to the views' own first pixels.
    return BltConvertPixelFormat(dst->pixels, dst->base->pitch, dst->base->colorFormat, src->pixels,
                                 src->base->pitch, &srcFormat, nullptr, 0, nullptr, int(dx), int(dy), &r, 0, 0, 0, 0,
                                 0, 0, 0, 0);
}

void MemImgFillRect(MEMIMG *img, const MD_RECT *rect, uint32_t value) {
    if (!MemImgIsValid(img)) return;
    MD_RECT r = {0, 0, img->width, img->height};
    if (rect) {
        r = *rect;
        const MD_RECT bounds = {0, 0, img->width, img->height};
        ClipRectToRect(&r, &bounds);
    }
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    const int bpp = img->base->colorFormat->bytesPerPixel;
    if (bpp != 1 && bpp != 2 && bpp != 4) return;
    // The first row pixel by pixel (a byte at a time where the pixel's bytes are all alike), the
    // others copied from it.
    uint8_t *const first = img->pixels + ptrdiff_t(r.top) * img->base->pitch + ptrdiff_t(r.left) * bpp;
    const uint32_t pixel = bpp == 1 ? value & 0xFF : bpp == 2 ? value & 0xFFFF : value;
    const size_t rowBytes = size_t(w) * size_t(bpp);
    // Tests whether repeating the low byte gives the pixel back. In two bytes 0x1F1F passes and
    // memset can write it; 0xF800 does not and is stored pixel by pixel.
    if (pixel == (pixel & 0xFF) * (bpp == 1 ? 1u : bpp == 2 ? 0x0101u : 0x01010101u)) {
        std::memset(first, int(pixel & 0xFF), rowBytes);
    } else if (bpp == 2) {
        const uint16_t v = uint16_t(pixel);
        // memcpy, because an external buffer or an odd pitch may leave the pixels unaligned.
        for (int x = 0; x < w; ++x) std::memcpy(first + 2 * x, &v, 2);
    } else {
        for (int x = 0; x < w; ++x) std::memcpy(first + 4 * x, &pixel, 4);
    }
    for (int y = r.top + 1; y < r.bottom; ++y)
        std::memcpy(img->pixels + ptrdiff_t(y) * img->base->pitch + ptrdiff_t(r.left) * bpp, first, rowBytes);
}

int MemImgSetClipRect(const MD_RECT *rect) {
    MemImgClipRect = *rect;
    return 0;
}

// Works on a copy, so the shared rectangle keeps its full extent for images of other sizes. The
// bounds start at 0, so the clip is relative to the image or view passed in.
MD_RECT MemImgEffectiveClip(const MEMIMG *img) {
    MD_RECT c = MemImgClipRect;
    const MD_RECT bounds = {0, 0, img->width, img->height};
    ClipRectToRect(&c, &bounds);
    return c;
}

// ---- Blend state and tables -----------------------------------------------------------------------

int MemImgInitTables() {
    for (int p = 0; p < 256; ++p) {
        // Integer division rounds towards zero, so both signs mirror each other: p = 128 gives 50
        // for a difference of 100 and -50 for -100.
        for (int j = 0; j < 511; ++j) MemImgDiffTable[p][j] = p * (j - 255) / 255;
        // No difference maps to the last column; it fills the row up to 512 entries.
        MemImgDiffTable[p][511] = 0;
    }
    for (int c = 0; c < 256; ++c)
        for (int v = 0; v < 256; ++v) MemImgMulTable[c][v] = v * c / 255;
    return 0;
}

int MemImgSetBlendMode(int mode, int param) {
    MemImgBlendMode = mode;
    MemImgBlendParam = param;
    return 0;
}

int MemImgSetBright(uint32_t color) {
    MemImgBright = color;
    return 0;
}

int MemImgSetBorderTable(int param, int range) {
    // The callers clamp both to 0..255; values outside are clamped here as well.
    if (param < 0) param = 0;
    if (param > 255) param = 255;
    if (range < 0) range = 0;
    if (range > 255) range = 255;
    // Moves the ramp so that param 0 makes every entry 255, while larger values push its start
    // upwards. With param 128 and range 63, a is 640 and e is 4i - 384: entries up to 96 are 0, 97
    // is 4, and from 160 on they are 255. The + 1 keeps a range of 0 from dividing by zero.
    const int a = (param * (65536 / (range + 1) + 256)) / 256;
    for (int i = 0; i < 256; ++i) {
        int e = (256 * i) / (range + 1) + 256 - a;
        // Clamped before the cast, which would otherwise wrap 256 to 0.
        MemImgBorderTable[i] = uint8_t(e < 0 ? 0 : e > 255 ? 255 : e);
    }
    return 0;
}
