// The Windows BMP loader: palette images of 1, 4 and 8 bits (stored, RLE8, RLE4), 16-, 24- and
// 32-bit rows, and the common bit-field layouts; other bit-field layouts go through the platform's
// conversion (GDI on Windows).
#include "MdBitmapConvert.h"
#include "MdImageDecodeInternal.h"
#include "MdImageDecoders.h"
#include "MdPixelBits.h"

#include <cstring>

namespace {

const char kBmp[] = "BMP";

enum class BmpKind { Rle8, Rle4, Expand1, Expand4, Stored, Platform };

// A mask layout built on the XRGB32 one, as the bit-field results are.
void SetMaskLayout(COLOR_FORMAT *f, int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t unused, int unusedPosition,
                   int unusedWidth) {
    // This must come first: it fills the whole format, and the lines below replace only what
    // differs.
    InitColorDataXRGB32(f);
    f->bytesPerPixel = uint8_t(bits / 8);
    f->bitDepth = uint8_t(bits);
    f->redMask = r;
    f->greenMask = g;
    f->blueMask = b;
    // Position and width come from the mask itself, so they cannot disagree with it: 0x07E0 is a
    // run of 6 bits from bit 5.
    MaskRun(r, &f->redShift, &f->redWidth);
    MaskRun(g, &f->greenShift, &f->greenWidth);
    MaskRun(b, &f->blueShift, &f->blueWidth);
    f->unusedMask = unused;
    f->unusedPosition = uint8_t(unusedPosition);
    f->unusedWidth = uint8_t(unusedWidth);
}

// RLE8 (bits 8) or RLE4 (bits 4) data into the zero-filled block, rows from the stored end. 0; -1
// when the data ends inside a run or before the last row was ended.
int DecodeRle(const uint8_t *src, size_t size, int bits, uint8_t *out, int64_t pitch, int width, int height,
              bool bottomUp) {
    const int step = bottomUp ? -1 : 1;
    // Both are 64-bit because deltas and long runs can carry them outside the image; put() then
    // drops the pixels.
    int64_t row = bottomUp ? height - 1 : 0, x = 0;
    auto put = [&](uint8_t v) {
        // The column advances even when the write is dropped, so a run past the right edge is
        // clipped and does not wrap into the next row.
        if (row >= 0 && row < height && x >= 0 && x < width) out[row * pitch + x] = v;
        ++x;
    };
    // The high half comes first: 0x5A gives 5 for even i and 10 for odd i.
    auto nibble = [](uint8_t byte, int i) { return uint8_t(i & 1 ? byte & 15 : byte >> 4); };
    size_t pos = 0;
    for (;;) {
        // Data without an end-of-image code is accepted only if it is used up exactly and each row
        // was ended. A bottom-up image of height 2 starts at row 1 and must have reached row -1.
        if (size - pos < 2) return (bottomUp ? row < 0 : row >= height) && pos == size ? 0 : -1;
        const uint8_t n = src[pos], v = src[pos + 1];
        pos += 2;
        if (n > 0) {
            // In RLE4 the two halves alternate: n = 5 with v = 0x12 gives 1, 2, 1, 2, 1.
            for (int i = 0; i < n; ++i) put(bits == 8 ? v : nibble(v, i));
        } else if (v == 0) {
            x = 0;
            row += step;
        } else if (v == 1) {
            // An early end is valid; rows not reached keep the zeros of the block.
            return 0;
        } else if (v == 2) {
            if (size - pos < 2) return -1;
            // The bytes are signed; the column counts from the start of the row.
            const int dx = int8_t(src[pos]), dy = int8_t(src[pos + 1]);
            pos += 2;
            // A delta follows the stored row order: in a bottom-up image a dy of 2 goes from row 5
            // to row 3.
            row += int64_t(step) * dy;
            x = dx;
        } else {
            // Here v is at least 3 and counts literal pixels, not bytes: 5 pixels take 5 bytes in
            // RLE8 and 3 in RLE4.
            const size_t bytes = bits == 8 ? v : (size_t(v) + 1) / 2;
            if (size - pos < bytes) return -1;
            for (int i = 0; i < v; ++i) put(bits == 8 ? src[pos + i] : nibble(src[pos + i / 2], i));
            pos += bytes;
            pos += pos & 1; // on to the next even offset of the data
            // The padding byte may be absent at the end of the data. Without this line pos would
            // be size + 1, and the unsigned size - pos at the top of the loop would wrap to a huge
            // value and pass the length check.
            if (pos > size) pos = size;
        }
    }
}

} // namespace

// The header picks a kind, a colour format and a pitch; after the size limits, the pixel data is
// read as one block and the switch turns it into top-down rows. A stream that does not start with
// "BM" returns -1 and sets no reason. The image's fields are filled along the way, so after a
// refusal they may already have changed.
int DecodeBMPImage(IMAGE_STREAM *stream, BASEIMAGE *image, int headerOnly) {
    const int64_t end = ImageStreamEnd(stream);
    uint8_t fileHeader[14];
    if (!ReadImageStream(stream, fileHeader, sizeof fileHeader) || fileHeader[0] != 'B' || fileHeader[1] != 'M')
        return -1;
    // The info header and what follows it: the palette (up to 256 entries) or the three masks.
    uint8_t header[sizeof(MD_BITMAPINFO)] = {};
    // 44 bytes are the 40-byte info header plus the first palette entry or first mask, which is
    // why the reads below continue at header + 44.
    if (!ReadImageStream(stream, header, 44)) return RefuseImage(kBmp, "the header is cut short");
    const int32_t width = int32_t(ReadLe32(header + 4)), storedHeight = int32_t(ReadLe32(header + 8));
    const int bitCount = ReadLe16(header + 14);
    const uint32_t compression = ReadLe32(header + 16);
    if (bitCount <= 8) {
        if (bitCount == 0) return RefuseImage(kBmp, "a bit count of 0");
        // The rest of a full palette after its first entry: 1020 bytes for 8 bits, 60 for 4 bits,
        // 4 for 1 bit.
        if (!ReadImageStream(stream, header + 44, (size_t(4) << bitCount) - 4))
            return RefuseImage(kBmp, "the palette is cut short");
    } else if (compression == 3) {
        if (!ReadImageStream(stream, header + 44, 8)) return RefuseImage(kBmp, "the colour masks are cut short");
    }
    // INT32_MIN is refused because its negation below would overflow.
    if (width <= 0 || storedHeight == 0 || storedHeight == INT32_MIN) return RefuseImage(kBmp, "an empty image");
    // A negative stored height marks rows stored from the top down.
    const bool bottomUp = storedHeight > 0;
    const int height = bottomUp ? storedHeight : -storedHeight;
    // These values mean something only with compression 3, and only those branches use them; for
    // palette images the same bytes are palette entries.
    const uint32_t redMask = ReadLe32(header + 40), greenMask = ReadLe32(header + 44), blueMask = ReadLe32(header + 48);

    COLOR_FORMAT &f = image->colorFormat;
    // Stored rows are padded to 32 bits: 33 pixels of 1 bit take 8 bytes, and 5 pixels of 24 bits
    // take 16.
    const int64_t storedRow = (int64_t(bitCount) * width + 31) / 32 * 4;
    // Unpacked palette images use one byte per pixel, padded to 4: width 5 gives 8.
    const int64_t paletteRow = (int64_t(width) + 3) & ~int64_t(3);
    int64_t pitch = storedRow;
    int paletteEntries = 0, maxPaletteIndex = 255;
    BmpKind kind = BmpKind::Stored;
    if (compression == 1 || compression == 2) {
        if (bitCount != (compression == 1 ? 8 : 4)) return RefuseImage(kBmp, "RLE data of another bit count");
        kind = compression == 1 ? BmpKind::Rle8 : BmpKind::Rle4;
        paletteEntries = 1 << bitCount;
        if (compression == 2) maxPaletteIndex = 15;
        pitch = paletteRow;
    } else if (compression == 0 && (bitCount == 1 || bitCount == 4)) {
        kind = bitCount == 1 ? BmpKind::Expand1 : BmpKind::Expand4;
        paletteEntries = 1 << bitCount;
        maxPaletteIndex = 15;
        pitch = paletteRow;
    } else if (compression == 0 && bitCount == 8) {
        paletteEntries = 256;
    } else if (compression == 0 && bitCount == 24) {
        InitColorDataRGB24(&f);
    } else if (compression == 0 && bitCount == 32) {
        // Without masks the fourth byte counts as alpha; the same colour layout given by masks
        // becomes XRGB32 below.
        InitColorDataARGB32(&f);
    } else if (compression == 0 && bitCount == 16) {
        SetMaskLayout(&f, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 15, 1);
    } else if (compression == 3 && bitCount == 16 && redMask == 0xF800 && greenMask == 0x07E0 && blueMask == 0x001F) {
        SetMaskLayout(&f, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0);
    } else if (compression == 3 && bitCount == 16 && redMask == 0x7C00 && greenMask == 0x03E0 && blueMask == 0x001F) {
        SetMaskLayout(&f, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 15, 1);
    } else if (compression == 3 && bitCount == 32 && redMask == 0xFF0000 && greenMask == 0xFF00 && blueMask == 0xFF) {
        InitColorDataXRGB32(&f);
    } else if (compression == 3 && bitCount == 32 && redMask == 0xFF000000u && greenMask == 0xFF0000 &&
               blueMask == 0xFF00) {
        SetMaskLayout(&f, 32, 0xFF000000u, 0xFF0000, 0xFF00, 0xFF, 0, 8);
    } else if (compression == 3 && (bitCount == 16 || bitCount == 32)) {
        // The pitch here serves only the size check; after a full load, pitch and colour format
        // are those of the conversion.
        kind = BmpKind::Platform;
        InitColorDataRGB24(&f);
        pitch = (int64_t(width) * 3 + 3) & ~int64_t(3);
    } else {
        return RefuseImage(kBmp, "a compression or bit count the layer does not read");
    }
    if (paletteEntries) {
        InitColorDataPalette8Layout(&f);
        // The stored order is blue, green, red and a spare byte, which the mask clears: 10 20 30
        // FF becomes 0x302010.
        for (int i = 0; i < paletteEntries; ++i) f.palette[i] = ReadLe32(header + 40 + 4 * i) & 0xFFFFFF;
        f.maxPaletteIndex = maxPaletteIndex;
    }
    // Both sizes are tested because unpacking enlarges rows: 64 pixels of 1 bit are 8 bytes stored
    // and 64 unpacked.
    if (ImageBytes(pitch, height) < 0 || ImageBytes(storedRow, height) < 0 || !ImagePixelsWithinLimit(width, height))
        return RefuseImage(kBmp, "the image is larger than the layer loads");
    image->width = width;
    image->height = height;
    if (headerOnly) {
        // For the platform kind the pitch is not known until the conversion has run, so 0 is
        // reported.
        image->pitch = kind == BmpKind::Platform ? 0 : int32_t(pitch);
        return 0;
    }

    // Everything from the pixel-data offset to the end.
    const int64_t offset = ReadLe32(fileHeader + 10);
    // An offset equal to the end passes here and leaves a dataSize of 0, which the checks below
    // refuse.
    if (offset > end || !SeekImageStream(stream, offset, 0)) return RefuseImage(kBmp, "the pixel data lies beyond the end");
    const bool rle = kind == BmpKind::Rle8 || kind == BmpKind::Rle4;
    // RLE data runs to the end; stored rows are read as far as the image needs.
    int64_t dataSize = end - offset;
    // A run gives at most 255 pixels for two bytes, but ends of lines, deltas and the end-of-image
    // code leave pixels unwritten: an image of more than 65,536 pixels for each byte of its RLE data
    // (at least 16 bytes counted) is refused rather than allocated.
    if (rle && int64_t(width) * height > (dataSize > 16 ? dataSize : 16) * 65536)
        return RefuseImage(kBmp, "the RLE image is larger than its data");
    if (!rle) {
        if (dataSize < storedRow * height) return RefuseImage(kBmp, "the pixel data is shorter than the image");
        dataSize = storedRow * height;
    }
    void *data = AllocImageBytes(dataSize, __LINE__);
    // AllocImageBytes also returns null for a size of 0, so the size decides which reason is
    // given.
    if (!data) return RefuseImage(kBmp, dataSize > 0 ? "out of memory for the pixel data" : "no pixel data");
    if (!ReadImageStream(stream, data, size_t(dataSize))) {
        FreeImageBytes(data);
        return RefuseImage(kBmp, "the pixel data reads short");
    }
    const uint8_t *src = static_cast<const uint8_t *>(data);
    // The stored row of image row y.
    auto storedRowAt = [&](int y) { return src + (bottomUp ? height - 1 - y : y) * storedRow; };

    void *pixels = nullptr;
    switch (kind) {
    case BmpKind::Rle8:
    case BmpKind::Rle4:
        // Zeroed because RLE data may skip pixels; those become palette index 0.
        pixels = AllocImageBytesZeroed(pitch * height, __LINE__);
        if (pixels && DecodeRle(src, size_t(dataSize), bitCount, static_cast<uint8_t *>(pixels), pitch, width, height,
                                bottomUp) != 0) {
            FreeImageBytes(data);
            FreeImageBytes(pixels);
            return RefuseImage(kBmp, "the RLE data ends before the image");
        }
        break;
    case BmpKind::Expand1:
    case BmpKind::Expand4:
        pixels = AllocImageBytes(pitch * height, __LINE__);
        if (pixels)
            for (int y = 0; y < height; ++y) {
                const uint8_t *s = storedRowAt(y);
                uint8_t *d = static_cast<uint8_t *>(pixels) + y * pitch;
                // The leftmost pixel is in the highest bits: with 1 bit, x = 10 is bit 5 of byte
                // 1; with 4 bits, an even x is the high half.
                for (int x = 0; x < width; ++x)
                    d[x] = bitCount == 1 ? uint8_t(s[x >> 3] >> (7 - (x & 7)) & 1) : uint8_t(x & 1 ? s[x >> 1] & 15 : s[x >> 1] >> 4);
            }
        break;
    case BmpKind::Stored:
        if (!bottomUp) {
            // The read block is the image.
            pixels = data;
            // The image now owns the block, so the pointer is cleared to keep the shared release
            // below from freeing it.
            data = nullptr;
            break;
        }
        // Bottom-up rows are copied in reverse order into a second block; pitch equals storedRow
        // for this kind.
        pixels = AllocImageBytes(pitch * height, __LINE__);
        if (pixels)
            for (int y = 0; y < height; ++y)
                std::memcpy(static_cast<uint8_t *>(pixels) + y * pitch, storedRowAt(y), size_t(storedRow));
        break;
    case BmpKind::Platform: {
        MD_BITMAPINFO info;
        std::memcpy(&info, header, sizeof info);
        // The size is set to that of the structure passed, whatever header size the file stated.
        info.header.size = sizeof(MD_BITMAPINFOHEADER);
        info.header.planes = 1;
        // The conversion works on its own zeroed image, so a failure does not leave a
        // half-converted block in the caller's one.
        BASEIMAGE converted{};
        converted.width = width;
        converted.height = height;
        const int result = ConvertBitmapThroughGdi(&info, src, &converted);
        FreeImageBytes(data);
        if (result != 1) {
            if (converted.pixels) FreeLibMemory(converted.pixels);
            return RefuseImage(kBmp, "the platform cannot convert this bit-field layout");
        }
        *image = converted;
        // Pixels, pitch and format all come from the conversion and the read block is already
        // freed, so the shared ending is skipped.
        return 0;
    }
    }
    FreeImageBytes(data);
    if (!pixels) return RefuseImage(kBmp, "out of memory for the pixels");
    image->pixels = pixels;
    image->pitch = int32_t(pitch);
    return 0;
}
