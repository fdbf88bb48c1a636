// Fonts made from "FNTF" font data images, the built-in fallback default font with its glyph sheet,
// and the installed-face tests. A font data image is untrusted: every size, count and offset is
// checked against the image before it is used, and a glyph whose pixels do not lie inside the image
// is not drawn.
#include "MdFontInternal.h"
#include "MdFontPlatform.h"

#include "MdArchiveFormat.h"
#include "MdChar.h"
#include "MdGfx.h"
#include "MdGraphLoad.h"
#include "MdGraph.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdWindow.h"

#include <cmath>
#include <cstring>

namespace {

#include "MdFontBuiltIn.inc"

// Turns packed font images into font records and answers questions about installed faces.
// CreateFontFromFileImage makes the handle, then SetUpFontFromFileImage checks the image, unpacks
// its header and lays everything out in one block, from which GetFileGlyphImage later serves
// pixels. BuildFallbackDefaultFont sends the embedded image down the same path, then adds graphs
// cut from a decoded sheet for the codes below 128; sheet and graphs stay in file-wide state until
// ReleaseFallbackFontState. The face queries hand a FONT_ENUM_REQUEST to EnumFontFaceNames and
// read the result back, and CollectEnumFaceName decides what such a request keeps.
uint32_t Get32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// Limits that no real font data image reaches; beyond them the image is refused.
constexpr uint32_t kMaxFileGlyphs = 1u << 21;
constexpr uint32_t kMaxDecodeBuffer = 64u << 20;
constexpr uint32_t kMaxCellSide = 2048;

EMBEDDED_DATA_BLOCK s_SheetBlock = {kGlyphSheetText, sizeof kGlyphSheetText - 1, 0, 0};
void *s_Sheet = nullptr;
size_t s_SheetSize = 0;
// Slots mean something only while s_SheetGraphsMade is set: the array starts as zeros, and 0 would
// pass the >= 0 tests used for a live graph.
int s_SheetGraphs[128];
bool s_SheetGraphsMade = false;
int s_Fallback = 0;

// Rounds up to whole bytes: 9 pixels at 1 bit (bits 0) take 2 bytes, 5 pixels at 4 bits take 3,
// and 8-bit rows take one byte per pixel.
int RowBytes(int bits, int width) { return bits == 0 ? (width + 7) / 8 : bits == 4 ? (width + 1) / 2 : width; }

// Cuts the decoded sheet (a 1-bit BMP of 128 x 256, bottom-up rows) into 128 graphs of 8 x 16.
bool MakeSheetGraphs() {
    const uint8_t *bmp = static_cast<const uint8_t *>(s_Sheet);
    if (!bmp || s_SheetSize < 62 || bmp[0] != 'B' || bmp[1] != 'M') return false;
    const uint32_t offset = Get32(bmp + 10);
    const int width = int(Get32(bmp + 18)), height = int(Get32(bmp + 22));
    // BMP rows are padded to 4 bytes, so 128 one-bit pixels give (128 + 31) / 32 * 4 = 16 bytes.
    const int rowBytes = (width + 31) / 32 * 4;
    // The sum is done in 64 bits so that a huge offset cannot wrap round and pass the size test;
    // 256 rows need 4096 bytes after the offset.
    if (width != 128 || height != 256 || Get16(bmp + 28) != 1 || uint64_t(offset) + uint64_t(rowBytes) * height > s_SheetSize)
        return false;
    // The transparent colour and the creation option are global graphics state, so both are saved
    // here and put back after the loop, or later graph loads of the program would inherit the
    // values set for the sheet.
    int red = 0, green = 0, blue = 0;
    GetTransparentColor(&red, &green, &blue);
    const int option = GetGraphCreateOption();
    SetTransparentColor(255, 0, 255);
    SetGraphCreateOption(0);
    BASEIMAGE cell = {};
    AllocBaseImageXRGB32(8, 16, &cell);
    for (int c = 0; c < 128; ++c) {
        // The sheet holds 16 cells per row: code 65 starts at x = 8, y = 64.
        const int cx = (c % 16) * 8, cy = (c / 16) * 16;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x) {
                // Rows are stored bottom-up, so the top line of code 65 (cy 64) is stored row 256
                // - 1 - 64 = 191.
                const uint8_t *row = bmp + offset + size_t(height - 1 - (cy + y)) * rowBytes;
                // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1, shifted
                // right by 5.
                const bool ink = (row[(cx + x) >> 3] >> (7 - ((cx + x) & 7))) & 1;
                // Ink becomes white and the rest 255, 0, 255, which is the transparent colour set
                // above; the two must stay equal or the cell background would be drawn.
                WriteBaseImagePixel(&cell, x, y, 255, ink ? 255 : 0, 255, 255);
            }
        // A failed cell is stored as -1 and the loop goes on, so the sheet may be made with gaps;
        // BuildFallbackDefaultFont skips those codes.
        s_SheetGraphs[c] = cell.pixels ? CreateGraphFromBaseImage(&cell, nullptr, 1, nullptr) : -1;
        if (s_SheetGraphs[c] >= 0) SetHandleDeleteNotify(s_SheetGraphs[c], &s_SheetGraphs[c]);
    }
    FreeBaseImagePixels(&cell);
    SetTransparentColor(red, green, blue);
    SetGraphCreateOption(option);
    s_SheetGraphsMade = true;
    return true;
}

// Slot 0 stands for the whole set here; the other slots are not looked at.
bool SheetGraphsExist() { return s_SheetGraphsMade && s_SheetGraphs[0] >= 0; }

}  // namespace

const uint8_t *GetBuiltInFontImage(size_t *sizeOut) {
    if (sizeOut) *sizeOut = sizeof kBuiltInFontImage;
    return kBuiltInFontImage;
}

void *DecodeBuiltInGlyphSheet(size_t *sizeOut) {
    // Decoded once and kept. The returned pointer stays owned by s_Sheet, so a caller must not
    // free it, and it ends with ReleaseFallbackFontState. After a failure s_Sheet is still null
    // and the next call tries again.
    if (!s_Sheet) {
        size_t size = 0;
        void *unpacked = UnpackEmbeddedData(&s_SheetBlock, &size);
        if (!unpacked) return nullptr;
        s_Sheet = AllocLibMemoryZeroed(size, __FILE__, __LINE__);
        if (s_Sheet) std::memcpy(s_Sheet, unpacked, size);
        FreeLibMemory(unpacked);
        s_SheetSize = s_Sheet ? size : 0;
    }
    if (sizeOut) *sizeOut = s_SheetSize;
    return s_Sheet;
}

int IsFallbackFontActive() { return s_Fallback && SheetGraphsExist() ? 1 : 0; }
void ClearFallbackFontFlag() { s_Fallback = 0; }

void ReleaseFallbackFontState() {
    FreeLibMemory(s_Sheet);
    s_Sheet = nullptr;
    s_SheetSize = 0;
    // Without this test, slots that were never filled would hold 0 and handle 0 would be released.
    if (s_SheetGraphsMade)
        for (int &g : s_SheetGraphs)
            if (g >= 0) ReleaseHandle(g);
    s_SheetGraphsMade = false;
    s_Fallback = 0;
}

int BuildFallbackDefaultFont(int *defaultHandle) {
    FONT_CREATE_PARAM param;
    InitFontCreateParam(&param);
    // Edge size 0 gives a font without an edge, and -1 asks for no particular handle.
    const int handle = CreateFontFromFileImage(&param, kBuiltInFontImage, sizeof kBuiltInFontImage, 0, -1, 0);
    if (handle < 0) return -1;
    *defaultHandle = handle;
    SetHandleDeleteNotify(handle, defaultHandle);
    if (!DecodeBuiltInGlyphSheet(nullptr)) return -1;
    // Graphs made for an earlier fallback font are used again, so a second build does not cut the
    // sheet anew.
    if (!s_SheetGraphsMade && !MakeSheetGraphs()) return -1;
    for (int c = 0; c < 128; ++c) {
        if (s_SheetGraphs[c] < 0) continue;
        const char16_t text[2] = {char16_t(c), 0};
        if (c == 0) {
            // The empty text reads as code 0.
            AddGlyphImageW(handle, text, s_SheetGraphs[c], 0, 0, 8);
            continue;
        }
        AddGlyphImageW(handle, text, s_SheetGraphs[c], 0, 0, 8);
    }
    // Raised last, so a failure in any step above does not mark the fallback as active.
    s_Fallback = 1;
    return 0;
}

// Returns the new handle or -1. A null param is replaced by the default creation settings, and a
// failed set-up deletes the handle again so that no half-filled font stays registered.
int CreateFontFromFileImage(const FONT_CREATE_PARAM *param, const void *image, size_t size, int edgeSize,
                            int reuseHandle, int asyncFlag) {
    if (!IsFontSystemStarted()) return -1;
    WaitWhileInactive();
    FONT_CREATE_PARAM local;
    if (!param) {
        InitFontCreateParam(&local);
        param = &local;
    }
    const int handle = CreateTypedHandle(HANDLE_TYPE_FONT, 0, reuseHandle);
    if (handle < 0) return -1;
    if (SetUpFontFromFileImage(param, handle, image, size, edgeSize, 0) < 0) {
        DeleteTypedHandle(handle);
        return -1;
    }
    return handle;
}

// Fills the record of an existing handle from an image. The image is copied, so the caller may
// free its own after the call. On failure -1 is returned and the caller deletes the handle; every
// failure after the allocation clears fileImage first, because DeleteFontHandleRecord frees that
// pointer too.
int SetUpFontFromFileImage(const FONT_CREATE_PARAM *param, int handle, const void *imageIn, size_t size, int edgeSize,
                           int asyncWorker) {
    FONT_HANDLE_DATA *f = reinterpret_cast<FONT_HANDLE_DATA *>(GetHandleRecord(handle));
    const uint8_t *image = static_cast<const uint8_t *>(imageIn);
    if (!f || !image || size < FONT_FILE_HEADER_SIZE || size > 0x7FFFFFFF || std::memcmp(image, "FNTF", 4) != 0)
        return -1;
    const uint32_t version = Get32(image + 4), dataOffset = Get32(image + 8), decodeSize = Get32(image + 12);
    const uint32_t glyphCount = Get32(image + 16), extraCount = Get32(image + 20);
    if (version >= 2 || dataOffset < FONT_FILE_HEADER_SIZE || dataOffset > size || decodeSize > kMaxDecodeBuffer ||
        glyphCount > kMaxFileGlyphs || extraCount > glyphCount)
        return -1;
    // With no destination the decoder only reports the unpacked size, which is needed to size the
    // block before anything is written.
    const int64_t c = DecodeLibLz(image + FONT_FILE_HEADER_SIZE, size - FONT_FILE_HEADER_SIZE, nullptr, 0);
    if (c < 0 || c > int64_t(kMaxFileGlyphs) * 64) return -1;
    // Version 0 headers lack a stretch of FONT_FILE_V0_GAP bytes, so room for it is counted now
    // and opened up after unpacking.
    const uint32_t gap = version == 0 ? FONT_FILE_V0_GAP : 0;
    const uint64_t headerBytes = FONT_FILE_HEADER_SIZE + uint64_t(c) + gap;
    // Guarantees that the glyph loop below reads inside the unpacked header, whatever glyphCount
    // the image claims.
    if (headerBytes < FONT_FILE_GLYPHS_OFFSET + uint64_t(glyphCount) * FONT_FILE_GLYPH_SIZE) return -1;
    const size_t ptr = sizeof(void *);
    // One block holds the image copy, the code table, the extra-glyph table, the header and the
    // decode buffer, in that order; the 32 spare bytes cover the alignment step. Freeing fileImage
    // therefore frees them all.
    const uint64_t total = uint64_t(size) + decodeSize + ptr * extraCount + headerBytes + ptr * FONT_CODE_TABLE_SIZE + 32;
    uint8_t *block = static_cast<uint8_t *>(AllocLibMemoryZeroed(size_t(total), __FILE__, __LINE__));
    if (!block) return -1;
    f->isFontFile = 1;
    std::memcpy(block, image, size);
    f->fileImage = block;
    f->fileImageSize = uint32_t(size);
    // Pointer-sized tables first after the copy, at an aligned place.
    size_t at = (size + ptr - 1) / ptr * ptr;
    f->fileGlyphTable = reinterpret_cast<const FONT_FILE_GLYPH **>(block + at);
    at += ptr * FONT_CODE_TABLE_SIZE;
    f->fileExtraGlyphs = reinterpret_cast<const FONT_FILE_GLYPH **>(block + at);
    at += ptr * extraCount;
    f->fileHeader = block + at;
    at += size_t(headerBytes);
    f->fileDecodeBuffer = block + at;
    f->fileDecodeBufferSize = decodeSize;
    std::memcpy(f->fileHeader, image, FONT_FILE_HEADER_SIZE);
    // The second pass has to yield exactly the size measured by the first, else the header is only
    // partly valid.
    if (DecodeLibLz(image + FONT_FILE_HEADER_SIZE, size - FONT_FILE_HEADER_SIZE, f->fileHeader + FONT_FILE_HEADER_SIZE,
                    size_t(c)) != c) {
        FreeLibMemory(block);
        f->fileImage = nullptr;
        return -1;
    }
    if (version == 0) {
        uint8_t *h = f->fileHeader;
        // Shifts everything from the kerning count onward up by the gap and zeroes the hole, so
        // the rest of the code can use one set of offsets for both versions. Source and target
        // overlap, hence memmove.
        std::memmove(h + FONT_FILE_KERNING_COUNT_OFFSET + gap, h + FONT_FILE_KERNING_COUNT_OFFSET,
                     size_t(headerBytes - FONT_FILE_KERNING_COUNT_OFFSET - gap));
        std::memset(h + FONT_FILE_KERNING_COUNT_OFFSET, 0, gap);
    }
    const uint8_t *h = f->fileHeader;
    f->fileGlyphInfo = reinterpret_cast<const FONT_FILE_GLYPH *>(h + FONT_FILE_GLYPHS_OFFSET);
    f->fileGlyphCount = glyphCount;
    uint32_t kerning = Get32(h + FONT_FILE_KERNING_COUNT_OFFSET);
    const uint64_t kerningAt = FONT_FILE_GLYPHS_OFFSET + uint64_t(glyphCount) * FONT_FILE_GLYPH_SIZE;
    // A pair count that would run past the header drops kerning altogether but keeps the font.
    if (kerningAt + uint64_t(kerning) * sizeof(FONT_KERNING_PAIR) > headerBytes) kerning = 0;
    // Points into the block and is not an allocation of its own, which is why
    // DeleteFontHandleRecord leaves it unfreed for file fonts.
    f->kerningPairs = kerning ? reinterpret_cast<FONT_KERNING_PAIR *>(f->fileHeader + kerningAt) : nullptr;
    f->kerningPairCount = kerning;
    f->fileGlyphData = f->fileImage + dataOffset;
    f->fileGlyphDataSize = uint32_t(size - dataOffset);
    const int format = h[FONT_FILE_FORMAT_OFFSET];
    const int edgeBit = edgeSize > 0 ? 1 : 0;
    // The image's format decides the font type, with bit 0 telling of an edge: format 1 with edge
    // size 2 gives 18 | 1 = 19.
    if (format == 1) {
        f->fileImageBits = 4;
        f->fontType = 18 | edgeBit;
    } else if (format == 2) {
        f->fileImageBits = 8;
        f->fontType = 34 | edgeBit;
    } else {
        f->fileImageBits = 0;
        f->fontType = edgeBit;
    }
    f->fileExtraCount = 0;
    for (uint32_t i = 0; i < glyphCount; ++i) {
        const FONT_FILE_GLYPH *g = &f->fileGlyphInfo[i];
        // Codes up to 0xFFFF are looked up directly, and a repeated code keeps its last glyph.
        // Higher codes go to the extra list in file order; those beyond the declared extraCount
        // are left out, since the table has no room for them.
        if (g->code <= 0xFFFF) f->fileGlyphTable[g->code] = g;
        else if (f->fileExtraCount < extraCount) f->fileExtraGlyphs[f->fileExtraCount++] = g;
    }
    const uint8_t *p = h + FONT_FILE_PARAM_OFFSET;
    f->thickness = Get16(p);
    f->size = Get16(p + 2);
    f->height = Get16(p + 4);
    f->heightExtra = Get16(p + 6);
    f->italic = p[8];
    f->maxWidth = Get16(p + 10);
    f->charSet = Get16(p + 12);
    f->charSetCodeFormat = Get16(p + 14);
    f->baseLine = int16_t(Get16(p + 16));
    // CharSetIndexToCodeFormat knows the indexes 0 to 7 only.
    if (f->charSet > 7) f->charSet = 0;
    f->edgeSize = edgeSize > 0 ? edgeSize : 0;
    f->space = 0;
    if (f->maxWidth > kMaxCellSide || f->height > kMaxCellSide || f->heightExtra > f->height) {
        FreeLibMemory(f->fileImage);
        f->fileImage = nullptr;
        return -1;
    }
    char16_t name[128];
    std::memcpy(name, h + FONT_FILE_NAME_OFFSET, sizeof name);
    name[127] = 0;
    std::memcpy(f->fontName, name, sizeof name);
    f->fontName[127] = 0;
    ConvertStringCharCode(f->fontName, -1, CHAR_CODE_FORMAT_UTF16LE, f->fontNameT, sizeof f->fontNameT,
                          GetCurrentCharCodeFormat());
    f->lostFlag = nullptr;
    // The tests run left to right: edgeSize is already set because the brush depends on it, and
    // the glyph cache comes after the platform font. A failure in any of them undoes the font
    // here.
    if ((f->edgeSize > 4 && MakeEdgeBrush(f) < 0) || CreatePlatformFont(param, f, 0) < 0 ||
        SetUpGlyphCache(param, f) < 0) {
        ReleasePlatformFont(f);
        FreeLibMemory(f->fileImage);
        f->fileImage = nullptr;
        f->kerningPairs = nullptr;
        return -1;
    }
    return 0;
}

// Returns the glyph's pixels or null. An uncompressed glyph points into the image copy; a
// compressed one is unpacked into the font's single decode buffer, so that result lasts only until
// the next compressed glyph of the same font is fetched.
const uint8_t *GetFileGlyphImage(FONT_HANDLE_DATA *f, const FONT_FILE_GLYPH *g) {
    const uint64_t need = uint64_t(g->pitch) * g->height;
    if (g->width == 0 || g->height == 0) return nullptr;
    // A row must hold all its pixels: at 4 bits a width of 5 needs a pitch of at least 3.
    if (g->pitch < uint32_t(RowBytes(f->fileImageBits, g->width))) return nullptr;
    if (g->imageOffset >= f->fileGlyphDataSize) return nullptr;
    const uint8_t *src = f->fileGlyphData + g->imageOffset;
    const size_t available = f->fileGlyphDataSize - g->imageOffset;
    if (!g->compressed) return need <= available ? src : nullptr;
    if (need > f->fileDecodeBufferSize) return nullptr;
    // The size is measured first, so that data too short for the glyph or too long for the buffer
    // is refused before any byte is written.
    const int64_t n = DecodeLibLz(src, available, nullptr, 0);
    if (n < 0 || uint64_t(n) < need || uint64_t(n) > f->fileDecodeBufferSize) return nullptr;
    return DecodeLibLz(src, available, f->fileDecodeBuffer, f->fileDecodeBufferSize) == n ? f->fileDecodeBuffer : nullptr;
}

// Finds how much to add to a height so that the cell without its leading comes out at the
// requested height. For a request of 15 with leading 5 in a cell of 20, q is 0.25 - 1 = -0.75, 15
// / q is -20 and the extra is -(15 - 20) = 5. Returns 0 with no extra when there is nothing to
// correct.
int ComputeFontHeightCorrection(int requestedHeight, int leading, int cellHeight, int *extraOut) {
    *extraOut = 0;
    // Keeps q between -1 and 0, so the division below never meets zero.
    if (leading <= 0 || cellHeight <= 0 || leading >= cellHeight) return 0;
    const float q = float(leading) / float(cellHeight) - 1.0f;
    *extraOut = -(requestedHeight + int(std::trunc(float(requestedHeight) / q)));
    return 1;
}

int IsFontFaceInstalled(const char *faceName, int charSet) {
    if (!faceName) return -1;
    char16_t stack[256];
    char16_t *name = stack;
    const size_t length = std::strlen(faceName);
    char16_t *heap = nullptr;
    // One input byte gives at most one UTF-16 unit, so 248 bytes and the terminator fit the 256
    // units on the stack.
    if (length > 248) {
        heap = static_cast<char16_t *>(AllocLibMemory(length * 2 + 32, __FILE__, __LINE__));
        if (!heap) return -1;
        name = heap;
    }
    ConvertStringCharCode(faceName, -1, GetCurrentCharCodeFormat(), name, heap ? length * 2 + 32 : sizeof stack,
                          CHAR_CODE_FORMAT_UTF16LE);
    // With neither names nor countOnly set, CollectEnumFaceName just raises found.
    FONT_ENUM_REQUEST request = {};
    request.faceName = name;
    EnumFontFaceNames(&request, 1, charSet);
    FreeLibMemory(heap);
    return request.found;
}

int EnumCharSetFaceNamesW(char16_t (*names)[64], int maxCount, const char16_t *faceName, int charSet) {
    return ListCharSetFaceNames(names, maxCount, faceName, charSet, 0);
}

// Returns the number of distinct names. A given names array must have room for maxCount entries; a
// null one asks for the count alone.
int ListCharSetFaceNames(char16_t (*names)[64], int maxCount, const char16_t *faceName, int charSet,
                         int familyNames) {
    FONT_ENUM_REQUEST request = {};
    request.faceName = faceName;
    request.familyNames = familyNames;
    request.maxCount = maxCount;
    if (names) {
        request.names = names;
        EnumFontFaceNames(&request, 1, charSet);
        return request.count;
    }
    // Counting needs no large buffer: the distinct names go to a list that grows as needed.
    request.maxCount = 0;
    request.countOnly = 1;
    EnumFontFaceNames(&request, 1, charSet);
    FreeLibMemory(request.scratch);
    return request.count;
}

// Takes one enumerated name; 1 means go on and 0 means stop. Names that begin with '@', the mark
// Windows gives to vertical-writing variants, are passed over.
int CollectEnumFaceName(FONT_ENUM_REQUEST *r, const char16_t *name) {
    if (!name || name[0] == u'@') return 1;
    if (!r->names && !r->countOnly) {
        r->found = 1;
        return 1;
    }
    char16_t (*list)[64] = r->countOnly ? r->scratch : r->names;
    // Zero-filled because duplicates are found by comparing all 64 units. Names are cut to 63
    // units, so two that differ only later count as one.
    char16_t entry[64] = {};
    for (int i = 0; i < 63 && name[i]; ++i) entry[i] = name[i];
    for (int i = 0; i < r->count; ++i)
        if (std::memcmp(list[i], entry, sizeof entry) == 0) return 1;
    if (r->countOnly && r->count >= r->scratchCapacity) {
        // Capacity goes 64, 128, 256 and so on. If the allocation fails, the old list and count
        // stay intact and the enumeration ends early.
        const int capacity = r->scratchCapacity ? r->scratchCapacity * 2 : 64;
        auto *grown = static_cast<char16_t(*)[64]>(AllocLibMemory(sizeof(char16_t[64]) * size_t(capacity), __FILE__, __LINE__));
        if (!grown) return 0;
        if (r->count) std::memcpy(grown, r->scratch, sizeof(char16_t[64]) * size_t(r->count));
        FreeLibMemory(r->scratch);
        r->scratch = grown;
        r->scratchCapacity = capacity;
        list = grown;
    }
    std::memcpy(list[r->count], entry, sizeof entry);
    ++r->count;
    // Stops as soon as the list is full, so the next name is never written past maxCount.
    return r->maxCount != 0 && r->count >= r->maxCount ? 0 : 1;
}
