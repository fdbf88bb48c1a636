// The loaders of the layer's two raw dumps: "BGRA" (8- or 16-bit channels, blue first, top row
// first) and "DBIM" (a base image's fields, its format record and its pixel data).
#include "MdImageDecodeInternal.h"
#include "MdImageDecoders.h"

#include <cstring>

namespace {

// Both loaders test a tag, fill in the image's format and sizes, stop there for a header-only
// call, and otherwise check that the stream holds the pixel data before allocating for it. A wrong
// tag returns -1 silently; later faults mostly go through RefuseImage with a reason. The BGRA
// loader sets its own format and hands on 8-bit channels, while the DBIM loader takes format,
// pitch and counts from the file and must check them against each other. Both set image->pixels
// last, after a full read, so a refusal hands on no block.
const char kBgra[] = "BGRA dump";
const char kDbim[] = "DBIM dump";

} // namespace

int DecodeBGRAImage(IMAGE_STREAM *stream, BASEIMAGE *image, int headerOnly) {
    uint8_t h[16];
    if (!ReadImageStream(stream, h, sizeof h) || std::memcmp(h, "BGRA", 4) != 0) return -1;
    const uint32_t depths = ReadLe32(h + 4);
    if (depths != 0x08080808u && depths != 0x10101010u) return -1;
    const int channelBytes = depths == 0x08080808u ? 1 : 2;
    // A stored size of 0x80000000 or more turns negative here and is refused with the empty
    // images.
    const int32_t width = int32_t(ReadLe32(h + 8)), height = int32_t(ReadLe32(h + 12));
    if (width <= 0 || height <= 0) return RefuseImage(kBgra, "an empty image");
    // Counts the decoded size, 4 bytes per pixel even for 16-bit input. Passing the limit also
    // keeps width * 4 within an int for the pitch.
    const int64_t bytes = ImageBytes(width, height, 4);
    if (bytes < 0) return RefuseImage(kBgra, "the image is larger than the layer loads");
    InitColorDataRGB24(&image->colorFormat);
    COLOR_FORMAT &f = image->colorFormat;
    f.bytesPerPixel = 4;
    f.bitDepth = 32;
    f.alphaWidth = 8;
    f.alphaShift = 24;
    f.alphaMask = 0xFF000000u;
    image->width = width;
    image->height = height;
    image->pitch = width * 4;
    if (headerOnly) return 0;

    // 16-bit channels take twice the decoded size in the file: 100 x 50 pixels decode to 20,000
    // bytes but need 40,000 here.
    if (ImageStreamEnd(stream) - TellImageStream(stream) < bytes * channelBytes)
        return RefuseImage(kBgra, "the pixel data is shorter than the image");
    uint8_t *pixels = static_cast<uint8_t *>(AllocImageBytes(bytes, __LINE__));
    if (!pixels) return RefuseImage(kBgra, "out of memory for the pixels");
    if (channelBytes == 1) {
        if (!ReadImageStream(stream, pixels, size_t(bytes))) {
            FreeLibMemory(pixels);
            return RefuseImage(kBgra, "the pixel data reads short");
        }
    } else {
        // Row by row; each channel keeps the high byte of its 16-bit value.
        uint8_t *row = static_cast<uint8_t *>(AllocImageBytes(int64_t(width) * 8, __LINE__));
        // A failed row allocation starts as a failed read, so the loop is skipped and the clean-up
        // below frees the pixels.
        bool read = row != nullptr;
        for (int y = 0; read && y < height; ++y) {
            read = ReadImageStream(stream, row, size_t(width) * 8);
            uint8_t *d = pixels + int64_t(y) * width * 4;
            // The high byte comes second: the bytes 34 12 (0x1234) give 0x12.
            for (int64_t i = 0; read && i < int64_t(width) * 4; ++i) d[i] = row[2 * i + 1];
        }
        if (row) FreeLibMemory(row);
        if (!read) {
            FreeLibMemory(pixels);
            return RefuseImage(kBgra, "the pixel data reads short");
        }
    }
    image->pixels = pixels;
    return 0;
}

int DecodeDBIMImage(IMAGE_STREAM *stream, BASEIMAGE *image, int headerOnly) {
    uint8_t magic[4];
    if (!ReadImageStream(stream, magic, 4) || std::memcmp(magic, "DBIM", 4) != 0) return -1;
    std::memset(image, 0, sizeof *image);
    uint8_t fields[37];
    if (!ReadImageStream(stream, fields, sizeof fields)) return RefuseImage(kDbim, "the header is cut short");
    // The format record as the file carries it; fields the dump leaves out stay 0.
    uint8_t record[COLOR_FORMAT_RECORD_BYTES] = {};
    std::memcpy(record, fields + 32, 5);
    // Only records of this form continue in the file; for others the five bytes already read are
    // all there is.
    if (record[0] == 0 && (record[2] == 0 || record[1] == 0)) {
        if (!ReadImageStream(stream, record + 5, 31)) return RefuseImage(kDbim, "the format is cut short");
        const int depth = record[5];
        // Depths up to 8 carry 4 more bytes and a palette of 4-byte entries: depth 8 reads 4 +
        // 1,024 bytes.
        if (depth <= 8 && !ReadImageStream(stream, record + 36, 4 + (size_t(4) << depth)))
            return RefuseImage(kDbim, "the palette is cut short");
    }
    COLOR_FORMAT &f = image->colorFormat;
    // Copied first because the block-compressed branch below fills in nothing more.
    std::memcpy(&f, record, 16);
    if (record[0] >= 1 && record[0] <= 7) {
        // Block-compressed: the code alone describes the blocks.
    } else if (ReadColorFormatRecord(record, sizeof record, &f) != 0) {
        return RefuseImage(kDbim, "a format record that describes no pixels");
    }
    image->width = int32_t(ReadLe32(fields));
    image->height = int32_t(ReadLe32(fields + 4));
    image->pitch = int32_t(ReadLe32(fields + 8));
    image->mipCount = int32_t(ReadLe32(fields + 12));
    image->faceCount = int32_t(ReadLe32(fields + 16));
    // Both are read unsigned into 64 bits, so their sum further down cannot wrap.
    const int64_t offset = ReadLe32(fields + 20), dataSize = ReadLe32(fields + 24); // the size's low 32 bits
    if (image->width <= 0 || image->height <= 0 || image->mipCount < 0 ||
        (image->faceCount != 0 && image->faceCount != 1 && image->faceCount != 6))
        return RefuseImage(kDbim, "sizes that describe no image");
    if (!ImagePixelsWithinLimit(image->width, image->height)) return RefuseImage(kDbim, "the image is larger than the layer loads");
    if (headerOnly) return 0;

    // The data must hold the image the fields describe, and be in the file.
    const int64_t faceBytes = GetBaseImageDataSize(image);
    // Only format code 0 has its pitch tested: 640 pixels of 4 bytes need at least 2,560. A
    // shorter or negative pitch is refused.
    const bool plainRows = f.formatCode != 0 || int64_t(image->pitch) >= int64_t(image->width) * f.bytesPerPixel;
    // A face count of 0 or 1 means one face. Six faces of 65,536 bytes need a dataSize of at least
    // 393,216.
    if (faceBytes <= 0 || !plainRows || ImageBytes(faceBytes, image->faceCount == 6 ? 6 : 1) < 0 ||
        dataSize < faceBytes * (image->faceCount == 6 ? 6 : 1))
        return RefuseImage(kDbim, "pixel data shorter than the image, or larger than the layer loads");
    if (offset + dataSize > ImageStreamEnd(stream) || !SeekImageStream(stream, offset, 0))
        return RefuseImage(kDbim, "the pixel data lies beyond the end");
    // The block takes the file's whole dataSize, which may exceed what the faces need;
    // AllocImageBytes gives null above the size limit.
    void *pixels = AllocImageBytes(dataSize, __LINE__);
    if (!pixels) return RefuseImage(kDbim, "out of memory for the pixels");
    if (!ReadImageStream(stream, pixels, size_t(dataSize))) {
        FreeLibMemory(pixels);
        return RefuseImage(kDbim, "the pixel data reads short");
    }
    image->pixels = pixels;
    return 0;
}
