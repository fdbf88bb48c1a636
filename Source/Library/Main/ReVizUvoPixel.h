// Pixel access and the packed add and subtract with guard bits, shared by the software renderer's
// shapes and blits (internal to the renderer's files).
#pragma once

#include <cstdint>
#include <cstring>

namespace memimg_pixel {

inline uint32_t Load16(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t Load32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store16(uint8_t *p, uint32_t v) {
    const uint16_t x = uint16_t(v);
    std::memcpy(p, &x, 2);
}
inline void Store32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

// Saturating add of the packed term s to the pixel d. The lowest bits of green and red serve as the
// carry guards of the channel below, so those bits come out as the OR of both (or a carry).
inline uint32_t PackedAdd16(uint32_t s, uint32_t d) {
    const uint32_t w = (d & 0xF7DF) + (s & 0xF7DF), k = w & 0x08210820;
    return ((k - (k >> 5)) | ((d | s) & 0x0820) | w) & 0xFFFF;
}
inline uint32_t PackedAdd32(uint32_t s, uint32_t d) {
    const uint32_t w = (d & 0x00FEFEFF) + (s & 0x00FEFEFF), k = w & 0x01010100;
    return (k - (k >> 8)) | ((d | s) & 0x00010100) | w;
}
// Subtraction with a floor at 0; the lowest bits of green and red are dropped from the subtrahend
// and take the no-borrow flag of the channel below (16-bit green's ends as 0). 32-bit: byte 3 is 0.
inline uint32_t PackedSub16(uint32_t v, uint32_t d) {
    const uint32_t w = (d | 0x08210820) - (v & 0xF7DEF7DF), m = w & 0x08210820;
    return (w & (m - (m >> 5))) & 0xFFFF;
}
inline uint32_t PackedSub32(uint32_t v, uint32_t d) {
    const uint32_t w = (d | 0x01010100) - (v & 0xFEFEFEFF), m = w & 0x01010100;
    return w & (m - (m >> 8));
}

} // namespace memimg_pixel
