// The converting blit: copies a rectangle of pixels between two buffers of any formats a COLOR_FORMAT
// describes (palette, 16/24/32-bit masks, 4-bit destinations, 16-bit channels, half and single
// floats, one or two 8-bit channels), optionally turning a colour key into alpha, taking alpha from an
// alpha image, dithering narrowed channels and remapping palettes.
#pragma once

#include "MdColorFormat.h"
#include "MdRect.h"

// Dither modes of BltConvertPixelFormat.
enum { PIXEL_DITHER_NONE = 0, PIXEL_DITHER_ORDERED = 1, PIXEL_DITHER_CARRIED = 2 };

// Converting copy of the source rectangle to (dstX, dstY) of the destination.
// alphaPixels (or null): an image of the source's size whose red channel becomes the alpha, used only
// when the destination has alpha and the source has none. mirror: rows are written right to left.
// keyToAlpha: pixels of keyColor (0xRRGGBB) get alpha 0, all others full alpha. ditherMode: see
// above, applied while channels are narrowed. zeroColor: red, green and blue are written as 0.
// redToAlpha: the source's red becomes the alpha. keySkip: source pixels whose code is keyColor are
// not written (not while mirroring). paletteRemap: a palette source whose palette differs from the
// palette destination's is re-chosen by nearest colour.
// Returns 0; for a plain palette-to-palette copy the highest index copied; -1 when the rectangle is
// empty, a format cannot be addressed (block-compressed, inconsistent sizes, shifts beyond 31) or
// the pair of formats and modes is refused. The caller clips: the rectangle lies inside the source
// (and the alpha image) and its image inside the destination.
int BltConvertPixelFormat(void *dstPixels, int dstPitch, const COLOR_FORMAT *dstFormat,
                          const void *srcPixels, int srcPitch, const COLOR_FORMAT *srcFormat,
                          const void *alphaPixels, int alphaPitch, const COLOR_FORMAT *alphaFormat,
                          int dstX, int dstY, const MD_RECT *srcRect, int mirror, int keyToAlpha,
                          uint32_t keyColor, int ditherMode, int zeroColor, int redToAlpha, int keySkip,
                          int paletteRemap);
