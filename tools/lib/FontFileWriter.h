// Writes "FNTF" font data images: the 24-byte header, the LZ-packed header block (face, metrics,
// image format, glyph entries, kerning pairs) and the glyph images, stored or LZ-packed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FontFileGlyph {
    uint32_t code = 0;
    int16_t drawX = 0, drawY = 0, addX = 0;
    uint16_t width = 0, height = 0;
    uint32_t pitch = 0;                 // bytes per row
    std::vector<uint8_t> pixels;        // pitch x height bytes in the image format
    bool compress = false;
};

struct FontFileLayout {
    uint32_t version = 1;
    std::u16string face = u"Test";
    uint16_t thickness = 6, size = 16, height = 18, heightExtra = 0, maxWidth = 16, charSet = 1;
    uint16_t charSetCodeFormat = 0xFFFF;
    int16_t baseLine = 15;
    uint8_t italic = 0;
    uint8_t imageFormat = 0;            // 0: 1 bit, 1: 4 bits, 2: 8 bits
    std::vector<FontFileGlyph> glyphs;
    std::vector<int32_t> kerning;       // first, second, amount triples
};

std::vector<uint8_t> WriteFontFile(const FontFileLayout &layout);
