// The filters that change the size or the colour model: the block-average down-scale and the
// conversion of a Y graph and a UV graph into RGB.
#include "MdImageFilterInternal.h"

using namespace imagefilter;

// Shrinks an image by averaging square blocks and, separately, builds RGB from a Y image and a UV
// image of equal or lower resolution. Both walk the destination, so the shrink needs a source at
// least the block size times as wide and high. In the conversion, src and dst are indexed from the
// area's corner but the UV image by position in the whole graph.
void FilterImageDownScale(const BASEIMAGE *src, BASEIMAGE *dst, int divisor) {
    // The shift divides by the block's pixel count, 8 x 8 = 1 << 6. Any divisor but 2 and 4 is
    // taken as 8.
    const int shift = divisor == 2 ? 2 : divisor == 4 ? 4 : 6;
    const int n = divisor == 2 ? 2 : divisor == 4 ? 4 : 8;
    for (int j = 0; j < dst->height; ++j) {
        uint8_t *d = Row(dst, j);
        for (int i = 0; i < dst->width; ++i, d += 4) {
            int sum[4] = {0, 0, 0, 0};
            for (int y = 0; y < n; ++y) {
                const uint8_t *s = Row(src, j * n + y) + 4 * i * n;
                for (int x = 0; x < n; ++x, s += 4) {
                    sum[0] += s[0];
                    sum[1] += s[1];
                    sum[2] += s[2];
                    sum[3] += s[3];
                }
            }
            for (int c = 0; c < 4; ++c) d[c] = uint8_t(sum[c] >> shift);
        }
    }
}

namespace {

// A channel from its value on the 32768 scale: below 0 gives 0, above 255 x 32768 gives 255.
inline uint8_t YuvChannel(int v) { return uint8_t(v < 0 ? 0 : v > 8355840 ? 255 : v >> 15); }

} // namespace

void FilterImageYuvToRgb(const BASEIMAGE *src, const BASEIMAGE *uv, BASEIMAGE *dst, const YUV_FILTER_AREA *area) {
    const int W = area->graphWidth, H = area->graphHeight, uw = uv->width, uh = uv->height;
    int bw, bh; // the Y pixels one UV sample covers
    // The size ratio selects the sampling layout; an unlisted ratio returns with dst untouched.
    if (uw == W && uh == H) bw = 1, bh = 1;
    else if (uw == W / 2 && uh == H / 2) bw = 2, bh = 2;
    else if (uw == W / 2 && uh == H) bw = 2, bh = 1;
    else if (uw == W && uh == H / 2) bw = 1, bh = 2;
    else if (uw == W / 4 && uh == H) bw = 4, bh = 1;
    else return;
    const int alphaShift = W / 2, alphaSampleShift = uw / 2;
    for (int y = 0; y < dst->height; ++y) {
        const int sy = (area->y + y) / bh;
        // The sign is tested before division because -1 / 2 is 0 and would pass as a valid row.
        if (area->y + y < 0 || sy >= uh) continue;
        const uint8_t *s = Row(src, y);
        const uint8_t *samples = Row(uv, sy);
        uint8_t *d = Row(dst, y);
        for (int x = 0; x < dst->width; ++x) {
            const int gx = area->x + x, sx = gx / bw;
            // An odd graph width of 101 has 50 samples at half width, so column 100 finds none and
            // is left unwritten.
            if (gx < 0 || sx >= uw) continue;
            // Y takes the 32768 scale of the factors below: Y = 100, v = 20 gives red (3276800 +
            // 918800) >> 15 = 128.
            const int luma = s[4 * x] * 32768, u = samples[4 * sx] - 128, v = samples[4 * sx + 1] - 128;
            uint8_t *p = d + 4 * x;
            int alpha = 255;
            if (area->alphaFromRightHalf) {
                const int ax = sx + alphaSampleShift;
                if (ax >= uw || x + alphaShift >= src->width) continue;
                // Alpha is the red formula applied to the matching pixel half a graph to the
                // right.
                alpha = YuvChannel(s[4 * (x + alphaShift)] * 32768 + 45940 * (samples[4 * ax + 1] - 128));
            }
            p[0] = YuvChannel(luma + 58064 * u);
            p[1] = YuvChannel(luma - 11272 * u - 23396 * v);
            p[2] = YuvChannel(luma + 45940 * v);
            p[3] = uint8_t(alpha);
        }
    }
}
