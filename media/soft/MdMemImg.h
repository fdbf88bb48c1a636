// The software renderer's surfaces and shared state: MEMIMG views over reference-counted bases, the
// clip rectangle and screen format, the blend state, the lookup tables that replace divisions by 255,
// and the unscaled and stretched blits of one MEMIMG into another.
#pragma once

#include "MdBaseImage.h"
#include "MdRect.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t MEMIMG_MAGIC = 0x12345678u;

// The shared base of one or more MEMIMG views: it owns the pixels.
struct MEMIMG_BASE {
    int32_t refCount;
    int32_t width;
    int32_t height;
    int32_t pitch;
    int32_t pitchShift;             // n when pitch == 2^n (see MemImgSetUp), else -1
    const COLOR_FORMAT *colorFormat;
    int32_t useColorKey;
    uint32_t colorKey;              // pixel value, or palette index for a paletted image
    int32_t formatIndex;            // 0 16-bit 5-6-5, 1 32-bit, 2 8-bit single, 3 16-bit single
    int32_t hasPalette;
    int32_t paletteCount;
    int32_t hasAlpha;
    int32_t premultValid;
    int32_t runTableValid;
    int32_t pixelsNotOwned;
    void *palette;                  // 256 entries (first half of a 2048-byte block), or null
    void *paletteCopy;              // second half of the same block, or null
    uint8_t *pixelBuffer;
    uint8_t *premultBuffer;
    uint8_t *runTable;              // (width + 5) * height bytes, or null
};

// A view of a rectangle of a base. Records are embedded by their users; they have no handle.
struct MEMIMG {
    uint32_t magic;
    int32_t width;
    int32_t height;
    uint8_t *pixels;                // the view's top-left pixel inside the base's pixelBuffer
    uint8_t *premultPixels;         // the same pixel inside premultBuffer, or null
    MEMIMG_BASE *base;
};

// The vertex of the software triangle fill.
struct MEMIMG_TRIANGLE_VERTEX {
    int32_t x, y, u, v;
};

// ---- Global state -------------------------------------------------------------------------------

extern MD_RECT MemImgClipRect;      // every shape and blit clips to it (right, bottom exclusive)
extern int32_t MemImgScreenFormat;  // format index of screen images
extern int32_t MemImgBlendMode;     // 0 none, 1 alpha, 2 add, 3 subtract, 4 multiply, 10 inverted alpha, 11 weighted multiply
extern int32_t MemImgBlendParam;    // 0..255
extern uint32_t MemImgBright;       // 0x00RRGGBB; low 24 bits all ones mean no modulation
extern uint8_t MemImgBorderTable[256];
extern int32_t MemImgMulTable[256][256];  // [c][v] = v * c / 255
extern int32_t MemImgDiffTable[256][512]; // [p][j] = p * (j - 255) / 255, truncated toward zero

// Other parts of the renderer know the same tables and setters by these names.
inline constexpr auto &MemImgProductTable = MemImgMulTable;
inline constexpr auto &MemImgSignedProductTable = MemImgDiffTable;
inline constexpr auto &MemImgBlendGraphTable = MemImgBorderTable;

// ---- Records ------------------------------------------------------------------------------------

int MemImgSetUp(MEMIMG *img, int width, int height, int pitch, uint32_t colorKey, int formatIndex,
                int usePalette, int useAlpha, int extras, void *externalPixels);
int MemImgSetUpScreenFormat(MEMIMG *img, int width, int height, int formatIndex);
int MemImgSetScreenFormat(int formatIndex);
void MemImgRelease(MEMIMG *img);
int MemImgIsValid(const MEMIMG *img);
void MemImgMakeView(MEMIMG *view, const MEMIMG *source, int x, int y, int width, int height);
const COLOR_FORMAT *MemImgGetColorData(int formatIndex, int useAlpha, int usePalette);
int MemImgCopyFromBaseImage(const BASEIMAGE *source, const BASEIMAGE *alphaImage, MEMIMG *dst, int srcX,
                            int srcY, int width, int height, int dstX, int dstY, int transparent);
int MemImgCopyRect(MEMIMG *dst, const MEMIMG *src, const MD_RECT *srcRect, int dstX, int dstY);
void MemImgFillRect(MEMIMG *img, const MD_RECT *rect, uint32_t value);
int MemImgSetClipRect(const MD_RECT *rect);

// Rebuilds the transparency run table (and the premultiplied copy when the base has one) from the
// pixels; sets runTableValid. Returns -1 when the base has no run table.
int MemImgRebuildRunTable(MEMIMG *img);

// ---- Blend state and tables ---------------------------------------------------------------------

int MemImgInitTables();
int MemImgSetBlendMode(int mode, int param);
int MemImgSetBright(uint32_t color);
int MemImgSetBorderTable(int param, int range);

inline int MemImgBuildTables() { return MemImgInitTables(); }
inline int MemImgSetBlendBorder(int border, int range) { return MemImgSetBorderTable(border, range); }
inline int MemImgSetBlendGraphParam(int border, int range) { return MemImgSetBorderTable(border, range); }

// ---- Helpers shared by the renderer's files -----------------------------------------------------

// Every allocation of the renderer goes through these two (tagged with the caller's file and line).
void *MemImgAllocMemory(size_t bytes, bool zeroed, const char *file, int line);
void MemImgFreeMemory(void *memory);

// MemImgClipRect made safe for `img`: normalised (a reversed clip is empty) and cut to the view.
MD_RECT MemImgEffectiveClip(const MEMIMG *img);

// ---- Blits --------------------------------------------------------------------------------------

// Draws the whole source with its top-left pixel at (x, y) of the destination, clipped to
// MemImgClipRect, in the current blend mode, parameter and bright colour. transparent: 0 draws
// every pixel; any other value skips colour-key pixels (or alpha 0); only 1 allows the run table.
// blend: an 8-bit image addressed by source coordinates whose bytes weight each pixel, or null.
void MemImgBlit(MEMIMG *dst, const MEMIMG *src, int x, int y, int transparent, const MEMIMG *blend);

// MemImgBlit through a stencil: one byte per destination pixel, addressed like the destination
// (the byte of its pixel (x, y) at stencil[y * stencilPitch + x]), covering the destination; a
// pixel whose byte is not 0 is left as it is. The same pixels as MemImgBlit where the bytes are 0.
void MemImgBlitStenciled(MEMIMG *dst, const MEMIMG *src, int x, int y, int transparent, const MEMIMG *blend,
                         const uint8_t *stencil, ptrdiff_t stencilPitch);
// The end of the run of stencil bytes from `x` (before `end`) that are 0 (`zero`), or that are not;
// eight bytes a step while the run goes on.
int MemImgStencilRunEnd(const uint8_t *bytes, int x, int end, bool zero);

// Draws the whole source into the rectangle by nearest-pixel sampling; a rectangle given right to
// left (bottom to top) mirrors the source. A rectangle of the source's size, not reversed, is an
// unscaled blit.
void MemImgBlitStretched(MEMIMG *dst, const MEMIMG *src, const MD_RECT *rect, int transparent, const MEMIMG *blend);
