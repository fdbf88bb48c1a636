// Theora frames into the forms the graph front end draws: the XRGB image and the Y and U/V graphs.
#include "MdTheora.h"

#include "MdColorFormat.h"
#include "MdGfx.h"
#include "MdImageLayer.h"
#include "MdMoviePlaneGraphs.h"
#include "MdTheoraInternal.h"
#include "MdYuvFrame.h"

#include <cstring>

namespace {

inline void StorePixel(uint8_t *p, int r, int g, int b) {
    p[0] = uint8_t(b);
    p[1] = uint8_t(g);
    p[2] = uint8_t(r);
    p[3] = 255;
}

// Video-range BT.601 in single precision, truncated and clamped: the look of the per-pixel path.
inline int ClampChannel(float value) {
    const int v = int(value);
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

} // namespace

void ConvertTheoraYuvToXRGB(const THEORA_YUV_FRAME *f, BASEIMAGE *dst) {
    const int width = f->yWidth, height = f->yHeight;
    if (f->yWidth == 2 * f->uvWidth && f->yHeight == 2 * f->uvHeight) {
        Yuv420ToXrgb({f->y, f->uv, f->uv + 1, size_t(f->yStride), size_t(f->uvStride), 2}, width, height, dst);
        return;
    }
    // 4:2:2 and 4:4:4: each pixel reads the chroma sample of its own row and column.
    const int shiftX = f->uvWidth * 2 == f->yWidth ? 1 : 0;
    const int shiftY = f->uvHeight * 2 == f->yHeight ? 1 : 0;
    for (int row = 0; row < height; ++row) {
        const uint8_t *y = f->y + size_t(row) * f->yStride;
        const uint8_t *uv = f->uv + size_t(row >> shiftY) * f->uvStride;
        uint8_t *p = static_cast<uint8_t *>(dst->pixels) + size_t(row) * dst->pitch;
        for (int x = 0; x < width; ++x, p += 4) {
            const int c = x >> shiftX;
            const float luma = float(y[x] - 16) * 1.164f;
            const float u = float(uv[2 * c] - 128), v = float(uv[2 * c + 1] - 128);
            StorePixel(p, ClampChannel(luma + 1.596f * v), ClampChannel(luma - 0.391f * u - 0.813f * v),
                       ClampChannel(luma + 2.018f * u));
        }
    }
}

void ConvertTheoraFrameToGraphs(THEORA_DECODE_STATE *s, const THEORA_YUV_FRAME *f, int asyncFlag) {
    if (s->noYuvGraphs != 0 || GetShaderModelVersion() < 200) return;
    if (UploadMoviePlanes(&s->yGraph, &s->uvGraph, {f->y, f->yWidth, f->yHeight, f->yStride, 1},
                          {f->uv, f->uvWidth, f->uvHeight, f->uvStride, 2}, asyncFlag))
        s->graphsDone = 1;
}

void ReleaseTheoraGraphs(THEORA_DECODE_STATE *s) { ReleaseMoviePlaneGraphs(&s->yGraph, &s->uvGraph); }
