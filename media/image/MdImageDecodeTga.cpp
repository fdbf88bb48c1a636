// The Truevision TGA loader: colour-mapped and true-colour images of 16, 24 and 32 bits, plain or
// run-length encoded, in any of the four row orders.
#include "MdImageDecodeInternal.h"
#include "MdImageDecoders.h"

#include <cstring>

namespace {

// Decodes a TGA in stages: probe the end for a footer, check the header, read the colour map,
// fetch or unpack the stored values, turn indexes into colours, then put the rows in top-down,
// left-to-right order. Each stage that needs a new block frees the one before it, so a single
// block reaches image->pixels and every failure releases what is held. The header has no tag to
// test, so implausible fields are refused silently, and reasons are given only after that test.
const char kTga[] = "TGA";
const char kFooterSignature[18] = {'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0};

// A packet's count byte gives at most 128 values; the smallest packet is two bytes.
constexpr int64_t kMaxPixelsPerRleByte = 64;

// Decodes packets of `valueBytes`-byte values from the RLE data until `count` values are written.
// Values that a packet gives beyond the image are dropped. 0; -1 when the data ends first.
int DecodeRle(const uint8_t *src, size_t size, int valueBytes, uint8_t *out, int64_t count) {
    size_t pos = 0;
    int64_t written = 0;
    while (written < count) {
        if (pos >= size) return -1;
        const uint8_t head = src[pos++];
        // The low seven bits hold the run length less one, and the top bit marks a repeated value:
        // 0x83 repeats one value four times, 0x03 is followed by four separate values.
        const int64_t run = (head & 0x7F) + 1;
        // With 8 of 10 values written, a run of 5 gives only 2, so the output is never overrun.
        const int64_t take = run < count - written ? run : count - written;
        if (head & 0x80) {
            if (size - pos < size_t(valueBytes)) return -1;
            for (int64_t i = 0; i < take; ++i) std::memcpy(out + (written + i) * valueBytes, src + pos, size_t(valueBytes));
            pos += size_t(valueBytes);
        } else {
            const size_t bytes = size_t(run) * size_t(valueBytes);
            // The whole packet must be present even when only part of it is used. Since pos never
            // passes size, the subtraction cannot wrap.
            if (size - pos < bytes) return -1;
            std::memcpy(out + written * valueBytes, src + pos, size_t(take) * size_t(valueBytes));
            pos += bytes;
        }
        written += take;
    }
    return 0;
}

} // namespace

int DecodeTGAImage(IMAGE_STREAM *stream, BASEIMAGE *image, int headerOnly) {
    const int64_t end = ImageStreamEnd(stream);
    bool footer = false;
    if (end >= 26 && SeekImageStream(stream, end - 26, 0)) {
        uint8_t tail[26];
        // The footer counts only when its first field is 0; its 26 bytes are then left out of the
        // pixel data below.
        footer = ReadImageStream(stream, tail, sizeof tail) && std::memcmp(tail + 8, kFooterSignature, 18) == 0 &&
                 ReadLe32(tail) == 0;
    }
    uint8_t h[18];
    // The footer probe moved the stream, so the header read goes back to the start.
    if (!SeekImageStream(stream, 0, 0) || !ReadImageStream(stream, h, sizeof h)) return -1;
    const int type = h[2];
    const int mapFirst = ReadLe16(h + 3), mapLength = ReadLe16(h + 5), mapEntryBits = h[7];
    const int width = ReadLe16(h + 12), height = ReadLe16(h + 14), descriptor = h[17];
    const bool mapped = type == 1 || type == 9, rle = type == 9 || type == 10;
    // Mapped pixels come out in the format of the map's entries, so the entry size decides the
    // output depth.
    const int bits = mapped ? mapEntryBits : h[16];
    if ((type != 1 && type != 2 && type != 9 && type != 10) || ReadLe16(h + 8) != 0 || ReadLe16(h + 10) != 0 ||
        width > 32768 || height > 32768 || (bits != 16 && bits != 24 && bits != 32) || width == 0 || height == 0)
        return -1;

    COLOR_FORMAT &f = image->colorFormat;
    if (bits == 16) {
        InitColorDataX1R5G5B5(&f);
    } else if (bits == 24) {
        InitColorDataRGB24(&f);
    } else {
        InitColorDataARGB32(&f);
    }
    const int bytes = bits / 8;
    // Both limits are needed: 8192 x 16384 at 16 bits is exactly 2^28 bytes and passes the first,
    // but its 2^27 pixels fail the second.
    if (ImageBytes(int64_t(width) * height, bytes) < 0 || !ImagePixelsWithinLimit(width, height)) return RefuseImage(kTga, "the image is larger than the layer loads");
    image->width = width;
    image->height = height;
    image->pitch = width * bytes;
    if (headerOnly) return 0;

    // The image ID, then the colour map: read for colour-mapped images, skipped in true-colour ones.
    if (!SeekImageStream(stream, 18 + h[0], 0)) return RefuseImage(kTga, "the image ID is cut short");
    const int64_t pixelCount = int64_t(width) * height;
    const int64_t imageBytes = pixelCount * bytes;
    // Zeroed, so an index the file gives no entry for yields zero bytes.
    uint8_t map[256 * 4] = {};
    if (mapped) {
        // Entries past 256 cannot be indexed by a byte: they are skipped.
        const int kept = mapFirst >= 256 ? 0 : (mapLength < 256 - mapFirst ? mapLength : 256 - mapFirst);
        if (!ReadImageStream(stream, kept > 0 ? map + mapFirst * bytes : map, size_t(kept) * bytes) ||
            !SeekImageStream(stream, int64_t(mapLength - kept) * bytes, 1))
            return RefuseImage(kTga, "the colour map is cut short");
    } else if (h[1] == 1) {
        // Entry sizes round up to whole bytes, so 15-bit entries take 2 each.
        if (!SeekImageStream(stream, int64_t(mapLength) * ((mapEntryBits + 7) / 8), 1))
            return RefuseImage(kTga, "the colour map is cut short");
    }
    const int64_t start = TellImageStream(stream);
    const int64_t dataEnd = footer ? end - 26 : end;
    const int64_t available = dataEnd - start;
    const int valueBytes = mapped ? 1 : bytes;
    // Tested before allocating: 1,000 RLE bytes can give at most 64,000 pixels. A start beyond the
    // data's end makes available negative, and zero bytes fail too because pixelCount is at least
    // 1.
    if (available < 0 || (rle ? pixelCount > available * kMaxPixelsPerRleByte : pixelCount * valueBytes > available))
        return RefuseImage(kTga, "the pixel data is shorter than the image");

    uint8_t *values = static_cast<uint8_t *>(AllocImageBytes(pixelCount * valueBytes, __LINE__));
    if (!values) return RefuseImage(kTga, "out of memory for the pixels");
    if (rle) {
        void *data = AllocImageBytes(available, __LINE__);
        // A failed allocation, a short read and a bad packet stream all end in the same clean-up.
        const bool decoded = data && ReadImageStream(stream, data, size_t(available)) &&
                             DecodeRle(static_cast<const uint8_t *>(data), size_t(available), valueBytes, values,
                                       pixelCount) == 0;
        FreeImageBytes(data);
        if (!decoded) {
            FreeLibMemory(values);
            return RefuseImage(kTga, "the RLE data ends before the image");
        }
    } else if (!ReadImageStream(stream, values, size_t(pixelCount * valueBytes))) {
        FreeLibMemory(values);
        return RefuseImage(kTga, "the pixel data reads short");
    }
    uint8_t *pixels = values;
    if (mapped) {
        pixels = static_cast<uint8_t *>(AllocImageBytes(imageBytes, __LINE__));
        // Index 3 with 3-byte entries copies map bytes 9 to 11.
        if (pixels)
            for (int64_t i = 0; i < pixelCount; ++i) std::memcpy(pixels + i * bytes, map + values[i] * bytes, size_t(bytes));
        // The indexes are freed before the null test, so both outcomes release them.
        FreeLibMemory(values);
        if (!pixels) return RefuseImage(kTga, "out of memory for the pixels");
    }

    // Top row first, left to right.
    const bool topDown = descriptor & 0x20, rightToLeft = descriptor & 0x10;
    // Only top-down, left-to-right files skip this second copy; a descriptor of 0 means bottom row
    // first and needs it.
    if (!topDown || rightToLeft) {
        uint8_t *ordered = static_cast<uint8_t *>(AllocImageBytes(imageBytes, __LINE__));
        if (!ordered) {
            FreeLibMemory(pixels);
            return RefuseImage(kTga, "out of memory for the pixels");
        }
        const int64_t pitch = int64_t(width) * bytes;
        for (int y = 0; y < height; ++y) {
            // In a bottom-up image of 4 rows, output row 0 comes from stored row 3.
            const uint8_t *s = pixels + (topDown ? y : height - 1 - y) * pitch;
            uint8_t *d = ordered + y * pitch;
            if (!rightToLeft) {
                std::memcpy(d, s, size_t(pitch));
                continue;
            }
            // Mirrors whole pixels rather than bytes, which keeps the channel order: at width 4, x
            // = 0 takes pixel 3.
            for (int x = 0; x < width; ++x) std::memcpy(d + x * bytes, s + (width - 1 - x) * bytes, size_t(bytes));
        }
        FreeLibMemory(pixels);
        pixels = ordered;
    }
    image->pixels = pixels;
    return 0;
}
