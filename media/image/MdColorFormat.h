// Colour formats: the record that describes the pixels of an image (mask, palette, multi-channel and
// block-compressed forms), the builders of the standard formats, the one packing of 8-bit channels
// into a colour code and back, half floats, and the format record as the image dump stores it.
#pragma once

#include <cstddef>
#include <cstdint>

// The description of a pixel format. The field order and widths are those of the layer's image dump
// ("DBIM"): 1,064 bytes, little-endian, no padding.
struct COLOR_FORMAT {
    uint8_t formatCode;     // 0 plain pixels; 1..5 DXT1..DXT5, 6 BC7, 7 BC7 with sRGB colours
    uint8_t channelCount;   // 0: mask form; 1..4: multi-channel form
    uint8_t bitsPerChannel; // multi-channel only: 8, 16 or 32
    uint8_t floatFlag;      // multi-channel only: 1 for float channels (16 bits: half float)
    uint8_t bytesPerPixel;
    uint8_t bitDepth;       // bits of a mask-form pixel; 4 or 8 in a block-compressed format
    uint8_t unusedPosition;
    uint8_t unusedWidth;
    uint8_t redWidth, greenWidth, blueWidth, alphaWidth;
    uint8_t redShift, greenShift, blueShift, alphaShift;
    uint32_t redMask, greenMask, blueMask, alphaMask;
    uint32_t unusedMask;     // bits of a pixel that belong to no channel; packing sets them
    int32_t maxPaletteIndex; // highest palette index in use
    uint32_t palette[256];   // entries as little-endian 0xAARRGGBB (bytes blue, green, red, alpha)
};
static_assert(sizeof(COLOR_FORMAT) == 1064, "COLOR_FORMAT is the image dump's format record");

constexpr size_t COLOR_FORMAT_RECORD_BYTES = sizeof(COLOR_FORMAT);

// Four float channels, red first.
struct RGBA_FLOAT {
    float r, g, b, a;
};
RGBA_FLOAT MakeRgbaFloat(RGBA_FLOAT *record, float r, float g, float b, float a);

// ---- Builders -----------------------------------------------------------------------------------
// Each writes the fields of its format and leaves the palette alone (the palette builders fill it).
// The 24-bit, R5G6B5 and X1R5G5B5 builders keep the unused position and width, the palette builders
// the unused position and width as well. All return 0.

int InitColorDataARGB32(COLOR_FORMAT *format);
int InitColorDataABGR32(COLOR_FORMAT *format);
int InitColorDataXRGB32(COLOR_FORMAT *format);
int InitColorDataRGB24(COLOR_FORMAT *format);
int InitColorDataBGR24(COLOR_FORMAT *format);
int InitColorDataR5G6B5(COLOR_FORMAT *format);
int InitColorDataX1R5G5B5(COLOR_FORMAT *format);
// 8-bit palette layout; the palette itself is kept.
int InitColorDataPalette8Layout(COLOR_FORMAT *format);
// 8-bit palette of greys (entry i = grey i, alpha 0).
int InitColorDataGrayPalette8(COLOR_FORMAT *format);
// 8-bit palette with the default colours: 3 bits red, 3 bits green, 2 bits blue (bit 5 feeds green
// and blue); with alphaFlag the entries carry alpha 255 and the format has an alpha channel.
int InitColorDataPalette8(COLOR_FORMAT *format, int alphaFlag);

// Clears the record and fills it from a bit depth and four channel masks (mask form), or, when
// channelCount and bitsPerChannel are both non-zero, as a multi-channel format. Returns 0.
int InitColorDataFromMasks(COLOR_FORMAT *format, int bitDepth, uint32_t redMask, uint32_t greenMask,
                           uint32_t blueMask, uint32_t alphaMask, int channelCount = 0,
                           int bitsPerChannel = 0, int floatFlag = 0);
// Recomputes the unused mask only: 0 when the four widths fill the bit depth, else the bits of the
// depth in none of the masks. Returns 0.
int UpdateColorDataUnusedMask(COLOR_FORMAT *format);

// ---- Colour codes -------------------------------------------------------------------------------

// The colour code of a format for 8-bit components: multi-channel 8-bit formats in memory order;
// other formats keep the top bits of each component at its channel (plus the unused mask); a
// palette format gives the nearest entry (lowest index on ties).
uint32_t PackColorCode(const COLOR_FORMAT *format, int r, int g, int b, int a);
// The components of a colour code as 0..255; a channel the format lacks reads 0. Null outputs are
// skipped. Returns 0.
int UnpackColorCode(const COLOR_FORMAT *format, uint32_t code, int *r, int *g, int *b, int *a);
// 0xAARRGGBB of four 8-bit values.
uint32_t PackColorARGB8(int r, int g, int b, int a);

// A half float as a float: the fraction and sign kept, the exponent moved by 112 (exponent 0 too,
// so a half below the normal range reads 2^-15 x (1 + fraction)); 0x0000 is +0, 0x8000 is -0,
// exponent 31 is infinity or NaN.
float HalfFloatToFloat(uint16_t half);
// A float as a half float, fraction truncated: values below 2^-15 (and -0) give +0, values above
// the half range infinity of their sign, NaN a NaN.
uint16_t FloatToHalfFloat(float value);

// ---- The format record in a file ----------------------------------------------------------------

// 1 when the record describes pixels the layer can address: a known format code, a consistent
// multi-channel, mask or palette description (widths and shifts those of the masks, masks inside
// the pixel and apart, bytes per pixel that of the depth) and a palette index in 0..255.
int IsColorFormatValid(const COLOR_FORMAT *format);
// Reads the record from its 1,064 file bytes; -1 (and a cleared record) when there are fewer bytes
// or the record is not valid.
int ReadColorFormatRecord(const void *bytes, size_t size, COLOR_FORMAT *format);
// Writes the record's 1,064 file bytes; -1 when size is smaller.
int WriteColorFormatRecord(const COLOR_FORMAT *format, void *bytes, size_t size);
