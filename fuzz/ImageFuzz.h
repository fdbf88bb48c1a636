// Helpers of the image fuzz targets: a reader of the fuzz input, formats made from it (standard
// ones, variations and raw records), and pixel buffers framed by guard bytes.
#pragma once

#include "MdColorFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace image_fuzz {

struct Reader {
    const uint8_t *p;
    size_t n;
    uint32_t U8() { return n ? (--n, *p++) : 0; }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | U8();
        return v;
    }
};

// A format: one of the standard layouts, a palette, a multi-channel or 4-bit format, masks taken
// from the input, or a record whose fields are all taken from the input.
inline COLOR_FORMAT MakeFormat(Reader &r) {
    static const uint32_t masks[][5] = {
        {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, {32, 0xFF0000, 0xFF00, 0xFF, 0}, {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u},
        {32, 0xFF, 0xFF00, 0xFF0000, 0}, {24, 0xFF0000, 0xFF00, 0xFF, 0}, {24, 0xFF, 0xFF00, 0xFF0000, 0},
        {16, 0xF800, 0x07E0, 0x001F, 0}, {16, 0x7C00, 0x03E0, 0x001F, 0}, {16, 0x7C00, 0x03E0, 0x001F, 0x8000},
        {16, 0xF800, 0x07C0, 0x003E, 0}, {16, 0xF800, 0x07C0, 0x003E, 1}, {16, 0x0F00, 0x00F0, 0x000F, 0xF000},
        {32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u},
    };
    const int kinds = int(sizeof masks / sizeof masks[0]);
    COLOR_FORMAT f{};
    const int kind = int(r.U8() % uint32_t(kinds + 6));
    if (kind < kinds) {
        const uint32_t *m = masks[kind];
        InitColorDataFromMasks(&f, int(m[0]), m[1], m[2], m[3], m[4]);
    } else if (kind == kinds) {
        InitColorDataPalette8(&f, int(r.U8() & 1));
        for (int i = 0, count = int(r.U8() % 8); i < count; ++i) f.palette[r.U8()] = r.U32();
    } else if (kind == kinds + 1) {
        static const int bits[3] = {8, 16, 32};
        InitColorDataFromMasks(&f, 0, 0, 0, 0, 0, 1 + int(r.U8() % 4), bits[r.U8() % 3], int(r.U8() & 1));
    } else if (kind == kinds + 2) {
        f.bitDepth = 4;
    } else if (kind == kinds + 3) {
        static const int depths[4] = {8, 16, 24, 32};
        InitColorDataFromMasks(&f, depths[r.U8() % 4], r.U32(), r.U32(), r.U32(), r.U32());
    } else {
        // Every field from the input.
        uint8_t head[16];
        for (uint8_t &b : head) b = uint8_t(r.U8());
        std::memcpy(&f, head, 16);
        f.redMask = r.U32();
        f.greenMask = r.U32();
        f.blueMask = r.U32();
        f.alphaMask = r.U32();
        f.unusedMask = r.U32();
        f.maxPaletteIndex = int32_t(r.U32());
        for (int i = 0; i < 4; ++i) f.palette[r.U8()] = r.U32();
    }
    return f;
}

// Bytes of `width` pixels of the format, as the callers of the converting blit size their rows.
inline size_t RowBytes(const COLOR_FORMAT &f, int x, int width) {
    if (f.channelCount == 0 && f.bitDepth == 4) return size_t(x + width + 1) / 2;
    return size_t(x + width) * (f.bytesPerPixel ? f.bytesPerPixel : 1);
}

// A buffer with guard bytes before and after it; Check aborts when one has changed.
struct Guarded {
    static constexpr size_t kGuard = 64;
    std::vector<uint8_t> bytes;
    size_t size;
    Guarded(size_t size_, Reader &r) : bytes(size_ + 2 * kGuard, 0xA5), size(size_) {
        for (size_t i = 0; i < size; ++i) bytes[kGuard + i] = uint8_t(r.U8());
    }
    uint8_t *Data() { return bytes.data() + kGuard; }
    void Check() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes[i] != 0xA5 || bytes[kGuard + size + i] != 0xA5) std::abort();
    }
};

} // namespace image_fuzz
