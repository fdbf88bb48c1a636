/*
 * Assembles a font data image in memory from a layout: the header block first at full version-1
 * size, then one pass over the glyphs that fills their entries and gathers their images, then the
 * kerning records. Block positions are written as file offsets minus 24, because the block follows
 * the 24-byte header. The block is cut down for version 0 only after everything is in place, then
 * packed, and the header comes last because it needs the packed size.
 */
#include "FontFileWriter.h"

#include "KiroCode.h"

#include <cstring>

namespace {
// Writes little-endian over bytes that already exist; it never grows the vector, so the caller
// sizes it first.
void Put16(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    Put16(v, at, x & 0xFFFF);
    Put16(v, at + 2, x >> 16);
}
}  // namespace

std::vector<uint8_t> WriteFontFile(const FontFileLayout &layout) {
    // The header block as a version-1 reader sees it, from offset 24 of the file.
    const size_t glyphsAt = 412 - 24;
    std::vector<uint8_t> block(glyphsAt + layout.glyphs.size() * 32 + layout.kerning.size() / 3 * 16, 0);
    // Stopping at 127 units leaves the last of the 128 before offset 280 zero, so a long face name
    // still ends in a terminator.
    for (size_t i = 0; i < layout.face.size() && i < 127; ++i) Put16(block, i * 2, layout.face[i]);
    const size_t p = 280 - 24;
    Put16(block, p, layout.thickness);
    Put16(block, p + 2, layout.size);
    Put16(block, p + 4, layout.height);
    Put16(block, p + 6, layout.heightExtra);
    block[p + 8] = layout.italic;
    Put16(block, p + 10, layout.maxWidth);
    Put16(block, p + 12, layout.charSet);
    Put16(block, p + 14, layout.charSetCodeFormat);
    Put16(block, p + 16, uint16_t(layout.baseLine));
    Put32(block, 300 - 24, uint32_t(layout.kerning.size() / 3));
    block[344 - 24] = layout.imageFormat;
    std::vector<uint8_t> data;
    uint32_t decodeSize = 0, extra = 0;
    for (size_t i = 0; i < layout.glyphs.size(); ++i) {
        const FontFileGlyph &g = layout.glyphs[i];
        const size_t e = glyphsAt + i * 32;
        Put32(block, e, g.code);
        Put16(block, e + 6, uint16_t(g.drawX));
        Put16(block, e + 8, uint16_t(g.drawY));
        Put16(block, e + 10, uint16_t(g.addX));
        Put16(block, e + 12, g.width);
        Put16(block, e + 14, g.height);
        // Taken before this glyph's bytes are appended, so it is where they start: after a first
        // glyph of 40 stored bytes, the second gets 40.
        Put32(block, e + 16, uint32_t(data.size()));
        Put32(block, e + 20, g.pitch);
        if (g.code > 0xFFFF) ++extra;
        if (g.compress) {
            block[e + 4] = 1;
            EncodeLibLz(g.pixels.data(), g.pixels.size(), data);
            // Keeps the largest unpacked size among the compressed glyphs; it stays 0 when all are
            // stored.
            if (g.pixels.size() > decodeSize) decodeSize = uint32_t(g.pixels.size());
        } else {
            data.insert(data.end(), g.pixels.begin(), g.pixels.end());
        }
    }
    const size_t k = glyphsAt + layout.glyphs.size() * 32;
    // An incomplete last triple is dropped, matching the size() / 3 used for the count and the
    // space: 7 values make 2 pairs.
    for (size_t i = 0; i + 2 < layout.kerning.size(); i += 3) {
        Put32(block, k + i / 3 * 16, uint32_t(layout.kerning[i]));
        Put32(block, k + i / 3 * 16 + 4, uint32_t(layout.kerning[i + 1]));
        Put32(block, k + i / 3 * 16 + 8, uint32_t(layout.kerning[i + 2]));
    }
    // Version 0 lacks the 44 bytes from 300 to 343, so its glyph entries start at 368 instead of
    // 412. Erasing earlier would shift the offsets used above.
    if (layout.version == 0) block.erase(block.begin() + (300 - 24), block.begin() + (344 - 24));
    std::vector<uint8_t> packed;
    EncodeLibLz(block.data(), block.size(), packed);
    std::vector<uint8_t> out(24, 0);
    std::memcpy(out.data(), "FNTF", 4);
    Put32(out, 4, layout.version);
    Put32(out, 8, uint32_t(24 + packed.size()));
    Put32(out, 12, decodeSize);
    Put32(out, 16, uint32_t(layout.glyphs.size()));
    Put32(out, 20, extra);
    out.insert(out.end(), packed.begin(), packed.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}
