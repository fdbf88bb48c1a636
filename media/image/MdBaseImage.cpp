// Colour formats and the converting copy between pixel buffers (integer mask and palette formats;
// multi-channel formats are copied only between identical layouts).
#include "MdBaseImage.h"

#include <cstddef>
#include <cstring>

namespace {

void MaskRun(uint32_t mask, uint8_t *shift, uint8_t *width) {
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

uint32_t ReadCode(const uint8_t *p, int bytes) {
    switch (bytes) {
    case 1: return p[0];
    case 2: return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    case 3: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    case 4: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    default: return 0;
    }
}

void WriteCode(uint8_t *p, int bytes, uint32_t v) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool IsPalette(const COLOR_FORMAT *f) { return f->channelCount == 0 && f->bitDepth == 8 && f->bytesPerPixel == 1; }
bool IsMulti(const COLOR_FORMAT *f) { return f->channelCount != 0; }

// A channel of width s made width t: narrower keeps the top bits, wider scales to full range.
uint32_t Widen(uint32_t v, int s, int t) {
    if (s == t || s == 0) return s == 0 ? 0 : v;
    if (t < s) return v >> (s - t);
    return v * ((1u << (t - s)) - 1) / ((1u << s) - 1) + (v << (t - s));
}

// The fixed-bit-move conversions of the common pairs: a narrower channel keeps the source's top
// bits, a wider one gets them at its top with zero low bits.
enum Kind { K_OTHER, K_PAL, K_RGB24, K_BGR24, K_ARGB32, K_XRGB32, K_ABGR32, K_XBGR32, K_R5G6B5, K_X1R5G5B5,
            K_A1R5G5B5, K_R5G5B5_1161, K_R5G5B5A1, K_A4R4G4B4 };

bool Masks(const COLOR_FORMAT *f, uint32_t r, uint32_t g, uint32_t b) {
    return f->redMask == r && f->greenMask == g && f->blueMask == b;
}

Kind KindOf(const COLOR_FORMAT *f) {
    if (f->formatCode != 0 || IsMulti(f)) return K_OTHER;
    if (IsPalette(f)) return K_PAL;
    switch (f->bitDepth) {
    case 24:
        if (f->alphaMask) return K_OTHER;
        if (Masks(f, 0xFF0000, 0xFF00, 0xFF)) return K_RGB24;
        if (Masks(f, 0xFF, 0xFF00, 0xFF0000)) return K_BGR24;
        return K_OTHER;
    case 32:
        if (Masks(f, 0xFF0000, 0xFF00, 0xFF)) return f->alphaMask == 0xFF000000u ? K_ARGB32 : f->alphaMask == 0 ? K_XRGB32 : K_OTHER;
        if (Masks(f, 0xFF, 0xFF00, 0xFF0000)) return f->alphaMask == 0xFF000000u ? K_ABGR32 : f->alphaMask == 0 ? K_XBGR32 : K_OTHER;
        return K_OTHER;
    case 16:
        if (Masks(f, 0xF800, 0x07E0, 0x001F)) return f->alphaMask == 0 ? K_R5G6B5 : K_OTHER;
        if (Masks(f, 0x7C00, 0x03E0, 0x001F)) return f->alphaMask == 0 ? K_X1R5G5B5 : f->alphaMask == 0x8000 ? K_A1R5G5B5 : K_OTHER;
        if (Masks(f, 0xF800, 0x07C0, 0x003E)) return f->alphaMask == 0 ? K_R5G5B5_1161 : f->alphaMask == 1 ? K_R5G5B5A1 : K_OTHER;
        if (Masks(f, 0x0F00, 0x00F0, 0x000F) && f->alphaMask == 0xF000) return K_A4R4G4B4;
        return K_OTHER;
    default: return K_OTHER;
    }
}

// Destination tests of the direct pairs.
bool Is32ColourAnyAlpha(const COLOR_FORMAT *d) {
    return d->channelCount == 0 && d->bitDepth == 32 && (Masks(d, 0xFF0000, 0xFF00, 0xFF) || Masks(d, 0xFF, 0xFF00, 0xFF0000));
}
bool Is1555ColourAnyAlpha(const COLOR_FORMAT *d) {
    return d->channelCount == 0 && d->bitDepth == 16 && Masks(d, 0x7C00, 0x03E0, 0x001F);
}

enum DirectNote { N_NONE = 0, N_FORCE_TOP = 1, N_COPY = 2, N_GREEN_REPEAT = 4 };

// Returns -1 when the pair has no direct conversion, else its notes.
int DirectPair(const COLOR_FORMAT *s, const COLOR_FORMAT *d, bool key) {
    const Kind sk = KindOf(s), dk = KindOf(d);
    if (key) {
        switch (sk) {
        case K_PAL: case K_RGB24: case K_BGR24:
            return (dk == K_A1R5G5B5 || dk == K_ARGB32 || dk == K_ABGR32) ? N_NONE : -1;
        case K_R5G6B5: case K_X1R5G5B5:
            return (dk == K_R5G5B5A1 || dk == K_A1R5G5B5 || dk == K_ARGB32 || dk == K_ABGR32) ? N_NONE : -1;
        case K_XRGB32: return dk == K_ABGR32 ? N_NONE : -1;
        default: return -1;
        }
    }
    switch (sk) {
    case K_PAL:
        if (dk == K_R5G6B5 || dk == K_X1R5G5B5 || dk == K_ARGB32 || dk == K_ABGR32) return N_NONE;
        return dk == K_XRGB32 ? N_FORCE_TOP : -1;
    case K_RGB24:
        if (dk == K_R5G6B5 || dk == K_X1R5G5B5) return N_NONE;
        return Is32ColourAnyAlpha(d) ? N_FORCE_TOP : -1;
    case K_BGR24:
        if (dk == K_R5G6B5) return N_NONE;
        return (Is1555ColourAnyAlpha(d) || Is32ColourAnyAlpha(d)) ? N_FORCE_TOP : -1;
    case K_ARGB32:
        if (dk == K_ABGR32) return N_NONE;
        return dk == K_XRGB32 ? N_COPY : -1;
    case K_XRGB32: return (dk == K_R5G6B5 || dk == K_X1R5G5B5 || dk == K_ABGR32) ? N_NONE : -1;
    case K_XBGR32:
        if (dk == K_R5G6B5 || dk == K_X1R5G5B5) return N_NONE;
        return (dk == K_ARGB32 || dk == K_XRGB32) ? N_FORCE_TOP : -1;
    case K_A1R5G5B5: return dk == K_ABGR32 ? N_NONE : -1;
    case K_X1R5G5B5:
        if (dk == K_A1R5G5B5 || dk == K_A4R4G4B4 || dk == K_ARGB32 || dk == K_ABGR32) return N_NONE;
        return dk == K_R5G6B5 ? N_GREEN_REPEAT : -1;
    case K_R5G6B5:
        return (dk == K_RGB24 || dk == K_ABGR32 || dk == K_XRGB32 || dk == K_A1R5G5B5 || dk == K_X1R5G5B5) ? N_NONE : -1;
    case K_R5G5B5_1161:
        if (dk == K_R5G6B5 || dk == K_A4R4G4B4 || dk == K_ARGB32 || dk == K_ABGR32) return N_NONE;
        return (dk == K_X1R5G5B5 || dk == K_A1R5G5B5) ? N_FORCE_TOP : -1;
    default: return -1;
    }
}

uint32_t MoveBits(uint32_t v, int s, int t) { return t <= s ? v >> (s - t) : v << (t - s); }

struct Channels {
    uint32_t r, g, b, a;
    bool hasA;
};

Channels Split(const COLOR_FORMAT *f, uint32_t code) {
    Channels c;
    c.r = (code & f->redMask) >> f->redShift;
    c.g = (code & f->greenMask) >> f->greenShift;
    c.b = (code & f->blueMask) >> f->blueShift;
    c.hasA = f->alphaWidth != 0;
    c.a = c.hasA ? (code & f->alphaMask) >> f->alphaShift : 0;
    return c;
}

// For a palette format the channel description is that of its 32-bit entries.
uint32_t SourceCode(const COLOR_FORMAT *f, const uint8_t *p, bool pal) {
    return pal ? f->palette[p[0]] : ReadCode(p, f->bytesPerPixel);
}

int BltDirect(uint8_t *dst, int dstPitch, const COLOR_FORMAT *d, const uint8_t *src, int srcPitch,
              const COLOR_FORMAT *s, int w, int h, int notes, bool key, uint32_t keyColor) {
    const bool pal = IsPalette(s);
    const int sb = s->bytesPerPixel, db = d->bytesPerPixel;
    const uint32_t dFull = d->alphaMask;
    const uint32_t colourMasks = d->redMask | d->greenMask | d->blueMask;
    const uint32_t top = d->bitDepth >= 32 ? ~colourMasks : (((1u << d->bitDepth) - 1) & ~colourMasks);
    // The key in the source's own terms.
    const uint32_t kr = (keyColor >> 16) & 0xFF, kg = (keyColor >> 8) & 0xFF, kb = keyColor & 0xFF;
    const uint32_t keyR = kr >> (8 - (s->redWidth > 8 ? 8 : s->redWidth));
    const uint32_t keyG = kg >> (8 - (s->greenWidth > 8 ? 8 : s->greenWidth));
    const uint32_t keyB = kb >> (8 - (s->blueWidth > 8 ? 8 : s->blueWidth));
    for (int y = 0; y < h; ++y) {
        const uint8_t *sp = src + ptrdiff_t(y) * srcPitch;
        uint8_t *dp = dst + ptrdiff_t(y) * dstPitch;
        for (int x = 0; x < w; ++x, sp += sb, dp += db) {
            const uint32_t code = SourceCode(s, sp, pal);
            if (notes & N_COPY) {
                WriteCode(dp, db, code);
                continue;
            }
            Channels c = Split(s, code);
            uint32_t out = MoveBits(c.r, s->redWidth, d->redWidth) << d->redShift |
                           MoveBits(c.g, s->greenWidth, d->greenWidth) << d->greenShift |
                           MoveBits(c.b, s->blueWidth, d->blueWidth) << d->blueShift;
            if ((notes & N_GREEN_REPEAT) && (c.g & 1)) out |= 1u << d->greenShift;
            if (d->alphaWidth) {
                uint32_t a;
                if (key) {
                    const bool match = pal ? code == (keyColor & 0xFFFFFF)
                                           : (c.r == keyR && c.g == keyG && c.b == keyB);
                    a = match ? 0 : dFull;
                } else if (!c.hasA) {
                    a = dFull;
                } else if (s->alphaWidth == 1) {
                    a = c.a ? dFull : 0;
                } else {
                    a = MoveBits(c.a, s->alphaWidth, d->alphaWidth) << d->alphaShift;
                }
                out |= a & dFull;
            }
            if (notes & N_FORCE_TOP) out |= top;
            WriteCode(dp, db, out);
        }
    }
    return 0;
}

const int kDither[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

} // namespace

int InitColorDataFromMasks(COLOR_FORMAT *f, int bitDepth, uint32_t redMask, uint32_t greenMask,
                           uint32_t blueMask, uint32_t alphaMask, int channelCount, int bitsPerChannel,
                           int floatFlag) {
    std::memset(f, 0, sizeof(*f));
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
    const uint32_t all = bitDepth >= 32 ? 0xFFFFFFFFu : ((1u << bitDepth) - 1);
    f->unusedMask = all & ~(redMask | greenMask | blueMask | alphaMask);
    MaskRun(redMask, &f->redShift, &f->redWidth);
    MaskRun(greenMask, &f->greenShift, &f->greenWidth);
    MaskRun(blueMask, &f->blueShift, &f->blueWidth);
    MaskRun(alphaMask, &f->alphaShift, &f->alphaWidth);
    MaskRun(f->unusedMask, &f->unusedPosition, &f->unusedWidth);
    return 0;
}

uint32_t PackColorCode(const COLOR_FORMAT *f, int r, int g, int b, int a) {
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
        auto part = [](int v, int width, int shift) -> uint32_t {
            if (width > 8) return 0;
            return ((uint32_t(v) & 0xFF) >> (8 - width)) << shift;
        };
        uint32_t code = part(r, f->redWidth, f->redShift) + part(g, f->greenWidth, f->greenShift) +
                        part(b, f->blueWidth, f->blueShift) + f->unusedMask;
        if (f->alphaWidth) code += part(a, f->alphaWidth, f->alphaShift);
        return code;
    }
    int best = 0;
    long long bestDist = -1;
    for (int i = 0; i < 256; ++i) {
        const uint32_t e = f->palette[i];
        const long long db = int(e & 0xFF) - b, dg = int((e >> 8) & 0xFF) - g, dr = int((e >> 16) & 0xFF) - r;
        const long long dist = db * db + dg * dg + dr * dr;
        if (bestDist < 0 || dist < bestDist) {
            bestDist = dist;
            best = i;
        }
    }
    return uint32_t(best);
}

int BltConvertPixelFormat(void *dstPixels, int dstPitch, const COLOR_FORMAT *d, const void *srcPixels,
                          int srcPitch, const COLOR_FORMAT *s, const void *alphaPixels, int alphaPitch,
                          const COLOR_FORMAT *af, int dstX, int dstY, const MD_RECT *rect, int mirror,
                          int keyToAlpha, uint32_t keyColor, int ditherMode, int zeroColor, int redToAlpha,
                          int keySkip, int paletteRemap) {
    if (!dstPixels || !srcPixels || !d || !s || !rect) return -1;
    const int w = rect->right - rect->left, h = rect->bottom - rect->top;
    if (w <= 0 || h <= 0) return -1;
    const bool alphaImage = alphaPixels && af && d->alphaWidth != 0 && s->alphaWidth == 0;
    bool key = keyToAlpha && d->alphaWidth != 0 && s->alphaWidth == 0 && !alphaPixels && !redToAlpha;
    if (mirror) keySkip = 0;
    const int sb = s->bytesPerPixel, db = d->bytesPerPixel;
    const uint8_t *src = static_cast<const uint8_t *>(srcPixels) + ptrdiff_t(rect->top) * srcPitch + ptrdiff_t(rect->left) * sb;
    uint8_t *dst = static_cast<uint8_t *>(dstPixels) + ptrdiff_t(dstY) * dstPitch + ptrdiff_t(dstX) * db;

    // Multi-channel formats: only identical layouts are copied here.
    if (IsMulti(s) || IsMulti(d)) {
        if (key) key = false;
        const bool same = IsMulti(s) && IsMulti(d) && s->floatFlag == d->floatFlag &&
                          s->bitsPerChannel == d->bitsPerChannel && s->channelCount == d->channelCount && sb == db;
        if (!same || alphaImage || zeroColor || redToAlpha) return -1;
        for (int y = 0; y < h; ++y) std::memcpy(dst + ptrdiff_t(y) * dstPitch, src + ptrdiff_t(y) * srcPitch, size_t(w) * sb);
        return 0;
    }
    if (sb < 1 || sb > 4 || db < 1 || db > 4) {
        if (d->bitDepth != 4) return -1;
    }

    // Four bits a pixel: two source bytes make one destination byte.
    if (d->bitDepth == 4) {
        if (s->bitDepth != 8 || (dstX & 1)) return -1;
        uint8_t *row = static_cast<uint8_t *>(dstPixels) + ptrdiff_t(dstY) * dstPitch + dstX / 2;
        for (int y = 0; y < h; ++y) {
            const uint8_t *sp = src + ptrdiff_t(y) * srcPitch;
            uint8_t *dp = row + ptrdiff_t(y) * dstPitch;
            int x = 0;
            for (; x + 1 < w; x += 2) *dp++ = uint8_t((sp[x + 1] << 4) | (sp[x] & 0x0F));
            if (x < w) *dp = sp[x];
        }
        return 0;
    }
    const bool sPal = IsPalette(s), dPal = IsPalette(d);
    if (paletteRemap && sPal && dPal && std::memcmp(s->palette, d->palette, sizeof(s->palette)) != 0) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t e = s->palette[src[ptrdiff_t(y) * srcPitch + x]];
                dst[ptrdiff_t(y) * dstPitch + x] = uint8_t(PackColorCode(d, (e >> 16) & 0xFF, (e >> 8) & 0xFF, e & 0xFF, 0));
            }
        return 0;
    }
    if (dPal && !sPal && !redToAlpha && !mirror) {
        if (s->bitDepth != 16 && s->bitDepth != 24 && s->bitDepth != 32) return 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Channels c = Split(s, ReadCode(src + ptrdiff_t(y) * srcPitch + ptrdiff_t(x) * sb, sb));
                dst[ptrdiff_t(y) * dstPitch + x] = uint8_t(PackColorCode(d, int(c.r), int(c.g), int(c.b), int(c.a)));
            }
        return 0;
    }
    if (dPal && sPal && !zeroColor && !redToAlpha && !keySkip && !mirror) {
        int highest = 0;
        for (int y = 0; y < h; ++y) {
            const uint8_t *sp = src + ptrdiff_t(y) * srcPitch;
            std::memcpy(dst + ptrdiff_t(y) * dstPitch, sp, size_t(w));
            for (int x = 0; x < w; ++x)
                if (sp[x] > highest) highest = sp[x];
        }
        return highest;
    }
    const bool sameLayout = s->bitDepth == d->bitDepth && s->redMask == d->redMask && s->greenMask == d->greenMask &&
                            s->blueMask == d->blueMask && s->alphaMask == d->alphaMask;
    if (!key && !alphaImage && !zeroColor && !redToAlpha && sameLayout) {
        const uint32_t keyCode = keyColor & (sb >= 4 ? 0xFFFFFFFFu : ((1u << (8 * sb)) - 1));
        for (int y = 0; y < h; ++y) {
            const uint8_t *sp = src + ptrdiff_t(y) * srcPitch;
            uint8_t *dp = dst + ptrdiff_t(y) * dstPitch;
            if (!mirror && !keySkip) {
                std::memcpy(dp, sp, size_t(w) * sb);
                continue;
            }
            for (int x = 0; x < w; ++x) {
                const uint32_t v = ReadCode(sp + ptrdiff_t(x) * sb, sb);
                if (keySkip && v == keyCode) continue;
                WriteCode(dp + ptrdiff_t(mirror ? w - 1 - x : x) * db, db, v);
            }
        }
        return 0;
    }
    if (key && !zeroColor && !redToAlpha && s->bitDepth == d->bitDepth && s->redMask == d->redMask &&
        s->greenMask == d->greenMask && s->blueMask == d->blueMask && !mirror) {
        const uint32_t keyCode = PackColorCode(d, (keyColor >> 16) & 0xFF, (keyColor >> 8) & 0xFF, keyColor & 0xFF, 255);
        const uint32_t outside = ~(d->redMask | d->greenMask | d->blueMask);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t v = ReadCode(src + ptrdiff_t(y) * srcPitch + ptrdiff_t(x) * sb, sb);
                if (sb == 4) v |= outside;
                const uint32_t out = v == keyCode ? (v & ~d->alphaMask) : (v | d->alphaMask);
                WriteCode(dst + ptrdiff_t(y) * dstPitch + ptrdiff_t(x) * db, db, out);
            }
        return 0;
    }
    if (!ditherMode && !zeroColor && !redToAlpha && !mirror && !alphaImage && !keySkip) {
        const int notes = DirectPair(s, d, key);
        if (notes >= 0) return BltDirect(dst, dstPitch, d, src, srcPitch, s, w, h, notes, key, keyColor);
    }

    // General conversion, pixel by pixel.
    const uint32_t srcChannelMasks = s->redMask | s->greenMask | s->blueMask | s->alphaMask;
    uint32_t skipKey = 0;
    if (keySkip) {
        skipKey = key ? keyColor : (keyColor & (s->bitDepth >= 32 ? 0xFFFFFFFFu : ((1u << s->bitDepth) - 1)) & srcChannelMasks);
    }
    uint32_t keyR = 0, keyG = 0, keyB = 0;
    if (key) {
        const uint32_t kc = PackColorCode(s, (keyColor >> 16) & 0xFF, (keyColor >> 8) & 0xFF, keyColor & 0xFF, 0);
        const Channels k = Split(s, sPal ? s->palette[kc & 0xFF] : kc);
        keyR = k.r;
        keyG = k.g;
        keyB = k.b;
    }
    const uint32_t dFullA = d->alphaWidth ? (d->alphaMask >> d->alphaShift) : 0;
    const bool convert = s->redWidth != d->redWidth || s->greenWidth != d->greenWidth ||
                         (alphaImage && af->redWidth != d->alphaWidth);
    const int ab = alphaImage ? af->bytesPerPixel : 0;
    const uint8_t *asrc = alphaImage ? static_cast<const uint8_t *>(alphaPixels) + ptrdiff_t(rect->top) * alphaPitch + ptrdiff_t(rect->left) * ab : nullptr;
    uint32_t acc[4] = {0, 0, 0, 0};
    for (int y = 0; y < h; ++y) {
        const uint8_t *sp = src + ptrdiff_t(y) * srcPitch;
        uint8_t *dp = dst + ptrdiff_t(y) * dstPitch;
        for (int x = 0; x < w; ++x) {
            const uint32_t code = SourceCode(s, sp + ptrdiff_t(x) * sb, sPal);
            if (keySkip && !sPal && (code & srcChannelMasks) == skipKey) continue;
            Channels c = Split(s, code);
            uint32_t a;
            if (key) {
                a = (c.r == keyR && c.g == keyG && c.b == keyB) ? 0 : dFullA;
            } else if (alphaImage) {
                const uint8_t *ap = asrc + ptrdiff_t(y) * alphaPitch + ptrdiff_t(x) * ab;
                const uint32_t acode = IsPalette(af) ? af->palette[ap[0]] : ReadCode(ap, ab);
                const uint32_t ar = (acode & af->redMask) >> af->redShift;
                a = Widen(ar, af->redWidth, d->alphaWidth);
            } else if (c.hasA) {
                a = d->alphaWidth ? Widen(c.a, s->alphaWidth, d->alphaWidth) : 0;
            } else {
                a = dFullA;
            }
            if (redToAlpha) a = c.r;
            uint32_t r = c.r, g = c.g, b = c.b;
            if (convert) {
                const uint32_t sr = r, sg = g, sbv = b;
                r = Widen(r, s->redWidth, d->redWidth);
                g = Widen(g, s->greenWidth, d->greenWidth);
                b = Widen(b, s->blueWidth, d->blueWidth);
                if (ditherMode) {
                    const uint32_t in[3] = {sr, sg, sbv};
                    uint32_t *outv[3] = {&r, &g, &b};
                    const int sw[3] = {s->redWidth, s->greenWidth, s->blueWidth};
                    const int tw[3] = {d->redWidth, d->greenWidth, d->blueWidth};
                    for (int i = 0; i < 3; ++i) {
                        if (tw[i] >= sw[i]) continue;
                        const int drop = sw[i] - tw[i];
                        const uint32_t dropped = in[i] & ((1u << drop) - 1);
                        bool up;
                        if (ditherMode == 1) {
                            up = dropped > ((1u << drop) * uint32_t(kDither[y & 3][x & 3])) / 16;
                        } else {
                            acc[i] += dropped;
                            up = acc[i] > (1u << drop) - 1;
                            if (up) acc[i] &= (1u << drop) - 1;
                        }
                        const uint32_t lim = (1u << tw[i]) - 1;
                        if (up && *outv[i] < lim) ++*outv[i];
                    }
                }
            }
            if (zeroColor) r = g = b = 0;
            uint32_t out = (a << d->alphaShift & d->alphaMask) | (b << d->blueShift & d->blueMask) |
                           (g << d->greenShift & d->greenMask) | (r << d->redShift & d->redMask);
            if (db == 1) out &= 0xFF;
            else if (db != 3) out |= d->unusedMask;
            WriteCode(dp + ptrdiff_t(mirror ? w - 1 - x : x) * db, db, out);
        }
    }
    return 0;
}
