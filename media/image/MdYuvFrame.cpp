// YUV video frames into XRGB images and Y and U/V planes, through the image layer's BT.601 tables.
#include "MdYuvFrame.h"

#include "MdCpuFeatures.h"
#include "MdImageLayer.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The AVX2 row kernel is compiled for AVX2 alone (the target attribute) and called only when the
// processor has it, asked once at run time.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define MD_YUV_HAVE_AVX2 1
#define MD_YUV_AVX2 __attribute__((target("avx2")))
#include <immintrin.h>
#else
#define MD_YUV_HAVE_AVX2 0
#endif

namespace {

inline void StorePixel(uint8_t *p, int luma, int red, int green, int blue) {
    p[0] = ClampToByte((luma + blue) >> 14);
    p[1] = ClampToByte((luma + green) >> 14);
    p[2] = ClampToByte((luma + red) >> 14);
    p[3] = 255;
}

#if defined(__SSE2__)
// Eight pixels from eight luma samples less 16 and their chroma less 128 (16 bits each), exactly as
// the tables compute them: the products are whole 32-bit sums of 16-bit terms (pmaddwd; 33062 as
// two halves of 16531), shifted arithmetically, and the saturating packs clamp to 0..255 as the
// clamp table does.
inline void StoreEight(__m128i luma, __m128i u, __m128i v, uint8_t *out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i kRed = _mm_set1_epi32(int(uint32_t(19070) | uint32_t(26148) << 16));
    const __m128i kGreenU = _mm_set1_epi32(int(uint32_t(19070) | uint32_t(uint16_t(-6406)) << 16));
    const __m128i kGreenV = _mm_set1_epi32(int(uint32_t(uint16_t(-13320))));
    const __m128i kBlue = _mm_set1_epi32(int(uint32_t(19070) | uint32_t(16531) << 16));
    const __m128i kBlueU = _mm_set1_epi32(int(uint32_t(16531) << 16));
    auto channel = [&](__m128i a, __m128i b, __m128i ka, __m128i c, __m128i d, __m128i kc) {
        const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), ka),
                                         _mm_madd_epi16(_mm_unpacklo_epi16(c, d), kc));
        const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), ka),
                                         _mm_madd_epi16(_mm_unpackhi_epi16(c, d), kc));
        return _mm_packus_epi16(_mm_packs_epi32(_mm_srai_epi32(lo, 14), _mm_srai_epi32(hi, 14)), zero);
    };
    const __m128i red = channel(luma, v, kRed, zero, zero, zero);
    const __m128i green = channel(luma, u, kGreenU, v, zero, kGreenV);
    const __m128i blue = channel(luma, u, kBlue, zero, u, kBlueU);
    const __m128i bg = _mm_unpacklo_epi8(blue, green);
    const __m128i ra = _mm_unpacklo_epi8(red, _mm_set1_epi8(-1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_unpackhi_epi16(bg, ra));
}

// Four chroma samples, `step` bytes apart, as 16-bit values less 128, each twice.
inline __m128i LoadChromaPairs(const uint8_t *c, int step) {
    uint32_t packed;
    if (step == 1) {
        std::memcpy(&packed, c, 4);
    } else {
        packed = uint32_t(c[0]) | uint32_t(c[step]) << 8 | uint32_t(c[2 * step]) << 16 | uint32_t(c[3 * step]) << 24;
    }
    const __m128i v = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(packed)), _mm_setzero_si128()),
                                    _mm_set1_epi16(128));
    return _mm_unpacklo_epi16(v, v);
}

// Sixteen pixels of a row from their luma samples and the chroma terms of their eight U/V pairs:
// the luma term 19070 (Y - 16) as a whole 32-bit product (pmullo and pmulhi), each chroma term
// (32-bit, computed and spread over its two columns once for both rows of the pair), and the sums
// shifted and packed exactly as StoreEight does.
struct ChromaTerms {
    __m128i red[4], green[4], blue[4]; // the terms of pixels 0-3, 4-7, 8-11 and 12-15
};

inline ChromaTerms MakeChromaTerms(__m128i u, __m128i v) {
    // u and v: eight samples less 128 as 16-bit values.
    ChromaTerms t;
    const __m128i kRed = _mm_set1_epi32(int(uint32_t(26148) << 16));
    const __m128i kGreen = _mm_set1_epi32(int(uint32_t(uint16_t(-6406)) | uint32_t(uint16_t(-13320)) << 16));
    const __m128i kBlue = _mm_set1_epi32(16531);
    const __m128i pairs[2] = {_mm_unpacklo_epi16(u, v), _mm_unpackhi_epi16(u, v)};
    // Pixels 4k..4k+3 take the terms of pairs 2k and 2k+1, each twice.
    auto spread = [](__m128i *out, __m128i terms) {
        out[0] = _mm_unpacklo_epi32(terms, terms);
        out[1] = _mm_unpackhi_epi32(terms, terms);
    };
    for (int i = 0; i < 2; ++i) {
        spread(t.red + 2 * i, _mm_madd_epi16(pairs[i], kRed));
        spread(t.green + 2 * i, _mm_madd_epi16(pairs[i], kGreen));
        const __m128i half = _mm_madd_epi16(pairs[i], kBlue); // 33062 U as twice 16531 U
        spread(t.blue + 2 * i, _mm_add_epi32(half, half));
    }
    return t;
}

inline void StoreSixteen(const uint8_t *y, const ChromaTerms &t, uint8_t *out) {
    const __m128i zero = _mm_setzero_si128(), kLuma = _mm_set1_epi16(19070), k16 = _mm_set1_epi16(16);
    const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i *>(y));
    const __m128i lumas[2] = {_mm_sub_epi16(_mm_unpacklo_epi8(samples, zero), k16),
                              _mm_sub_epi16(_mm_unpackhi_epi8(samples, zero), k16)};
    __m128i luma[4]; // 32-bit luma terms of pixels 0-3, 4-7, 8-11, 12-15
    for (int i = 0; i < 2; ++i) {
        const __m128i lo = _mm_mullo_epi16(lumas[i], kLuma), hi = _mm_mulhi_epi16(lumas[i], kLuma);
        luma[2 * i] = _mm_unpacklo_epi16(lo, hi);
        luma[2 * i + 1] = _mm_unpackhi_epi16(lo, hi);
    }
    auto channel = [&](const __m128i terms[4]) {
        __m128i words[2];
        for (int half = 0; half < 2; ++half) {
            const __m128i a = _mm_add_epi32(luma[2 * half], terms[2 * half]);
            const __m128i b = _mm_add_epi32(luma[2 * half + 1], terms[2 * half + 1]);
            words[half] = _mm_packs_epi32(_mm_srai_epi32(a, 14), _mm_srai_epi32(b, 14));
        }
        return _mm_packus_epi16(words[0], words[1]);
    };
    const __m128i red = channel(t.red), green = channel(t.green), blue = channel(t.blue);
    const __m128i opaque = _mm_set1_epi8(-1);
    const __m128i bgLo = _mm_unpacklo_epi8(blue, green), bgHi = _mm_unpackhi_epi8(blue, green);
    const __m128i raLo = _mm_unpacklo_epi8(red, opaque), raHi = _mm_unpackhi_epi8(red, opaque);
    __m128i *o = reinterpret_cast<__m128i *>(out);
    _mm_storeu_si128(o, _mm_unpacklo_epi16(bgLo, raLo));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bgLo, raLo));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bgHi, raHi));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bgHi, raHi));
}

#if MD_YUV_HAVE_AVX2
// Thirty-two pixels of each row of a pair at a time (`count` a multiple of 32), from the luma rows and
// the chroma samples (u and v planar, or u the interleaved U/V pairs), in 16-bit lanes with the
// tables' results: each term (luma 19070 (Y - 16), chroma as the tables give it) is split into its
// part above bit 14 (term >> 14, arithmetic) and its low 14 bits, so that
// (luma + chroma) >> 14 = high(luma) + high(chroma) + ((low(luma) + low(chroma)) >> 14), every part
// within 16 bits, and the last term is 1 exactly when low(luma) > 16383 - low(chroma). The
// saturating pack clamps to 0..255 as the clamp table does. The chroma parts serve both rows.
// Within each 128-bit half the unpacks keep their order: the halves of a 32-pixel block hold pixels
// 0-7 and 16-23 (or 8-15 and 24-31) until the last exchange before the stores.
MD_YUV_AVX2 void RowPairAvx2(const uint8_t *y0, const uint8_t *y1, const uint8_t *u, const uint8_t *v,
                             bool interleaved, uint8_t *p0, uint8_t *p1, int count) {
    const __m256i zero = _mm256_setzero_si256(), k128 = _mm256_set1_epi16(128), k16 = _mm256_set1_epi16(16);
    const __m256i kLuma = _mm256_set1_epi16(19070), kLow16 = _mm256_set1_epi16(0x3FFF);
    const __m256i kLow32 = _mm256_set1_epi32(0x3FFF), opaque = _mm256_set1_epi8(-1);
    const __m256i kRed = _mm256_set1_epi32(int(uint32_t(26148) << 16));
    const __m256i kGreen = _mm256_set1_epi32(int(uint32_t(uint16_t(-6406)) | uint32_t(uint16_t(-13320)) << 16));
    const __m256i kBlue = _mm256_set1_epi32(16531);
    for (int x = 0; x < count; x += 32) {
        // Sixteen U and V samples less 128, in order.
        __m256i cu, cv;
        if (interleaved) {
            const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(u + x));
            cu = _mm256_sub_epi16(_mm256_and_si256(pairs, _mm256_set1_epi16(0xFF)), k128);
            cv = _mm256_sub_epi16(_mm256_srli_epi16(pairs, 8), k128);
        } else {
            cu = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(u + x / 2))), k128);
            cv = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(v + x / 2))), k128);
        }
        // 32-bit terms of samples 0-3 | 8-11 and 4-7 | 12-15; their parts packed back into order and
        // spread over two columns: [0] pixels 0-7 | 16-23, [1] pixels 8-15 | 24-31.
        const __m256i lo = _mm256_unpacklo_epi16(cu, cv), hi = _mm256_unpackhi_epi16(cu, cv);
        __m256i high[3][2], limit[3][2];
        for (int c = 0; c < 3; ++c) {
            __m256i a, b;
            if (c == 0) {
                a = _mm256_madd_epi16(lo, kRed), b = _mm256_madd_epi16(hi, kRed);
            } else if (c == 1) {
                a = _mm256_madd_epi16(lo, kGreen), b = _mm256_madd_epi16(hi, kGreen);
            } else { // 33062 U as twice 16531 U
                a = _mm256_madd_epi16(lo, kBlue), b = _mm256_madd_epi16(hi, kBlue);
                a = _mm256_add_epi32(a, a), b = _mm256_add_epi32(b, b);
            }
            const __m256i h = _mm256_packs_epi32(_mm256_srai_epi32(a, 14), _mm256_srai_epi32(b, 14));
            const __m256i l = _mm256_packs_epi32(_mm256_andnot_si256(a, kLow32), _mm256_andnot_si256(b, kLow32));
            high[c][0] = _mm256_unpacklo_epi16(h, h), high[c][1] = _mm256_unpackhi_epi16(h, h);
            limit[c][0] = _mm256_unpacklo_epi16(l, l), limit[c][1] = _mm256_unpackhi_epi16(l, l);
        }
        for (int row = 0; row < 2; ++row) {
            const __m256i samples = _mm256_loadu_si256(reinterpret_cast<const __m256i *>((row ? y1 : y0) + x));
            __m256i lh[2], ll[2]; // the luma term's parts: pixels 0-7 | 16-23 and 8-15 | 24-31
            for (int i = 0; i < 2; ++i) {
                const __m256i luma =
                    _mm256_sub_epi16(i ? _mm256_unpackhi_epi8(samples, zero) : _mm256_unpacklo_epi8(samples, zero), k16);
                // (4 (Y - 16) x 19070) >> 16 is the term >> 14; its low 14 bits are the low product's.
                lh[i] = _mm256_mulhi_epi16(_mm256_slli_epi16(luma, 2), kLuma);
                ll[i] = _mm256_and_si256(_mm256_mullo_epi16(luma, kLuma), kLow16);
            }
            __m256i channel[3]; // bytes of pixels 0-15 | 16-31
            for (int c = 0; c < 3; ++c) {
                __m256i words[2];
                for (int i = 0; i < 2; ++i) // less -1 where the low parts carry
                    words[i] = _mm256_sub_epi16(_mm256_add_epi16(lh[i], high[c][i]), _mm256_cmpgt_epi16(ll[i], limit[c][i]));
                channel[c] = _mm256_packus_epi16(words[0], words[1]);
            }
            const __m256i bgLo = _mm256_unpacklo_epi8(channel[2], channel[1]); // pixels 0-7 | 16-23
            const __m256i bgHi = _mm256_unpackhi_epi8(channel[2], channel[1]); // pixels 8-15 | 24-31
            const __m256i raLo = _mm256_unpacklo_epi8(channel[0], opaque), raHi = _mm256_unpackhi_epi8(channel[0], opaque);
            const __m256i q0 = _mm256_unpacklo_epi16(bgLo, raLo), q1 = _mm256_unpackhi_epi16(bgLo, raLo); // 0-3|16-19, 4-7|20-23
            const __m256i q2 = _mm256_unpacklo_epi16(bgHi, raHi), q3 = _mm256_unpackhi_epi16(bgHi, raHi); // 8-11|24-27, 12-15|28-31
            __m256i *out = reinterpret_cast<__m256i *>((row ? p1 : p0) + size_t(x) * 4);
            _mm256_storeu_si256(out, _mm256_permute2x128_si256(q0, q1, 0x20));
            _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(q2, q3, 0x20));
            _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(q0, q1, 0x31));
            _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(q2, q3, 0x31));
        }
    }
}
#endif

inline __m128i LoadLuma(const uint8_t *y) {
    return _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(y)), _mm_setzero_si128()),
                         _mm_set1_epi16(16));
}
#endif

// Where the samples of pixel (x, row) lie: luma at y + row x yPitch + x x yStep, chroma at
// u (or v) + (row >> sy) x cPitch + (x >> sx) x cStep.
struct YuvLayout {
    const uint8_t *y, *u, *v;
    size_t yPitch, cPitch;
    int yStep, cStep, sx, sy;
};

YuvLayout LayoutOf(YUV_FRAME_FORMAT format, const uint8_t *s, int width, int height) {
    const size_t w = size_t(width), h = size_t(height), lumaBytes = w * h;
    const size_t halfW = (w + 1) / 2, halfH = (h + 1) / 2, packedPitch = halfW * 4;
    switch (format) {
    case YUV_FRAME_YV12:
        return {s, s + lumaBytes + halfW * halfH, s + lumaBytes, w, halfW, 1, 1, 1, 1};
    case YUV_FRAME_IYUV:
        return {s, s + lumaBytes, s + lumaBytes + halfW * halfH, w, halfW, 1, 1, 1, 1};
    case YUV_FRAME_NV12:
        return {s, s + lumaBytes, s + lumaBytes + 1, w, halfW * 2, 1, 2, 1, 1};
    case YUV_FRAME_YUY2:
        return {s, s + 1, s + 3, packedPitch, packedPitch, 2, 4, 1, 0};
    case YUV_FRAME_UYVY:
        return {s + 1, s, s + 2, packedPitch, packedPitch, 2, 4, 1, 0};
    case YUV_FRAME_YVYU:
        return {s, s + 3, s + 1, packedPitch, packedPitch, 2, 4, 1, 0};
    case YUV_FRAME_NV11:
        break;
    }
    return {s, s + lumaBytes, s + lumaBytes + 1, w, (w + 3) / 4 * 2, 1, 2, 2, 0};
}

} // namespace

size_t YuvFrameBytes(YUV_FRAME_FORMAT format, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const size_t w = size_t(width), h = size_t(height);
    const size_t halfW = (w + 1) / 2, halfH = (h + 1) / 2;
    switch (format) {
    case YUV_FRAME_YV12:
    case YUV_FRAME_IYUV:
    case YUV_FRAME_NV12:
        return w * h + 2 * halfW * halfH;
    case YUV_FRAME_YUY2:
    case YUV_FRAME_UYVY:
    case YUV_FRAME_YVYU:
        return halfW * 4 * h;
    case YUV_FRAME_NV11:
        break;
    }
    return w * h + (w + 3) / 4 * 2 * h;
}

void YuvFramePlaneSize(YUV_FRAME_FORMAT format, int width, int height, int *uvWidth, int *uvHeight) {
    const bool quarter = format == YUV_FRAME_NV11;
    const bool halfHeight = format == YUV_FRAME_YV12 || format == YUV_FRAME_IYUV || format == YUV_FRAME_NV12;
    *uvWidth = quarter ? width / 4 : width / 2;
    *uvHeight = halfHeight ? height / 2 : height;
}

void Yuv420ToXrgb(const YUV_PLANES &planes, int width, int height, BASEIMAGE *destination) {
    const int32_t *ty = YuvToRgbTables[YUV_LUMA], *trv = YuvToRgbTables[YUV_RED_FROM_V];
    const int32_t *tgu = YuvToRgbTables[YUV_GREEN_FROM_U], *tgv = YuvToRgbTables[YUV_GREEN_FROM_V];
    const int32_t *tbu = YuvToRgbTables[YUV_BLUE_FROM_U];
    const size_t step = size_t(planes.cStep);
#if defined(__SSE2__)
    const bool interleaved = planes.cStep == 2 && planes.v == planes.u + 1;
#endif
    for (int row = 0; row < height; row += 2) {
        // The second row of the pair is the first again at an odd last row (written twice).
        const bool pair = row + 1 < height;
        const uint8_t *y0 = planes.y + size_t(row) * planes.yPitch, *y1 = pair ? y0 + planes.yPitch : y0;
        const uint8_t *u = planes.u + size_t(row / 2) * planes.cPitch, *v = planes.v + size_t(row / 2) * planes.cPitch;
        uint8_t *p0 = static_cast<uint8_t *>(destination->pixels) + size_t(row) * size_t(destination->pitch);
        uint8_t *p1 = pair ? p0 + destination->pitch : p0;
        int x = 0;
#if MD_YUV_HAVE_AVX2
        if ((planes.cStep == 1 || interleaved) && MdCpuHasAvx2()) {
            x = width & ~31;
            RowPairAvx2(y0, y1, u, v, interleaved, p0, p1, x);
        }
#endif
#if defined(__SSE2__)
        if (planes.cStep == 1 || interleaved) {
            const __m128i k128 = _mm_set1_epi16(128), low = _mm_set1_epi16(0xFF);
            for (; x + 16 <= width; x += 16) {
                __m128i cu, cv;
                if (interleaved) {
                    const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + x));
                    cu = _mm_sub_epi16(_mm_and_si128(pairs, low), k128);
                    cv = _mm_sub_epi16(_mm_srli_epi16(pairs, 8), k128);
                } else {
                    const __m128i zero = _mm_setzero_si128();
                    cu = _mm_sub_epi16(
                        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(u + x / 2)), zero), k128);
                    cv = _mm_sub_epi16(
                        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(v + x / 2)), zero), k128);
                }
                const ChromaTerms terms = MakeChromaTerms(cu, cv);
                StoreSixteen(y0 + x, terms, p0 + size_t(x) * 4);
                StoreSixteen(y1 + x, terms, p1 + size_t(x) * 4);
            }
        }
        for (; x + 8 <= width; x += 8) {
            __m128i cu, cv;
            if (interleaved) {
                // Four U/V pairs in one load, spread into U and V each twice.
                const __m128i pairs =
                    _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(u + x)),
                                                    _mm_setzero_si128()),
                                  _mm_set1_epi16(128));
                cu = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pairs, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
                cv = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pairs, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
            } else {
                cu = LoadChromaPairs(u + size_t(x / 2) * step, planes.cStep);
                cv = LoadChromaPairs(v + size_t(x / 2) * step, planes.cStep);
            }
            StoreEight(LoadLuma(y0 + x), cu, cv, p0 + size_t(x) * 4);
            StoreEight(LoadLuma(y1 + x), cu, cv, p1 + size_t(x) * 4);
        }
#endif
        for (; x < width; ++x) {
            const uint8_t cu = u[size_t(x / 2) * step], cv = v[size_t(x / 2) * step];
            const int red = trv[cv], green = tgu[cu] + tgv[cv], blue = tbu[cu];
            StorePixel(p0 + size_t(x) * 4, ty[y0[x]], red, green, blue);
            StorePixel(p1 + size_t(x) * 4, ty[y1[x]], red, green, blue);
        }
    }
}

int YuvFrameToXrgb(YUV_FRAME_FORMAT format, const uint8_t *source, int width, int height, BASEIMAGE *destination) {
    if (!source || !destination || !destination->pixels || width <= 0 || height <= 0 || destination->width < width ||
        destination->height < height || destination->colorFormat.bytesPerPixel != 4)
        return -1;
    const YuvLayout l = LayoutOf(format, source, width, height);
    if (l.sx == 1 && l.sy == 1) {
        Yuv420ToXrgb({l.y, l.u, l.v, l.yPitch, l.cPitch, l.cStep}, width, height, destination);
        return 0;
    }
    const int32_t *ty = YuvToRgbTables[YUV_LUMA], *trv = YuvToRgbTables[YUV_RED_FROM_V];
    const int32_t *tgu = YuvToRgbTables[YUV_GREEN_FROM_U], *tgv = YuvToRgbTables[YUV_GREEN_FROM_V];
    const int32_t *tbu = YuvToRgbTables[YUV_BLUE_FROM_U];
    const int chromaSpan = 1 << l.sx;
    for (int row = 0; row < height; ++row) {
        const uint8_t *y = l.y + size_t(row) * l.yPitch;
        const size_t chromaRow = size_t(row >> l.sy) * l.cPitch;
        const uint8_t *u = l.u + chromaRow, *v = l.v + chromaRow;
        uint8_t *p = static_cast<uint8_t *>(destination->pixels) + size_t(row) * size_t(destination->pitch);
        // Each chroma sample serves chromaSpan pixels of the row.
        for (int x = 0; x < width; u += l.cStep, v += l.cStep) {
            const int red = trv[*v], green = tgu[*u] + tgv[*v], blue = tbu[*u];
            const int end = x + chromaSpan < width ? x + chromaSpan : width;
            for (; x < end; ++x, y += l.yStep, p += 4) StorePixel(p, ty[*y], red, green, blue);
        }
    }
    return 0;
}

void YuvFrameToPlanes(YUV_FRAME_FORMAT format, const uint8_t *source, int width, int height, uint8_t *yPlane,
                      uint8_t *uvPlane) {
    if (!source || width <= 0 || height <= 0) return;
    const YuvLayout l = LayoutOf(format, source, width, height);
    for (int row = 0; row < height; ++row) {
        const uint8_t *y = l.y + size_t(row) * l.yPitch;
        uint8_t *out = yPlane + size_t(row) * size_t(width);
        if (l.yStep == 1) {
            std::memcpy(out, y, size_t(width));
        } else {
            for (int x = 0; x < width; ++x) out[x] = y[size_t(x) * 2];
        }
    }
    int uvWidth = 0, uvHeight = 0;
    YuvFramePlaneSize(format, width, height, &uvWidth, &uvHeight);
    for (int row = 0; row < uvHeight; ++row) {
        const uint8_t *u = l.u + size_t(row) * l.cPitch, *v = l.v + size_t(row) * l.cPitch;
        uint8_t *out = uvPlane + size_t(row) * size_t(uvWidth) * 2;
        for (int i = 0; i < uvWidth; ++i) {
            out[2 * i] = u[size_t(i) * size_t(l.cStep)];
            out[2 * i + 1] = v[size_t(i) * size_t(l.cStep)];
        }
    }
}

#define MD_YUV_FRAME_FUNCTIONS(NAME, FORMAT)                                                                          \
    int NAME##FrameToXrgb(const uint8_t *source, int width, int height, BASEIMAGE *destination) {                    \
        return YuvFrameToXrgb(FORMAT, source, width, height, destination);                                           \
    }                                                                                                                 \
    void NAME##FrameToPlanes(const uint8_t *source, int width, int height, uint8_t *yPlane, uint8_t *uvPlane) {      \
        YuvFrameToPlanes(FORMAT, source, width, height, yPlane, uvPlane);                                            \
    }
MD_YUV_FRAME_FUNCTIONS(YV12, YUV_FRAME_YV12)
MD_YUV_FRAME_FUNCTIONS(NV12, YUV_FRAME_NV12)
MD_YUV_FRAME_FUNCTIONS(YUY2, YUV_FRAME_YUY2)
MD_YUV_FRAME_FUNCTIONS(UYVY, YUV_FRAME_UYVY)
MD_YUV_FRAME_FUNCTIONS(YVYU, YUV_FRAME_YVYU)
MD_YUV_FRAME_FUNCTIONS(NV11, YUV_FRAME_NV11)
#undef MD_YUV_FRAME_FUNCTIONS
