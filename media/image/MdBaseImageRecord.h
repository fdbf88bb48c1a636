// The base image record: an image in main memory described by a COLOR_FORMAT.
#pragma once

#include "MdColorFormat.h"

#include <cstdint>

// Pixel x of row y starts at pixels + y * pitch + x * bytesPerPixel; rows run top to bottom. A
// block-compressed image has pitch 0 and holds its 4 x 4 blocks, a row of blocks per four rows.
struct BASEIMAGE {
    COLOR_FORMAT colorFormat;
    int32_t width;
    int32_t height;
    int32_t pitch;
    void *pixels;      // owned by the image unless it is a view
    int32_t mipCount;  // 0 or 1: one level; n > 1: n levels of halving size one after another
    int32_t faceCount; // 0: one image; 6: a cube map whose faces, each with its levels, follow one another
};

// Byte size of the pixel data of one face: pitch x height for plain pixels, 8 bytes (DXT1) or 16
// bytes (other codes) per 4 x 4 block; with a mip count of 2 or more the sum of that many levels, each
// a quarter of the one before (truncated; never below one block for block-compressed codes). -1 for
// unknown format codes.
int64_t GetBaseImageDataSize(const BASEIMAGE *image);

// The tag under which the image code allocates pixel memory.
constexpr const char *BASEIMAGE_MEMORY_TAG = "MdBaseImage";
