// The video frame packer: RGB pictures into the uncompressed RGB and YUV layouts.
#include "VideoFramePacker.h"

#include <cstdlib>

namespace zvtools {

namespace {

// Converts a top-down RGB picture into the byte layout of an uncompressed video frame.
// PackVideoFrame checks the input and then takes one of three paths: PackRgb for the RGB and
// palette layouts, a loop over pixel pairs for the packed 4:2:2 layouts, or a full luma plane
// followed by reduced chroma. Both YUV paths take luma pixel by pixel through ToYuv and chroma
// from MeanChroma, which averages the converted pixels of a cell. The palette layout gets its
// bytes from NearestIndex.
struct Yuv {
    int y, u, v;
};

// Widens the samples to int, so that MeanChroma can sum them without wrapping at 255.
Yuv ToYuv(MovieRgb c) {
    uint8_t y, u, v;
    MovieRgbToYuv(c, &y, &u, &v);
    return {y, u, v};
}

// The rounded mean chroma of the pixels of the cell [x0, x0 + w) x [y0, y0 + h) inside the picture.
void MeanChroma(const std::vector<MovieRgb> &pixels, int width, int height, int x0, int y0, int w, int h, uint8_t *u,
                uint8_t *v) {
    int su = 0, sv = 0, n = 0;
    // Cells reaching past the right or bottom edge are clipped: at width 5 the third 2-pixel cell
    // averages column 4 alone. The cell's first pixel must lie inside the picture, or n stays 0
    // and the division below fails.
    for (int y = y0; y < y0 + h && y < height; ++y) {
        for (int x = x0; x < x0 + w && x < width; ++x) {
            const Yuv c = ToYuv(pixels[size_t(y) * width + x]);
            su += c.u, sv += c.v, ++n;
        }
    }
    *u = uint8_t((su + n / 2) / n);
    *v = uint8_t((sv + n / 2) / n);
}

// Compares squared RGB distances, at most 195075, so the starting value always loses to the first
// entry. Ties keep the lower index, entries past 256 are ignored because the result is one byte,
// and an empty palette gives 0.
uint8_t NearestIndex(const std::vector<MovieRgb> &palette, MovieRgb c) {
    int best = 0, bestDistance = 1 << 30;
    for (size_t i = 0; i < palette.size() && i < 256; ++i) {
        const int dr = palette[i].r - c.r, dg = palette[i].g - c.g, db = palette[i].b - c.b;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) bestDistance = distance, best = int(i);
    }
    return uint8_t(best);
}

std::vector<uint8_t> PackRgb(VideoLayout layout, const std::vector<MovieRgb> &pixels, int width, int height,
                             bool bottomUp, const std::vector<MovieRgb> &palette) {
    const int bytes = layout == VideoLayout::RGB24 ? 3 : layout == VideoLayout::RGB32 ? 4 : layout == VideoLayout::RGB8 ? 1 : 2;
    // Rounds each row up to 4 bytes: 5 pixels of RGB24 take 15 bytes and a pitch of 16. The
    // padding keeps the zeros set at allocation.
    const size_t pitch = (size_t(width) * bytes + 3) & ~size_t(3);
    std::vector<uint8_t> out(pitch * height, 0);
    for (int y = 0; y < height; ++y) {
        // The source is top row first, so for bottom-up output its row 0 lands in the last row of
        // the buffer.
        uint8_t *row = out.data() + pitch * size_t(bottomUp ? height - 1 - y : y);
        for (int x = 0; x < width; ++x) {
            const MovieRgb c = pixels[size_t(y) * width + x];
            uint8_t *p = row + size_t(x) * bytes;
            uint32_t word = 0;
            switch (layout) {
            case VideoLayout::RGB32:
                // RGB32 differs from RGB24 just in this zero fourth byte, then shares the blue,
                // green, red order below.
                p[3] = 0;
                [[fallthrough]];
            case VideoLayout::RGB24:
                p[0] = c.b, p[1] = c.g, p[2] = c.r;
                break;
            case VideoLayout::RGB565:
                // Keeps the top 5, 6 and 5 bits and stores the low byte first: 255, 128, 8 gives
                // 31 << 11 | 32 << 5 | 1 = 0xFC01, stored as 01 FC.
                word = uint32_t(c.r >> 3) << 11 | uint32_t(c.g >> 2) << 5 | uint32_t(c.b >> 3);
                p[0] = uint8_t(word), p[1] = uint8_t(word >> 8);
                break;
            case VideoLayout::RGB555:
                word = uint32_t(c.r >> 3) << 10 | uint32_t(c.g >> 3) << 5 | uint32_t(c.b >> 3);
                p[0] = uint8_t(word), p[1] = uint8_t(word >> 8);
                break;
            default:
                // PackVideoFrame passes no YUV layout to this function, so the default case is
                // RGB8.
                p[0] = NearestIndex(palette, c);
                break;
            }
        }
    }
    return out;
}

} // namespace

std::vector<uint8_t> PackVideoFrame(VideoLayout layout, const std::vector<MovieRgb> &pixels, int width, int height,
                                    bool bottomUp, const std::vector<MovieRgb> &palette) {
    // A picture with too few pixels gives an empty result; extra pixels are accepted and ignored.
    if (width <= 0 || height <= 0 || pixels.size() < size_t(width) * height) return {};
    switch (layout) {
    case VideoLayout::RGB24:
    case VideoLayout::RGB32:
    case VideoLayout::RGB565:
    case VideoLayout::RGB555:
    case VideoLayout::RGB8:
        return PackRgb(layout, pixels, width, height, bottomUp, palette);
    default:
        break;
    }
    // Halves round up, so an odd last column or row still gets a chroma sample.
    const size_t w = size_t(width), h = size_t(height), halfW = (w + 1) / 2, halfH = (h + 1) / 2;
    auto luma = [&](int x, int y) { return uint8_t(ToYuv(pixels[size_t(y) * w + x]).y); };
    std::vector<uint8_t> out;
    if (layout == VideoLayout::YUY2 || layout == VideoLayout::UYVY || layout == VideoLayout::YVYU) {
        // Per pair of pixels: four bytes in the layout's order; an odd last pixel repeats its luma.
        out.resize(halfW * 4 * h);
        // Byte positions within a group of four: YUY2 is Y U Y V, UYVY is U Y V Y and YVYU is Y V
        // Y U. In each the second luma sits two bytes after the first.
        const int yAt = layout == VideoLayout::UYVY ? 1 : 0;
        const int uAt = layout == VideoLayout::YUY2 ? 1 : layout == VideoLayout::UYVY ? 0 : 3;
        const int vAt = layout == VideoLayout::YUY2 ? 3 : layout == VideoLayout::UYVY ? 2 : 1;
        for (int y = 0; y < height; ++y) {
            for (size_t pair = 0; pair < halfW; ++pair) {
                uint8_t *p = out.data() + (size_t(y) * halfW + pair) * 4;
                const int x = int(pair * 2);
                p[yAt] = luma(x, y);
                p[yAt + 2] = luma(x + 1 < width ? x + 1 : x, y);
                MeanChroma(pixels, width, height, x, y, 2, 1, &p[uAt], &p[vAt]);
            }
        }
        return out;
    }
    const bool quarter = layout == VideoLayout::NV11;
    // NV11 has one chroma pair per 4x1 pixels, the other layouts left here one per 2x2. An 8x2
    // NV11 frame takes 16 + 2 * 2 * 2 = 24 bytes; a 5x3 YV12 frame takes 15 + 2 * 3 * 2 = 27.
    const size_t chromaW = quarter ? (w + 3) / 4 : halfW, chromaH = quarter ? h : halfH;
    out.resize(w * h + 2 * chromaW * chromaH);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out[size_t(y) * w + x] = luma(x, y);
    uint8_t *chroma = out.data() + w * h;
    for (size_t cy = 0; cy < chromaH; ++cy) {
        for (size_t cx = 0; cx < chromaW; ++cx) {
            uint8_t u, v;
            MeanChroma(pixels, width, height, int(cx * (quarter ? 4 : 2)), int(cy * (quarter ? 1 : 2)), quarter ? 4 : 2,
                       quarter ? 1 : 2, &u, &v);
            // YV12 stores the whole V plane before the U plane; NV12 and NV11 store U and V
            // alternately in a single plane.
            if (layout == VideoLayout::YV12) {
                chroma[cy * chromaW + cx] = v;
                chroma[chromaW * chromaH + cy * chromaW + cx] = u;
            } else {
                chroma[(cy * chromaW + cx) * 2] = u;
                chroma[(cy * chromaW + cx) * 2 + 1] = v;
            }
        }
    }
    return out;
}

} // namespace zvtools
