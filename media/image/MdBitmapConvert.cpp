// The portable halves of the bitmap conversions: top-down bitmaps of 16 to 32 bits and the DIB
// header and bits of a base image.
#include "MdBitmapConvert.h"

#include "MdMemory.h"
#include "MdPixelBits.h"
#include "MdPixelConvert.h"

#include <cstddef>
#include <cstring>

namespace {

// Moves pixels between Windows bitmap records and base images, sharing memory where the layouts
// agree. The return value carries ownership: 0 means the result points at the source's pixels, 1
// that it has new ones, -1 failure. Bitmap rows are padded to a multiple of 4 bytes, which decides
// when pixels can be shared and when CopyRows or the converting blit must write new rows. Bitmaps
// that cannot be taken over directly go to ConvertBitmapThroughGdi, while
// ConvertBitFieldsBitmapToRGB24 does its work with the library's own blit.
int64_t RoundUp4(int64_t v) { return (v + 3) & ~int64_t(3); }

void FillHeader(MD_BITMAPINFOHEADER *h, const BASEIMAGE *image, int bits) {
    // The fields left at 0 are valid for an uncompressed DIB: no stated image size, and the full
    // 256 colours at 8 bits.
    std::memset(h, 0, sizeof(*h));
    h->size = sizeof(MD_BITMAPINFOHEADER);
    h->width = image->width;
    // Base image rows run top to bottom, which a DIB expresses by a negative height.
    h->height = -image->height;
    h->planes = 1;
    h->bitCount = uint16_t(bits);
    h->compression = MD_BI_RGB;
}

// Allocates pitch x height bytes and copies rowBytes of each row.
void *CopyRows(const BASEIMAGE *image, int64_t pitch, size_t rowBytes) {
    // The caller ensures rowBytes is at most pitch; the padding bytes behind each row are not
    // written by the copy.
    uint8_t *out = static_cast<uint8_t *>(AllocLibMemory(size_t(pitch * image->height), BASEIMAGE_MEMORY_TAG, __LINE__));
    if (!out) return nullptr;
    for (int y = 0; y < image->height; ++y)
        std::memcpy(out + y * pitch, static_cast<const uint8_t *>(image->pixels) + ptrdiff_t(y) * image->pitch, rowBytes);
    return out;
}

} // namespace

int ConvertBitmapToBaseImage(const MD_BITMAPINFO *info, const void *bits, BASEIMAGE *image, int copyFlag) {
    // Cleared first, so the failures found in this function leave pixels null.
    std::memset(image, 0, sizeof(*image));
    const MD_BITMAPINFOHEADER &h = info->header;
    // INT32_MIN has no positive counterpart, so it could not be negated below.
    if (h.width < 0 || h.height == INT32_MIN) return -1;
    image->width = h.width;
    image->height = h.height < 0 ? -h.height : h.height;
    const int count = h.bitCount;
    const bool direct = h.height < 0 && (count == 16 || count == 24 || count == 32) &&
                        (h.compression == MD_BI_RGB || h.compression == MD_BI_BITFIELDS);
    // Width and height are already set here, as the GDI half expects.
    if (!direct) return ConvertBitmapThroughGdi(info, bits, image);

    COLOR_FORMAT &f = image->colorFormat;
    if (h.compression == MD_BI_BITFIELDS) {
        InitColorDataFromMasks(&f, count, info->colors[0] & DepthMask(count), info->colors[1] & DepthMask(count),
                               info->colors[2] & DepthMask(count), 0);
        // Only position and width are cleared; the mask stays when the channels leave bits over,
        // as 5 + 5 + 5 of 16 do.
        f.unusedPosition = f.unusedWidth = 0;
        if (f.redWidth + f.greenWidth + f.blueWidth == count) f.unusedMask = 0;
    } else if (count == 16) {
        InitColorDataX1R5G5B5(&f);
        UpdateColorDataUnusedMask(&f);
    } else if (count == 24) {
        InitColorDataRGB24(&f);
        UpdateColorDataUnusedMask(&f);
    } else {
        return -1;
    }
    // Five 16-bit pixels take 10 bytes and are stored in 12.
    const int64_t pitch = RoundUp4(int64_t(image->width) * (count / 8));
    if (pitch * image->height > INT32_MAX || !bits) return -1;
    image->pitch = int32_t(pitch);
    if (!copyFlag) {
        // The caller's bits must outlive the image and must not be freed through it; writing to
        // the image writes to them.
        image->pixels = const_cast<void *>(bits);
        return 0;
    }
    image->pixels = AllocLibMemory(size_t(pitch * image->height), BASEIMAGE_MEMORY_TAG, __LINE__);
    if (!image->pixels) return -1;
    std::memcpy(image->pixels, bits, size_t(pitch * image->height));
    return 1;
}

int ConvertBaseImageToBitmap(const BASEIMAGE *image, MD_BITMAPINFO *info, void **bits, int copyFlag, int force24Bit) {
    *bits = nullptr;
    const COLOR_FORMAT &f = image->colorFormat;
    if (f.formatCode != 0 || image->width < 0 || image->height < 0 || !image->pixels) return -1;
    if (f.channelCount == 0 && f.bitDepth == 8 && !force24Bit) {
        FillHeader(&info->header, image, 8);
        std::memcpy(info->colors, f.palette, sizeof(info->colors));
        const int64_t pitch = RoundUp4(image->width);
        // Sharing needs the exact DIB pitch, because the header has no field for another one.
        if (!copyFlag && pitch == image->pitch) {
            *bits = image->pixels;
            return 0;
        }
        *bits = CopyRows(image, pitch, size_t(image->width));
        return *bits ? 1 : -1;
    }
    FillHeader(&info->header, image, 24);
    const int64_t pitch = RoundUp4(int64_t(image->width) * 3);
    const bool rgb24 = f.channelCount == 0 && f.bitDepth == 24 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 &&
                       f.blueMask == 0xFF;
    if (!rgb24 || copyFlag) {
        uint8_t *out = static_cast<uint8_t *>(AllocLibMemory(size_t(pitch * image->height), BASEIMAGE_MEMORY_TAG, __LINE__));
        if (!out) return -1;
        // The braces matter: InitColorDataRGB24 does not write the unused position, the unused
        // width or the palette.
        COLOR_FORMAT target{};
        InitColorDataRGB24(&target);
        const MD_RECT all = {0, 0, image->width, image->height};
        // An image with a side of 0 skips the blit and still returns the allocation with 1.
        if (image->width > 0 && image->height > 0 &&
            BltConvertPixelFormat(out, int(pitch), &target, image->pixels, image->pitch, &f, nullptr, 0, nullptr, 0, 0,
                                  &all, 0, 0, 0, 0, 0, 0, 0, 0) < 0) {
            FreeLibMemory(out);
            return -1;
        }
        *bits = out;
        return 1;
    }
    // The format already fits and no copy was asked for, so only the padding can differ: 5 pixels
    // need a pitch of 16, not 15.
    if (pitch != image->pitch) {
        *bits = CopyRows(image, pitch, size_t(image->width) * 3);
        return *bits ? 1 : -1;
    }
    *bits = image->pixels;
    return 0;
}

int ConvertBitFieldsBitmapToRGB24(const MD_BITMAPINFO *info, const void *bits, BASEIMAGE *image) {
    const MD_BITMAPINFOHEADER &h = info->header;
    const int count = h.bitCount;
    if (h.compression != MD_BI_BITFIELDS || (count != 16 && count != 32) || !bits) return -1;
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return -1;
    COLOR_FORMAT source{};
    InitColorDataFromMasks(&source, count, info->colors[0] & DepthMask(count), info->colors[1] & DepthMask(count),
                           info->colors[2] & DepthMask(count), 0);
    // Refuses masks that overlap, before anything is allocated.
    if (!IsColorFormatValid(&source)) return -1;
    const int width = h.width, height = h.height < 0 ? -h.height : h.height;
    const int64_t storedRow = RoundUp4(int64_t(width) * (count / 8)), pitch = RoundUp4(int64_t(width) * 3);
    if (pitch * height > INT32_MAX || storedRow * height > INT32_MAX) return -1;
    uint8_t *out = static_cast<uint8_t *>(AllocLibMemory(size_t(pitch * height), BASEIMAGE_MEMORY_TAG, __LINE__));
    if (!out) return -1;
    COLOR_FORMAT target{};
    InitColorDataRGB24(&target);
    const MD_RECT row = {0, 0, width, 1};
    for (int y = 0; y < height; ++y) {
        // A positive height means the bottom row is stored first: with 3 rows, output row 0 reads
        // stored row 2. Blitting one row at a time lets both orders share this loop.
        const uint8_t *stored = static_cast<const uint8_t *>(bits) + (h.height > 0 ? height - 1 - y : y) * storedRow;
        BltConvertPixelFormat(out, int(pitch), &target, stored, int(storedRow), &source, nullptr, 0, nullptr, 0, y,
                              &row, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    // The record is written only after all checks and the allocation, so a failure leaves the
    // caller's image as it was.
    std::memset(image, 0, sizeof *image);
    image->colorFormat = target;
    image->width = width;
    image->height = height;
    image->pitch = int32_t(pitch);
    image->pixels = out;
    return 1;
}
