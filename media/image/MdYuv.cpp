// YUV frame conversion in 15-bit fixed point and plane splitting.
#include "MdYuv.h"

#include <cstring>

namespace {

// Takes a 15-bit fixed-point value and drops the fraction without rounding. The upper limit
// 0x7F8000 is 255 << 15, so values outside 0 to 255 saturate instead of wrapping in the cast.
inline uint8_t Clamp15(int32_t v) { return v < 0 ? 0 : v > 0x7F8000 ? 255 : uint8_t(v >> 15); }

// One pixel from its luminance and the chroma pair that covers it.
inline void WritePixel(uint8_t *p, int y, int u, int v) {
    // Chroma is centred on 128, so u = v = 128 gives a grey pixel equal to y. The sums stay within
    // about 16 million in magnitude, which fits int32_t before clamping.
    const int32_t luma = y << 15, cu = u - 128, cv = v - 128;
    // The factors are scaled by 32768: 58064 is about 1.772. With y = 100 and u = 148 this is
    // 3276800 + 1161280 = 4438080, which shifts down to 135.
    p[0] = Clamp15(luma + 58064 * cu);
    p[1] = Clamp15(luma - 11272 * cu - 23396 * cv);
    p[2] = Clamp15(luma + 45940 * cv);
    p[3] = 255;
}

bool IsPacked(int layout) { return layout == YUV_UYVY || layout == YUV_YUY2 || layout == YUV_YVYU; }

// Byte positions of Y0, U, Y1, V within a packed group of four.
void PackedOrder(int layout, int *y0, int *u, int *y1, int *v) {
    // Callers test IsPacked first, so the default case is reached only for YVYU.
    switch (layout) {
    case YUV_UYVY: *u = 0, *y0 = 1, *v = 2, *y1 = 3; break;
    case YUV_YUY2: *y0 = 0, *u = 1, *y1 = 2, *v = 3; break;
    default: *y0 = 0, *v = 1, *y1 = 2, *u = 3; break; // YVYU
    }
}

} // namespace

// Returns -1 for a negative dimension or an unknown layout. The 64-bit products cannot overflow
// for int dimensions. Halves round down: a 5 x 5 frame takes 35 bytes as NV12 but 33 as YV12.
int64_t GetYuvFrameSize(int layout, int width, int height) {
    if (width < 0 || height < 0) return -1;
    const int64_t w = width, h = height;
    switch (layout) {
    case YUV_NV11: return w * h + h * (w / 2);
    case YUV_NV12: return w * h + (h / 2) * w;
    case YUV_YV12: return w * h + 2 * (w / 2) * (h / 2);
    case YUV_UYVY: case YUV_YUY2: case YUV_YVYU: return w * h * 2;
    default: return -1;
    }
}

// Sizes the interleaved U, V plane that SplitYuvToPlanes writes, not the chroma stored in the
// frame. For YV12 of odd width the two differ, because each output row is still width bytes.
int64_t GetYuvChromaPlaneSize(int layout, int width, int height) {
    if (width < 0 || height < 0) return -1;
    const int64_t w = width, h = height;
    switch (layout) {
    case YUV_NV11: return h * (w / 2);
    case YUV_NV12: case YUV_YV12: return (h / 2) * w;
    case YUV_UYVY: case YUV_YUY2: case YUV_YVYU: return h * w;
    default: return -1;
    }
}

int DecodeYuvToXRGB32(int layout, const void *frame, size_t frameSize, int width, int height, BASEIMAGE *dst) {
    const int64_t need = GetYuvFrameSize(layout, width, height);
    // The negative test must come first, since the cast to unsigned would turn -1 into a huge
    // size.
    if (need < 0 || !frame || uint64_t(need) > frameSize || !dst) return -1;
    if (width == 0 || height == 0) return 0;
    // The destination may be larger than the frame; pixels outside the frame keep their contents.
    // Comparing in 64 bits keeps width * 4 from overflowing and also rejects a negative pitch.
    if (!dst->pixels || dst->width < width || dst->height < height || int64_t(dst->pitch) < int64_t(width) * 4) return -1;
    const uint8_t *src = static_cast<const uint8_t *>(frame);
    uint8_t *out = static_cast<uint8_t *>(dst->pixels);
    const ptrdiff_t pitch = dst->pitch, w = width;
    if (IsPacked(layout)) {
        int y0, u, y1, v;
        PackedOrder(layout, &y0, &u, &y1, &v);
        for (int y = 0; y < height; ++y) {
            const uint8_t *row = src + ptrdiff_t(y) * w * 2;
            uint8_t *o = out + y * pitch;
            // Each four-byte group yields two pixels that share one U, V pair.
            for (int g = 0; g < width / 2; ++g, row += 4, o += 8) {
                WritePixel(o, row[y0], row[u], row[v]);
                WritePixel(o + 4, row[y1], row[u], row[v]);
            }
        }
        return 0;
    }
    const uint8_t *luma = src;
    const uint8_t *chroma = src + w * height;
    if (layout == YUV_NV11) {
        for (int y = 0; y < height; ++y) {
            const uint8_t *l = luma + y * w, *c = chroma + y * (w / 2);
            uint8_t *o = out + y * pitch;
            // One U, V pair covers four pixels in a row, so a row of 8 pixels reads 4 chroma
            // bytes.
            for (int g = 0; g < width / 4; ++g)
                for (int k = 0; k < 4; ++k) WritePixel(o + (4 * g + k) * 4, l[4 * g + k], c[2 * g], c[2 * g + 1]);
        }
        return 0;
    }
    // NV12 (interleaved U, V rows of width bytes) and YV12 (V plane, then U plane, width / 2 a row).
    const ptrdiff_t half = w / 2, quarter = half * (height / 2);
    // Each chroma pair covers a 2 x 2 block, so two output rows are written per chroma row. For
    // YV12, `quarter` is the size of one chroma plane and skips V to reach U: 4 bytes for a 4 x 4
    // frame.
    for (int j = 0; j < height / 2; ++j) {
        const uint8_t *l0 = luma + 2 * j * w, *l1 = l0 + w;
        uint8_t *o0 = out + 2 * j * pitch, *o1 = o0 + pitch;
        for (int i = 0; i < width / 2; ++i) {
            int u, v;
            if (layout == YUV_NV12) {
                u = chroma[j * w + 2 * i];
                v = chroma[j * w + 2 * i + 1];
            } else {
                v = chroma[j * half + i];
                u = chroma[quarter + j * half + i];
            }
            WritePixel(o0 + 8 * i, l0[2 * i], u, v);
            WritePixel(o0 + 8 * i + 4, l0[2 * i + 1], u, v);
            WritePixel(o1 + 8 * i, l1[2 * i], u, v);
            WritePixel(o1 + 8 * i + 4, l1[2 * i + 1], u, v);
        }
    }
    return 0;
}

int SplitYuvToPlanes(int layout, const void *frame, size_t frameSize, int width, int height, void *lumaPlane,
                     size_t lumaSize, void *chromaPlane, size_t chromaSize) {
    const int64_t need = GetYuvFrameSize(layout, width, height), chromaNeed = GetYuvChromaPlaneSize(layout, width, height);
    if (need < 0 || !frame || uint64_t(need) > frameSize) return -1;
    const uint64_t lumaNeed = uint64_t(width) * uint64_t(height);
    // An unknown layout has already returned through `need`, so chromaNeed is not negative when
    // cast here.
    if (lumaNeed > lumaSize || uint64_t(chromaNeed) > chromaSize) return -1;
    if (lumaNeed == 0) return 0;
    // A null chroma plane is accepted when there is no chroma to store, as with an NV12 frame one
    // row high.
    if (!lumaPlane || (chromaNeed > 0 && !chromaPlane)) return -1;
    const uint8_t *src = static_cast<const uint8_t *>(frame);
    uint8_t *luma = static_cast<uint8_t *>(lumaPlane), *chroma = static_cast<uint8_t *>(chromaPlane);
    const ptrdiff_t w = width;
    if (IsPacked(layout)) {
        int y0, u, y1, v;
        PackedOrder(layout, &y0, &u, &y1, &v);
        for (int y = 0; y < height; ++y) {
            const uint8_t *row = src + y * w * 2;
            for (int g = 0; g < width / 2; ++g, row += 4) {
                luma[y * w + 2 * g] = row[y0];
                luma[y * w + 2 * g + 1] = row[y1];
                chroma[y * w + 2 * g] = row[u];
                chroma[y * w + 2 * g + 1] = row[v];
            }
        }
        return 0;
    }
    std::memcpy(luma, src, size_t(lumaNeed));
    // NV11 and NV12 already hold interleaved U, V right after the luma, so one copy is enough.
    if (layout != YUV_YV12) {
        std::memcpy(chroma, src + lumaNeed, size_t(chromaNeed));
        return 0;
    }
    const ptrdiff_t half = w / 2, quarter = half * (height / 2);
    const uint8_t *vPlane = src + lumaNeed, *uPlane = vPlane + quarter;
    for (int j = 0; j < height / 2; ++j)
        for (int i = 0; i < width / 2; ++i) {
            // Writes U before V although the frame stores V first, giving the same order as NV12.
            // Source rows advance by `half` bytes, output rows by the full width.
            chroma[j * w + 2 * i] = uPlane[j * half + i];
            chroma[j * w + 2 * i + 1] = vPlane[j * half + i];
        }
    return 0;
}
