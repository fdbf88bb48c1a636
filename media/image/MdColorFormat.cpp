// Colour formats: builders, colour-code packing, half floats and the format record of a file.
#include "MdColorFormat.h"

#include "MdPixelBits.h"

#include <cstring>

namespace {

// Describes pixel layouts and converts colours to and from them. The builders fill a COLOR_FORMAT
// with a mask, shift and width per channel, which PackColorCode and UnpackColorCode then use to
// place or extract channel values. A format is either mask-based, with palettes and block codes as
// special cases, or a row of equal channels with all masks 0. IsColorFormatValid checks that the
// fields agree, and ReadColorFormatRecord relies on it before it hands out a stored format. The
// half-float functions work on bit patterns alone.
void SetChannel(uint8_t *width, uint8_t *shift, uint32_t *mask, int w, int s, uint32_t m) {
    *width = uint8_t(w);
    *shift = uint8_t(s);
    *mask = m;
}

// The fields every builder of an RGB format writes: codes cleared, size, three channels, no alpha.
void SetRgb(COLOR_FORMAT *f, int bytes, int rw, int rs, uint32_t rm, int gw, int gs, uint32_t gm, int bw, int bs,
            uint32_t bm) {
    // The unused mask, its position and width, and the palette are not written here. Each builder
    // adds what it needs, and the rest keeps its former content.
    f->formatCode = 0;
    f->channelCount = 0;
    f->bitsPerChannel = 0;
    f->floatFlag = 0;
    f->bytesPerPixel = uint8_t(bytes);
    f->bitDepth = uint8_t(bytes * 8);
    SetChannel(&f->redWidth, &f->redShift, &f->redMask, rw, rs, rm);
    SetChannel(&f->greenWidth, &f->greenShift, &f->greenMask, gw, gs, gm);
    SetChannel(&f->blueWidth, &f->blueShift, &f->blueMask, bw, bs, bm);
    SetChannel(&f->alphaWidth, &f->alphaShift, &f->alphaMask, 0, 0, 0);
    f->maxPaletteIndex = 0;
}

// Position and width describe the same bits as the mask, so the three have to be passed in
// agreement.
void SetUnused(COLOR_FORMAT *f, uint32_t mask, int position, int width) {
    f->unusedMask = mask;
    f->unusedPosition = uint8_t(position);
    f->unusedWidth = uint8_t(width);
}

void SetPaletteLayout(COLOR_FORMAT *f, bool alpha) {
    // The masks describe the 32-bit palette entries, not the one-byte pixel, which is why the
    // widths add up to more than the depth of 8.
    SetRgb(f, 1, 8, 16, 0xFF0000, 8, 8, 0xFF00, 8, 0, 0xFF);
    if (alpha) SetChannel(&f->alphaWidth, &f->alphaShift, &f->alphaMask, 8, 24, 0xFF000000u);
    f->unusedMask = alpha ? 0 : 0xFF000000u;
    f->maxPaletteIndex = 255;
}

// The bits are copied with memcpy, since reading a float through an integer pointer is undefined
// in C++.
uint32_t FloatBits(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}

float BitsFloat(uint32_t u) {
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}

// Derives shift and width from the mask again, so a record whose three values disagree is noticed.
bool MaskMatches(uint32_t mask, uint8_t shift, uint8_t width) {
    uint8_t s, w;
    MaskRun(mask, &s, &w);
    return s == shift && w == width;
}

} // namespace

RGBA_FLOAT MakeRgbaFloat(RGBA_FLOAT *record, float r, float g, float b, float a) {
    *record = RGBA_FLOAT{r, g, b, a};
    return *record;
}

int InitColorDataARGB32(COLOR_FORMAT *f) {
    SetRgb(f, 4, 8, 16, 0xFF0000, 8, 8, 0xFF00, 8, 0, 0xFF);
    SetChannel(&f->alphaWidth, &f->alphaShift, &f->alphaMask, 8, 24, 0xFF000000u);
    SetUnused(f, 0, 0, 0);
    return 0;
}

int InitColorDataABGR32(COLOR_FORMAT *f) {
    SetRgb(f, 4, 8, 0, 0xFF, 8, 8, 0xFF00, 8, 16, 0xFF0000);
    SetChannel(&f->alphaWidth, &f->alphaShift, &f->alphaMask, 8, 24, 0xFF000000u);
    SetUnused(f, 0, 0, 0);
    return 0;
}

int InitColorDataXRGB32(COLOR_FORMAT *f) {
    SetRgb(f, 4, 8, 16, 0xFF0000, 8, 8, 0xFF00, 8, 0, 0xFF);
    SetUnused(f, 0xFF000000u, 24, 8);
    return 0;
}

int InitColorDataRGB24(COLOR_FORMAT *f) {
    SetRgb(f, 3, 8, 16, 0xFF0000, 8, 8, 0xFF00, 8, 0, 0xFF);
    // Unused position and width are left as they were, so start from a cleared record when they
    // matter. The R5G6B5 and X1R5G5B5 builders do the same.
    f->unusedMask = 0;
    return 0;
}

int InitColorDataBGR24(COLOR_FORMAT *f) {
    SetRgb(f, 3, 8, 0, 0xFF, 8, 8, 0xFF00, 8, 16, 0xFF0000);
    SetUnused(f, 0, 0, 0);
    return 0;
}

int InitColorDataR5G6B5(COLOR_FORMAT *f) {
    SetRgb(f, 2, 5, 11, 0xF800, 6, 5, 0x07E0, 5, 0, 0x001F);
    f->unusedMask = 0;
    return 0;
}

int InitColorDataX1R5G5B5(COLOR_FORMAT *f) {
    SetRgb(f, 2, 5, 10, 0x7C00, 5, 5, 0x03E0, 5, 0, 0x001F);
    f->unusedMask = 0x8000;
    return 0;
}

int InitColorDataPalette8Layout(COLOR_FORMAT *f) {
    SetPaletteLayout(f, false);
    return 0;
}

int InitColorDataGrayPalette8(COLOR_FORMAT *f) {
    SetPaletteLayout(f, false);
    // The index is its own grey level: entry 0x80 is 0x808080, with a top byte of 0.
    for (uint32_t i = 0; i < 256; ++i) f->palette[i] = i | i << 8 | i << 16;
    return 0;
}

int InitColorDataPalette8(COLOR_FORMAT *f, int alphaFlag) {
    SetPaletteLayout(f, alphaFlag != 0);
    const uint32_t alpha = alphaFlag ? 0xFF000000u : 0;
    for (uint32_t i = 0; i < 256; ++i) {
        // The index is split into 3 bits of red (lowest), 3 of green and 2 of blue, each stretched
        // to 0..255. Index 75 has red 3, green 1 and blue 2, which gives (109, 36, 170).
        const uint32_t r = (i & 7) * 255 / 7, g = ((i >> 3) & 7) * 255 / 7, b = ((i >> 5) & 3) * 85;
        f->palette[i] = alpha | r << 16 | g << 8 | b;
    }
    return 0;
}

int InitColorDataFromMasks(COLOR_FORMAT *f, int bitDepth, uint32_t redMask, uint32_t greenMask,
                           uint32_t blueMask, uint32_t alphaMask, int channelCount, int bitsPerChannel,
                           int floatFlag) {
    std::memset(f, 0, sizeof(*f));
    // With both values nonzero the format is a row of equal channels: depth and masks are ignored
    // and stay 0. Four channels of 16 bits give 8 bytes per pixel.
    if (channelCount != 0 && bitsPerChannel != 0) {
        f->channelCount = uint8_t(channelCount);
        f->bitsPerChannel = uint8_t(bitsPerChannel);
        f->floatFlag = uint8_t(floatFlag);
        f->bytesPerPixel = uint8_t(channelCount * bitsPerChannel / 8);
        return 0;
    }
    f->bitDepth = uint8_t(bitDepth);
    f->bytesPerPixel = uint8_t(bitDepth / 8);
    f->redMask = redMask;
    f->greenMask = greenMask;
    f->blueMask = blueMask;
    f->alphaMask = alphaMask;
    // Whatever the channels leave free within the depth: masks 0x7C00, 0x03E0 and 0x001F at 16
    // bits leave 0x8000.
    f->unusedMask = DepthMask(bitDepth) & ~(redMask | greenMask | blueMask | alphaMask);
    MaskRun(redMask, &f->redShift, &f->redWidth);
    MaskRun(greenMask, &f->greenShift, &f->greenWidth);
    MaskRun(blueMask, &f->blueShift, &f->blueWidth);
    MaskRun(alphaMask, &f->alphaShift, &f->alphaWidth);
    MaskRun(f->unusedMask, &f->unusedPosition, &f->unusedWidth);
    return 0;
}

int UpdateColorDataUnusedMask(COLOR_FORMAT *f) {
    // Widths that fill the depth leave no bit over. Only the mask is updated here; unusedPosition
    // and unusedWidth keep their values.
    if (f->redWidth + f->greenWidth + f->blueWidth + f->alphaWidth == f->bitDepth) {
        f->unusedMask = 0;
    } else {
        f->unusedMask = DepthMask(f->bitDepth) & ~(f->redMask | f->greenMask | f->blueMask | f->alphaMask);
    }
    return 0;
}

uint32_t PackColorCode(const COLOR_FORMAT *f, int r, int g, int b, int a) {
    // Red goes into the lowest byte whatever the masks say. Values wrap instead of being clamped,
    // so 256 packs as 0. Channels of 16 or 32 bits do not enter here; with widths of 0 they come
    // out below as the unused mask alone.
    if (f->channelCount != 0 && f->bitsPerChannel == 8) {
        const uint32_t R = uint32_t(r) & 0xFF, G = uint32_t(g) & 0xFF, B = uint32_t(b) & 0xFF, A = uint32_t(a) & 0xFF;
        switch (f->channelCount) {
        case 1: return R;
        case 2: return R | G << 8;
        case 3: return R | G << 8 | B << 16;
        default: return R | G << 8 | B << 16 | A << 24;
        }
    }
    if (f->bytesPerPixel != 1) {
        // The top bits of each 8-bit value; a channel wider than 8 bits packs as 0.
        auto part = [](int v, int width, int shift) -> uint32_t {
            // Without this test the shift by 8 - width would be negative.
            if (width > 8) return 0;
            return ShiftLeft32((uint32_t(v) & 0xFF) >> (8 - width), shift);
        };
        // The parts can be added because valid channels do not overlap. In R5G6B5, (255, 128, 0)
        // gives 0xF800 + 0x0400 = 0xFC00. Unused bits are set to 1, so white in XRGB32 is
        // 0xFFFFFFFF.
        uint32_t code = part(r, f->redWidth, f->redShift) + part(g, f->greenWidth, f->greenShift) +
                        part(b, f->blueWidth, f->blueShift) + f->unusedMask;
        if (f->alphaWidth) code += part(a, f->alphaWidth, f->alphaShift);
        return code;
    }
    // The nearest palette entry over all 256; only a strictly nearer entry replaces the best. Values
    // beyond +-2^30 (wide channels passed unscaled) are limited there: the sums stay exact in 64
    // bits, and so far out the one large difference orders the entries alike.
    auto limit = [](int v) { return v > (1 << 30) ? (1 << 30) : v < -(1 << 30) ? -(1 << 30) : v; };
    r = limit(r);
    g = limit(g);
    b = limit(b);
    int best = 0;
    int64_t bestDistance = INT64_MAX;
    for (int i = 0; i < 256; ++i) {
        const uint32_t e = f->palette[i];
        // Only the three colour channels count; an entry's alpha plays no part in the choice.
        const int64_t db = int64_t(e & 0xFF) - b, dg = int64_t((e >> 8) & 0xFF) - g, dr = int64_t((e >> 16) & 0xFF) - r;
        const int64_t distance = db * db + dg * dg + dr * dr;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return uint32_t(best);
}

int UnpackColorCode(const COLOR_FORMAT *f, uint32_t code, int *r, int *g, int *b, int *a) {
    // A channel of width w as 0..255: (value x 255) / (2^w - 1); width 0 reads 0.
    auto scaled = [code](uint32_t mask, int shift, int width) -> int {
        if (width == 0) return 0;
        // 64 bits, because a wide channel times 255 would overflow 32. A 5-bit 16 becomes 16 x 255
        // / 31 = 131, and packing 131 gives 16 again.
        const uint64_t v = ShiftRight32(code & mask, shift);
        return int(v * 255 / LowBits64(width));
    };
    auto raw = [code](uint32_t mask, int shift) { return int(ShiftRight32(code & mask, shift)); };
    // At width 8 the scaling would return the value unchanged, so it is skipped. For a palette
    // format the code is read as a 32-bit entry, not as an index.
    const bool all8 = f->redWidth == 8 && f->greenWidth == 8 && f->blueWidth == 8;
    if (r) *r = all8 ? raw(f->redMask, f->redShift) : scaled(f->redMask, f->redShift, f->redWidth);
    if (g) *g = all8 ? raw(f->greenMask, f->greenShift) : scaled(f->greenMask, f->greenShift, f->greenWidth);
    if (b) *b = all8 ? raw(f->blueMask, f->blueShift) : scaled(f->blueMask, f->blueShift, f->blueWidth);
    if (a) {
        // A format without alpha yields 0 here, not 255.
        if (all8 && f->alphaWidth == 8) *a = raw(f->alphaMask, f->alphaShift);
        else *a = scaled(f->alphaMask, f->alphaShift, f->alphaWidth);
    }
    return 0;
}

uint32_t PackColorARGB8(int r, int g, int b, int a) {
    // Each value is cut to its low 8 bits, not clamped: (1, 2, 3, 255) gives 0xFF010203.
    return ((uint32_t(r) << 16) & 0xFFFFFF) | ((uint32_t(g) << 8) & 0xFFFF) | (uint32_t(b) & 0xFF) | uint32_t(a) << 24;
}

float HalfFloatToFloat(uint16_t h) {
    if (h == 0) return 0.0f;
    // Sign and fraction are moved to their places in a 32-bit float at once; the exponent still
    // needs its new bias.
    const uint32_t sign = uint32_t(h & 0x8000) << 16, exponent = (h >> 10) & 31, fraction = uint32_t(h & 0x3FF) << 13;
    if (exponent == 0 && fraction == 0) return BitsFloat(sign); // -0
    // The highest exponent marks infinity or NaN and must become the float's highest, 255; adding
    // 112 would turn it into an ordinary number.
    if (exponent == 31) return BitsFloat(sign | 0x7F800000u | fraction);
    // 112 is the difference between the exponent biases 127 and 15: 0x3C00 has exponent 15, which
    // becomes 127, the float 1.0.
    return BitsFloat(sign | (exponent + 112) << 23 | fraction);
}

uint16_t FloatToHalfFloat(float value) {
    const uint32_t u = FloatBits(value);
    if (u == 0) return 0;
    // The lower 13 fraction bits are dropped, so values are cut towards zero rather than rounded.
    const uint32_t sign = (u >> 16) & 0x8000, exponentField = (u >> 23) & 0xFF, fraction = (u >> 13) & 0x3FF;
    if (exponentField == 0xFF) {
        if ((u & 0x7FFFFF) == 0) return uint16_t(sign | 0x7C00);
        return uint16_t(sign | 0x7C00 | (fraction ? fraction : 0x200)); // a NaN keeps a fraction bit
    }
    // The bias change in reverse: 1.0 has the field 127, which gives 15 and the half 0x3C00.
    const int e = int(exponentField) - 112;
    // Magnitudes below 2^-15 become +0, and the sign is lost, also for -0.
    if (e < 0) return 0;
    // From 65536 upwards the exponent no longer fits, and the result is an infinity of the same
    // sign.
    if (e >= 31) return uint16_t(sign | 0x7C00);
    return uint16_t(sign | uint32_t(e) << 10 | fraction);
}

int IsColorFormatValid(const COLOR_FORMAT *f) {
    if (f->formatCode > 7 || f->maxPaletteIndex < 0 || f->maxPaletteIndex > 255) return 0;
    const uint32_t masks[4] = {f->redMask, f->greenMask, f->blueMask, f->alphaMask};
    // The row-of-channels layout: the size must follow from count and width, and everything that
    // belongs to masks has to be 0, so that no code can mistake one kind for the other.
    if (f->channelCount != 0) {
        const int bits = f->bitsPerChannel;
        if (f->formatCode != 0 || f->channelCount > 4 || (bits != 8 && bits != 16 && bits != 32)) return 0;
        if (f->floatFlag > 1 || (f->floatFlag && bits == 8)) return 0;
        if (f->bytesPerPixel != f->channelCount * bits / 8 || f->bitDepth != 0) return 0;
        for (uint32_t m : masks)
            if (m) return 0;
        return f->redWidth + f->greenWidth + f->blueWidth + f->alphaWidth == 0 && f->unusedMask == 0;
    }
    if (f->bitsPerChannel != 0 || f->floatFlag != 0) return 0;
    if (f->formatCode != 0) {
        // Blocks that expand to 32-bit ARGB.
        if (f->bitDepth != (f->formatCode == 1 ? 4 : 8) || f->bytesPerPixel != 4) return 0;
        if (masks[0] != 0xFF0000 || masks[1] != 0xFF00 || masks[2] != 0xFF || masks[3] != 0xFF000000u) return 0;
    } else {
        if (f->bitDepth != 8 && f->bitDepth != 16 && f->bitDepth != 24 && f->bitDepth != 32) return 0;
        if (f->bytesPerPixel != f->bitDepth / 8) return 0;
    }
    // A palette's masks describe its 32-bit entries, a block format's the pixels it expands to.
    const uint32_t room = f->bitDepth == 8 || f->formatCode != 0 ? 0xFFFFFFFFu : DepthMask(f->bitDepth);
    uint32_t seen = 0;
    for (uint32_t m : masks) {
        // Each mask must fit the room and share no bit with those before it. Overlapping channels
        // would carry into each other when PackColorCode adds them.
        if ((m & ~room) || (m & seen)) return 0;
        seen |= m;
    }
    if ((f->unusedMask & seen) || (f->unusedMask & ~room)) return 0;
    // Packing and unpacking use shift and width without looking at the mask's shape, so a
    // disagreement has to be caught here.
    return MaskMatches(f->redMask, f->redShift, f->redWidth) && MaskMatches(f->greenMask, f->greenShift, f->greenWidth) &&
           MaskMatches(f->blueMask, f->blueShift, f->blueWidth) && MaskMatches(f->alphaMask, f->alphaShift, f->alphaWidth);
}

namespace {

// The record's words after its sixteen bytes: four masks, the unused mask, the highest palette index
// and the 256 palette entries.
template <class F, class Visit> void VisitRecordWords(F *f, Visit visit) {
    // The numbers are the stored layout: word i lies at byte 16 + 4 x i, so the last, 261, ends at
    // byte 1064. Reader and writer share this list, and changing its order changes the record for
    // both.
    visit(0, f->redMask);
    visit(1, f->greenMask);
    visit(2, f->blueMask);
    visit(3, f->alphaMask);
    visit(4, f->unusedMask);
    visit(5, f->maxPaletteIndex);
    for (int i = 0; i < 256; ++i) visit(6 + i, f->palette[i]);
}

} // namespace

int ReadColorFormatRecord(const void *bytes, size_t size, COLOR_FORMAT *f) {
    // Cleared before the first check, so a failed read leaves an all-zero format and not the
    // caller's old one.
    std::memset(f, 0, sizeof(*f));
    if (!bytes || size < COLOR_FORMAT_RECORD_BYTES) return -1;
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    COLOR_FORMAT r;
    // The first sixteen fields are single bytes and have no byte order, so they are copied as they
    // lie.
    std::memcpy(&r, p, 16);
    // decltype(+word) is the plain type of the field. It makes the palette index signed, so a
    // stored 0xFFFFFFFF becomes -1 and is refused below.
    VisitRecordWords(&r, [p](int i, auto &word) { word = decltype(+word)(ReadLittleEndian32(p + 16 + 4 * i)); });
    // The check runs on the local copy; the caller's record receives only a format that passed.
    if (!IsColorFormatValid(&r)) return -1;
    *f = r;
    return 0;
}

// The format is not checked here: an invalid one is written as it is, and ReadColorFormatRecord
// then refuses it.
int WriteColorFormatRecord(const COLOR_FORMAT *f, void *bytes, size_t size) {
    if (!bytes || size < COLOR_FORMAT_RECORD_BYTES) return -1;
    uint8_t *p = static_cast<uint8_t *>(bytes);
    std::memcpy(p, f, 16);
    VisitRecordWords(f, [p](int i, const auto &word) { WriteLittleEndian32(p + 16 + 4 * i, uint32_t(word)); });
    return 0;
}
