// The span of the triangle fill and the rotated blit: a run of destination pixels, each given its
// texel coordinates in 14.18 fixed point (one texel = 262144), drawn by the pixel pipeline of the
// call's variant (source bounds, texel fetch, colour key or alpha, bright colour, blend image, blend
// mode). The variant is chosen once per call; both rasterisers then hand their rows to the same
// span, so the same texel with the same state gives the same pixel in either. Internal to the
// renderer's files.
#pragma once

#include "MdMemImgKernelInternal.h"

#include <cstddef>
#include <cstdint>

// One pixel or texel in 14.18 fixed point.
constexpr int64_t kTexelOne = 262144;

// What a span reads, gathered once per call.
struct MemImgTexelSpanSource {
    memimg_kernel::Ctx ctx;
    const uint8_t *pixels;   // the source's first texel; null for a flat colour
    ptrdiff_t pitch;
    uint64_t boundU, boundV; // the source's width and height in 14.18 units
    const uint8_t *blend;    // the blend image's first byte, or null
    ptrdiff_t blendPitch;
    uint32_t flat;           // the flat colour converted through the bright colour
};

// Draws `count` pixels from `dst` on. The first pixel's texel coordinates are (u, v); each further
// pixel's move by (du, dv). A texel outside the source (u or v negative, or not below the bound)
// leaves its pixel unchanged. Flat-colour spans ignore the coordinates.
typedef void (*MemImgTexelSpanFunc)(const MemImgTexelSpanSource &s, uint8_t *dst, int count, int64_t u, int64_t v,
                                    int64_t du, int64_t dv);

// The span of a source image's variant under the current renderer state, with its context filled;
// null when the state draws nothing. The caller has checked the images (MemImgSourceDrawable) and
// cleared `transparent` for a source whose colour key is not in use.
MemImgTexelSpanFunc MemImgChooseTexelSpan(MemImgTexelSpanSource *s, const MEMIMG *src, int transparent,
                                          const MEMIMG *blend);
// The span of a flat colour in the destination format (0 or 1); null when the state draws nothing.
// The colour is converted through the bright colour's product-table rows (a 5-6-5 colour is taken
// from its low 16 bits).
MemImgTexelSpanFunc MemImgChooseFlatSpan(MemImgTexelSpanSource *s, int dstFormat, uint32_t color);
