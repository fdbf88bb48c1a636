// A base image for the image tests: it frees its pixels and reads and writes pixel codes.
#pragma once

#include "MdBaseImage.h"

#include <cstring>

struct TestImage : BASEIMAGE {
    TestImage() { std::memset(static_cast<BASEIMAGE *>(this), 0, sizeof(BASEIMAGE)); }
    ~TestImage() { FreeBaseImagePixels(this); }
    TestImage(const TestImage &) = delete;
    TestImage &operator=(const TestImage &) = delete;

    uint8_t *At(int x, int y) const {
        return static_cast<uint8_t *>(pixels) + y * pitch + x * colorFormat.bytesPerPixel;
    }
    // The little-endian code of a pixel of up to 4 bytes.
    uint32_t Code(int x, int y) const {
        uint32_t v = 0;
        for (int i = 0; i < colorFormat.bytesPerPixel && i < 4; ++i) v |= uint32_t(At(x, y)[i]) << (8 * i);
        return v;
    }
    void Set(int x, int y, uint32_t v) {
        for (int i = 0; i < colorFormat.bytesPerPixel && i < 4; ++i) At(x, y)[i] = uint8_t(v >> (8 * i));
    }
};
