// Base images and Windows device-independent bitmaps (DIBs): a bitmap description and its bits into a
// base image, a base image into a DIB header and bits, and DIB sections made through GDI. The bitmap
// records have the published Windows layouts, so the Windows halves pass them to GDI as they are.
#pragma once

#include "MdBaseImageRecord.h"

#include <cstdint>

struct MD_BITMAPINFOHEADER {
    uint32_t size; // 40
    int32_t width;
    int32_t height; // negative: rows top to bottom
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression; // MD_BI_RGB or MD_BI_BITFIELDS
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t colorsUsed;
    uint32_t colorsImportant;
};
static_assert(sizeof(MD_BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER layout");

// The header and room for 256 colours (bytes blue, green, red, 0, as a palette entry); with
// MD_BI_BITFIELDS the first three words are the red, green and blue masks.
struct MD_BITMAPINFO {
    MD_BITMAPINFOHEADER header;
    uint32_t colors[256];
};

enum { MD_BI_RGB = 0, MD_BI_BITFIELDS = 3 };

// A top-down 16-, 24- or 32-bit bitmap (compression RGB or bit fields; 32-bit RGB refused) becomes
// an image that points at the caller's bits (0) or, with copyFlag, owns a copy (1). Any other bitmap
// is drawn by GDI into a 24-bit image that owns its pixels (1; without Windows only 16- and 32-bit
// bit-field bitmaps, by ConvertBitFieldsBitmapToRGB24). -1 on failure.
int ConvertBitmapToBaseImage(const MD_BITMAPINFO *info, const void *bits, BASEIMAGE *image, int copyFlag);
// A top-down DIB of the image: 8-bit with its palette for an 8-bit image (unless force24Bit), else
// 24-bit RGB. *bits receives the image's own pixels (0) or new bits from AllocLibMemory (1) when the
// copy flag is set or the layout differs. -1 on failure.
int ConvertBaseImageToBitmap(const BASEIMAGE *image, MD_BITMAPINFO *info, void **bits, int copyFlag, int force24Bit);

// A GDI DIB section (an HBITMAP) holding the bitmap, mirrored left to right with mirrorFlag, in the
// wanted 16-, 24- or 32-bit format (a 32-bit format is changed to 24-bit RGB when the bitmap is
// 24-bit) or, without one, 8-bit for an 8-bit bitmap and 24-bit otherwise. Null on failure (always
// without Windows).
void *CreateDIBGraph(const MD_BITMAPINFO *info, const void *bits, int mirrorFlag, COLOR_FORMAT *wanted);

// Platform half of ConvertBitmapToBaseImage: draws any bitmap into a 24-bit DIB section and copies it
// into new image pixels (the image's width and height already set from the header). 1, or -1 (also
// when GDI draws no rows).
int ConvertBitmapThroughGdi(const MD_BITMAPINFO *info, const void *bits, BASEIMAGE *image);

// The layer's own conversion of a 16- or 32-bit bit-field bitmap (compression MD_BI_BITFIELDS, rows in
// either order, contiguous masks apart from each other) into new 24-bit RGB pixels: each channel
// through the converting blit. The image's width and height are set from the header; pitch = width x
// 3 rounded up to 4. 1, or -1 for other bitmaps or when out of memory.
int ConvertBitFieldsBitmapToRGB24(const MD_BITMAPINFO *info, const void *bits, BASEIMAGE *image);
