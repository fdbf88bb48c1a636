#include "FontFileWriter.h"

#include "KiroCode.h"

#include <cstring>

namespace {
void Put16(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    Put16(v, at, x & 0xFFFF);
    Put16(v, at + 2, x >> 16);
}
}  // namespace

std::vector<uint8_t> WriteFontFile(const FontFileSpec &spec) {
    // The header block as a version-1 reader sees it, from offset 24 of the file.
    const size_t glyphsAt = 412 - 24;
    std::vector<uint8_t> block(glyphsAt + spec.glyphs.size() * 32 + spec.kerning.size() / 3 * 16, 0);
    for (size_t i = 0; i < spec.face.size() && i < 127; ++i) Put16(block, i * 2, spec.face[i]);
    const size_t p = 280 - 24;
    Put16(block, p, spec.thickness);
    Put16(block, p + 2, spec.size);
    Put16(block, p + 4, spec.height);
    Put16(block, p + 6, spec.heightExtra);
    block[p + 8] = spec.italic;
    Put16(block, p + 10, spec.maxWidth);
    Put16(block, p + 12, spec.charSet);
    Put16(block, p + 14, spec.charSetCodeFormat);
    Put16(block, p + 16, uint16_t(spec.baseLine));
    Put32(block, 300 - 24, uint32_t(spec.kerning.size() / 3));
    block[344 - 24] = spec.imageFormat;
    std::vector<uint8_t> data;
    uint32_t decodeSize = 0, extra = 0;
    for (size_t i = 0; i < spec.glyphs.size(); ++i) {
        const FontFileGlyph &g = spec.glyphs[i];
        const size_t e = glyphsAt + i * 32;
        Put32(block, e, g.code);
        Put16(block, e + 6, uint16_t(g.drawX));
        Put16(block, e + 8, uint16_t(g.drawY));
        Put16(block, e + 10, uint16_t(g.addX));
        Put16(block, e + 12, g.width);
        Put16(block, e + 14, g.height);
        Put32(block, e + 16, uint32_t(data.size()));
        Put32(block, e + 20, g.pitch);
        if (g.code > 0xFFFF) ++extra;
        if (g.compress) {
            block[e + 4] = 1;
            EncodeLibLz(g.pixels.data(), g.pixels.size(), data);
            if (g.pixels.size() > decodeSize) decodeSize = uint32_t(g.pixels.size());
        } else {
            data.insert(data.end(), g.pixels.begin(), g.pixels.end());
        }
    }
    const size_t k = glyphsAt + spec.glyphs.size() * 32;
    for (size_t i = 0; i + 2 < spec.kerning.size(); i += 3) {
        Put32(block, k + i / 3 * 16, uint32_t(spec.kerning[i]));
        Put32(block, k + i / 3 * 16 + 4, uint32_t(spec.kerning[i + 1]));
        Put32(block, k + i / 3 * 16 + 8, uint32_t(spec.kerning[i + 2]));
    }
    if (spec.version == 0) block.erase(block.begin() + (300 - 24), block.begin() + (344 - 24));
    std::vector<uint8_t> packed;
    EncodeLibLz(block.data(), block.size(), packed);
    std::vector<uint8_t> out(24, 0);
    std::memcpy(out.data(), "FNTF", 4);
    Put32(out, 4, spec.version);
    Put32(out, 8, uint32_t(24 + packed.size()));
    Put32(out, 12, decodeSize);
    Put32(out, 16, uint32_t(spec.glyphs.size()));
    Put32(out, 20, extra);
    out.insert(out.end(), packed.begin(), packed.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}
