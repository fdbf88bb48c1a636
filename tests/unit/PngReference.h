// A PNG read by libpng's low-level interface (the library the player links), turned pixel by pixel
// into the PNG loaders' output: 16-bit samples cut to their high bytes (png_set_strip_16), grey of
// 1, 2 and 4 bits scaled to 8 bits, other samples of less than 8 bits one to a byte (packing), no
// gamma; grey and RGB with a tRNS key as 32-bit ARGB whose alpha is 0 where the sample's compared
// byte equals the key's; palette images as their indices. The reference of the PNG loader tests.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pngref {

struct Image {
    bool ok = false;
    uint32_t width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    int bytesPerPixel = 0;           // of the output
    std::vector<uint8_t> pixels;     // rows without padding
    std::vector<uint32_t> palette;   // palette images: 0xAARRGGBB of each PLTE entry (alpha: see below)
    bool transparency = false;       // a tRNS chunk was read
    int trnsCount = 0;               // palette images: its entries
};

namespace detail {
struct Source {
    const uint8_t *data;
    size_t size, pos;
};
inline void Read(png_structp png, png_bytep out, size_t length) {
    Source *s = static_cast<Source *>(png_get_io_ptr(png));
    if (s->size - s->pos < length) png_error(png, "end of data");
    std::memcpy(out, s->data + s->pos, length);
    s->pos += length;
}
inline void Error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
inline void Warning(png_structp, png_const_charp) {}
} // namespace detail

// The libpng part of Read: everything it fills lives in the caller, so a jump back from the library
// skips no destructor. False when libpng refuses the file.
inline bool ReadRows(const std::vector<uint8_t> &file, Image &out, std::vector<uint8_t> &raw,
                     std::vector<png_bytep> &rows, uint16_t *keys, size_t *rowBytesOut) {
    detail::Source source = {file.data(), file.size(), 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, detail::Error, detail::Warning);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, detail::Read);
    png_read_info(png, info);
    png_uint_32 width, height;
    int depth, colorType, interlace;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    out.width = width;
    out.height = height;
    out.depth = depth;
    out.colorType = colorType;
    out.interlace = interlace;
    png_bytep alphas = nullptr;
    int count = 0;
    png_color_16p key = nullptr;
    if (png_get_valid(png, info, PNG_INFO_tRNS) && png_get_tRNS(png, info, &alphas, &count, &key)) {
        out.transparency = true;
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            out.trnsCount = count;
        } else if (key) {
            keys[0] = colorType == PNG_COLOR_TYPE_GRAY ? key->gray : key->red;
            keys[1] = key->green;
            keys[2] = key->blue;
        }
    }
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp entries = nullptr;
        int n = 0;
        png_get_PLTE(png, info, &entries, &n);
        for (int i = 0; i < n && i < 256; ++i) {
            const uint32_t alpha = out.transparency ? (i < count ? alphas[i] : 255) : 0;
            out.palette.push_back(alpha << 24 | uint32_t(entries[i].red) << 16 | uint32_t(entries[i].green) << 8 |
                                  entries[i].blue);
        }
    }
    png_set_strip_16(png);
    png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    *rowBytesOut = png_get_rowbytes(png, info);
    raw.resize(*rowBytesOut * height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = raw.data() + y * *rowBytesOut;
    png_read_image(png, rows.data());
    png_read_end(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Reads the file; `ok` is false when libpng refuses it.
inline Image Read(const std::vector<uint8_t> &file) {
    Image out;
    std::vector<uint8_t> raw;
    std::vector<png_bytep> rows;
    uint16_t keys[3] = {};
    size_t rowBytes = 0;
    if (!ReadRows(file, out, raw, rows, keys, &rowBytes)) return Image();
    const uint32_t width = out.width, height = out.height;
    const int depth = out.depth, colorType = out.colorType;

    // The compared byte of a key: the high byte at 16 bits, the low byte otherwise; a grey sample
    // of fewer bits is compared before its scaling.
    auto keyByte = [depth](uint16_t v) { return depth == 16 ? v >> 8 : v & 0xFF; };
    const int scale = depth == 1 ? 255 : depth == 2 ? 85 : depth == 4 ? 17 : 1;
    const bool keyed = out.transparency && (colorType == 0 || colorType == 2);
    for (png_uint_32 y = 0; y < height; ++y)
        for (png_uint_32 x = 0; x < width; ++x) {
            const uint8_t *p = raw.data() + y * rowBytes;
            switch (colorType) {
            case PNG_COLOR_TYPE_GRAY: {
                const uint8_t g = p[x];
                if (!keyed) {
                    out.pixels.push_back(g);
                    break;
                }
                const bool clear = g / scale == keyByte(keys[0]);
                out.pixels.insert(out.pixels.end(), {g, g, g, uint8_t(clear ? 0 : 255)});
                break;
            }
            case PNG_COLOR_TYPE_RGB: {
                const uint8_t r = p[3 * x], g = p[3 * x + 1], b = p[3 * x + 2];
                out.pixels.insert(out.pixels.end(), {b, g, r});
                if (keyed)
                    out.pixels.push_back(r == keyByte(keys[0]) && g == keyByte(keys[1]) && b == keyByte(keys[2]) ? 0 : 255);
                break;
            }
            case PNG_COLOR_TYPE_PALETTE: out.pixels.push_back(p[x]); break;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                out.pixels.insert(out.pixels.end(), {p[2 * x], p[2 * x], p[2 * x], p[2 * x + 1]});
                break;
            default:
                out.pixels.insert(out.pixels.end(), {p[4 * x + 2], p[4 * x + 1], p[4 * x], p[4 * x + 3]});
                break;
            }
        }
    out.bytesPerPixel = int(out.pixels.size() / (size_t(width) * height));
    out.ok = true;
    return out;
}

} // namespace pngref
