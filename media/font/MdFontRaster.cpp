// The glyph rasteriser: one glyph image (1-bit, supersampled, 4-bit, 8-bit or grey levels) into
// the pixels of its cache cell, with the edge grown around it by a brush. A glyph larger than its
// cell (italic overhang, glyph-index glyphs) is clipped to the cell: nothing is written outside it
// and the glyph's size is cut to what the cell holds, so drawing never reads a neighbouring cell.
#include "MdFontInternal.h"

#include "MdBaseImageUtil.h"
#include "MdColorFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Lookup tables filled by InitFontLevelTables, which must run before the first glyph is
// rasterised: while they are still zero, every supersampled block counts as empty and 4-bit images
// lose all their levels.
uint8_t s_BitCount[256];
uint8_t s_Nibble17[16];
uint8_t s_Byte17[256];
uint8_t s_Nibble65[16];

// One pixel of the edge brush, relative to the body pixel it is grown from.
struct BrushOffset {
    int8_t dx, dy;
};

// Fixed brushes for edge sizes 2 to 4, each 2 * size + 1 on a side with the body pixel at the
// centre. CollectBrush indexes rows and columns by that size, so a changed pattern must keep its
// dimensions.
const char *const kBrush2[] = {".xxx.", "xxxxx", "xxxxx", "xxxxx", ".xxx."};
const char *const kBrush3[] = {"...x...", ".xxxxx.", ".xxxxx.", "xxxxxxx", ".xxxxx.", ".xxxxx.", "...x..."};
const char *const kBrush4[] = {"..xxxxx..", ".xxxxxxx.", "xxxxxxxxx", "xxxxxxxxx", "xxxxxxxxx",
                               "xxxxxxxxx", "xxxxxxxxx", ".xxxxxxx.", "..xxxxx.."};

// Turns the font's edge size into a list of offsets within -e..e on both axes.
// RasteriseGlyphToCache relies on that range: its margins of E pixels are just wide enough for it.
void CollectBrush(const FONT_HANDLE_DATA *f, std::vector<BrushOffset> &out) {
    out.clear();
    const int e = f->edgeSize;
    if (e == 1) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0) continue;
                // With edge size 1 a memory cache grows the edge to the 4 direct neighbours, a
                // texture cache to all 8.
                if (!f->textureCache && dx != 0 && dy != 0) continue;
                out.push_back({int8_t(dx), int8_t(dy)});
            }
        return;
    }
    if (e >= 2 && e <= 4) {
        const char *const *rows = e == 2 ? kBrush2 : e == 3 ? kBrush3 : kBrush4;
        for (int y = 0; y <= 2 * e; ++y)
            for (int x = 0; x <= 2 * e; ++x)
                if (rows[y][x] == 'x') out.push_back({int8_t(x - e), int8_t(y - e)});
        return;
    }
    const BASEIMAGE &b = f->edgeBrush;
    // Larger sizes read the circle drawn by MakeEdgeBrush. Without that image the list stays empty
    // and no edge is grown.
    if (e > 4 && b.pixels)
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x)
                if (static_cast<const uint8_t *>(b.pixels)[size_t(y) * b.pitch + x] != 0)
                    out.push_back({int8_t(x - e), int8_t(y - e)});
}

// Division toward minus infinity.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Source pixels per cell pixel on each axis. Image types other than 1 to 3 are already at final
// size.
int SupersampleFactor(int imageType) { return imageType == 1 ? 4 : imageType == 2 ? 8 : imageType == 3 ? 16 : 1; }

// Rows are packed with the leftmost pixel in the highest bit of each byte.
bool SourceBit(const uint8_t *bits, int pitch, int x, int y) { return (bits[size_t(y) * pitch + (x >> 3)] >> (7 - (x & 7))) & 1; }

// Stores an already packed colour; with a pixel size other than 4 bytes, the low 16 bits are
// written.
void WriteTexturePixel(BASEIMAGE &img, int x, int y, uint32_t value) {
    uint8_t *p = static_cast<uint8_t *>(img.pixels) + size_t(y) * img.pitch + size_t(x) * img.colorFormat.bytesPerPixel;
    if (img.colorFormat.bytesPerPixel == 4) std::memcpy(p, &value, 4);
    else {
        const uint16_t v = uint16_t(value);
        std::memcpy(p, &v, 2);
    }
}

}  // namespace

void InitFontLevelTables() {
    for (int i = 0; i < 256; ++i) {
        int n = 0;
        for (int b = i; b; b >>= 1) n += b & 1;
        s_BitCount[i] = uint8_t(n);
        // Maps 0..255 to 0..16, for example 128 to 8 and 255 to 16.
        s_Byte17[i] = uint8_t(i * 16 / 255);
    }
    for (int i = 0; i < 16; ++i) {
        // Maps 0..15 to 0 and 2..16, so full coverage reaches 16 and the faintest level survives
        // the later v - 1 of the memory cache.
        s_Nibble17[i] = uint8_t(i == 0 ? 0 : i + 1);
        // Maps 0..15 to 0..64, for example 8 to 34 and 15 to 64.
        s_Nibble65[i] = uint8_t(i * 64 / 15);
    }
}

// Draws the brush for edge sizes that have no fixed pattern, as a filled circle in a square of 2 *
// edgeSize + 1 pixels. Returns -1 when the image cannot be allocated.
int MakeEdgeBrush(FONT_HANDLE_DATA *f) {
    const int n = 2 * f->edgeSize + 1;
    if (AllocBaseImagePalette8(n, n, &f->edgeBrush, 0) < 0) return -1;
    for (uint32_t &entry : f->edgeBrush.colorFormat.palette) entry = 0;
    f->edgeBrush.colorFormat.palette[1] = 0xFFFFFFFFu;
    // CollectBrush takes each non-zero pixel as part of the brush, so the background must be zero
    // before the circle is drawn.
    std::memset(f->edgeBrush.pixels, 0, size_t(f->edgeBrush.pitch) * n);
    DrawCircleOnBaseImage(&f->edgeBrush, f->edgeSize, f->edgeSize, f->edgeSize, 255, 255, 255, 255, 1);
    return 0;
}

// Works in steps: unlink the slot's old glyph, compute metrics clipped to the cell, clear the
// cell, reduce the source to one level byte per pixel in workBuffer, then write those levels in
// the cache's own format and link the slot. Returns 0, or -1 when the image type does not suit a
// memory-cache font; the slot is then left unlinked.
int RasteriseGlyphToCache(FONT_HANDLE_DATA *f, FONT_GLYPH *slot, uint32_t code, uint32_t ivs, int noImage,
                          int imageType, const void *bitsIn, int width, int height, int pitch, int originX,
                          int originY, int advance, int markDirty) {
    const uint8_t *bits = static_cast<const uint8_t *>(bitsIn);
    const int w = SupersampleFactor(imageType);
    const int E = FontHasEdge(f) ? f->edgeSize : 0;
    // Done before code and ivs are overwritten, while the slot still describes the glyph being
    // replaced.
    UnlinkGlyphSlot(f, slot);
    slot->code = code;
    slot->ivs = ivs;
    slot->isImage = 0;
    // A glyph without pixels, such as a space, still takes a slot, so its advance is found in the
    // cache. The cell is left as it is, hence nothing is marked dirty.
    if (noImage || !bits || width <= 0 || height <= 0) {
        slot->drawX = slot->drawY = 0;
        slot->width = slot->height = 0;
        slot->addX = int16_t(FloorDiv(advance + w / 4, w) + 2 * E);
        LinkGlyphSlot(f, slot, 0);
        return 0;
    }
    // Adding w / 4 rounds up only in the last quarter of a pixel: at w = 4, an origin of 42 gives
    // 10 and 43 gives 11. The advance is rounded the same way.
    const int drawX = FloorDiv(originX + w / 4, w);
    const int drawY = FloorDiv(originY, w);
    // The source rows lost by flooring the vertical origin, 0..w-1. The image is shifted down by
    // them: at w = 4, originY -5 gives drawY -2 and r 3, so the first body row covers just source
    // row 0, and a height of 10 needs (10 + 3 + 3) / 4 = 4 rows.
    const int r = originY - drawY * w;
    int bodyW = (width + w - 1) / w;
    int bodyH = (height + r + w - 1) / w;
    // What the cell holds: its side less the border and the edge margins.
    const int side = f->maxWidth;
    // Texture cells keep their first column and first row free as a border.
    const int off = f->textureCache ? 1 : 0;
    // With side 20, a texture cache and E = 2, the body may take 20 - 1 - 4 = 15 pixels. Both
    // caches depend on this limit, as the brush loops below do no bounds checks of their own.
    const int room = std::max(side - off - 2 * E, 0);
    bodyW = std::min(bodyW, room);
    bodyH = std::min(bodyH, room);
    slot->drawX = int16_t(drawX);
    slot->drawY = int16_t(drawY);
    slot->addX = int16_t(FloorDiv(advance + w / 4, w) + 2 * E);
    slot->width = uint16_t(bodyW + 2 * E);
    slot->height = uint16_t(bodyH + 2 * E);

    // The cell and its clearing.
    const int cellX = slot->cellColumn * side, cellY = slot->cellRow * side;
    // An edged font has two images side by side in the texture, the body at cellX and the edge
    // cacheWidth further right, and both must be cleared. Without an edge the cell becomes white
    // with alpha 0, so its empty pixels differ from the glyph's in alpha alone.
    if (f->textureCache) {
        if (E) {
            ClearBaseImageRect(&f->cacheImage, cellX, cellY, side, side);
            ClearBaseImageRect(&f->cacheImage, cellX + f->cacheWidth, cellY, side, side);
        } else {
            FillBaseImageRect(&f->cacheImage, cellX, cellY, side, side, 255, 255, 255, 0);
        }
    } else {
        // Clears whole rows of the cache, and the cell address below ignores cellX too: a memory
        // cache must have one cell per row.
        std::memset(f->memCache + size_t(cellY) * f->memCachePitch, 0, size_t(side) * f->memCachePitch);
    }

    // Levels of the (clipped) body into the work buffer, one byte a pixel.
    const int lp = side + 4;
    uint8_t *lv = f->workBuffer;
    std::memset(lv, 0, f->workBufferSize);
    // A 32-bit texture keeps finer coverage levels; the other targets reduce supersampled images
    // to 0..16.
    const bool tex32 = f->textureCache && f->textureColorBits == 32;
    int type = imageType;
    for (int y = 0; y < bodyH; ++y) {
        for (int x = 0; x < bodyW; ++x) {
            int v = 0;
            if (w > 1) {
                // The set bits of the block, a byte (or half a byte) at a time.
                const int sy0 = y * w - r;
                const int sx0 = x * w, sx1 = std::min(sx0 + w, width);
                for (int sy = std::max(sy0, 0); sy < std::min(sy0 + w, height); ++sy) {
                    const uint8_t *row = bits + size_t(sy) * pitch;
                    for (int sx = sx0; sx < sx1; sx = (sx & ~7) + 8) {
                        const int end = std::min(sx1, (sx & ~7) + 8);
                        // Keeps the bits from sx up to end within one byte. For sx 4 and end 6
                        // this is 0x0F & 0x3FC = 0x0C, the fifth and sixth pixels.
                        const unsigned mask = (0xFFu >> (sx & 7)) & (0xFFu << (8 - (end - (sx & ~7))));
                        v += s_BitCount[row[sx >> 3] & mask];
                    }
                }
            } else if (y < height && x < width) {
                const uint8_t *row = bits + size_t(y) * pitch;
                switch (imageType) {
                case 0: v = SourceBit(bits, pitch, x, y); break;
                case 4: v = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15; break;
                case 5: v = row[x] != 0; break;
                case 6: v = std::min<int>(row[x], 16); break;
                case 7: v = std::min<int>(row[x], 64); break;
                default: v = row[x]; break;
                }
            }
            // A full block counts 16, 64 or 256 bits at w = 4, 8 or 16. The result is 0..64 or
            // 0..255 for a 32-bit texture, else 0..16; 256 is capped because a level must fit in a
            // byte.
            if (w == 4) v = tex32 ? v * 4 : v;
            else if (w == 8) v = tex32 ? v : v / 4;
            else if (w == 16) v = tex32 ? std::min(v, 255) : v / 16;
            else if (imageType == 4) v = f->textureCache ? s_Nibble65[v] : s_Nibble17[v];
            // Memory caches hold at most 16 levels, so finer images are scaled down here.
            if (!f->textureCache) {
                const int t = w == 1 && imageType == 4 ? 6 : w > 1 ? 6 : imageType;
                if (t == 7) v /= 4;
                else if (t == 8) v = s_Byte17[v];
            }
            lv[size_t(y) * lp + x] = uint8_t(v);
        }
    }
    // From here on type names the scale of the stored levels, not the source format: 0 and 5 mean
    // 0..1, 6 means 0..16, 7 means 0..64 and 8 means 0..255. It must match the conversions in the
    // loop above.
    if (w == 4) type = tex32 ? 7 : 6;
    else if (w == 8) type = tex32 ? 7 : 6;
    else if (w == 16) type = tex32 ? 8 : 6;
    else if (imageType == 4) type = f->textureCache ? 7 : 6;
    if (!f->textureCache && (type == 7 || type == 8)) type = 6;
    if (type == 0 || type == 5) {
        for (int y = 0; y < bodyH; ++y)
            for (int x = 0; x < bodyW; ++x) lv[size_t(y) * lp + x] = lv[size_t(y) * lp + x] ? 1 : 0;
    }

    // Static storage keeps its capacity between glyphs but is shared by all fonts, as is the edge
    // buffer below, so two calls must not run at the same time.
    static std::vector<BrushOffset> brush;
    brush.clear();
    if (E) CollectBrush(f, brush);

    if (!f->textureCache) {
        const bool normal = f->fontType == MD_FONTTYPE_NORMAL, edgeType = f->fontType == MD_FONTTYPE_EDGE;
        const bool oneBitType = type == 0 || type == 5;
        // The normal and edge font types store plain on/off pixels and need a 1-bit image; the
        // other types need levels. A mismatch is refused.
        if ((normal || edgeType) != oneBitType) {
            UnlinkGlyphSlot(f, slot);
            return -1;
        }
        uint8_t *cell = f->memCache + size_t(cellY) * f->memCachePitch;
        const int bx = E, by = E;
        if (normal) {
            for (int y = 0; y < bodyH; ++y)
                for (int x = 0; x < bodyW; ++x)
                    if (lv[size_t(y) * lp + x]) cell[size_t(y) * f->memCachePitch + (x >> 3)] |= uint8_t(0x80 >> (x & 7));
        } else if (edgeType) {
            // The edge is laid first as 2, then the body as 1 over it. In a single pass, the edge
            // of a later pixel could meet body pixels already written.
            for (int y = 0; y < bodyH; ++y)
                for (int x = 0; x < bodyW; ++x)
                    if (lv[size_t(y) * lp + x])
                        for (const BrushOffset &o : brush) {
                            uint8_t &p = cell[size_t(by + y + o.dy) * f->memCachePitch + bx + x + o.dx];
                            if (p != 1) p = 2;
                        }
            for (int y = 0; y < bodyH; ++y)
                for (int x = 0; x < bodyW; ++x)
                    if (lv[size_t(y) * lp + x]) cell[size_t(by + y) * f->memCachePitch + bx + x] = 1;
        } else {
            for (int y = 0; y < bodyH; ++y)
                for (int x = 0; x < bodyW; ++x) {
                    const int v = lv[size_t(y) * lp + x];
                    if (!v) continue;
                    // One byte holds both levels: body in the low half, edge in the high half,
                    // each as v - 1. A level of 16 gives 15 in its own pixel and at least 0xF0
                    // around it. The OR keeps an edge already laid there by a neighbour.
                    cell[size_t(by + y) * f->memCachePitch + bx + x] |= uint8_t(v - 1);
                    for (const BrushOffset &o : brush) {
                        uint8_t &p = cell[size_t(by + y + o.dy) * f->memCachePitch + bx + x + o.dx];
                        // Overlapping brush marks keep the strongest level instead of adding up,
                        // which could overflow the four bits.
                        if ((p >> 4) < v - 1) p = uint8_t((p & 15) | ((v - 1) << 4));
                    }
                }
        }
        LinkGlyphSlot(f, slot, 0);
        return 0;
    }

    // Texture cache: white pixels whose alpha carries the glyph.
    const COLOR_FORMAT *format = &f->cacheImage.colorFormat;
    const uint32_t full = PackColorCode(format, 255, 255, 255, 255);
    auto alphaPixel = [&](int a) { return PackColorCode(format, 255, 255, 255, a); };
    const int x0 = cellX + off, y0 = cellY + off;
    if (!E) {
        for (int y = 0; y < bodyH; ++y)
            for (int x = 0; x < bodyW; ++x) {
                const int v = lv[size_t(y) * lp + x];
                int a = 0;
                if (type == 0 || type == 5) a = v ? 255 : 0;
                else if (type == 7) a = v ? 4 * (v - 1) : 0;
                else if (type == 6) a = std::min(v * 16, 255);
                else a = v;
                // Pixels with alpha 0 are skipped, as the cleared cell already holds them.
                if (a) WriteTexturePixel(f->cacheImage, x0 + E + x, y0 + E + y, a == 255 ? full : alphaPixel(a));
            }
        LinkGlyphSlot(f, slot, markDirty);
        return 0;
    }
    const int ew = bodyW + 2 * E, eh = bodyH + 2 * E;
    // The edge is gathered for the whole glyph first, because one edge pixel can receive marks
    // from many body pixels.
    static std::vector<uint16_t> edge;
    edge.assign(size_t(ew) * eh, 0);
    const int maxLevel = type == 8 ? 255 : type == 7 ? 64 : type == 6 ? 16 : 1;
    for (int y = 0; y < bodyH; ++y)
        for (int x = 0; x < bodyW; ++x) {
            const int v = lv[size_t(y) * lp + x];
            if (!v) continue;
            for (const BrushOffset &o : brush) {
                uint16_t &e = edge[size_t(y + E + o.dy) * ew + x + E + o.dx];
                if (maxLevel == 1) e = 1;
                else if (type == 7) e = uint16_t(e + (((64 - e) * v) >> 6));
                else if (type == 8) e = uint16_t(e + (((255 - e) * v) >> 8));
                else e = uint16_t(e + (16 - e) * v / 16);
            }
        }
    const int edgeX = f->cacheWidth;
    for (int y = 0; y < eh; ++y)
        for (int x = 0; x < ew; ++x) {
            const int bxp = x - E, byp = y - E;
            // In the margins around the body there is no level to read, so it counts as 0.
            const int b = bxp >= 0 && byp >= 0 && bxp < bodyW && byp < bodyH ? lv[size_t(byp) * lp + bxp] : 0;
            const int e = edge[size_t(y) * ew + x];
            int ba = 0, ea = 0;
            if (maxLevel == 1) {
                ba = b ? 255 : 0;
                ea = b ? 0 : e ? 255 : 0;
            } else if (type == 8) {
                ba = b;
                ea = e;
            } else if (b == maxLevel) {
                ba = 255;
                ea = 0;
            } else {
                // Stretches levels to alpha: with maxLevel 64 the scale is 4, so 32 becomes 127
                // and 64 becomes 255. Subtracting 1 keeps the top level within 255.
                const int scale = 256 / (maxLevel);
                ba = b ? std::min(scale * b - 1, 255) : 0;
                ea = e ? std::min(scale * e - 1, 255) : 0;
            }
            if (ba) WriteTexturePixel(f->cacheImage, x0 + x, y0 + y, ba == 255 ? full : alphaPixel(ba));
            // Goes to the same position in the edge image, so that the two images line up when
            // drawn over each other.
            if (ea) WriteTexturePixel(f->cacheImage, edgeX + x0 + x, y0 + y, ea == 255 ? full : alphaPixel(ea));
        }
    LinkGlyphSlot(f, slot, markDirty);
    return 0;
}
