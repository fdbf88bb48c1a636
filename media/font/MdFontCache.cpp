// The glyph cache of each font: sizing, the cache texture (or the memory cache of software
// drawing), the ring of cells, the lookup tables, the glyph batches that fill cells before a string
// is drawn, and the image glyphs.
#include "MdFontInternal.h"
#include "MdFontPlatform.h"

#include "MdArchiveFormat.h"
#include "MdChar.h"
#include "MdGfx.h"
#include "MdGraphLoad.h"
#include "MdGfxDispatch.h"
#include "MdGfxState.h"
#include "MdGraph.h"
#include "MdLog.h"
#include "MdMemory.h"

#include <algorithm>
#include <cstring>

namespace {

// With a wanted count the growth goes on until that many cells fit. Otherwise it goes on until the
// area reaches 85 percent of the screen and there are at least 10 cells: for 640x480 the goal is
// 261120 pixels, which 512x256 misses and 512x512 (262144) meets.
bool WantsMoreCells(int wanted, int64_t area, int64_t screenArea, int cells) {
    if (wanted >= 1) return cells < wanted;
    return area < screenArea * 85 / 100 || cells < 10;
}

// Grows the area waiting for upload to the bounding box of the old area and this cell. With side
// 24, cells (0,0) and (2,1) give {0, 0, 72, 48}. The box may take in unchanged cells, which does
// no harm because cacheImage holds their pixels too.
void JoinDirty(FONT_HANDLE_DATA *f, const FONT_GLYPH *slot) {
    const int side = f->maxWidth;
    const MD_RECT cell = {slot->cellColumn * side, slot->cellRow * side, slot->cellColumn * side + side,
                          slot->cellRow * side + side};
    if (!f->dirtyValid) {
        f->dirtyRect = cell;
        f->dirtyValid = 1;
        return;
    }
    f->dirtyRect.left = std::min(f->dirtyRect.left, cell.left);
    f->dirtyRect.top = std::min(f->dirtyRect.top, cell.top);
    f->dirtyRect.right = std::max(f->dirtyRect.right, cell.right);
    f->dirtyRect.bottom = std::max(f->dirtyRect.bottom, cell.bottom);
}

// codeTable is indexed directly by the code, so a code above 0xFFFF or one with a variation
// selector has no entry there and goes through the extraGlyphs list instead.
bool IsExtraCode(uint32_t code, uint32_t ivs) { return code > 0xFFFF || ivs != 0; }

FONT_GLYPH *FindImageGlyph(FONT_HANDLE_DATA *f, uint32_t code, uint32_t ivs) {
    for (int i = 0; i < f->imageGlyphCount; ++i)
        if (f->imageGlyphs[i].code == code && f->imageGlyphs[i].ivs == ivs) return &f->imageGlyphs[i];
    return nullptr;
}

FONT_GLYPH *FindExtraGlyph(FONT_HANDLE_DATA *f, uint32_t code, uint32_t ivs) {
    for (int i = 0; i < f->extraGlyphCount; ++i)
        if (f->extraGlyphs[i]->code == code && f->extraGlyphs[i]->ivs == ivs) return f->extraGlyphs[i];
    return nullptr;
}

// Closing the gap keeps the list in the order of insertion, which is why LinkGlyphSlot can drop an
// old entry by searching from the front.
void RemoveExtraAt(FONT_HANDLE_DATA *f, int i) {
    std::memmove(&f->extraGlyphs[i], &f->extraGlyphs[i + 1], sizeof(FONT_GLYPH *) * size_t(f->extraGlyphCount - i - 1));
    --f->extraGlyphCount;
}

}  // namespace

// Doubles width and height in turn, width first, from 8x8 until WantsMoreCells is satisfied or
// both limits are reached. A side of 0 yields 0 slots, which SetUpGlyphCache treats as a failure.
// For side 24, no wanted count and a 640x480 screen the result is 512x512 with 21 rows and 441
// cells.
FONT_CACHE_GEOMETRY ComputeTextureCacheGeometry(int side, int wanted, int maxTexture, int edge, int64_t screenArea) {
    // A font with edge stores two cache halves next to each other in one texture, so one half may
    // take no more than half the largest width.
    const int limitW = std::min(edge ? maxTexture / 2 : maxTexture, int(FONT_MAX_TEXTURE_SIDE));
    const int limitH = std::min(maxTexture, int(FONT_MAX_TEXTURE_SIDE));
    int w = 8, h = 8;
    int cells = side > 0 ? (8 / side) * (8 / side) : 0;
    while (side > 0 && WantsMoreCells(wanted, int64_t(w) * h, screenArea, cells)) {
        if (w < limitW) {
            if (h < limitH && h < w) h *= 2;
            else w *= 2;
        } else if (h < limitH) {
            h *= 2;
        } else {
            break;
        }
        cells = (w / side) * (h / side);
        // The slot count is capped at FONT_MAX_SLOTS even if the texture has room for more cells;
        // the spare cells stay unused.
        if (cells > FONT_MAX_SLOTS - 1) {
            cells = FONT_MAX_SLOTS;
            break;
        }
    }
    return {w, h, side > 0 ? h / side : 0, cells};
}

// Without a wanted count the cells share a budget of 0x50000 pixels, with at least 20 slots: side
// 32 gives 327680 / 1024 = 320, while side 200 would give 8 and is raised to 20.
int ComputeMemoryCacheSlots(int side, int wanted) {
    int slots = wanted;
    if (slots == 0) slots = std::max(0x50000 / std::max(side * side, 1), 20);
    return std::min(slots, int(FONT_MAX_SLOTS));
}

void ReleaseGlyphCache(FONT_HANDLE_DATA *f) {
    FreeLibMemory(f->memCache);
    f->memCache = nullptr;
    FreeLibMemory(f->workBuffer);
    f->workBuffer = nullptr;
    f->workBufferSize = 0;
    FreeBaseImagePixels(&f->cacheImage);
    // The edge graph is a sub graph of cacheGraph, so it goes first. Both handles become -1
    // afterwards, so a second call releases nothing twice.
    if (f->cacheEdgeGraph != -1) ReleaseHandle(f->cacheEdgeGraph);
    if (f->cacheGraph != -1) ReleaseHandle(f->cacheGraph);
    f->cacheGraph = f->cacheEdgeGraph = -1;
}

// Turns the measured font size into a cell size, then makes the texture cache or, if that is not
// possible, the memory cache. It writes the padded sizes back into f, so it must run once per
// font: a second run would add the edge again. After a failure, whatever was already allocated
// stays in f for ReleaseGlyphCache.
int SetUpGlyphCache(const FONT_CREATE_PARAM *param, FONT_HANDLE_DATA *f) {
    const int e = FontHasEdge(f) ? 1 : 0;
    int maxWidth = f->maxWidth, height = f->height;
    if (e) {
        maxWidth += 2 * f->edgeSize;
        height += 2 * f->edgeSize;
    }
    // The width is rounded up to a multiple of 8 and the height to an even number, and the larger
    // one becomes the side of the square cell. Width 25 and height 27 with edge 1 become 27 and
    // 29, then 32 and 30, so the side is 32. From here on maxWidth means the cell side.
    maxWidth = (maxWidth + 7) / 8 * 8;
    height = (height + 1) / 2 * 2;
    const int side = std::max(maxWidth, height);
    f->maxWidth = uint16_t(side);
    f->height = uint16_t(height);
    const GRAPHICS_STATE &G = g_GraphicsState;
    f->textureCache = G.initialised && G.hardwareActive && !G.softwareOnlyRequested ? 1 : 0;
    f->textureColorBits = FontIsAntialiased(f) && f->textureCache ? 32 : 16;
    f->dirtyValid = 0;
    f->dirtyRect = {};
    const int wanted = param ? param->cacheCharCount : 0;
    if (f->textureCache) {
        int screenW = 640, screenH = 480;
        GetMainScreenSize(&screenW, &screenH);
        const int maxTexture = G.caps.maxTextureSize > 0 ? G.caps.maxTextureSize : 2048;
        const FONT_CACHE_GEOMETRY g = ComputeTextureCacheGeometry(side, wanted, maxTexture, e, int64_t(screenW) * screenH);
        f->slotCount = g.slots;
        f->cacheWidth = g.width;
        f->cacheHeight = g.height;
        f->cacheRows = g.rows;
        const COLOR_FORMAT *format = GetTextureColorData(FontIsAntialiased(f) ? 1 : 0, FontIsAntialiased(f) ? 0 : 1,
                                                         f->textureColorBits == 32 ? 1 : 0, 0);
        if (g.slots < 1 || !format ||
            AllocBaseImageWithColorData((1 + e) * g.width, g.height, format, &f->cacheImage) < 0) {
            WriteLogUtf16(u"文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
            return -1;
        }
        // Empty pixels are white with zero alpha, so what filtering picks up beside a glyph is
        // white and takes the same tint as the glyph.
        PaintWholeBaseImage(&f->cacheImage, 255, 255, 255, 0);
        // Marking the texture as lost makes EnsureFontCacheTexture create it; without this the
        // call would return at once.
        f->cacheGraphLost = 1;
        if (EnsureFontCacheTexture(f) < 0) {
            WriteLogUtf16(u"テクスチャ文字キャッシュの作成に失敗しました\n");
            FreeBaseImagePixels(&f->cacheImage);
            f->textureCache = 0;
            f->textureColorBits = 16;
        }
    }
    // This is a separate test and not an else, because a failed texture above clears textureCache
    // and continues here. The slot and size fields set for the texture are all replaced below.
    if (!f->textureCache) {
        f->slotCount = ComputeMemoryCacheSlots(side, wanted);
        // A normal font needs one bit per pixel. The other types need a byte, for the values 1 and
        // 2 of body and edge or for the anti-aliasing levels that DrawSoftGlyph reads.
        f->memCacheBits = f->fontType == MD_FONTTYPE_NORMAL ? 1 : 8;
        // Bytes per cell row, rounded up because the side may come from the height and need not be
        // a multiple of 8: side 30 takes 4 bytes at one bit per pixel and 30 at eight.
        f->memCachePitch = (f->memCacheBits * side + 7) / 8;
        f->cacheWidth = side;
        f->cacheHeight = f->slotCount * side;
        // As many rows as slots puts all cells in one column, so DrawSoftGlyph can find a cell
        // from cellRow alone.
        f->cacheRows = f->slotCount;
        f->memCache = static_cast<uint8_t *>(
            AllocLibMemoryZeroed(size_t(f->cacheHeight) * size_t(f->memCachePitch), __FILE__, __LINE__));
        if (!f->memCache) {
            WriteLogUtf16(u"フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
            return -1;
        }
    }
    f->workBufferSize = uint32_t((side + 4) * (side + 4));
    f->workBuffer = static_cast<uint8_t *>(AllocLibMemory(f->workBufferSize, __FILE__, __LINE__));
    if (!f->workBuffer) {
        WriteLogUtf16(u"フォントの作業用バッファの作成に失敗しました\n");
        return -1;
    }
    if (PreparePlatformGlyphCache(f) < 0) return -1;
    // The reset needs slotCount and cacheRows, so it comes after both cache forms have set them.
    ResetGlyphCache(f);
    return 0;
}

// Makes the cache texture if it was never made or has been deleted since, and otherwise returns at
// once. Call it before any glyph of a string is looked up: a new texture is blank, so the cache is
// reset and glyph pointers taken earlier no longer describe their glyphs.
int EnsureFontCacheTexture(FONT_HANDLE_DATA *f) {
    if (f->cacheGraphLost != 1) return 0;
    f->cacheGraphLost = 0;
    const int e = FontHasEdge(f) ? 1 : 0;
    const bool aa = FontIsAntialiased(f);
    GRAPH_CREATE_PARAM p;
    InitGraphCreateParam(&p, aa ? f->textureColorBits : 16, aa ? 1 : 0, aa ? 0 : 1);
    const int option = GetGraphCreateOption();
    // The caller's graph creation option is set aside so it cannot affect the cache texture, and
    // is put back right after, before the result is tested.
    SetGraphCreateOption(0);
    f->cacheGraph = CreateBlankGraph(&p, (1 + e) * f->cacheWidth, f->cacheHeight, 0, 0, 0, 0, nullptr);
    SetGraphCreateOption(option);
    f->cacheEdgeGraph = -1;
    if (f->cacheGraph < 0) {
        f->cacheGraph = -1;
        return -1;
    }
    if (e)
        f->cacheEdgeGraph = CreateSubGraphF(0, f->cacheWidth, float(f->cacheWidth), 0, 0.0f, f->cacheWidth,
                                            float(f->cacheWidth), f->cacheHeight, float(f->cacheHeight), f->cacheGraph,
                                            nullptr);
    // The graph keeps the address of this flag, so f has to stay in place for as long as the graph
    // exists.
    SetGraphDeletedFlagTarget(f->cacheGraph, &f->cacheGraphLost);
    int tw = 0, th = 0;
    GetGraphTextureSize(f->cacheGraph, &tw, &th);
    f->cacheTextureSize[0] = float(tw);
    f->cacheTextureSize[1] = float(th);
    // Size of one texel in texture coordinates, taken from the real texture size because that is
    // what the coordinates refer to. A texture 1024 wide gives 1/1024.
    f->cacheTexelSize[0] = tw ? 1.0f / float(tw) : 0.0f;
    f->cacheTexelSize[1] = th ? 1.0f / float(th) : 0.0f;
    ResetGlyphCache(f);
    return 0;
}

// Forgets every cached glyph and gives the slots their cells again. Image glyphs are kept, since
// they do not live in cells. slotCount and cacheRows must be set before.
int ResetGlyphCache(FONT_HANDLE_DATA *f) {
    std::memset(f->codeTable, 0, sizeof f->codeTable);
    std::memset(f->glyphSlots, 0, sizeof f->glyphSlots);
    std::memset(f->extraGlyphs, 0, sizeof f->extraGlyphs);
    f->extraGlyphCount = 0;
    const int rows = f->cacheRows > 0 ? f->cacheRows : 1;
    for (int i = 0; i < f->slotCount; ++i) {
        f->glyphSlots[i].index = i;
        // Cells are numbered down the columns: with 21 rows, slot 22 lies in column 1, row 1.
        f->glyphSlots[i].cellColumn = i / rows;
        f->glyphSlots[i].cellRow = i % rows;
    }
    // An end mark after the last slot, so glyphSlots must have room for slotCount + 1 entries.
    f->glyphSlots[f->slotCount].index = -1;
    f->nextSlot = 0;
    return 0;
}

// Takes a slot out of whichever lookup holds it: codeEntry is set for slots in codeTable and null
// for those in extraGlyphs. The pixels in the cell are left as they are.
void UnlinkGlyphSlot(FONT_HANDLE_DATA *f, FONT_GLYPH *slot) {
    if (slot->valid) {
        if (slot->codeEntry) {
            slot->codeEntry->valid = 0;
            slot->codeEntry->glyph = nullptr;
            slot->codeEntry = nullptr;
        } else {
            for (int i = 0; i < f->extraGlyphCount; ++i)
                if (f->extraGlyphs[i] == slot) {
                    RemoveExtraAt(f, i);
                    break;
                }
        }
    }
    slot->valid = 0;
}

// Makes a filled slot findable. Its code and ivs must already be set, as they decide between
// codeTable and extraGlyphs. With markDirty the cell also joins the area for the next texture
// upload; a memory cache needs no upload.
void LinkGlyphSlot(FONT_HANDLE_DATA *f, FONT_GLYPH *slot, int markDirty) {
    slot->kerning = nullptr;
    slot->kerningCount = 0;
    if (f->kerningPairs && f->kerningPairCount) {
        const FONT_KERNING_PAIR *begin = f->kerningPairs, *end = f->kerningPairs + f->kerningPairCount;
        // The pairs must be sorted by their first code. The glyph keeps just its own run of them:
        // for first codes 65, 65, 70 the glyph 65 gets two pairs, so drawing does not search the
        // whole table.
        const FONT_KERNING_PAIR *first = std::lower_bound(
            begin, end, int32_t(slot->code), [](const FONT_KERNING_PAIR &p, int32_t c) { return p.first < c; });
        const FONT_KERNING_PAIR *last = first;
        while (last != end && last->first == int32_t(slot->code)) ++last;
        if (last != first) {
            slot->kerning = first;
            slot->kerningCount = uint32_t(last - first);
        }
    }
    if (IsExtraCode(slot->code, slot->ivs)) {
        // A glyph made again replaces its older copy, which leaves the lookup.
        if (FONT_GLYPH *older = FindExtraGlyph(f, slot->code, slot->ivs)) UnlinkGlyphSlot(f, older);
        // When the list is full, its oldest entry makes room. That glyph loses its lookup and will
        // be made again when next needed.
        if (f->extraGlyphCount >= FONT_MAX_EXTRA_GLYPHS) {
            for (int i = 0; i < f->extraGlyphCount; ++i)
                if (f->extraGlyphs[i] != slot) {
                    f->extraGlyphs[i]->valid = 0;
                    RemoveExtraAt(f, i);
                    break;
                }
        }
        f->extraGlyphs[f->extraGlyphCount++] = slot;
        slot->codeEntry = nullptr;
    } else {
        FONT_CODE_ENTRY &entry = f->codeTable[slot->code];
        if (entry.glyph && entry.glyph != slot) {
            entry.glyph->valid = 0;
            // The older slot must let go of the entry; otherwise unlinking that slot later would
            // clear the entry that now belongs to the new one.
            entry.glyph->codeEntry = nullptr;
        }
        entry.valid = 1;
        entry.glyph = slot;
        slot->codeEntry = &entry;
    }
    slot->valid = 1;
    if (f->textureCache && markDirty) JoinDirty(f, slot);
}

// Image glyphs come first, so they replace a font's own glyph of the same code. A glyph missing
// from the cache is made on the spot, which may reuse the cell of another, so use the returned
// pointer before the next lookup. Null means the glyph could not be made.
FONT_GLYPH *LookUpGlyph(FONT_HANDLE_DATA *f, uint32_t code, uint32_t ivs) {
    if (FONT_GLYPH *image = FindImageGlyph(f, code, ivs)) return image;
    if (IsExtraCode(code, ivs)) {
        if (FONT_GLYPH *g = FindExtraGlyph(f, code, ivs)) return g;
    } else if (f->codeTable[code].valid && f->codeTable[code].glyph) {
        return f->codeTable[code].glyph;
    }
    return RenderGlyphBatch(1, &code, &ivs, f);
}

// Reads one code point, taking any format other than UTF-16LE as big-endian. After a high
// surrogate the next unit is read unchecked, so the caller must make sure it exists. D83D DE00
// gives 0x10000 + 0xF600 = 0x1F600 and 4 bytes; a lone low surrogate comes back unchanged.
uint32_t ReadUtf16CodePoint(const void *text, int format, int *bytesOut) {
    const uint8_t *b = static_cast<const uint8_t *>(text);
    auto unit = [&](int i) -> uint32_t {
        return format == CHAR_CODE_FORMAT_UTF16LE ? uint32_t(b[2 * i] | (b[2 * i + 1] << 8))
                                                  : uint32_t((b[2 * i] << 8) | b[2 * i + 1]);
    };
    const uint32_t first = unit(0);
    if (first < 0xD800 || first > 0xDBFF) {
        if (bytesOut) *bytesOut = 2;
        return first;
    }
    const uint32_t low = unit(1);
    if (bytesOut) *bytesOut = 4;
    return 0x10000 + (((first & 0x3FF) << 10) | (low & 0x3FF));
}

// Splits the text into codes and selectors and makes the missing glyphs in one batch, so the
// texture is uploaded once and not per character. codes and ivs need room for one entry per text
// unit. Just a failed allocation gives -1; glyphs that could not be made show up as null in
// LookUpGlyph.
int PrepareStringGlyphs(FONT_HANDLE_DATA *f, const char16_t *text, int length, uint32_t *codes, uint32_t *ivs,
                        int *countOut) {
    if (length < 0) {
        length = 0;
        while (text[length]) ++length;
    }
    uint32_t stackCodes[1024], stackIvs[1024];
    uint32_t *newCodes = stackCodes, *newIvs = stackIvs;
    uint32_t *heap = nullptr;
    if (length > 1024) {
        heap = static_cast<uint32_t *>(AllocLibMemory(size_t(length) * 2 * sizeof(uint32_t), __FILE__, __LINE__));
        if (!heap) return -1;
        newCodes = heap;
        newIvs = heap + length;
    }
    int count = 0, collected = 0;
    for (int pos = 0; pos < length;) {
        // A high surrogate whose low half lies past the length ends the text.
        const uint32_t unit = text[pos];
        const bool pair = unit >= 0xD800 && unit <= 0xDBFF;
        if (pair && pos + 1 >= length) break;
        int bytes = 2;
        const uint32_t code = pair ? ReadUtf16CodePoint(text + pos, CHAR_CODE_FORMAT_UTF16LE, &bytes) : unit;
        pos += bytes / 2;
        uint32_t selector = 0;
        // A variation selector in the range belongs to the character before it and is consumed
        // with it. Any other pair stays where it is and is read as the next character.
        if (pos + 1 < length && text[pos] >= 0xD800 && text[pos] <= 0xDBFF) {
            int nextBytes = 2;
            const uint32_t next = ReadUtf16CodePoint(text + pos, CHAR_CODE_FORMAT_UTF16LE, &nextBytes);
            if (next >= FONT_IVS_FIRST && next <= FONT_IVS_LAST) {
                selector = next;
                pos += nextBytes / 2;
            }
        }
        codes[count] = code;
        ivs[count] = selector;
        ++count;
        // A batch larger than the ring would overwrite its own first glyphs, so collecting stops
        // at slotCount. LookUpGlyph makes the rest one at a time.
        if (FindImageGlyph(f, code, selector) || collected >= f->slotCount) continue;
        if (IsExtraCode(code, selector)) {
            bool known = FindExtraGlyph(f, code, selector) != nullptr;
            for (int i = 0; i < collected && !known; ++i) known = newCodes[i] == code && newIvs[i] == selector;
            if (known) continue;
        } else {
            if (f->codeTable[code].valid) continue;
            // The flag marks the code as collected, so a repeat is skipped without a search:
            // "AABA" writes four codes but collects two.
            f->codeTable[code].valid = 1;
        }
        newCodes[collected] = code;
        newIvs[collected] = selector;
        ++collected;
    }
    // The marks are taken back before rendering; a code whose glyph then fails would otherwise
    // count as present and never be collected again.
    for (int i = 0; i < collected; ++i)
        if (!IsExtraCode(newCodes[i], newIvs[i])) f->codeTable[newCodes[i]].valid = 0;
    if (collected) RenderGlyphBatch(collected, newCodes, newIvs, f);
    FreeLibMemory(heap);
    if (countOut) *countOut = count;
    return 0;
}

// Fills the next cells of the ring, from the font file's images or through the platform, then
// uploads the changed area once. The result is the glyph of the last code, or null if that one
// failed, so it is mainly of use for a batch of one.
FONT_GLYPH *RenderGlyphBatch(int count, const uint32_t *codes, const uint32_t *ivs, FONT_HANDLE_DATA *f) {
    if (f->textureCache && !HasGraphicsDevice_Platform()) return nullptr;
    if (!f->isFontFile && BeginGlyphRendering(f) < 0) return nullptr;
    FONT_GLYPH *last = nullptr;
    for (int i = 0; i < count; ++i) {
        FONT_GLYPH *slot = &f->glyphSlots[f->nextSlot];
        int result = -1;
        if (f->isFontFile) {
            const FONT_FILE_GLYPH *g = nullptr;
            // Glyphs from a font file are stored without selectors, so a code with one finds
            // nothing here and fails.
            if (ivs[i] == 0) {
                if (codes[i] <= 0xFFFF) {
                    g = f->fileGlyphTable[codes[i]];
                } else {
                    for (uint32_t k = 0; k < f->fileExtraCount && !g; ++k)
                        if (f->fileExtraGlyphs[k]->code == codes[i]) g = f->fileExtraGlyphs[k];
                }
            }
            const uint8_t *bits = g ? GetFileGlyphImage(f, g) : nullptr;
            // A glyph without width or height, such as a space, has no image but still gets a slot
            // for its advance. A glyph that has a size but no image fails.
            if (g && (bits || g->width == 0 || g->height == 0))
                result = RasteriseGlyphToCache(f, slot, codes[i], 0, bits ? 0 : 1, f->fileImageBits, bits, g->width,
                                               g->height, int(g->pitch), g->drawX, g->drawY, g->addX, 1);
        } else {
            result = RenderPlatformGlyph(f, slot, codes[i], ivs[i], 1);
        }
        if (result < 0) {
            last = nullptr;
            // After a failure nextSlot stays, so the next glyph uses the same cell.
            continue;
        }
        last = slot;
        if (++f->nextSlot >= f->slotCount) f->nextSlot = 0;
    }
    UploadGlyphCacheArea(f);
    if (!f->isFontFile && EndGlyphRendering(f) < 0) return nullptr;
    return last;
}

int UploadGlyphCacheArea(FONT_HANDLE_DATA *f) {
    if (!f->dirtyValid) return 0;
    f->dirtyValid = 0;
    if (f->cacheGraph < 0) return 0;
    TransferBaseImageToGraphAt(&f->cacheImage, nullptr, &f->dirtyRect, f->dirtyRect.left, f->dirtyRect.top,
                               f->cacheGraph, 0, nullptr);
    if (FontHasEdge(f)) {
        // The edges of the same cells lie one cache width to the right and are sent separately:
        // with width 512, {24, 0, 48, 24} becomes {536, 0, 560, 24}.
        MD_RECT r = f->dirtyRect;
        r.left += f->cacheWidth;
        r.right += f->cacheWidth;
        TransferBaseImageToGraphAt(&f->cacheImage, nullptr, &r, r.left, r.top, f->cacheGraph, 0, nullptr);
    }
    return 0;
}

// Registers a graph as the glyph of the first character, replacing an earlier image for that code
// in place. The graph is referred to by handle and not copied, so it must exist for as long as the
// glyph is used. Offsets and advance are stored in 16 bits.
int AddGlyphImageW(int handle, const char16_t *character, int graph, int drawX, int drawY, int advance) {
    FONT_HANDLE_DATA *f = GetFontHandleData(handle);
    if (!f || !character) return -1;
    int bytes = 2;
    const uint32_t code = character[0] ? ReadUtf16CodePoint(character, CHAR_CODE_FORMAT_UTF16LE, &bytes) : 0;
    FONT_GLYPH *g = FindImageGlyph(f, code, 0);
    if (!g) {
        if (f->imageGlyphCount >= FONT_MAX_IMAGE_GLYPHS) return -1;
        g = &f->imageGlyphs[f->imageGlyphCount++];
    }
    int w = 0, h = 0;
    GetGraphDimensions(graph, &w, &h);
    *g = FONT_GLYPH{};
    g->code = code;
    g->drawX = int16_t(drawX);
    g->drawY = int16_t(drawY);
    g->addX = int16_t(advance);
    g->valid = 1;
    g->isImage = 1;
    g->width = uint16_t(w);
    g->height = uint16_t(h);
    // For an image glyph, index holds the graph handle and not a slot number; isImage tells the
    // two apart.
    g->index = graph;
    return 0;
}

int AddGlyphImage(int handle, const char *character, int graph, int drawX, int drawY, int advance) {
    const int format = GetFontCharCodeFormat(handle);
    if (format < 0 || !character) return -1;
    char16_t buffer[512];
    ConvertStringCharCode(character, -1, format, buffer, sizeof buffer, CHAR_CODE_FORMAT_UTF16LE);
    return AddGlyphImageW(handle, buffer, graph, drawX, drawY, advance);
}
