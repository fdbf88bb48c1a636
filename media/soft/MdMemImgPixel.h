// Pixel access and the packed add and subtract with guard bits, shared by the software renderer's
// shapes and blits (internal to the renderer's files).
#pragma once

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The AVX2 kernels are compiled for AVX2 function by function (the target attribute), so the rest of
// the program still runs on processors without it; they are called only on the AVX2 kernel path,
// which the processor's features decide at run time.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define MEMIMG_HAVE_AVX2 1
#define MEMIMG_AVX2 __attribute__((target("avx2")))
#include <immintrin.h>
#else
#define MEMIMG_HAVE_AVX2 0
#endif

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

#if defined(__SSE2__)
// Four 32-bit pixels at a time. Alpha: every byte (d wd + s ws) >> 8 in 16-bit lanes, with the
// weights (256 - P, P) for the colour bytes and (256, 0) for byte 3 (at most 65280, no overflow).
inline __m128i Sse2Alpha32(__m128i d, __m128i s, __m128i wd, __m128i ws) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), wd), _mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), ws)), 8);
    const __m128i hi = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), wd), _mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), ws)), 8);
    return _mm_packus_epi16(lo, hi);
}
inline __m128i Sse2AlphaWeightsD(int p) {
    const int16_t q = int16_t(256 - p);
    return _mm_set_epi16(256, q, q, q, 256, q, q, q);
}
inline __m128i Sse2AlphaWeightsS(int p) {
    const int16_t v = int16_t(p);
    return _mm_set_epi16(0, v, v, v, 0, v, v, v);
}
inline __m128i Sse2PackedAdd32(__m128i s, __m128i d) {
    const __m128i low = _mm_set1_epi32(0x00FEFEFF), carry = _mm_set1_epi32(0x01010100), guard = _mm_set1_epi32(0x00010100);
    const __m128i w = _mm_add_epi32(_mm_and_si128(d, low), _mm_and_si128(s, low)), k = _mm_and_si128(w, carry);
    return _mm_or_si128(_mm_or_si128(_mm_sub_epi32(k, _mm_srli_epi32(k, 8)), _mm_and_si128(_mm_or_si128(d, s), guard)), w);
}
inline __m128i Sse2PackedSub32(__m128i v, __m128i d) {
    const __m128i borrow = _mm_set1_epi32(0x01010100), keep = _mm_set1_epi32(int32_t(0xFEFEFEFFu));
    const __m128i w = _mm_sub_epi32(_mm_or_si128(d, borrow), _mm_and_si128(v, keep)), m = _mm_and_si128(w, borrow);
    return _mm_and_si128(w, _mm_sub_epi32(m, _mm_srli_epi32(m, 8)));
}
#endif

#if MEMIMG_HAVE_AVX2
// The same eight pixels at a time.
MEMIMG_AVX2 inline __m256i Avx2PackedAdd32(__m256i s, __m256i d) {
    const __m256i low = _mm256_set1_epi32(0x00FEFEFF), carry = _mm256_set1_epi32(0x01010100),
                  guard = _mm256_set1_epi32(0x00010100);
    const __m256i w = _mm256_add_epi32(_mm256_and_si256(d, low), _mm256_and_si256(s, low)), k = _mm256_and_si256(w, carry);
    return _mm256_or_si256(_mm256_or_si256(_mm256_sub_epi32(k, _mm256_srli_epi32(k, 8)), _mm256_and_si256(_mm256_or_si256(d, s), guard)), w);
}
MEMIMG_AVX2 inline __m256i Avx2PackedSub32(__m256i v, __m256i d) {
    const __m256i borrow = _mm256_set1_epi32(0x01010100), keep = _mm256_set1_epi32(int32_t(0xFEFEFEFFu));
    const __m256i w = _mm256_sub_epi32(_mm256_or_si256(d, borrow), _mm256_and_si256(v, keep)), m = _mm256_and_si256(w, borrow);
    return _mm256_and_si256(w, _mm256_sub_epi32(m, _mm256_srli_epi32(m, 8)));
}
// The term of modes 2 and 3 for every byte: T[P][s] = floor(P s / 255), byte 3 cleared (as the
// SSE2 form, Sse2Four::Term).
MEMIMG_AVX2 inline __m256i Avx2Term(__m256i sv, __m256i p16) {
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi16(1);
    const __m256i lo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(sv, zero), p16);
    const __m256i hi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(sv, zero), p16);
    const __m256i qlo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(lo, one), _mm256_srli_epi16(lo, 8)), 8);
    const __m256i qhi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(hi, one), _mm256_srli_epi16(hi, 8)), 8);
    return _mm256_and_si256(_mm256_packus_epi16(qlo, qhi), _mm256_set1_epi32(0x00FFFFFF));
}
#endif

} // namespace memimg_pixel
