// Bit helpers of the image code: mask runs, shifts that stay defined for any count, and little-endian
// pixel codes of one to four bytes.
#pragma once

#include <cstdint>

// The position of a mask's lowest set bit and the length of the run of set bits from there (both 0
// for an empty mask).
inline void MaskRun(uint32_t mask, uint8_t *shift, uint8_t *width) {
    *shift = 0;
    *width = 0;
    if (mask == 0) return;
    uint8_t s = 0;
    while (!(mask & 1u)) {
        mask >>= 1;
        ++s;
    }
    uint8_t w = 0;
    while (mask & 1u) {
        mask >>= 1;
        ++w;
    }
    *shift = s;
    *width = w;
}

// All bits of a pixel of `depth` bits (0xFFFFFFFF for 32 bits and more).
inline uint32_t DepthMask(int depth) { return depth >= 32 ? 0xFFFFFFFFu : depth <= 0 ? 0 : (1u << depth) - 1; }
// 2^n - 1 for n in 0..63.
inline uint64_t LowBits64(int n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }
// Shifts of a 32-bit value that give 0 for counts of 32 and more.
inline uint32_t ShiftLeft32(uint32_t v, int n) { return n >= 32 ? 0 : v << n; }
inline uint32_t ShiftRight32(uint32_t v, int n) { return n >= 32 ? 0 : v >> n; }

inline uint32_t ReadLittleEndian32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void WriteLittleEndian32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The little-endian code of a pixel of 1 to 4 bytes (0 for other sizes).
inline uint32_t ReadPixelCode(const uint8_t *p, int bytes) {
    switch (bytes) {
    case 1: return p[0];
    case 2: return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    case 3: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    case 4: return ReadLittleEndian32(p);
    default: return 0;
    }
}
// Writes the low `bytes` bytes of a code (nothing for sizes above 4).
inline void WritePixelCode(uint8_t *p, int bytes, uint32_t v) {
    for (int i = 0; i < bytes && i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
