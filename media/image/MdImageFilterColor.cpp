// The per-pixel colour filters: mono, invert, premultiply and un-premultiply, colour replacement,
// two colours and bright clip.
#include "MdImageFilterInternal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace imagefilter;

// Recolours images one pixel at a time, with no state kept between calls. Where pma is passed,
// comparisons and arithmetic use the un-premultiplied colour. Packed colours are 0xAARRGGBB, and
// their alpha form matters: the two-colour and bright-clip filters store them exactly as given, so
// they must already match the destination, while the replace filter takes straight colours and
// premultiplies the written one itself.
uint32_t PackFilterColor(const float rgba[4], int pma) {
    int bytes[4];
    // Truncates, so 0.5 becomes 127. TruncToInt bounds the value before ClampByte sees it, and NaN
    // ends as 0.
    for (int i = 0; i < 4; ++i) bytes[i] = ClampByte(TruncToInt(double(rgba[i]) * 255.0));
    const uint32_t argb = PackColorARGB8(bytes[0], bytes[1], bytes[2], bytes[3]);
    return pma ? PremultiplyPacked(argb) : argb;
}

void FilterImageMono(const BASEIMAGE *src, BASEIMAGE *dst, float cb, float cr) {
    const double b = ClampFloat(cb, -0.5f, 0.5f), r = ClampFloat(cr, -0.5f, 0.5f);
    // The offsets are YCbCr to RGB terms on the luminance's scale of 4096 per step: cr = 0.5 gives
    // 732180, about 178 steps of red.
    const int redOffset = int(r * 1.402 * 255 * 4096);
    const int greenOffset = int(-(b * 0.34414 + r * 0.71414) * 255 * 4096);
    const int blueOffset = int(b * 1.772 * 255 * 4096);
    ForEachPixel(src, dst, [&](const uint8_t *s, uint8_t *d) {
        const int y = FilterLuminance4096(s[2], s[1], s[0]);
        // The sum can fall outside 0..255 on either side, so it is clamped before it is narrowed.
        d[0] = uint8_t(ClampByte((y + blueOffset) >> 12));
        d[1] = uint8_t(ClampByte((y + greenOffset) >> 12));
        d[2] = uint8_t(ClampByte((y + redOffset) >> 12));
        d[3] = s[3];
    });
}

void FilterImageInvert(const BASEIMAGE *src, BASEIMAGE *dst, int pma) {
    if (!pma) {
        // 255 - c of a byte is c with every bit flipped: blue, green and red flipped, alpha kept.
        ForEachRow(src, dst, [](const uint8_t *s, uint8_t *d, int width) {
            int x = 0;
#if defined(__SSE2__)
            const __m128i flip = _mm_set1_epi32(0x00FFFFFF);
            for (; x + 4 <= width; x += 4) {
                // Unaligned loads and stores, as nothing here requires rows to start on a 16-byte
                // boundary.
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 4 * x));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 4 * x), _mm_xor_si128(v, flip));
            }
#endif
            for (; x < width; ++x) StorePacked(d + 4 * x, LoadPacked(s + 4 * x) ^ 0x00FFFFFFu);
        });
        return;
    }
    ForEachPixel(src, dst, [](const uint8_t *s, uint8_t *d) {
        // Flipping the stored bytes would break premultiplication: 64 at alpha 128 would become
        // 191, above its alpha.
        const Straight c(s, 1);
        WritePixel(d, 255 - c.b, 255 - c.g, 255 - c.r, s[3], 1);
    });
}

void FilterImagePremultiply(const BASEIMAGE *src, BASEIMAGE *dst) {
    ForEachPixel(src, dst, [](const uint8_t *s, uint8_t *d) {
        const int a = s[3];
        d[0] = uint8_t(s[0] * a >> 8);
        d[1] = uint8_t(s[1] * a >> 8);
        d[2] = uint8_t(s[2] * a >> 8);
        d[3] = uint8_t(a);
    });
}

void FilterImageUnpremultiply(const BASEIMAGE *src, BASEIMAGE *dst) {
    ForEachPixel(src, dst, [](const uint8_t *s, uint8_t *d) {
        const Straight c(s, 1);
        // Straight has already divided by alpha, so the pma of 0 here stores the colours without
        // multiplying them back.
        WritePixel(d, c.b, c.g, c.r, s[3], 0);
    });
}

void FilterImageReplace(const BASEIMAGE *src, BASEIMAGE *dst, uint32_t find, uint32_t write, int pma) {
    if (pma) write = PremultiplyPacked(write);
    ForEachPixel(src, dst, [&](const uint8_t *s, uint8_t *d) {
        const Straight c(s, pma);
        const uint32_t seen = uint32_t(s[3]) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
        // The match is exact and includes alpha, so a pixel of the same colour but another alpha
        // is copied unchanged.
        if (seen == find) StorePacked(d, write);
        else StorePacked(d, LoadPacked(s));
    });
}

void FilterImageTwoColor(const BASEIMAGE *src, BASEIMAGE *dst, float threshold, uint32_t low, uint32_t high, int pma) {
    // Luminance never exceeds 1,043,970, so a threshold outside the int range compares alike.
    const double scaled = double(threshold) * 4096.0;
    // A threshold of 128 becomes 524288. NaN, the one value unequal to itself, is replaced by 0
    // before the integer conversion.
    const int64_t t = scaled != scaled ? 0 : int64_t(scaled > 2e9 ? 2e9 : scaled < -2e9 ? -2e9 : scaled);
    ForEachPixel(src, dst, [&](const uint8_t *s, uint8_t *d) {
        StorePacked(d, Straight(s, pma).Luminance() < t ? low : high);
    });
}

int FilterImageBrightClip(const BASEIMAGE *src, BASEIMAGE *dst, int compare, float level, int fill, uint32_t fillColor,
                          int pma) {
    // Rejects other comparisons before a pixel is written: 2 clips what is darker than the level,
    // 5 what is brighter.
    if (compare != 2 && compare != 5) return -1;
    // Puts the level on the luminance scale, 0.5 giving 522240; a pixel exactly at the level is
    // not clipped.
    const int h = int(double(ClampFloat(level, 0.0f, 1.0f)) * 255.0 * 4096.0);
    const bool darker = compare == 2;
    ForEachPixel(src, dst, [&](const uint8_t *s, uint8_t *d) {
        const int y = Straight(s, pma).Luminance();
        const bool clipped = darker ? y < h : y > h;
        // A clipped pixel with fill off is not written at all, so dst keeps what it held there.
        if (!clipped) StorePacked(d, LoadPacked(s));
        else if (fill) StorePacked(d, fillColor);
    });
    return 0;
}
