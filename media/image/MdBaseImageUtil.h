// Whole-image utilities: premultiplied alpha, flips, circles for glyph edge brushes, and the half-size
// reduction that builds mip-map levels.
#pragma once

#include "MdBaseImageRecord.h"

// Multiplies blue, green and red of every pixel by its alpha (c x a / 255, truncated). An image
// without alpha is left alone; a block-compressed one is expanded first; any other format than
// ARGB32 is first converted into new ARGB32 pixels. 0; -1 when expansion or the new pixels fail
// (the image then unchanged).
int PremultiplyBaseImageAlpha(BASEIMAGE *image);
// Mirrors every row in place (1 to 4 bytes a pixel; other sizes are left alone). -1 when width or
// height is not positive or the image is block-compressed.
int FlipBaseImageHorizontally(BASEIMAGE *image);
// Turns the image upside down in place. -1 when the image is block-compressed.
int FlipBaseImageVertically(BASEIMAGE *image);
// A circle traced with the integer midpoint method, outlined (fill 0) or filled with every row
// written once, in the colour packed from r, g, b, a; points outside the image are skipped. -1 when
// the row marks cannot be allocated or the image is block-compressed or has no pixels.
int DrawCircleOnBaseImage(BASEIMAGE *image, int cx, int cy, int radius, int r, int g, int b, int a, int fill);
// Halves a width x height source rectangle (each side 1 or even) of a 16- or 32-bit mask format into
// the destination at (dstX, dstY): every 2 x 2 square (or pair along a side of 1) becomes one pixel
// whose channels are the truncated averages; bits outside the channels become 0. -1 for odd sides or
// other formats (a 1 x 1 rectangle of another format writes nothing and gives 0).
int DownsampleHalfBlt(const COLOR_FORMAT *format, void *dst, int dstPitch, const void *src, int srcPitch, int dstX,
                      int dstY, int srcX, int srcY, int srcWidth, int srcHeight);
// The colour of the same hue and saturation as (r, g, b) at full brightness (its largest channel
// 255, the value in HSV terms raised to the maximum), in 8-bit channels; black and greys give
// white. Inputs count as clamped into 0..255. Fills the hardware back ends' brightness volume textures.
void RGBToMaxBrightness(int r, int g, int b, uint8_t *outR, uint8_t *outG, uint8_t *outB);
