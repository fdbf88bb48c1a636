// The body shared by the image loader fuzz targets: a loader over arbitrary bytes, whole and header
// only. Checked: a refusal hands on no pixels and leaves nothing allocated; an accepted image has a
// size, a pitch that holds a row, and pixels whose every byte of the top level can be read (the
// sanitizer sees a block shorter than the image states); the header-only read of an accepted file
// describes the same size; freeing the image frees everything the loader allocated.
#pragma once

#include "MdBaseImage.h"
#include "MdFile.h"
#include "MdImageDecoders.h"
#include "MdImageLayer.h"
#include "MdLog.h"
#include "MdMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace image_load_fuzz {

inline void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// The start of the targets that load whole images: the image layer's tables (premultiplied alpha
// reads them) once, no log lines; then the input's last byte, which steers the target, is split
// off. False for an empty input.
inline bool StartLoadTarget(const uint8_t *data, size_t *size, uint8_t *steer) {
    static const bool started = (InitBaseImageLayer(), SetLogOutput(0), true);
    (void)started;
    if (*size < 1) return false;
    *steer = data[*size - 1];
    --*size;
    return true;
}

// Reads every byte of the top level of the first face, as a blit or an expansion would.
inline uint32_t TouchPixels(const BASEIMAGE &image) {
    const uint8_t *p = static_cast<const uint8_t *>(image.pixels);
    uint32_t sum = 0;
    if (image.colorFormat.formatCode != 0) {
        const int64_t bytes = ((int64_t(image.width) + 3) / 4) * ((int64_t(image.height) + 3) / 4) *
                              (image.colorFormat.formatCode == 1 ? 8 : 16);
        for (int64_t i = 0; i < bytes; ++i) sum += p[i];
        return sum;
    }
    const int64_t row = int64_t(image.width) * image.colorFormat.bytesPerPixel;
    Check(image.colorFormat.bytesPerPixel > 0 && image.pitch >= row);
    for (int y = 0; y < image.height; ++y)
        for (int64_t i = 0; i < row; ++i) sum += p[int64_t(y) * image.pitch + i];
    return sum;
}

// Runs the loader over the bytes through an in-memory stream (the stream set given, or the memory
// one). 0 with the image (the caller frees it), or -1.
inline int RunLoader(IMAGE_LOADER_FUNC loader, const uint8_t *data, size_t size, BASEIMAGE *image, int headerOnly,
                     const STREAM_ACCESS_FUNCS *funcs = nullptr) {
    const int allocations = GetLibAllocCount();
    MEMORY_STREAM *memory = OpenMemoryStream(data, size);
    if (!memory) return -1;
    IMAGE_STREAM stream = {funcs ? *funcs : *GetMemoryStreamFuncs(), memory};
    std::memset(image, 0, sizeof *image);
    const int result = loader(&stream, image, headerOnly);
    FreeLibMemory(memory);
    if (result != 0) {
        Check(image->pixels == nullptr);
        Check(GetLibAllocCount() == allocations);
        return -1;
    }
    Check(image->width > 0 && image->height > 0);
    if (headerOnly) {
        Check(image->pixels == nullptr);
        Check(GetLibAllocCount() == allocations);
    } else {
        Check(image->pixels != nullptr);
        TouchPixels(*image);
    }
    return 0;
}

// The whole run of one loader: whole, then header only; the image is freed. The decoded image (when
// `keep` is given, which then owns it) or -1.
inline int FuzzLoader(IMAGE_LOADER_FUNC loader, const uint8_t *data, size_t size, BASEIMAGE *keep = nullptr) {
    const int allocations = GetLibAllocCount();
    BASEIMAGE image;
    const int result = RunLoader(loader, data, size, &image, 0);
    if (result == 0) {
        BASEIMAGE header;
        Check(RunLoader(loader, data, size, &header, 1) == 0);
        Check(header.width == image.width && header.height == image.height);
        if (keep) {
            *keep = image;
            return 0;
        }
        FreeBaseImagePixels(&image);
    }
    Check(GetLibAllocCount() == allocations);
    return result;
}

} // namespace image_load_fuzz
