// Writes the font system's built-in data (media/font/MdFontBuiltIn.inc): the fallback font data
// image ("FNTF" with metrics and no glyphs) and the 8 x 16 glyph sheet of the codes 0..127, drawn
// from a monospaced font file with FreeType as 1-bit pixels, stored as a BMP file packed with the
// layer's LZ coder in a base64 block.
//   glyphsheet <monospaced font file> <output .inc>
#include "KiroCode.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Put16(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    Put16(v, at, x & 0xFFFF);
    Put16(v, at + 2, x >> 16);
}

std::string Base64Block(const std::vector<uint8_t> &data) {
    static const char *abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> bytes = {uint8_t(data.size()), uint8_t(data.size() >> 8), uint8_t(data.size() >> 16),
                                  uint8_t(data.size() >> 24)};
    std::string out;
    auto encode = [&](const std::vector<uint8_t> &in, bool sizeField) {
        size_t i = 0;
        for (; i + 3 <= in.size(); i += 3) {
            const uint32_t w = in[i] << 16 | in[i + 1] << 8 | in[i + 2];
            for (int k = 3; k >= 0; --k) out += abc[(w >> (6 * k)) & 63];
        }
        const size_t rest = in.size() - i;
        if (rest == 1) {
            out += abc[in[i] >> 2];
            out += abc[(in[i] & 3) << 4];
        } else if (rest == 2) {
            const uint32_t w = in[i] << 16 | in[i + 1] << 8;
            out += abc[(w >> 18) & 63];
            out += abc[(w >> 12) & 63];
            out += abc[(w >> 6) & 63];
        }
        (void)sizeField;
    };
    encode(bytes, true);
    encode(data, false);
    return out;
}

void WriteArray(FILE *out, const char *name, const std::vector<uint8_t> &data) {
    std::fprintf(out, "const uint8_t %s[%zu] = {", name, data.size());
    for (size_t i = 0; i < data.size(); ++i) std::fprintf(out, "%s0x%02X,", i % 16 ? " " : "\n    ", data[i]);
    std::fprintf(out, "\n};\n");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: glyphsheet <monospaced font file> <output .inc>\n");
        return 2;
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face) || FT_Set_Pixel_Sizes(face, 0, 13)) {
        std::fprintf(stderr, "glyphsheet: cannot open %s\n", argv[1]);
        return 1;
    }
    // 128 x 256 pixels, 1 bit, rows bottom-up, each row 16 bytes; cells of 8 x 16 in the top half.
    const int W = 128, H = 256, rowBytes = 16;
    std::vector<uint8_t> pixels(size_t(rowBytes) * H, 0);
    auto set = [&](int x, int y) { pixels[size_t(H - 1 - y) * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8)); };
    const int ascent = 12;
    for (int code = 33; code < 127; ++code) {
        if (FT_Load_Char(face, FT_ULong(code), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) continue;
        const FT_Bitmap &b = face->glyph->bitmap;
        const int cx = (code % 16) * 8, cy = (code / 16) * 16;
        const int left = face->glyph->bitmap_left, top = ascent - face->glyph->bitmap_top;
        for (unsigned y = 0; y < b.rows; ++y)
            for (unsigned x = 0; x < b.width; ++x) {
                if (!((b.buffer[y * b.pitch + x / 8] >> (7 - x % 8)) & 1)) continue;
                const int px = left + int(x), py = top + int(y);
                if (px >= 0 && px < 8 && py >= 0 && py < 16) set(cx + px, cy + py);
            }
    }
    std::vector<uint8_t> bmp(14 + 40 + 8, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    Put32(bmp, 10, 14 + 40 + 8);
    Put32(bmp, 14, 40);
    Put32(bmp, 18, W);
    Put32(bmp, 22, H);
    Put16(bmp, 26, 1);
    Put16(bmp, 28, 1);
    Put32(bmp, 34, uint32_t(pixels.size()));
    Put32(bmp, 46, 2);
    // Palette: 0 magenta (255, 0, 255), 1 white; entries are blue, green, red, reserved.
    const uint8_t palette[8] = {255, 0, 255, 0, 255, 255, 255, 0};
    std::memcpy(&bmp[54], palette, 8);
    bmp.insert(bmp.end(), pixels.begin(), pixels.end());
    Put32(bmp, 2, uint32_t(bmp.size()));
    std::vector<uint8_t> packed;
    EncodeLibLz(bmp.data(), bmp.size(), packed);

    // The fallback font data image: header, then the LZ-packed header block of 388 bytes.
    std::vector<uint8_t> block(388, 0);
    const char16_t face16[] = u"ＭＳ ゴシック";
    for (size_t i = 0; face16[i]; ++i) Put16(block, i * 2, face16[i]);
    const size_t p = 280 - 24;
    Put16(block, p + 0, 0);      // Thickness
    Put16(block, p + 2, 16);     // Size
    Put16(block, p + 4, 18);     // Height
    Put16(block, p + 6, 0);      // HeightExtra
    block[p + 8] = 0;            // Italic
    Put16(block, p + 10, 40);    // MaxWidth
    Put16(block, p + 12, 1);     // CharSet
    Put16(block, p + 14, 0xFFFF); // CharSetCodeFormat
    Put16(block, p + 16, 15);    // BaseLine
    block[344 - 24] = 0;         // 1 bit per pixel
    std::vector<uint8_t> packedBlock;
    EncodeLibLz(block.data(), block.size(), packedBlock);
    std::vector<uint8_t> image(24, 0);
    std::memcpy(image.data(), "FNTF", 4);
    Put32(image, 4, 1);
    Put32(image, 8, uint32_t(24 + packedBlock.size()));
    image.insert(image.end(), packedBlock.begin(), packedBlock.end());

    FILE *out = std::fopen(argv[2], "w");
    if (!out) return 1;
    std::fprintf(out, "// Made by tools/glyphsheet from DejaVu Sans Mono; do not edit.\n");
    WriteArray(out, "kBuiltInFontImage", image);
    const std::string text = Base64Block(packed);
    std::fprintf(out, "char kGlyphSheetText[%zu] =", text.size() + 1);
    for (size_t i = 0; i < text.size(); i += 96) std::fprintf(out, "\n    \"%s\"", text.substr(i, 96).c_str());
    std::fprintf(out, ";\n");
    std::fclose(out);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}
