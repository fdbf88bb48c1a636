// Base images and colour formats: the records that describe pixels in main memory, and the
// converting copy between two pixel buffers of any described format.
#pragma once

#include "MdRect.h"

#include <cstdint>

// The description of a pixel format. The field order and widths are those of the layer's image dump.
struct COLOR_FORMAT {
    uint8_t formatCode;     // 0 plain pixels; 1..7 block-compressed
    uint8_t channelCount;   // 0: mask form; 1..4: multi-channel form
    uint8_t bitsPerChannel; // multi-channel only: 8, 16 or 32
    uint8_t floatFlag;      // multi-channel only: 1 for float channels
    uint8_t bytesPerPixel;
    uint8_t bitDepth;
    uint8_t unusedPosition;
    uint8_t unusedWidth;
    uint8_t redWidth, greenWidth, blueWidth, alphaWidth;
    uint8_t redShift, greenShift, blueShift, alphaShift;
    uint32_t redMask, greenMask, blueMask, alphaMask;
    uint32_t unusedMask;     // bits of a pixel that belong to no channel
    int32_t maxPaletteIndex; // highest palette index in use
    uint32_t palette[256];   // entries as little-endian 0xAARRGGBB (bytes blue, green, red, alpha)
};

struct BASEIMAGE {
    COLOR_FORMAT colorFormat;
    int32_t width;
    int32_t height;
    int32_t pitch;
    void *pixels;
    int32_t mipCount;
    int32_t faceCount;
};

// Clears the record and fills it from a bit depth and four channel masks (mask form), or, when
// channelCount and bitsPerChannel are both non-zero, as a multi-channel format. Returns 0.
int InitColorDataFromMasks(COLOR_FORMAT *format, int bitDepth, uint32_t redMask, uint32_t greenMask,
                           uint32_t blueMask, uint32_t alphaMask, int channelCount = 0,
                           int bitsPerChannel = 0, int floatFlag = 0);

// The colour code of a format for 8-bit components (palette formats: the nearest palette entry).
uint32_t PackColorCode(const COLOR_FORMAT *format, int r, int g, int b, int a);

// Converting copy of the source rectangle to (dstX, dstY) of the destination. Returns 0, -1 when the
// rectangle is empty or the pair of formats is refused, or for a palette-to-palette byte copy the
// highest index copied. The caller clips: the rectangle lies inside the source and its image inside
// the destination.
int BltConvertPixelFormat(void *dstPixels, int dstPitch, const COLOR_FORMAT *dstFormat,
                          const void *srcPixels, int srcPitch, const COLOR_FORMAT *srcFormat,
                          const void *alphaPixels, int alphaPitch, const COLOR_FORMAT *alphaFormat,
                          int dstX, int dstY, const MD_RECT *srcRect, int mirror, int keyToAlpha,
                          uint32_t keyColor, int ditherMode, int zeroColor, int redToAlpha, int keySkip,
                          int paletteRemap);
