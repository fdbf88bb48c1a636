// Theora frames into the forms the graph front end draws: the XRGB image and the Y and U/V graphs.
#include "MdTheora.h"

#include "MdColorFormat.h"
#include "MdGfx.h"
#include "MdImageLayer.h"
#include "MdTheoraInternal.h"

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
    return TransferBaseImageToGraphAt(graph, &rect, &view, 0, 0) == 0;
}

} // namespace

void ConvertTheoraYuvToXRGB(const THEORA_YUV_FRAME *f, BASEIMAGE *dst) {
    const int width = f->yWidth, height = f->yHeight;
    if (f->yWidth == 2 * f->uvWidth && f->yHeight == 2 * f->uvHeight) {
        const int32_t *ty = YuvToRgbTables[YUV_LUMA], *trv = YuvToRgbTables[YUV_RED_FROM_V];
        const int32_t *tgu = YuvToRgbTables[YUV_GREEN_FROM_U], *tgv = YuvToRgbTables[YUV_GREEN_FROM_V];
        const int32_t *tbu = YuvToRgbTables[YUV_BLUE_FROM_U];
        for (int row = 0; row < height; row += 2) {
            const uint8_t *y0 = f->y + size_t(row) * f->yStride, *y1 = y0 + f->yStride;
            const uint8_t *uv = f->uv + size_t(row / 2) * f->uvStride;
            uint8_t *p0 = static_cast<uint8_t *>(dst->pixels) + size_t(row) * dst->pitch, *p1 = p0 + dst->pitch;
            for (int x = 0; x < width; x += 2, uv += 2, p0 += 8, p1 += 8) {
                const int red = trv[uv[1]], green = tgu[uv[0]] + tgv[uv[1]], blue = tbu[uv[0]];
                const int l00 = ty[y0[x]], l01 = ty[y0[x + 1]], l10 = ty[y1[x]], l11 = ty[y1[x + 1]];
                StorePixel(p0, ClampToByte((l00 + red) >> 14), ClampToByte((l00 + green) >> 14),
                           ClampToByte((l00 + blue) >> 14));
                StorePixel(p0 + 4, ClampToByte((l01 + red) >> 14), ClampToByte((l01 + green) >> 14),
                           ClampToByte((l01 + blue) >> 14));
                StorePixel(p1, ClampToByte((l10 + red) >> 14), ClampToByte((l10 + green) >> 14),
                           ClampToByte((l10 + blue) >> 14));
                StorePixel(p1 + 4, ClampToByte((l11 + red) >> 14), ClampToByte((l11 + green) >> 14),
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
