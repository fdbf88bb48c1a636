// What the image loaders and the loads share: the size limit and checked size products, whole reads
// and seeks of the stream, the bytes of an in-memory stream, pixel blocks, little- and big-endian
// fields, the PNG rules both PNG loaders follow, and the reason a loader gives for a refusal.
#pragma once

#include "MdBaseImageRecord.h"
#include "MdImageStream.h"
#include "MdMemory.h"

#include <cstddef>
#include <cstdint>

// The most bytes a loader gives one image's pixels or one working buffer: 256 MiB (an ARGB image of
// 8192 x 8192 pixels). Larger images are refused before anything is allocated, as are images of more
// pixels than IMAGE_MAX_PIXELS.
constexpr int64_t IMAGE_MAX_PIXEL_BYTES = int64_t(1) << 28;

// The most pixels of one image: 2^26 (8192 x 8192), so that its 32-bit ARGB copy (a premultiplied
// load, a key-out) stays within the byte limit too.
constexpr int64_t IMAGE_MAX_PIXELS = int64_t(1) << 26;
inline bool ImagePixelsWithinLimit(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= IMAGE_MAX_PIXELS && height <= IMAGE_MAX_PIXELS / width;
}

// The product of non-negative factors, or -1 when a factor is negative or the product passes the
// limit (each step is checked, so nothing wraps).
inline int64_t ImageBytes(int64_t a, int64_t b) {
    if (a < 0 || b < 0) return -1;
    if (a != 0 && b > IMAGE_MAX_PIXEL_BYTES / a) return -1;
    return a * b;
}
inline int64_t ImageBytes(int64_t a, int64_t b, int64_t c) {
    const int64_t ab = ImageBytes(a, b);
    return ab < 0 ? -1 : ImageBytes(ab, c);
}

// ---- The stream -----------------------------------------------------------------------------------

// Exactly `bytes` bytes (read one byte wide, so a short read is seen), or false.
bool ReadImageStream(IMAGE_STREAM *stream, void *buffer, size_t bytes);
bool SeekImageStream(IMAGE_STREAM *stream, int64_t offset, int origin);
int64_t TellImageStream(IMAGE_STREAM *stream);
// The position of the end; the stream is left where it was.
int64_t ImageStreamEnd(IMAGE_STREAM *stream);
// The memory stream behind the stream when it reads through GetMemoryStreamFuncs(), else null.
const MEMORY_STREAM *ImageStreamMemory(const IMAGE_STREAM *stream);

// ---- Blocks -----------------------------------------------------------------------------------------

// A block of `bytes` (0 < bytes <= the limit) tagged with the base-image tag; null otherwise.
void *AllocImageBytes(int64_t bytes, int line);
void *AllocImageBytesZeroed(int64_t bytes, int line);
// Frees the block when there is one and clears the pointer.
inline void FreeImageBytes(void *&block) {
    if (block) FreeLibMemory(block);
    block = nullptr;
}

// ---- The reason of a refusal --------------------------------------------------------------------------

// The reason a loader refused data of its own format, for this thread: "<format>: <text>" (cut to
// 255 bytes). The loads clear it before they offer the data and log it when every loader refused.
void SetImageDecodeRefusal(const char *format, const char *text);
// Empty when no loader gave one.
const char *GetImageDecodeRefusal();
void ClearImageDecodeRefusal();

// SetImageDecodeRefusal, then -1: `return RefuseImage("BMP", "...");`.
inline int RefuseImage(const char *format, const char *text) {
    SetImageDecodeRefusal(format, text);
    return -1;
}

// ---- Fields ---------------------------------------------------------------------------------------

inline uint16_t ReadLe16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t ReadLe32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t ReadBe32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint16_t ReadBe16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }

// ---- PNG rules of both PNG loaders ------------------------------------------------------------------

// The 8-byte signature.
extern const uint8_t kPngSignature[8];
// The byte a 16-bit transparency value (tRNS) is compared by: its high byte in a 16-bit image, its
// low byte otherwise.
inline uint8_t PngKeyByte(uint16_t value, int bitDepth) { return uint8_t(bitDepth == 16 ? value >> 8 : value); }
// The factor that scales a grey sample of 1, 2 or 4 bits to 8 bits (255, 85, 17; 1 at 8 bits).
inline int PngGreyScale(int bitDepth) { return bitDepth == 1 ? 255 : bitDepth == 2 ? 85 : bitDepth == 4 ? 17 : 1; }
// Whether deflate data of `compressedBytes` can inflate to `neededBytes` (deflate gives at most
// 1,032 bytes for each byte, plus a small allowance): a file too small for its image is refused
// before its pixels are allocated.
inline bool DeflateCanYield(int64_t neededBytes, int64_t compressedBytes) {
    return neededBytes <= compressedBytes * 1032 + 4096;
}
