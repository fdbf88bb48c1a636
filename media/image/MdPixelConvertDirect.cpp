// The direct cases of the converting blit. Each pair is reduced to fixed moves of bit fields (source
// field, left and right shift, destination position), constant bits and an alpha rule, and runs in a
// loop specialised for the two pixel sizes; palette sources go through a 256-entry table of
// destination codes built once per call.
#include "MdPixelConvertDirect.h"

#include "MdPixelBits.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

// The row loops are meant to be vectorised; gcc's default at -O2 does not vectorise loops of
// unknown length.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-loop-vectorize", "vect-cost-model=dynamic")
#endif

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel codes are read as little-endian words");

namespace {

enum Kind {
    K_OTHER, K_PAL, K_RGB24, K_BGR24, K_ARGB32, K_XRGB32, K_ABGR32, K_XBGR32, K_R5G6B5, K_X1R5G5B5,
    K_A1R5G5B5, K_R5G5B5_1161, K_R5G5B5A1, K_A4R4G4B4, K_CH1, K_CH2
};

bool Colours(const COLOR_FORMAT *f, uint32_t r, uint32_t g, uint32_t b) {
    return f->redMask == r && f->greenMask == g && f->blueMask == b;
}

// Red at bit 16 (ARGB order) or at bit 0 (ABGR order); -1 for other 32-bit colour masks.
int Order32(const COLOR_FORMAT *f) {
    if (f->channelCount || f->bitDepth != 32) return -1;
    if (Colours(f, 0xFF0000, 0xFF00, 0xFF)) return 0;
    if (Colours(f, 0xFF, 0xFF00, 0xFF0000)) return 1;
    return -1;
}

bool Is1555Colours(const COLOR_FORMAT *f) {
    return !f->channelCount && f->bitDepth == 16 && Colours(f, 0x7C00, 0x03E0, 0x001F);
}

Kind KindOf(const COLOR_FORMAT *f) {
    if (f->formatCode != 0) return K_OTHER;
    if (f->channelCount) {
        if (f->bitsPerChannel != 8 || f->floatFlag) return K_OTHER;
        return f->channelCount == 1 ? K_CH1 : f->channelCount == 2 ? K_CH2 : K_OTHER;
    }
    const uint32_t a = f->alphaMask;
    switch (f->bitDepth) {
    case 8: return Colours(f, 0xFF0000, 0xFF00, 0xFF) && (a == 0 || a == 0xFF000000u) ? K_PAL : K_OTHER;
    case 24:
        if (a) return K_OTHER;
        return Colours(f, 0xFF0000, 0xFF00, 0xFF) ? K_RGB24 : Colours(f, 0xFF, 0xFF00, 0xFF0000) ? K_BGR24 : K_OTHER;
    case 32: {
        const int order = Order32(f);
        if (order < 0 || (a != 0 && a != 0xFF000000u)) return K_OTHER;
        if (order == 0) return a ? K_ARGB32 : K_XRGB32;
        return a ? K_ABGR32 : K_XBGR32;
    }
    case 16:
        if (Colours(f, 0xF800, 0x07E0, 0x001F)) return a == 0 ? K_R5G6B5 : K_OTHER;
        if (Colours(f, 0x7C00, 0x03E0, 0x001F)) return a == 0 ? K_X1R5G5B5 : a == 0x8000 ? K_A1R5G5B5 : K_OTHER;
        if (Colours(f, 0xF800, 0x07C0, 0x003E)) return a == 0 ? K_R5G5B5_1161 : a == 1 ? K_R5G5B5A1 : K_OTHER;
        if (Colours(f, 0x0F00, 0x00F0, 0x000F) && a == 0xF000) return K_A4R4G4B4;
        return K_OTHER;
    default: return K_OTHER;
    }
}

// ---- Pixel loads and stores ----------------------------------------------------------------------

template <int N> inline uint32_t Load(const uint8_t *p) {
    if (N == 1) return p[0];
    if (N == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    if (N == 3) return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

template <int N> inline void Store(uint8_t *p, uint32_t v) {
    if (N == 1) {
        p[0] = uint8_t(v);
    } else if (N == 2) {
        const uint16_t h = uint16_t(v);
        std::memcpy(p, &h, 2);
    } else if (N == 3) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    } else {
        std::memcpy(p, &v, 4);
    }
}

// The arguments are copied into locals (byte stores could otherwise alias them), so that each row is
// one simple loop the compiler turns into vector code. Three-byte sources are read as four-byte
// words but for a row's last pixel, which may end the buffer.
template <int SB, int DB, class F> void Rows(const PIXEL_CONVERT_DIRECT_ARGS &a, const F convert) {
    const int width = a.width, height = a.height;
    const ptrdiff_t srcPitch = a.srcPitch, dstPitch = a.dstPitch;
    const uint8_t *const src = a.src;
    uint8_t *const dst = a.dst;
    for (int y = 0; y < height; ++y) {
        const uint8_t *sp = src + y * srcPitch;
        uint8_t *dp = dst + y * dstPitch;
        const int wide = SB == 3 ? width - 1 : width;
        for (int x = 0; x < wide; ++x) Store<DB>(dp + ptrdiff_t(x) * DB, convert(Load<SB == 3 ? 4 : SB>(sp + ptrdiff_t(x) * SB) & (SB == 3 ? 0xFFFFFFu : ~0u)));
        if (SB == 3 && width > 0) Store<DB>(dp + ptrdiff_t(width - 1) * DB, convert(Load<3>(sp + ptrdiff_t(width - 1) * 3)));
    }
}

template <int DB> void RowsThroughTable(const PIXEL_CONVERT_DIRECT_ARGS &a, const uint32_t *table) {
    for (int y = 0; y < a.height; ++y) {
        const uint8_t *sp = a.src + ptrdiff_t(y) * a.srcPitch;
        uint8_t *dp = a.dst + ptrdiff_t(y) * a.dstPitch;
        for (int x = 0; x < a.width; ++x) Store<DB>(dp + ptrdiff_t(x) * DB, table[sp[x]]);
    }
}

void RowsThroughTable(const PIXEL_CONVERT_DIRECT_ARGS &a, const uint32_t *table, int dstBytes) {
    switch (dstBytes) {
    case 2: RowsThroughTable<2>(a, table); break;
    case 3: RowsThroughTable<3>(a, table); break;
    default: RowsThroughTable<4>(a, table); break;
    }
}

// ---- Field moves ---------------------------------------------------------------------------------

// One channel: the source field's bits that survive (its top bits when the destination is
// narrower), shifted from their place to the destination field's top. `from`, `to`, `up` and
// `down` describe the move; `keep`, `left` and `right` perform it.
struct FieldMove {
    int from, to, up, down;
    uint32_t keep;
    int left, right;
    uint32_t Apply(uint32_t code) const { return ((code & keep) << left) >> right; }
};

// How the alpha of a destination pixel is made.
enum AlphaRule { ALPHA_CONSTANT, ALPHA_ONE_BIT, ALPHA_MOVED, ALPHA_KEY };

struct Moves {
    FieldMove channel[3];     // red, green, blue
    FieldMove alpha;          // ALPHA_MOVED
    uint32_t sourceAlphaMask; // ALPHA_ONE_BIT: the source's alpha bit
    uint32_t alphaBits;       // ALPHA_ONE_BIT, ALPHA_KEY: the destination's alpha bits
    uint32_t constantBits;    // full alpha (ALPHA_CONSTANT) and bits the notes set
    int greenShift;           // the repeated lowest green bit: source position
    uint32_t greenRepeat;     // 1 to repeat it at the destination green's lowest bit, else 0
    int greenTo;
    uint32_t keyColourMask, keyCode; // ALPHA_KEY: the source's colour bits and the key in them
};

FieldMove Move(const COLOR_FORMAT *s, const COLOR_FORMAT *d, int channel) {
    const uint8_t sw[4] = {s->redWidth, s->greenWidth, s->blueWidth, s->alphaWidth};
    const uint8_t ss[4] = {s->redShift, s->greenShift, s->blueShift, s->alphaShift};
    const uint8_t dw[4] = {d->redWidth, d->greenWidth, d->blueWidth, d->alphaWidth};
    const uint8_t ds[4] = {d->redShift, d->greenShift, d->blueShift, d->alphaShift};
    FieldMove m;
    m.from = ss[channel];
    m.to = ds[channel];
    m.up = dw[channel] > sw[channel] ? dw[channel] - sw[channel] : 0;
    m.down = sw[channel] > dw[channel] ? sw[channel] - dw[channel] : 0;
    m.keep = uint32_t((LowBits64(sw[channel]) >> m.down << m.down) << m.from);
    const int net = m.to + m.up - m.down - m.from;
    m.left = net > 0 ? net : 0;
    m.right = net < 0 ? -net : 0;
    return m;
}

// How the colour channels move: field by field, or (for 8-bit channels in bytes 0 to 2) all staying
// where they are, or red and blue exchanging bytes 0 and 2.
enum Layout { LAYOUT_FIELDS, LAYOUT_SAME, LAYOUT_SWAP };

template <int SB, int DB, AlphaRule A, Layout L> void RowsOfMoves(const PIXEL_CONVERT_DIRECT_ARGS &a, const Moves &moves) {
    Rows<SB, DB>(a, [m = moves](uint32_t c) {
        uint32_t out = m.constantBits;
        if (L == LAYOUT_SAME) out |= c & 0xFFFFFF;
        else if (L == LAYOUT_SWAP) out |= (c & 0xFF00) | (c >> 16 & 0xFF) | (c & 0xFF) << 16;
        else
            out |= m.channel[0].Apply(c) | m.channel[1].Apply(c) | m.channel[2].Apply(c) |
                   ((c >> m.greenShift) & m.greenRepeat) << m.greenTo;
        if (A == ALPHA_ONE_BIT) out |= (c & m.sourceAlphaMask) ? m.alphaBits : 0;
        if (A == ALPHA_MOVED) out |= m.alpha.Apply(c);
        if (A == ALPHA_KEY) out |= (c & m.keyColourMask) == m.keyCode ? 0 : m.alphaBits;
        return out;
    });
}

template <int SB, AlphaRule A, Layout L>
void RowsOfMoves(const PIXEL_CONVERT_DIRECT_ARGS &a, const Moves &m, int dstBytes) {
    switch (dstBytes) {
    case 2: RowsOfMoves<SB, 2, A, L>(a, m); break;
    case 3: RowsOfMoves<SB, 3, A, L>(a, m); break;
    default: RowsOfMoves<SB, 4, A, L>(a, m); break;
    }
}

template <AlphaRule A, Layout L> void RowsOfMoves(const PIXEL_CONVERT_DIRECT_ARGS &a, const Moves &m) {
    const int dstBytes = a.dstFormat->bytesPerPixel;
    switch (a.srcFormat->bytesPerPixel) {
    case 2: RowsOfMoves<2, A, L>(a, m, dstBytes); break;
    case 3: RowsOfMoves<3, A, L>(a, m, dstBytes); break;
    default: RowsOfMoves<4, A, L>(a, m, dstBytes); break;
    }
}

// The 8-bit layouts apply to pairs of 24- and 32-bit formats whose colour bytes stay or swap.
Layout LayoutOf(const Moves &m, const PIXEL_CONVERT_DIRECT_ARGS &a) {
    if (a.srcFormat->bytesPerPixel < 3 || a.dstFormat->bytesPerPixel < 3) return LAYOUT_FIELDS;
    const FieldMove &r = m.channel[0], &g = m.channel[1], &b = m.channel[2];
    for (const FieldMove *f : {&r, &g, &b})
        if (f->keep != 0xFFu << f->from || f->up || f->down) return LAYOUT_FIELDS;
    if (g.from != 8 || g.to != 8 || m.greenRepeat) return LAYOUT_FIELDS;
    if (r.from == r.to && b.from == b.to && ((r.from == 16 && b.from == 0) || (r.from == 0 && b.from == 16)))
        return LAYOUT_SAME;
    if (r.from == b.to && b.from == r.to && ((r.from == 16 && b.from == 0) || (r.from == 0 && b.from == 16)))
        return LAYOUT_SWAP;
    return LAYOUT_FIELDS;
}

// Pairs of 24- and 32-bit pixels whose colour bytes stay or swap.
template <AlphaRule A, Layout L> void RowsOfBytes(const PIXEL_CONVERT_DIRECT_ARGS &a, const Moves &m) {
    const bool from3 = a.srcFormat->bytesPerPixel == 3, to3 = a.dstFormat->bytesPerPixel == 3;
    if (from3) {
        if (to3) RowsOfMoves<3, 3, A, L>(a, m);
        else RowsOfMoves<3, 4, A, L>(a, m);
    } else {
        if (to3) RowsOfMoves<4, 3, A, L>(a, m);
        else RowsOfMoves<4, 4, A, L>(a, m);
    }
}

template <AlphaRule A> void RowsOfMoves(const PIXEL_CONVERT_DIRECT_ARGS &a, const Moves &m) {
    const Layout layout = LayoutOf(m, a);
    if constexpr (A == ALPHA_CONSTANT || A == ALPHA_KEY) {
        if (layout == LAYOUT_SAME) return RowsOfBytes<A, LAYOUT_SAME>(a, m);
        if (layout == LAYOUT_SWAP) return RowsOfBytes<A, LAYOUT_SWAP>(a, m);
    }
    RowsOfMoves<A, LAYOUT_FIELDS>(a, m);
}

// The fixed moves of a pair of mask formats. `topBits`: destination bits the pair's note sets.
Moves MovesOf(const COLOR_FORMAT *s, const COLOR_FORMAT *d, uint32_t topBits) {
    Moves m{};
    for (int i = 0; i < 3; ++i) m.channel[i] = Move(s, d, i);
    m.constantBits = topBits;
    return m;
}

void RunMoves(const PIXEL_CONVERT_DIRECT_ARGS &a, Moves &m, bool key) {
    const COLOR_FORMAT *s = a.srcFormat, *d = a.dstFormat;
    if (key) {
        // The key in the source's own terms: 24- and 32-bit colours as 0xRRGGBB, 16-bit colours
        // packed into the source format.
        const int kr = int(a.keyColor >> 16) & 0xFF, kg = int(a.keyColor >> 8) & 0xFF, kb = int(a.keyColor) & 0xFF;
        m.keyColourMask = s->redMask | s->greenMask | s->blueMask;
        m.keyCode = PackColorCode(s, kr, kg, kb, 0) & m.keyColourMask;
        m.alphaBits = d->alphaMask;
        RowsOfMoves<ALPHA_KEY>(a, m);
    } else if (!d->alphaMask || !s->alphaMask) {
        m.constantBits |= d->alphaMask;
        RowsOfMoves<ALPHA_CONSTANT>(a, m);
    } else if (s->alphaWidth == 1) {
        m.sourceAlphaMask = s->alphaMask;
        m.alphaBits = d->alphaMask;
        RowsOfMoves<ALPHA_ONE_BIT>(a, m);
    } else {
        m.alpha = Move(s, d, 3);
        RowsOfMoves<ALPHA_MOVED>(a, m);
    }
}

// ---- Palette sources -----------------------------------------------------------------------------

// The destination code of each palette entry, its colour moved like an ARGB32 pixel's.
void PaletteTable(const PIXEL_CONVERT_DIRECT_ARGS &a, const Moves &m, bool key, uint32_t *table) {
    const COLOR_FORMAT *s = a.srcFormat, *d = a.dstFormat;
    const uint32_t keyEntry = a.keyColor & 0xFFFFFF;
    for (int i = 0; i < 256; ++i) {
        const uint32_t e = s->palette[i];
        uint32_t out = m.constantBits | m.channel[0].Apply(e) | m.channel[1].Apply(e) | m.channel[2].Apply(e);
        if (key) out |= e == keyEntry ? 0 : d->alphaMask;
        else if (d->alphaMask) out |= s->alphaMask ? (e & 0xFF000000u) >> 24 << d->alphaShift : d->alphaMask;
        table[i] = out;
    }
}

// ---- The pairs -----------------------------------------------------------------------------------

// A destination named without alpha has alpha mask 0 (its kind says so); "any alpha" destinations are
// tested by their colour masks alone.
bool ArgbOrAbgr(Kind k) { return k == K_ARGB32 || k == K_ABGR32; }

// The note of a pair without a key: -1 when the pair is not direct, else the destination bits the
// note sets.
int64_t PairWithoutKey(Kind sk, const COLOR_FORMAT *d) {
    const Kind dk = KindOf(d);
    const bool colours32 = Order32(d) >= 0;
    const int64_t top32 = 0xFF000000u;
    switch (sk) {
    case K_PAL:
        if (dk == K_R5G6B5 || dk == K_X1R5G5B5 || ArgbOrAbgr(dk)) return 0;
        return dk == K_XRGB32 ? top32 : -1;
    case K_RGB24:
        if (dk == K_R5G6B5 || dk == K_X1R5G5B5) return 0;
        return colours32 ? top32 : -1;
    case K_BGR24:
        if (dk == K_R5G6B5) return 0;
        if (Is1555Colours(d)) return 0x8000;
        return colours32 ? top32 : -1;
    case K_ARGB32: return (dk == K_ABGR32 || dk == K_XRGB32) ? 0 : -1;
    case K_XRGB32: return (dk == K_R5G6B5 || dk == K_X1R5G5B5 || dk == K_ABGR32) ? 0 : -1;
    case K_XBGR32:
        if (dk == K_R5G6B5 || dk == K_X1R5G5B5) return 0;
        return (Order32(d) == 0 && (d->alphaMask == 0 || d->alphaMask == top32)) ? top32 : -1;
    case K_A1R5G5B5: return dk == K_ABGR32 ? 0 : -1;
    case K_X1R5G5B5: return (dk == K_A1R5G5B5 || dk == K_A4R4G4B4 || dk == K_R5G6B5 || ArgbOrAbgr(dk)) ? 0 : -1;
    case K_R5G6B5:
        return (dk == K_RGB24 || dk == K_ABGR32 || dk == K_XRGB32 || dk == K_A1R5G5B5 || dk == K_X1R5G5B5) ? 0 : -1;
    case K_R5G5B5_1161:
        if (dk == K_R5G6B5 || dk == K_A4R4G4B4 || ArgbOrAbgr(dk)) return 0;
        return Is1555Colours(d) && (d->alphaMask == 0 || d->alphaMask == 0x8000) ? 0x8000 : -1;
    default: return -1;
    }
}

bool PairWithKey(Kind sk, Kind dk) {
    switch (sk) {
    case K_PAL: case K_RGB24: case K_BGR24: return dk == K_A1R5G5B5 || ArgbOrAbgr(dk);
    case K_R5G6B5: case K_X1R5G5B5: return dk == K_R5G5B5A1 || dk == K_A1R5G5B5 || ArgbOrAbgr(dk);
    case K_XRGB32: return dk == K_ABGR32;
    default: return false;
    }
}

// One or two 8-bit channels.
bool ConvertChannels(const PIXEL_CONVERT_DIRECT_ARGS &a, Kind sk) {
    const Kind dk = KindOf(a.dstFormat);
    const bool to32 = Order32(a.dstFormat) >= 0;
    if (sk == K_CH1) {
        if (dk == K_CH1) Rows<1, 1>(a, [](uint32_t v) { return v; });
        else if (dk == K_CH2) Rows<1, 2>(a, [](uint32_t v) { return v * 0x0101u; });
        else if (to32) Rows<1, 4>(a, [](uint32_t v) { return v * 0x01010101u; });
        else return false;
        return true;
    }
    if (dk == K_CH2) Rows<2, 2>(a, [](uint32_t v) { return v; });
    else if (to32) Rows<2, 4>(a, [](uint32_t v) { return v * 0x00010001u; });
    else return false;
    return true;
}

} // namespace

bool ConvertPixelsDirect(const PIXEL_CONVERT_DIRECT_ARGS &a) {
    const COLOR_FORMAT *s = a.srcFormat, *d = a.dstFormat;
    const Kind sk = KindOf(s);
    if (sk == K_OTHER) return false;
    if (sk == K_CH1 || sk == K_CH2) return !a.keyToAlpha && ConvertChannels(a, sk);
    const Kind dk = KindOf(d);
    const bool key = a.keyToAlpha != 0;
    int64_t top = 0;
    if (key) {
        if (!PairWithKey(sk, dk)) return false;
    } else {
        top = PairWithoutKey(sk, d);
        if (top < 0) return false;
    }
    // Pairs whose bits stay where they are.
    if (!key && sk == K_ARGB32 && dk == K_XRGB32) {
        Rows<4, 4>(a, [](uint32_t c) { return c; });
        return true;
    }
    if (!key && sk == K_ARGB32 && dk == K_ABGR32) {
        Rows<4, 4>(a, [](uint32_t c) { return (c & 0xFF00FF00u) | (c >> 16 & 0xFF) | (c & 0xFF) << 16; });
        return true;
    }
    // The commonest widening (16-bit screens and textures): each field moved up to its byte's top,
    // with shifts the compiler knows, so that the row loop takes them in vector lanes.
    if (!key && sk == K_R5G6B5 && dk == K_XRGB32) {
        Rows<2, 4>(a, [](uint32_t c) { return (c & 0xF800u) << 8 | (c & 0x07E0u) << 5 | (c & 0x001Fu) << 3; });
        return true;
    }
    Moves m = MovesOf(s, d, uint32_t(top));
    if (sk == K_PAL) {
        uint32_t table[256];
        PaletteTable(a, m, key, table);
        RowsThroughTable(a, table, d->bytesPerPixel);
        return true;
    }
    if (sk == K_X1R5G5B5 && dk == K_R5G6B5) {
        m.greenShift = s->greenShift;
        m.greenRepeat = 1;
        m.greenTo = d->greenShift;
    }
    RunMoves(a, m, key);
    return true;
}
