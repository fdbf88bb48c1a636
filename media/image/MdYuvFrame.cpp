// YUV video frames into XRGB images and Y and U/V planes, through the image layer's BT.601 tables.
#include "MdYuvFrame.h"

#include "MdImageLayer.h"

#include <cstring>

namespace {

// Where the samples of pixel (x, row) lie: luma at y + row x yPitch + x x yStep, chroma at
// u (or v) + (row >> sy) x cPitch + (x >> sx) x cStep.
struct YuvLayout {
    const uint8_t *y, *u, *v;
    size_t yPitch, cPitch;
    int yStep, cStep, sx, sy;
};

YuvLayout LayoutOf(YUV_FRAME_FORMAT format, const uint8_t *s, int width, int height) {
    const size_t w = size_t(width), h = size_t(height), lumaBytes = w * h;
    const size_t halfW = (w + 1) / 2, halfH = (h + 1) / 2, packedPitch = halfW * 4;
    switch (format) {
    case YUV_FRAME_YV12:
        return {s, s + lumaBytes + halfW * halfH, s + lumaBytes, w, halfW, 1, 1, 1, 1};
    case YUV_FRAME_NV12:
        return {s, s + lumaBytes, s + lumaBytes + 1, w, halfW * 2, 1, 2, 1, 1};
    case YUV_FRAME_YUY2:
        return {s, s + 1, s + 3, packedPitch, packedPitch, 2, 4, 1, 0};
    case YUV_FRAME_UYVY:
        return {s + 1, s, s + 2, packedPitch, packedPitch, 2, 4, 1, 0};
    case YUV_FRAME_YVYU:
        return {s, s + 3, s + 1, packedPitch, packedPitch, 2, 4, 1, 0};
    case YUV_FRAME_NV11:
        break;
    }
    return {s, s + lumaBytes, s + lumaBytes + 1, w, (w + 3) / 4 * 2, 1, 2, 2, 0};
}

} // namespace

size_t YuvFrameBytes(YUV_FRAME_FORMAT format, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const size_t w = size_t(width), h = size_t(height);
    const size_t halfW = (w + 1) / 2, halfH = (h + 1) / 2;
    switch (format) {
    case YUV_FRAME_YV12:
    case YUV_FRAME_NV12:
        return w * h + 2 * halfW * halfH;
    case YUV_FRAME_YUY2:
    case YUV_FRAME_UYVY:
    case YUV_FRAME_YVYU:
        return halfW * 4 * h;
    case YUV_FRAME_NV11:
        break;
    }
    return w * h + (w + 3) / 4 * 2 * h;
}

void YuvFramePlaneSize(YUV_FRAME_FORMAT format, int width, int height, int *uvWidth, int *uvHeight) {
    const bool quarter = format == YUV_FRAME_NV11;
    const bool halfHeight = format == YUV_FRAME_YV12 || format == YUV_FRAME_NV12;
    *uvWidth = quarter ? width / 4 : width / 2;
    *uvHeight = halfHeight ? height / 2 : height;
}

int YuvFrameToXrgb(YUV_FRAME_FORMAT format, const uint8_t *source, int width, int height, BASEIMAGE *destination) {
    if (!source || !destination || !destination->pixels || width <= 0 || height <= 0 || destination->width < width ||
        destination->height < height || destination->colorFormat.bytesPerPixel != 4)
        return -1;
    const YuvLayout l = LayoutOf(format, source, width, height);
    const int32_t *ty = YuvToRgbTables[YUV_LUMA], *trv = YuvToRgbTables[YUV_RED_FROM_V];
    const int32_t *tgu = YuvToRgbTables[YUV_GREEN_FROM_U], *tgv = YuvToRgbTables[YUV_GREEN_FROM_V];
    const int32_t *tbu = YuvToRgbTables[YUV_BLUE_FROM_U];
    const int chromaSpan = 1 << l.sx;
    for (int row = 0; row < height; ++row) {
        const uint8_t *y = l.y + size_t(row) * l.yPitch;
        const size_t chromaRow = size_t(row >> l.sy) * l.cPitch;
        const uint8_t *u = l.u + chromaRow, *v = l.v + chromaRow;
        uint8_t *p = static_cast<uint8_t *>(destination->pixels) + size_t(row) * size_t(destination->pitch);
        // Each chroma sample serves chromaSpan pixels of the row.
        for (int x = 0; x < width; u += l.cStep, v += l.cStep) {
            const int red = trv[*v], green = tgu[*u] + tgv[*v], blue = tbu[*u];
            const int end = x + chromaSpan < width ? x + chromaSpan : width;
            for (; x < end; ++x, y += l.yStep, p += 4) {
                const int luma = ty[*y];
                p[0] = ClampToByte((luma + blue) >> 14);
                p[1] = ClampToByte((luma + green) >> 14);
                p[2] = ClampToByte((luma + red) >> 14);
                p[3] = 255;
            }
        }
    }
    return 0;
}

void YuvFrameToPlanes(YUV_FRAME_FORMAT format, const uint8_t *source, int width, int height, uint8_t *yPlane,
                      uint8_t *uvPlane) {
    if (!source || width <= 0 || height <= 0) return;
    const YuvLayout l = LayoutOf(format, source, width, height);
    for (int row = 0; row < height; ++row) {
        const uint8_t *y = l.y + size_t(row) * l.yPitch;
        uint8_t *out = yPlane + size_t(row) * size_t(width);
        if (l.yStep == 1) {
            std::memcpy(out, y, size_t(width));
        } else {
            for (int x = 0; x < width; ++x) out[x] = y[size_t(x) * 2];
        }
    }
    int uvWidth = 0, uvHeight = 0;
    YuvFramePlaneSize(format, width, height, &uvWidth, &uvHeight);
    for (int row = 0; row < uvHeight; ++row) {
        const uint8_t *u = l.u + size_t(row) * l.cPitch, *v = l.v + size_t(row) * l.cPitch;
        uint8_t *out = uvPlane + size_t(row) * size_t(uvWidth) * 2;
        for (int i = 0; i < uvWidth; ++i) {
            out[2 * i] = u[size_t(i) * size_t(l.cStep)];
            out[2 * i + 1] = v[size_t(i) * size_t(l.cStep)];
        }
    }
}

#define MD_YUV_FRAME_FUNCTIONS(NAME, FORMAT)                                                                          \
    int NAME##FrameToXrgb(const uint8_t *source, int width, int height, BASEIMAGE *destination) {                    \
        return YuvFrameToXrgb(FORMAT, source, width, height, destination);                                           \
    }                                                                                                                 \
    void NAME##FrameToPlanes(const uint8_t *source, int width, int height, uint8_t *yPlane, uint8_t *uvPlane) {      \
        YuvFrameToPlanes(FORMAT, source, width, height, yPlane, uvPlane);                                            \
    }
MD_YUV_FRAME_FUNCTIONS(YV12, YUV_FRAME_YV12)
MD_YUV_FRAME_FUNCTIONS(NV12, YUV_FRAME_NV12)
MD_YUV_FRAME_FUNCTIONS(YUY2, YUV_FRAME_YUY2)
MD_YUV_FRAME_FUNCTIONS(UYVY, YUV_FRAME_UYVY)
MD_YUV_FRAME_FUNCTIONS(YVYU, YUV_FRAME_YVYU)
MD_YUV_FRAME_FUNCTIONS(NV11, YUV_FRAME_NV11)
#undef MD_YUV_FRAME_FUNCTIONS
