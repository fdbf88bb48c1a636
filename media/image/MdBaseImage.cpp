// Base images: pixel memory, views, single pixels, whole-image blits, clears and fills.
#include "MdBaseImage.h"

#include "MdCompressedImage.h"
#include "MdMemory.h"
#include "MdPixelBits.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// Pitch and pixels for the format already in the record.
int AllocPixels(int width, int height, BASEIMAGE *image) {
    // The record is filled before the size is checked, so a refused size leaves null pixels and
    // pitch 0 but keeps the requested width and height.
    image->width = width;
    image->height = height;
    image->mipCount = 0;
    image->faceCount = 0;
    image->pixels = nullptr;
    image->pitch = 0;
    if (width < 0 || height < 0) return -1;
    // Works in 64 bits so that a large width cannot overflow. Five pixels of 3 bytes are 15 bytes,
    // and (15 + 3) & ~3 gives a pitch of 16.
    const int64_t pitch = (int64_t(width) * image->colorFormat.bytesPerPixel + 3) & ~int64_t(3);
    // Pitch and total size must both fit a signed 32-bit value. The first test keeps the product
    // in the second within 64 bits.
    if (pitch > INT32_MAX || pitch * height > INT32_MAX) return -1;
    image->pitch = int32_t(pitch);
    image->pixels = AllocLibMemory(size_t(pitch * height), BASEIMAGE_MEMORY_TAG, __LINE__);
    return image->pixels ? 0 : -1;
}

uint8_t *PixelAt(const BASEIMAGE *image, int x, int y) {
    // No bounds check: callers test or clip the position first. The row offset is widened before
    // the multiplication, so it is not limited to 32 bits.
    return static_cast<uint8_t *>(image->pixels) + ptrdiff_t(y) * image->pitch + ptrdiff_t(x) * image->colorFormat.bytesPerPixel;
}

bool Inside(const BASEIMAGE *image, int x, int y) {
    // A negative coordinate turns into a huge unsigned one (-1 becomes 4294967295), so one
    // comparison covers both ends.
    return uint32_t(x) < uint32_t(image->width) && uint32_t(y) < uint32_t(image->height);
}

// A channel of a float pixel as 0..255 (value x 255, truncated toward zero; NaN reads 0).
int FloatToChannel(float v) {
    // 1.0 gives 255 and 0.5 gives 127.5, cut to 127. Nothing is clamped to the channel range, so
    // 2.0 gives 510.
    const double scaled = double(v) * 255.0;
    // Only NaN differs from itself. This test and the two below come before the cast because
    // converting NaN or an out-of-range value to int is undefined.
    if (!(scaled == scaled)) return 0;
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return int(scaled);
}

// Clips a rectangle to the image: -1 when the arguments are refused (x or y beyond the image, a size
// that is not positive, a block-compressed image), 0 when nothing remains, 1 otherwise.
int ClipFillRect(const BASEIMAGE *image, int *x, int *y, int *width, int *height) {
    if (image->colorFormat.formatCode != 0) return -1;
    if (*x >= image->width || *y >= image->height || *width <= 0 || *height <= 0) return -1;
    // The edges are 64-bit so that x + width cannot overflow. With x = -10, width = 30 and an
    // image 100 wide, the edges become 0 and 20, leaving a width of 20.
    int64_t l = *x, t = *y, r = int64_t(*x) + *width, b = int64_t(*y) + *height;
    if (l < 0) l = 0;
    if (t < 0) t = 0;
    if (r > image->width) r = image->width;
    if (b > image->height) b = image->height;
    // Reached when the rectangle lies wholly left of or above the image: x = -10 with width 5 ends
    // at -5. The caller's values are then left unchanged.
    if (r <= l || b <= t) return 0;
    *x = int(l);
    *y = int(t);
    *width = int(r - l);
    *height = int(b - t);
    return 1;
}

// Does no clipping of its own, so the rectangle must already lie inside the image. Pixel sizes
// outside 1 to 4 bytes, such as the 16-byte float pixel, are left untouched.
void FillRows(BASEIMAGE *image, int x, int y, int width, int height, uint32_t value) {
    const int bytes = image->colorFormat.bytesPerPixel;
    if (bytes < 1 || bytes > 4 || width <= 0 || height <= 0) return;
    for (int row = 0; row < height; ++row) {
        // The address is worked out anew for each row, because the pitch can be larger than the
        // filled width.
        uint8_t *p = PixelAt(image, x, y + row);
        if (bytes == 1) {
            std::memset(p, int(value & 0xFF), size_t(width));
            continue;
        }
        for (int i = 0; i < width; ++i, p += bytes) WritePixelCode(p, bytes, value);
    }
}

uint32_t FillValue(const BASEIMAGE *image, int r, int g, int b, int a) {
    // For one-byte pixels red is the palette index itself and the other channels are ignored.
    // FillRows keeps its low 8 bits, so 300 would fill with 44.
    return image->colorFormat.bytesPerPixel == 1 ? uint32_t(r) : PackColorCode(&image->colorFormat, r, g, b, a);
}

} // namespace

int AllocBaseImageARGB32(int width, int height, BASEIMAGE *image) {
    // The format has to be in place first, since AllocPixels derives the pitch from its bytes per
    // pixel. The other allocators keep the same order.
    InitColorDataARGB32(&image->colorFormat);
    return AllocPixels(width, height, image);
}

int AllocBaseImageXRGB32(int width, int height, BASEIMAGE *image) {
    InitColorDataXRGB32(&image->colorFormat);
    return AllocPixels(width, height, image);
}

int AllocBaseImageRGB24(int width, int height, BASEIMAGE *image) {
    InitColorDataRGB24(&image->colorFormat);
    return AllocPixels(width, height, image);
}

int AllocBaseImagePalette8(int width, int height, BASEIMAGE *image, int paletteAlpha) {
    InitColorDataPalette8(&image->colorFormat, paletteAlpha);
    return AllocPixels(width, height, image);
}

int AllocBaseImageARGBF32(int width, int height, BASEIMAGE *image) {
    InitColorDataFromMasks(&image->colorFormat, 0, 0, 0, 0, 0, 4, 32, 1);
    return AllocPixels(width, height, image);
}

int AllocBaseImageWithColorData(int width, int height, const COLOR_FORMAT *format, BASEIMAGE *image) {
    image->colorFormat = *format;
    return AllocPixels(width, height, image);
}

int FreeBaseImagePixels(BASEIMAGE *image) {
    // Must not be called on a view, whose pixel pointer lies inside another image's memory.
    if (image->pixels) FreeLibMemory(image->pixels);
    // Clearing the record makes the pixel pointer null, so a second call frees nothing.
    std::memset(image, 0, sizeof(*image));
    return 0;
}

int MakeSubBaseImageView(const BASEIMAGE *source, int left, int top, int right, int bottom, BASEIMAGE *view) {
    if (left < 0 || left >= right || right > source->width || top < 0 || top >= bottom || bottom > source->height)
        return -1;
    // Block-compressed data has no single address for each pixel, so PixelAt could not find the
    // view's corner.
    if (source->colorFormat.formatCode != 0 || source->mipCount > 1 || source->mipCount < 0) return -1;
    *view = *source;
    // Right and bottom are exclusive: left 2 and right 5 give a width of 3. The copied pitch stays
    // the source's, so each step down in the view skips a full source row. Writes through the view
    // change the source, which must outlive it.
    view->width = right - left;
    view->height = bottom - top;
    view->pixels = PixelAt(source, left, top);
    return 0;
}

int GetMaxPaletteIndexUsed(const BASEIMAGE *image) {
    if (image->colorFormat.formatCode != 0 || image->colorFormat.bytesPerPixel != 1) return -1;
    int highest = 0;
    for (int y = 0; y < image->height; ++y) {
        const uint8_t *row = PixelAt(image, 0, y);
        for (int x = 0; x < image->width; ++x) {
            // No index can be higher, so the scan ends here.
            if (row[x] == 255) return 255;
            if (row[x] > highest) highest = row[x];
        }
    }
    return highest;
}

uint32_t ReadBaseImagePixelARGB(const BASEIMAGE *image, int x, int y) {
    if (!image->pixels) return 0;
    const COLOR_FORMAT &f = image->colorFormat;
    const int bytes = f.bytesPerPixel;
    // One-byte pixels are left out because their value is a palette index and not a set of channel
    // bits.
    if (bytes < 2 || bytes > 4) return 0;
    const uint32_t code = ReadPixelCode(PixelAt(image, x, y), bytes);
    // A channel's bits at the top of its byte (`top` is the bit above the byte).
    auto place = [code](uint32_t mask, int shift, int width, int top) -> uint32_t {
        // The channel is moved down to bit 0, then up so that its highest bit lands just below
        // `top`. Red 31 of width 5 with top 24 is shifted left by 19, giving 0xF80000. Channels
        // wider than 8 bits first lose their low bits: a 10-bit 1023 becomes 255.
        const uint32_t v = ShiftRight32(code & mask, shift);
        if (width > 8) return ShiftLeft32(ShiftRight32(v, width - 8), top - 8);
        return ShiftLeft32(v, top - width);
    };
    uint32_t argb = place(f.blueMask, f.blueShift, f.blueWidth, 8) | place(f.greenMask, f.greenShift, f.greenWidth, 16) |
                    place(f.redMask, f.redShift, f.redWidth, 24);
    // Formats without alpha leave the top byte 0, not 255.
    if (f.alphaWidth) argb |= place(f.alphaMask, f.alphaShift, f.alphaWidth, 32);
    return argb;
}

int ReadBaseImagePixel(BASEIMAGE *image, int x, int y, int *r, int *g, int *b, int *a) {
    // Expansion comes first because everything below depends on the plain format it leaves in the
    // record. This is why a read takes a non-const image.
    if (image->colorFormat.formatCode != 0 && ExpandCompressedBaseImage(image, 1) != 0) return -1;
    if (!Inside(image, x, y) || !image->pixels) return -1;
    const COLOR_FORMAT &f = image->colorFormat;
    if (f.floatFlag) {
        if (f.bitsPerChannel != 16 && f.bitsPerChannel != 32) return -1;
        const uint8_t *p = PixelAt(image, x, y);
        int *outputs[4] = {r, g, b, a};
        for (int i = 0; i < 4; ++i) {
            // Outputs for channels the format lacks are not written, so the caller's earlier
            // values stay in them.
            if (i >= f.channelCount || !outputs[i]) continue;
            float v;
            if (f.bitsPerChannel == 16) {
                // Half floats are stored low byte first and put together from bytes, which needs
                // no alignment; the 32-bit case uses memcpy for the same reason.
                v = HalfFloatToFloat(uint16_t(p[2 * i] | p[2 * i + 1] << 8));
            } else {
                std::memcpy(&v, p + 4 * i, 4);
            }
            *outputs[i] = FloatToChannel(v);
        }
        return 0;
    }
    const int bytes = f.bytesPerPixel;
    if (bytes == 1) {
        // Palette entries are 0xAARRGGBB: 0x80FF4000 reads as red 255, green 64, blue 0, alpha
        // 128.
        const uint32_t e = f.palette[*PixelAt(image, x, y)];
        if (r) *r = int(e >> 16) & 0xFF;
        if (g) *g = int(e >> 8) & 0xFF;
        if (b) *b = int(e) & 0xFF;
        if (a) *a = int(e >> 24);
        return 0;
    }
    if (bytes < 2 || bytes > 4) return -1;
    return UnpackColorCode(&f, ReadPixelCode(PixelAt(image, x, y), bytes), r, g, b, a);
}

int WriteBaseImagePixel(BASEIMAGE *image, int x, int y, int r, int g, int b, int a) {
    if (image->colorFormat.formatCode != 0 && ExpandCompressedBaseImage(image, 1) != 0) return -1;
    if (!Inside(image, x, y) || !image->pixels) return -1;
    const COLOR_FORMAT &f = image->colorFormat;
    uint8_t *p = PixelAt(image, x, y);
    if (f.floatFlag) {
        if (f.bitsPerChannel != 16 && f.bitsPerChannel != 32) return -1;
        const int values[4] = {r, g, b, a};
        for (int i = 0; i < f.channelCount && i < 4; ++i) {
            // The reverse of the read: 255 is stored as 1.0. Values outside 0 to 255 are not
            // clamped.
            const float v = float(values[i]) / 255.0f;
            if (f.bitsPerChannel == 16) {
                const uint16_t h = FloatToHalfFloat(v);
                p[2 * i] = uint8_t(h);
                p[2 * i + 1] = uint8_t(h >> 8);
            } else {
                std::memcpy(p + 4 * i, &v, 4);
            }
        }
        return 0;
    }
    WritePixelCode(p, f.bytesPerPixel, PackColorCode(&f, r, g, b, a));
    return 0;
}

int BltBaseImageRect(int srcX, int srcY, int width, int height, int dstX, int dstY, BASEIMAGE *source,
                     BASEIMAGE *destination) {
    // Expansion happens in the caller's records, so either image may have a different format and
    // pixel memory after the call.
    if (source->colorFormat.formatCode != 0 && ExpandCompressedBaseImage(source, 1) != 0) return -1;
    if (destination->colorFormat.formatCode != 0 && ExpandCompressedBaseImage(destination, 1) != 0) return -1;
    // Wider arithmetic keeps the clipping below from overflowing for extreme arguments.
    int64_t sx = srcX, sy = srcY, dx = dstX, dy = dstY, w = width, h = height;
    // A negative source start moves the destination by the same amount: srcX = -3, dstX = 10,
    // width = 20 become 0, 13 and 17.
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    // The same in the other direction. It only raises the source start, so the clipping just done
    // still holds.
    if (dx < 0) { sx -= dx; w += dx; dx = 0; }
    if (dy < 0) { sy -= dy; h += dy; dy = 0; }
    if (w > destination->width - dx) w = destination->width - dx;
    if (h > destination->height - dy) h = destination->height - dy;
    if (w > source->width - sx) w = source->width - sx;
    if (h > source->height - sy) h = source->height - sy;
    // Nothing left to copy counts as success.
    if (w <= 0 || h <= 0) return 0;
    // The rectangle is in source coordinates with exclusive right and bottom; the destination
    // needs only its corner, as the blit is unscaled.
    const MD_RECT rect = {int32_t(sx), int32_t(sy), int32_t(sx + w), int32_t(sy + h)};
    BltConvertPixelFormat(destination->pixels, destination->pitch, &destination->colorFormat, source->pixels,
                          source->pitch, &source->colorFormat, nullptr, 0, nullptr, int(dx), int(dy), &rect, 0, 0, 0,
                          0, 0, 0, 0, 1);
    return 0;
}

int BltBaseImageAt(int dstX, int dstY, BASEIMAGE *source, BASEIMAGE *destination) {
    return BltBaseImageRect(0, 0, source->width, source->height, dstX, dstY, source, destination);
}

int ClearBaseImageRect(BASEIMAGE *image, int x, int y, int width, int height) {
    const int clip = ClipFillRect(image, &x, &y, &width, &height);
    // Hands on -1 for refused arguments and 0 when the clipped rectangle is empty.
    if (clip <= 0) return clip;
    const int bytes = image->colorFormat.bytesPerPixel;
    // Clears only the rectangle's own bytes in each row, so row padding and, in a view, the
    // neighbouring pixels of the source survive. In a palette image the result is index 0,
    // whatever colour that entry holds.
    for (int row = 0; row < height; ++row) std::memset(PixelAt(image, x, y + row), 0, size_t(width) * bytes);
    return 0;
}

int FillBaseImageRect(BASEIMAGE *image, int x, int y, int width, int height, int r, int g, int b, int a) {
    const int clip = ClipFillRect(image, &x, &y, &width, &height);
    if (clip <= 0) return clip;
    // The value is packed once and then repeated, so its cost does not grow with the area.
    FillRows(image, x, y, width, height, FillValue(image, r, g, b, a));
    return 0;
}

int PaintWholeBaseImage(BASEIMAGE *image, int r, int g, int b, int a) {
    if (image->colorFormat.formatCode != 0) return -1;
    // No clipping is needed for the image's own bounds, and FillRows returns at once for an empty
    // image.
    FillRows(image, 0, 0, image->width, image->height, FillValue(image, r, g, b, a));
    return 0;
}
