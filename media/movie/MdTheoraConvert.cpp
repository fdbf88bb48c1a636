// Theora frames into the forms the graph front end draws: the XRGB image and the Y and U/V graphs.
#include "MdTheora.h"

#include "MdColorFormat.h"
#include "MdGfx.h"
#include "MdGraphLoad.h"
#include "MdImageLayer.h"
#include "MdTheoraInternal.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A graph of the plane's size with `channels` 8-bit channels, made once and reused; its handle
// reads -1 again when the graph is deleted elsewhere.
bool EnsurePlaneGraph(int32_t *graph, int width, int height, int channels, int asyncFlag) {
    if (*graph >= 0) {
        int w = 0, h = 0;
        if (GetGraphDimensions(*graph, &w, &h) == 0 && w == width && h == height) return true;
        ReleaseHandle(*graph);
        *graph = -1;
    }
    GRAPH_CREATE_PARAM param;
    CaptureGraphCreateParam(&param);
    param.colorBits = 32;
    param.channelCount = channels;
    param.bitsPerChannel = 8;
    param.floatChannels = 0;
    param.blankAlpha = 0;
    const int handle = CreateBlankGraph(&param, width, height, 0, 0, 0, asyncFlag, nullptr);
    if (handle < 0) return false;
    *graph = handle;
    SetHandleDeleteNotify(handle, graph);
    return true;
}

bool TransferPlane(int graph, uint8_t *bytes, int width, int height, int pitch, int channels) {
    BASEIMAGE view = {};
    InitColorDataFromMasks(&view.colorFormat, 8 * channels, 0, 0, 0, 0, channels, 8, 0);
    view.width = width;
    view.height = height;
    view.pitch = pitch;
    view.pixels = bytes;
    const MD_RECT rect = {0, 0, width, height};
    return TransferBaseImageToGraph(&rect, 0, 0, graph, &view, nullptr, 0, 0, 0, nullptr) == 0;
}


#if defined(__SSE2__)
// Eight pixels of two rows sharing four chroma pairs, exactly as the tables compute them: the
// products are whole 32-bit sums of 16-bit terms (pmaddwd; 33062 as two halves of 16531), shifted
// arithmetically, and the saturating packs clamp to 0..255 as the clamp table does.
inline void StoreEight(__m128i luma, __m128i u, __m128i v, uint8_t *out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i kRed = _mm_set1_epi32(int(uint32_t(19070) | uint32_t(26148) << 16));
    const __m128i kGreenU = _mm_set1_epi32(int(uint32_t(19070) | uint32_t(uint16_t(-6406)) << 16));
    const __m128i kGreenV = _mm_set1_epi32(int(uint32_t(uint16_t(-13320))));
    const __m128i kBlue = _mm_set1_epi32(int(uint32_t(19070) | uint32_t(16531) << 16));
    const __m128i kBlueU = _mm_set1_epi32(int(uint32_t(16531) << 16));
    auto channel = [&](__m128i a, __m128i b, __m128i ka, __m128i c, __m128i d, __m128i kc) {
        const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), ka),
                                         _mm_madd_epi16(_mm_unpacklo_epi16(c, d), kc));
        const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), ka),
                                         _mm_madd_epi16(_mm_unpackhi_epi16(c, d), kc));
        return _mm_packus_epi16(_mm_packs_epi32(_mm_srai_epi32(lo, 14), _mm_srai_epi32(hi, 14)), zero);
    };
    const __m128i red = channel(luma, v, kRed, zero, zero, zero);
    const __m128i green = channel(luma, u, kGreenU, v, zero, kGreenV);
    const __m128i blue = channel(luma, u, kBlue, zero, u, kBlueU);
    const __m128i bg = _mm_unpacklo_epi8(blue, green);
    const __m128i ra = _mm_unpacklo_epi8(red, _mm_set1_epi8(-1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_unpackhi_epi16(bg, ra));
}
#endif

} // namespace

void ConvertTheoraYuvToXRGB(const THEORA_YUV_FRAME *f, BASEIMAGE *dst) {
    const int width = f->yWidth, height = f->yHeight;
    if (f->yWidth == 2 * f->uvWidth && f->yHeight == 2 * f->uvHeight) {
        const int32_t *ty = YuvToRgbTables[YUV_LUMA], *trv = YuvToRgbTables[YUV_RED_FROM_V];
        const int32_t *tgu = YuvToRgbTables[YUV_GREEN_FROM_U], *tgv = YuvToRgbTables[YUV_GREEN_FROM_V];
        const int32_t *tbu = YuvToRgbTables[YUV_BLUE_FROM_U];
        for (int row = 0; row + 1 < height; row += 2) {
            const uint8_t *y0 = f->y + size_t(row) * f->yStride, *y1 = y0 + f->yStride;
            const uint8_t *uv = f->uv + size_t(row / 2) * f->uvStride;
            uint8_t *p0 = static_cast<uint8_t *>(dst->pixels) + size_t(row) * dst->pitch, *p1 = p0 + dst->pitch;
            int x = 0;
#if defined(__SSE2__)
            const __m128i zero = _mm_setzero_si128();
            const __m128i c16 = _mm_set1_epi16(16), c128 = _mm_set1_epi16(128);
            for (; x + 8 <= width; x += 8) {
                const __m128i pairs = _mm_sub_epi16(
                    _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(uv + x)), zero), c128);
                const __m128i u = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pairs, _MM_SHUFFLE(2, 2, 0, 0)),
                                                      _MM_SHUFFLE(2, 2, 0, 0));
                const __m128i v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pairs, _MM_SHUFFLE(3, 3, 1, 1)),
                                                      _MM_SHUFFLE(3, 3, 1, 1));
                const __m128i l0 = _mm_sub_epi16(
                    _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(y0 + x)), zero), c16);
                const __m128i l1 = _mm_sub_epi16(
                    _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(y1 + x)), zero), c16);
                StoreEight(l0, u, v, p0 + size_t(x) * 4);
                StoreEight(l1, u, v, p1 + size_t(x) * 4);
            }
#endif
            for (; x + 1 < width; x += 2) {
                const uint8_t *c = uv + x;
                const int red = trv[c[1]], green = tgu[c[0]] + tgv[c[1]], blue = tbu[c[0]];
                const int l00 = ty[y0[x]], l01 = ty[y0[x + 1]], l10 = ty[y1[x]], l11 = ty[y1[x + 1]];
                uint8_t *q0 = p0 + size_t(x) * 4, *q1 = p1 + size_t(x) * 4;
                StorePixel(q0, ClampToByte((l00 + red) >> 14), ClampToByte((l00 + green) >> 14),
                           ClampToByte((l00 + blue) >> 14));
                StorePixel(q0 + 4, ClampToByte((l01 + red) >> 14), ClampToByte((l01 + green) >> 14),
                           ClampToByte((l01 + blue) >> 14));
                StorePixel(q1, ClampToByte((l10 + red) >> 14), ClampToByte((l10 + green) >> 14),
                           ClampToByte((l10 + blue) >> 14));
                StorePixel(q1 + 4, ClampToByte((l11 + red) >> 14), ClampToByte((l11 + green) >> 14),
                           ClampToByte((l11 + blue) >> 14));
            }
        }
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
    if (!EnsurePlaneGraph(&s->yGraph, f->yWidth, f->yHeight, 1, asyncFlag) ||
        !EnsurePlaneGraph(&s->uvGraph, f->uvWidth, f->uvHeight, 2, asyncFlag))
        return;
    if (TransferPlane(s->yGraph, f->y, f->yWidth, f->yHeight, f->yStride, 1) &&
        TransferPlane(s->uvGraph, f->uv, f->uvWidth, f->uvHeight, f->uvStride, 2))
        s->graphsDone = 1;
}

void ReleaseTheoraGraphs(THEORA_DECODE_STATE *s) {
    const int y = s->yGraph, uv = s->uvGraph;
    s->yGraph = s->uvGraph = -1;
    if (y >= 0) ReleaseHandle(y);
    if (uv >= 0) ReleaseHandle(uv);
}
