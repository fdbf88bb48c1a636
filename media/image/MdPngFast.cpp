// The layer's own PNG decoder: non-interlaced files held in memory, read in place (chunks are not
// copied and their CRCs not computed), the whole image data inflated by zlib into one working
// buffer, then every row reconstructed and converted in one pass. Two allocations in all.
//
// Row reconstruction is written once per output layout (a template over the channels, the sample
// width and where each channel lands in the output pixel), with a loop of its own per filter type.
// At depths 8 and 16 the filter and the conversion happen in one store, reading "left" and "above"
// from the output image; 16-bit samples keep only their high bytes, which PNG's byte-wise filters
// reconstruct exactly without the low bytes. Depths 1, 2 and 4 are unfiltered in place in the
// working buffer and then unpacked.
//
// It refuses silently: what it does not read goes on to the libpng loader, which reports on it.
#include "MdImageDecodeInternal.h"
#include "MdImageDecoders.h"

#include <cstring>
#include <utility>

#include <zlib.h>

namespace {

struct Chunk {
    uint32_t length;
    const uint8_t *type;
    const uint8_t *data;
};

// Walks the chunks from the signature up to and including the first IEND. False when a chunk runs
// past the end of the data or the data ends before an IEND (or `visit` returns false).
template <class Visit> bool WalkChunks(const uint8_t *data, size_t size, Visit visit) {
    size_t pos = 8;
    for (;;) {
        if (size - pos < 12) return false;
        const Chunk c = {ReadBe32(data + pos), data + pos + 4, data + pos + 8};
        if (c.length > size - pos - 12) return false;
        const bool end = std::memcmp(c.type, "IEND", 4) == 0;
        if (!visit(c)) return false;
        if (end) return true;
        pos += 12 + size_t(c.length);
    }
}

inline bool IsType(const Chunk &c, const char *type) { return std::memcmp(c.type, type, 4) == 0; }

// The Paeth predictor: a on ties with b or c, then b on ties with c.
inline int Paeth(int a, int b, int c) {
    const int pa = b > c ? b - c : c - b, pb = a > c ? a - c : c - a;
    const int sum = a + b - 2 * c, pc = sum < 0 ? -sum : sum;
    int best = a, distance = pa;
    if (pb < distance) {
        best = b;
        distance = pb;
    }
    if (pc < distance) best = c;
    return best;
}

// ---- Depths 8 and 16: filter and conversion in one store ---------------------------------------------

// An output layout: C channels of S bytes in the file, P bytes per output pixel, channel k stored
// at byte Off[k] of the output pixel; Finish completes a pixel from its stored channels.
template <int C_, int S_, int P_> struct LayoutBase {
    static constexpr int C = C_, S = S_, P = P_;
    void Finish(uint8_t *) const {}
};
struct Grey : LayoutBase<1, 1, 1> {
    static constexpr int Off[1] = {0};
};
struct Grey16 : LayoutBase<1, 2, 1> {
    static constexpr int Off[1] = {0};
};
template <int S> struct GreyKey : LayoutBase<1, S, 4> {
    static constexpr int Off[1] = {0};
    uint8_t key;
    void Finish(uint8_t *p) const {
        p[1] = p[2] = p[0];
        p[3] = p[0] == key ? 0 : 255;
    }
};
template <int S> struct RgbLayout : LayoutBase<3, S, 3> {
    static constexpr int Off[3] = {2, 1, 0};
};
template <int S> struct RgbKey : LayoutBase<3, S, 4> {
    static constexpr int Off[3] = {2, 1, 0};
    uint8_t red, green, blue;
    void Finish(uint8_t *p) const { p[3] = p[2] == red && p[1] == green && p[0] == blue ? 0 : 255; }
};
template <int S> struct GreyAlpha : LayoutBase<2, S, 4> {
    static constexpr int Off[2] = {0, 3};
    void Finish(uint8_t *p) const { p[1] = p[2] = p[0]; }
};
template <int S> struct Rgba : LayoutBase<4, S, 4> {
    static constexpr int Off[4] = {2, 1, 0, 3};
};

// Stores one pixel: channel K of the source pixel `s` plus its predictor into byte Off[K] of the
// output pixel `p` (`u`: the same pixel of the row above), then completes the pixel.
template <class L, class Predict, size_t... K>
inline void StorePixel(const L &layout, const uint8_t *s, uint8_t *p, const uint8_t *u, Predict predict,
                       std::index_sequence<K...>) {
    ((p[L::Off[K]] = uint8_t(s[K * L::S] + predict(p, u, L::Off[K]))), ...);
    layout.Finish(p);
}

// Stores `count` pixels from pixel `first` on with one predictor.
template <class L, class Predict>
inline void StoreRun(const L &layout, const uint8_t *src, const uint8_t *above, uint8_t *out, int first, int count,
                     Predict predict) {
    const uint8_t *s = src + first * L::C * L::S;
    uint8_t *p = out + first * L::P;
    const uint8_t *u = (above ? above : out) + first * L::P;
    for (int x = 0; x < count; ++x, s += L::C * L::S, p += L::P, u += L::P)
        StorePixel(layout, s, p, u, predict, std::make_index_sequence<L::C>());
}

// Reconstructs one row into the output row `out` (`above` the output row before it, or null).
template <class L> bool ReconstructRow(const L &layout, int filter, const uint8_t *src, const uint8_t *above,
                                       uint8_t *out, int width) {
    constexpr int P = L::P;
    auto none = [](const uint8_t *, const uint8_t *, int) { return 0; };
    auto left = [](const uint8_t *p, const uint8_t *, int o) { return int(p[o - P]); };
    auto up = [](const uint8_t *, const uint8_t *u, int o) { return int(u[o]); };
    auto halfUp = [](const uint8_t *, const uint8_t *u, int o) { return int(u[o]) >> 1; };
    auto halfLeft = [](const uint8_t *p, const uint8_t *, int o) { return int(p[o - P]) >> 1; };
    auto average = [](const uint8_t *p, const uint8_t *u, int o) { return (int(p[o - P]) + u[o]) >> 1; };
    auto paeth = [](const uint8_t *p, const uint8_t *u, int o) { return Paeth(p[o - P], u[o], u[o - P]); };
    if (width <= 0) return true;
    switch (filter) {
    case 0:
        StoreRun(layout, src, above, out, 0, width, none);
        return true;
    case 1:
        StoreRun(layout, src, above, out, 0, 1, none);
        StoreRun(layout, src, above, out, 1, width - 1, left);
        return true;
    case 2:
        if (above) StoreRun(layout, src, above, out, 0, width, up);
        else StoreRun(layout, src, above, out, 0, width, none);
        return true;
    case 3:
        StoreRun(layout, src, above, out, 0, 1, above ? halfUp : none);
        if (above) StoreRun(layout, src, above, out, 1, width - 1, average);
        else StoreRun(layout, src, above, out, 1, width - 1, halfLeft);
        return true;
    case 4:
        // On the first row Paeth is the left byte; the first byte of a later row takes the one above.
        StoreRun(layout, src, above, out, 0, 1, above ? up : none);
        if (above) StoreRun(layout, src, above, out, 1, width - 1, paeth);
        else StoreRun(layout, src, above, out, 1, width - 1, left);
        return true;
    default:
        return false;
    }
}

template <class L>
bool ReconstructImage(const L &layout, const uint8_t *work, int64_t rowStride, uint8_t *pixels, int64_t pitch, int width,
                      int height) {
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = work + y * rowStride;
        uint8_t *out = pixels + y * pitch;
        if (!ReconstructRow(layout, row[0], row + 1, y ? out - pitch : nullptr, out, width)) return false;
    }
    return true;
}

// ---- Depths 1, 2 and 4 ---------------------------------------------------------------------------------

// Unfilters one row of `length` bytes in place with a stride of one byte.
bool UnfilterPackedRow(int filter, uint8_t *row, const uint8_t *above, int64_t length) {
    switch (filter) {
    case 0: return true;
    case 1:
        for (int64_t i = 1; i < length; ++i) row[i] = uint8_t(row[i] + row[i - 1]);
        return true;
    case 2:
        if (above)
            for (int64_t i = 0; i < length; ++i) row[i] = uint8_t(row[i] + above[i]);
        return true;
    case 3:
        if (!above) {
            for (int64_t i = 1; i < length; ++i) row[i] = uint8_t(row[i] + (row[i - 1] >> 1));
        } else {
            if (length > 0) row[0] = uint8_t(row[0] + (above[0] >> 1));
            for (int64_t i = 1; i < length; ++i) row[i] = uint8_t(row[i] + ((row[i - 1] + above[i]) >> 1));
        }
        return true;
    case 4:
        if (!above) {
            for (int64_t i = 1; i < length; ++i) row[i] = uint8_t(row[i] + row[i - 1]);
        } else {
            if (length > 0) row[0] = uint8_t(row[0] + above[0]);
            for (int64_t i = 1; i < length; ++i) row[i] = uint8_t(row[i] + Paeth(row[i - 1], above[i], above[i - 1]));
        }
        return true;
    default:
        return false;
    }
}

enum class PackedKind { Grey, GreyKey, Index };

// Unpacks one row of Depth-bit samples, most significant bits first.
template <int Depth, PackedKind Kind> void UnpackRow(const uint8_t *row, uint8_t *out, int width, uint8_t key) {
    constexpr int perByte = 8 / Depth, mask = (1 << Depth) - 1;
    constexpr int scale = Depth == 1 ? 255 : Depth == 2 ? 85 : 17;
    for (int x = 0; x < width; ++x) {
        const int v = row[x / perByte] >> (8 - Depth - (x % perByte) * Depth) & mask;
        if (Kind == PackedKind::Index) {
            out[x] = uint8_t(v);
        } else if (Kind == PackedKind::Grey) {
            out[x] = uint8_t(v * scale);
        } else {
            uint8_t *p = out + 4 * x;
            p[0] = p[1] = p[2] = uint8_t(v * scale);
            p[3] = v == key ? 0 : 255;
        }
    }
}

template <PackedKind Kind>
bool ReconstructPacked(int depth, uint8_t *work, int64_t rowStride, int64_t rowBytes, uint8_t *pixels, int64_t pitch,
                       int width, int height, uint8_t key) {
    for (int y = 0; y < height; ++y) {
        uint8_t *row = work + y * rowStride;
        if (!UnfilterPackedRow(row[0], row + 1, y ? row + 1 - rowStride : nullptr, rowBytes)) return false;
        uint8_t *out = pixels + y * pitch;
        switch (depth) {
        case 1: UnpackRow<1, Kind>(row + 1, out, width, key); break;
        case 2: UnpackRow<2, Kind>(row + 1, out, width, key); break;
        default: UnpackRow<4, Kind>(row + 1, out, width, key); break;
        }
    }
    return true;
}

// What the header and the chunks describe.
struct PngImage {
    uint32_t width = 0, height = 0;
    int depth = 0, colorType = 0, channels = 0;
    const uint8_t *palette = nullptr;
    uint32_t paletteBytes = 0;
    const uint8_t *trns = nullptr;
    uint32_t trnsBytes = 0;
    int64_t idatBytes = 0;
    uint8_t key[3] = {}; // grey, or red, green, blue
};

// The first walk: the header, the palette and the transparency. False for files this decoder leaves.
bool ReadChunks(const uint8_t *data, size_t size, PngImage *png) {
    const uint8_t *ihdr = nullptr;
    bool twice = false;
    if (!WalkChunks(data, size, [&](const Chunk &c) {
            if (IsType(c, "IHDR")) {
                twice |= ihdr != nullptr;
                ihdr = c.length >= 13 ? c.data : nullptr;
                if (!ihdr) twice = true;
            } else if (IsType(c, "PLTE")) {
                twice |= png->palette != nullptr;
                png->palette = c.data;
                png->paletteBytes = c.length;
            } else if (IsType(c, "tRNS")) {
                png->trns = c.data;
                png->trnsBytes = c.length;
            } else if (IsType(c, "IDAT")) {
                png->idatBytes += c.length;
            }
            return !twice;
        }))
        return false;
    if (!ihdr) return false;
    png->width = ReadBe32(ihdr);
    png->height = ReadBe32(ihdr + 4);
    png->depth = ihdr[8];
    png->colorType = ihdr[9];
    if (ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] != 0) return false;
    if (png->width == 0 || png->height == 0 || png->width > INT32_MAX || png->height > INT32_MAX) return false;
    const int d = png->depth;
    const bool low = d == 1 || d == 2 || d == 4 || d == 8 || d == 16, wide = d == 8 || d == 16;
    switch (png->colorType) {
    case 0: png->channels = 1; return low && (!png->trns || png->trnsBytes >= 2);
    case 2: png->channels = 3; return wide && (!png->trns || png->trnsBytes >= 6);
    case 3:
        png->channels = 1;
        // At most 256 palette entries and 256 alphas: the palette holds no more.
        return low && png->palette && png->paletteBytes >= 3 && png->paletteBytes / 3 <= 256 &&
               (!png->trns || png->trnsBytes <= 256);
    case 4: png->channels = 2; return wide;
    case 6: png->channels = 4; return wide;
    default: return false;
    }
}

// The format of the output, its bytes per pixel, and the transparency keys.
int SetOutputFormat(PngImage *png, COLOR_FORMAT *f) {
    const bool key = png->trns != nullptr;
    switch (png->colorType) {
    case 0:
        if (!key) {
            InitColorDataGrayPalette8(f);
            return 1;
        }
        png->key[0] = PngKeyByte(ReadBe16(png->trns), png->depth);
        InitColorDataARGB32(f);
        return 4;
    case 2:
        if (!key) {
            InitColorDataRGB24(f);
            return 3;
        }
        for (int i = 0; i < 3; ++i) png->key[i] = PngKeyByte(ReadBe16(png->trns + 2 * i), png->depth);
        InitColorDataARGB32(f);
        return 4;
    case 3: {
        InitColorDataPalette8(f, key ? 1 : 0);
        const int entries = int(png->paletteBytes / 3);
        for (int i = 0; i < entries; ++i) {
            const uint8_t *e = png->palette + 3 * i;
            f->palette[i] = (f->palette[i] & 0xFF000000u) | uint32_t(e[2]) | uint32_t(e[1]) << 8 | uint32_t(e[0]) << 16;
        }
        if (key)
            for (int i = 0; i < 256; ++i)
                f->palette[i] = (f->palette[i] & 0xFFFFFF) | uint32_t(uint32_t(i) < png->trnsBytes ? png->trns[i] : 255) << 24;
        f->maxPaletteIndex = entries - 1;
        return 1;
    }
    default:
        InitColorDataARGB32(f);
        return 4;
    }
}

// Inflates the IDAT chunks, in file order, into the working buffer: exactly `total` bytes by the end
// of the deflate stream, which must come by the first IEND.
bool InflateImageData(const uint8_t *data, size_t size, uint8_t *work, int64_t total) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) return false;
    z.next_out = work;
    z.avail_out = uInt(total);
    int result = Z_OK;
    WalkChunks(data, size, [&](const Chunk &c) {
        if (!IsType(c, "IDAT")) return true;
        z.next_in = const_cast<Bytef *>(c.data);
        z.avail_in = c.length;
        result = inflate(&z, Z_NO_FLUSH);
        return result == Z_OK;
    });
    const bool whole = result == Z_STREAM_END && int64_t(z.total_out) == total;
    inflateEnd(&z);
    return whole;
}

bool Reconstruct(const PngImage &png, uint8_t *work, int64_t rowBytes, uint8_t *pixels, int64_t pitch) {
    const int w = int(png.width), h = int(png.height);
    const int64_t stride = rowBytes + 1;
    const bool key = png.trns != nullptr, wide = png.depth == 16;
    switch (png.colorType) {
    case 0:
    case 3:
        if (png.depth < 8) {
            if (png.colorType == 3)
                return ReconstructPacked<PackedKind::Index>(png.depth, work, stride, rowBytes, pixels, pitch, w, h, 0);
            if (key)
                return ReconstructPacked<PackedKind::GreyKey>(png.depth, work, stride, rowBytes, pixels, pitch, w, h,
                                                              png.key[0]);
            return ReconstructPacked<PackedKind::Grey>(png.depth, work, stride, rowBytes, pixels, pitch, w, h, 0);
        }
        if (png.colorType == 0 && key) {
            if (wide) return ReconstructImage(GreyKey<2>{{}, png.key[0]}, work, stride, pixels, pitch, w, h);
            return ReconstructImage(GreyKey<1>{{}, png.key[0]}, work, stride, pixels, pitch, w, h);
        }
        if (wide) return ReconstructImage(Grey16{}, work, stride, pixels, pitch, w, h);
        return ReconstructImage(Grey{}, work, stride, pixels, pitch, w, h);
    case 2:
        if (key) {
            if (wide) return ReconstructImage(RgbKey<2>{{}, png.key[0], png.key[1], png.key[2]}, work, stride, pixels, pitch, w, h);
            return ReconstructImage(RgbKey<1>{{}, png.key[0], png.key[1], png.key[2]}, work, stride, pixels, pitch, w, h);
        }
        if (wide) return ReconstructImage(RgbLayout<2>{}, work, stride, pixels, pitch, w, h);
        return ReconstructImage(RgbLayout<1>{}, work, stride, pixels, pitch, w, h);
    case 4:
        if (wide) return ReconstructImage(GreyAlpha<2>{}, work, stride, pixels, pitch, w, h);
        return ReconstructImage(GreyAlpha<1>{}, work, stride, pixels, pitch, w, h);
    default:
        if (wide) return ReconstructImage(Rgba<2>{}, work, stride, pixels, pitch, w, h);
        return ReconstructImage(Rgba<1>{}, work, stride, pixels, pitch, w, h);
    }
}

} // namespace

int DecodePNGImageFast(IMAGE_STREAM *stream, BASEIMAGE *image, int headerOnly) {
    const MEMORY_STREAM *memory = ImageStreamMemory(stream);
    if (!memory || memory->size < 8 || std::memcmp(memory->data, kPngSignature, 8) != 0) return -1;
    const uint8_t *data = memory->data;
    const size_t size = memory->size;
    PngImage png;
    if (!ReadChunks(data, size, &png) || png.idatBytes == 0) return -1;
    const int outBytes = SetOutputFormat(&png, &image->colorFormat);
    const int64_t rowBytes = (int64_t(png.width) * png.depth * png.channels + 7) / 8;
    const int64_t pitch = int64_t(png.width) * outBytes, workBytes = ImageBytes(rowBytes + 1, png.height);
    if (ImageBytes(pitch, png.height) < 0 || workBytes < 0 || !ImagePixelsWithinLimit(png.width, png.height) ||
        !DeflateCanYield(workBytes, png.idatBytes))
        return -1;
    image->width = int32_t(png.width);
    image->height = int32_t(png.height);
    image->pitch = int32_t(pitch);
    if (headerOnly) return 0;

    uint8_t *pixels = static_cast<uint8_t *>(AllocImageBytes(pitch * png.height, __LINE__));
    uint8_t *work = static_cast<uint8_t *>(AllocImageBytes(workBytes, __LINE__));
    const bool decoded = pixels && work && InflateImageData(data, size, work, workBytes) &&
                         Reconstruct(png, work, rowBytes, pixels, pitch);
    if (work) FreeLibMemory(work);
    if (!decoded) {
        if (pixels) FreeLibMemory(pixels);
        image->pixels = nullptr;
        return -1;
    }
    image->pixels = pixels;
    return 0;
}
