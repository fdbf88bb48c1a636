// Premultiplied alpha, flips, circles and half-size reduction of base images.
#include "MdBaseImageUtil.h"

#include "MdBaseImage.h"
#include "MdCompressedImage.h"
#include "MdImageLayer.h"
#include "MdMemory.h"
#include "MdPixelBits.h"

#include <cstddef>
#include <cstring>
#include <algorithm>
#include <utility>

namespace {

// Edits the pixels of a base image and halves pixel rectangles for smaller levels. The image
// functions reach their rows through ImageRow, which needs plain pixels with a pitch, so
// block-compressed images are refused, or expanded first when alpha is premultiplied. Only the
// first width x height pixels are changed, not further levels or faces. The reduction works on
// bare pointers and a format instead: DownsampleHalfBlt checks the rectangle, Halve walks it and
// Average merges the pixels. The brightness function stands alone and works on single colours.
bool IsArgb32(const COLOR_FORMAT &f) {
    return f.channelCount == 0 && f.bitDepth == 32 && f.bytesPerPixel == 4 && !f.floatFlag && f.unusedMask == 0 &&
           f.alphaMask == 0xFF000000u && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF;
}

uint8_t *ImageRow(const BASEIMAGE *image, int y) { return static_cast<uint8_t *>(image->pixels) + ptrdiff_t(y) * image->pitch; }

// The pixels of a circle: a point, or a span of a row, clipped to the image.
struct CirclePainter {
    BASEIMAGE *image;
    uint32_t colour;
    // Holds 0 when the format's pixel size is outside 1 to 4.
    int bytes;
    // Coordinates are 64-bit because centre plus radius can exceed an int; they are narrowed only
    // after the bounds test.
    void Point(int64_t x, int64_t y) const {
        if (x < 0 || y < 0 || x >= image->width || y >= image->height) return;
        WritePixelCode(ImageRow(image, int(y)) + x * bytes, bytes, colour);
    }
    // Both ends are inclusive. A span wholly left or right of the image ends up with x1 > x2 after
    // clipping and draws nothing.
    void Span(int64_t x1, int64_t x2, int64_t y) const {
        if (y < 0 || y >= image->height) return;
        if (x1 < 0) x1 = 0;
        if (x2 >= image->width) x2 = image->width - 1;
        for (int64_t x = x1; x <= x2; ++x) WritePixelCode(ImageRow(image, int(y)) + x * bytes, bytes, colour);
    }
};

// The average of the channels of two or four pixels, channel by channel.
template <class T> T Average(const COLOR_FORMAT *f, const T *p, int count) {
    const uint32_t masks[4] = {f->redMask, f->greenMask, f->blueMask, f->alphaMask};
    const int shift = count == 4 ? 2 : 1;
    uint32_t out = 0;
    for (uint32_t m : masks) {
        // Channels are summed in place, unshifted, so the sum needs more than 32 bits: four alphas
        // of 0xFF000000 add up to 0x3FC000000.
        uint64_t sum = 0;
        for (int i = 0; i < count; ++i) sum += p[i] & m;
        // The mask drops the fraction that the shift pushes into the channel below. Greens 0x0100,
        // 0, 0, 0 sum to 0x0100, shift to 0x40 and mask to 0, not to a stray blue of 0x40.
        out |= uint32_t(sum >> shift) & m;
    }
    return T(out);
}

template <class T>
void Halve(const COLOR_FORMAT *f, uint8_t *dst, int dstPitch, const uint8_t *src, int srcPitch, int width, int height) {
    // A side of 1 stays 1 while the other halves. Both sides being 1 must be handled by the
    // caller, since the width 1 branch reads a second row.
    const int outW = width == 1 ? 1 : width / 2, outH = height == 1 ? 1 : height / 2;
    for (int y = 0; y < outH; ++y) {
        const uint8_t *s0 = src + ptrdiff_t(height == 1 ? y : 2 * y) * srcPitch;
        const uint8_t *s1 = s0 + srcPitch;
        uint8_t *d = dst + ptrdiff_t(y) * dstPitch;
        for (int x = 0; x < outW; ++x) {
            T p[4];
            int count;
            if (width == 1) {
                // Pixels go through memcpy because neither the pointers nor the pitches are
                // required to be aligned for T.
                std::memcpy(&p[0], s0, sizeof(T));
                std::memcpy(&p[1], s1, sizeof(T));
                count = 2;
            } else if (height == 1) {
                std::memcpy(p, s0 + 2 * x * sizeof(T), 2 * sizeof(T));
                count = 2;
            } else {
                std::memcpy(p, s0 + 2 * x * sizeof(T), 2 * sizeof(T));
                std::memcpy(p + 2, s1 + 2 * x * sizeof(T), 2 * sizeof(T));
                count = 4;
            }
            const T v = Average(f, p, count);
            std::memcpy(d + x * sizeof(T), &v, sizeof(T));
        }
    }
}

} // namespace

int PremultiplyBaseImageAlpha(BASEIMAGE *image) {
    // Tested before anything else, so a compressed image without alpha stays compressed.
    if (image->colorFormat.alphaWidth == 0) return 0;
    if (image->colorFormat.formatCode != 0 && ExpandCompressedBaseImage(image, 1) != 0) return -1;
    if (!IsArgb32(image->colorFormat)) {
        // The shallow copy keeps the old pixel pointer: the blit still reads from it, and it is
        // freed only afterwards. Freeing it earlier would take away the blit's source.
        BASEIMAGE old = *image, converted{};
        if (AllocBaseImageARGB32(image->width, image->height, &converted) != 0) return -1;
        BltBaseImageRect(0, 0, old.width, old.height, 0, 0, &old, &converted);
        FreeLibMemory(old.pixels);
        image->colorFormat = converted.colorFormat;
        image->pitch = converted.pitch;
        image->pixels = converted.pixels;
    }
    for (int y = 0; y < image->height; ++y) {
        uint8_t *p = ImageRow(image, y);
        for (int x = 0; x < image->width; ++x, p += 4) {
            // The table row is chosen by alpha, byte 3 of an ARGB32 pixel; bytes 0 to 2 are blue,
            // green and red. With alpha 128 a channel of 200 becomes 200 x 128 / 255 = 100. Alpha
            // itself stays, so a second call would darken the colours again.
            const uint8_t *scale = AlphaMultiplyTable[p[3]];
            p[0] = scale[p[0]];
            p[1] = scale[p[1]];
            p[2] = scale[p[2]];
        }
    }
    return 0;
}

int FlipBaseImageHorizontally(BASEIMAGE *image) {
    if (image->width <= 0 || image->height <= 0 || image->colorFormat.formatCode != 0) return -1;
    const int bytes = image->colorFormat.bytesPerPixel;
    if (bytes < 1 || bytes > 4) return 0;
    for (int y = 0; y < image->height; ++y) {
        uint8_t *row = ImageRow(image, y);
        // Stopping at half the width keeps pixels from being swapped back; the middle pixel of an
        // odd width stays. The bytes within a pixel keep their order.
        for (int x = 0; x < image->width / 2; ++x) {
            uint8_t *a = row + ptrdiff_t(x) * bytes, *b = row + ptrdiff_t(image->width - 1 - x) * bytes;
            for (int i = 0; i < bytes; ++i) std::swap(a[i], b[i]);
        }
    }
    return 0;
}

int FlipBaseImageVertically(BASEIMAGE *image) {
    if (image->colorFormat.formatCode != 0) return -1;
    // A negative width counts as 0, as it would otherwise turn into a huge size_t. Padding after
    // the pixels is not swapped.
    const size_t rowBytes = size_t(image->width > 0 ? image->width : 0) * image->colorFormat.bytesPerPixel;
    for (int y = 0; y < image->height / 2; ++y) std::swap_ranges(ImageRow(image, y), ImageRow(image, y) + rowBytes, ImageRow(image, image->height - 1 - y));
    return 0;
}

int DrawCircleOnBaseImage(BASEIMAGE *image, int cx, int cy, int radius, int r, int g, int b, int a, int fill) {
    if (image->colorFormat.formatCode != 0 || !image->pixels) return -1;
    const int bytes = image->colorFormat.bytesPerPixel;
    const CirclePainter paint{image, PackColorCode(&image->colorFormat, r, g, b, a), bytes < 1 || bytes > 4 ? 0 : bytes};
    const int64_t X = cx, Y = cy, R = radius;
    // One eighth of the circle is traced from (0, R) until x passes y, and d decides whether y
    // drops. Radius 3 visits (0, 3), (1, 3) and (2, 2), with d going -3, 3, 5.
    int64_t x = 0, y = R, d = 3 - 2 * R;
    if (!fill) {
        // With a negative radius the loop below does not run, and these four points are all that
        // is drawn.
        paint.Point(X + R, Y);
        paint.Point(X - R, Y);
        paint.Point(X, Y + R);
        paint.Point(X, Y - R);
        while (y >= x) {
            // The two swapped offsets with four sign pairs mirror one traced point into all eight
            // octants.
            for (int64_t sx : {-1, 1})
                for (int64_t sy : {-1, 1}) {
                    paint.Point(X + sx * y, Y + sy * x);
                    paint.Point(X + sx * x, Y + sy * y);
                }
            if (d >= 0) {
                d += 4 * (x - y) + 10;
                --y;
            } else {
                d += 4 * x + 6;
            }
            ++x;
        }
        return 0;
    }
    // One mark per image row, zero meaning not yet written. The outline needs none, so it returns
    // before this allocation.
    uint8_t *drawn = static_cast<uint8_t *>(AllocLibMemoryZeroed(size_t(image->height > 0 ? image->height : 0), BASEIMAGE_MEMORY_TAG, __LINE__));
    if (!drawn) return -1;
    // Each row is written the first time it comes up.
    auto row = [&](int64_t rowY, int64_t half) {
        // The first span of a row wins and later ones are ignored, so a row's widest span has to
        // come first. The range test must precede the lookup in drawn.
        if (rowY < 0 || rowY >= image->height || drawn[rowY]) return;
        drawn[rowY] = 1;
        paint.Span(X - half, X + half, rowY);
    };
    row(Y, R);
    while (y >= x) {
        row(Y + x, y);
        row(Y - x, y);
        if (d >= 0) {
            // These rows are drawn only when y is about to drop, because x is then the widest for
            // this y. Drawing them on an earlier pass would mark them with too narrow a span. For
            // radius 3, rows +-3 get half width 1 and rows +-1 get 3.
            row(Y + y, x);
            row(Y - y, x);
            d += 4 * (x - y) + 10;
            --y;
        } else {
            d += 4 * x + 6;
        }
        ++x;
    }
    FreeLibMemory(drawn);
    return 0;
}

int DownsampleHalfBlt(const COLOR_FORMAT *format, void *dst, int dstPitch, const void *src, int srcPitch, int dstX,
                      int dstY, int srcX, int srcY, int srcWidth, int srcHeight) {
    if ((srcWidth != 1 && (srcWidth <= 0 || srcWidth % 2)) || (srcHeight != 1 && (srcHeight <= 0 || srcHeight % 2))) return -1;
    const bool handled = format->channelCount == 0 && format->formatCode == 0 &&
                         ((format->bitDepth == 16 && format->bytesPerPixel == 2) || (format->bitDepth == 32 && format->bytesPerPixel == 4));
    if (!handled) return srcWidth == 1 && srcHeight == 1 ? 0 : -1;
    const int bytes = format->bytesPerPixel;
    const uint8_t *s = static_cast<const uint8_t *>(src) + ptrdiff_t(srcY) * srcPitch + ptrdiff_t(srcX) * bytes;
    uint8_t *d = static_cast<uint8_t *>(dst) + ptrdiff_t(dstY) * dstPitch + ptrdiff_t(dstX) * bytes;
    // Copied whole, so bits outside the channels survive here, unlike in the averaged cases.
    if (srcWidth == 1 && srcHeight == 1) {
        std::memcpy(d, s, size_t(bytes));
        return 0;
    }
    if (bytes == 2) Halve<uint16_t>(format, d, dstPitch, s, srcPitch, srcWidth, srcHeight);
    else Halve<uint32_t>(format, d, dstPitch, s, srcPitch, srcWidth, srcHeight);
    return 0;
}

void RGBToMaxBrightness(int r, int g, int b, uint8_t *outR, uint8_t *outG, uint8_t *outB) {
    if (r + g + b == 0) {
        *outR = *outG = *outB = 255;
        return;
    }
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    int c[3] = {clamp(r), clamp(g), clamp(b)};
    // The largest, middle and smallest channel; ties go to red over green, then over blue.
    int hi = 0, lo = 0;
    for (int i = 1; i < 3; ++i) {
        if (c[i] > c[hi]) hi = i;
        if (c[i] < c[lo]) lo = i;
    }
    uint8_t out[3] = {255, 255, 255};
    // Equal channels keep the white set above. Past this test M > m >= 0, so neither division
    // below is by zero.
    if (hi != lo && c[hi] != c[lo]) {
        // The three indices add up to 3, which leaves the middle one.
        const int mid = 3 - hi - lo;
        const int M = c[hi], m = c[lo], d = c[mid];
        // s is the saturation and t the middle channel's place between smallest and largest, both
        // scaled to 0..255. (100, 50, 25) gives s = 191 and t = 85, so the smallest becomes 64,
        // the middle 255 - 127 = 128, and the result is (255, 128, 64).
        const int s = (M - m) * 255 / M, t = (d - m) * 255 / (M - m);
        out[lo] = uint8_t(255 - s);
        out[mid] = uint8_t(255 - s * (255 - t) / 255);
    }
    *outR = out[0];
    *outG = out[1];
    *outB = out[2];
}
