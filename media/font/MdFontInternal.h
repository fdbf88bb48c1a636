// The font record FONT_HANDLE_DATA and the pieces of the font system that share it: the glyph
// cache, the rasteriser, the string layout, the font data images. Internal to media/font (tests
// include it).
#pragma once

#include "MdFont.h"
#include "MdHandle.h"
#include "MdBaseImage.h"
#include "MdMemImg.h"
#include "MdRect.h"

#include <cstddef>
#include <cstdint>

enum {
    FONT_MAX_SLOTS = 2024,
    FONT_MAX_EXTRA_GLYPHS = 1024,
    FONT_MAX_IMAGE_GLYPHS = 256,
    FONT_CODE_TABLE_SIZE = 65536,
    FONT_IVS_FIRST = 0xE0100,
    FONT_IVS_LAST = 0xE01EF,
    FONT_MAX_TEXTURE_SIDE = 8192,
};

struct FONT_KERNING_PAIR {
    int32_t first;
    int32_t second;
    int32_t amount;
    int32_t reserved;
};

struct FONT_GLYPH;
struct FONT_CODE_ENTRY {
    int32_t valid;
    FONT_GLYPH *glyph;
};

struct FONT_GLYPH {
    uint32_t code;
    uint32_t ivs;
    uint8_t valid;
    uint8_t isImage;
    int16_t drawX, drawY;
    int16_t addX;
    uint16_t width, height;
    int32_t index;            // slot number, or the graph handle of an image glyph
    int32_t cellColumn, cellRow;
    const FONT_KERNING_PAIR *kerning;
    uint32_t kerningCount;
    FONT_CODE_ENTRY *codeEntry;
};

// Cells wanted per font; 0 chooses by screen size.
struct FONT_CREATE_PARAM {
    int32_t cacheCharCount;
};
void InitFontCreateParam(FONT_CREATE_PARAM *param);

// The platform layer's own block at the end of every record (MdFontPlatform.h).
struct alignas(16) FONT_PLATFORM_DATA {
    unsigned char bytes[96];
};

// The font data file header block as it lies in memory (offsets from the start of the file).
enum {
    FONT_FILE_HEADER_SIZE = 24,
    FONT_FILE_NAME_OFFSET = 24,
    FONT_FILE_PARAM_OFFSET = 280,
    FONT_FILE_KERNING_COUNT_OFFSET = 300,
    FONT_FILE_FORMAT_OFFSET = 344,
    FONT_FILE_GLYPHS_OFFSET = 412,
    FONT_FILE_GLYPH_SIZE = 32,
    FONT_FILE_V0_GAP = 44,
};
struct FONT_FILE_GLYPH {
    uint32_t code;
    uint8_t compressed;
    uint8_t reserved0;
    int16_t drawX, drawY, addX;
    uint16_t width, height;
    uint32_t imageOffset;
    uint32_t pitch;
    uint32_t reserved1[2];
};
static_assert(sizeof(FONT_FILE_GLYPH) == 32, "FONT_FILE_GLYPH is 32 bytes");

struct FONT_HANDLE_DATA {
    HANDLE_RECORD header;
    FONT_PLATFORM_DATA *platformData;
    int32_t *lostFlag;
    int32_t isFontFile;
    uint8_t *fileImage;
    uint32_t fileImageSize;
    uint8_t *fileHeader;
    const FONT_FILE_GLYPH *fileGlyphInfo;
    uint32_t fileGlyphCount;
    uint32_t fileExtraCount;
    const uint8_t *fileGlyphData;
    uint32_t fileGlyphDataSize;      // bytes from the data offset to the end of the file copy
    int32_t fileImageBits;
    const FONT_FILE_GLYPH **fileGlyphTable;
    const FONT_FILE_GLYPH **fileExtraGlyphs;
    uint8_t *fileDecodeBuffer;
    uint32_t fileDecodeBufferSize;
    FONT_GLYPH glyphSlots[FONT_MAX_SLOTS + 1];
    FONT_CODE_ENTRY codeTable[FONT_CODE_TABLE_SIZE];
    int32_t extraGlyphCount;
    FONT_GLYPH *extraGlyphs[FONT_MAX_EXTRA_GLYPHS];
    int32_t nextSlot;
    int32_t slotCount;
    uint8_t *memCache;
    int32_t memCachePitch;
    int32_t memCacheBits;
    FONT_KERNING_PAIR *kerningPairs;
    int32_t imageGlyphCount;
    FONT_GLYPH imageGlyphs[FONT_MAX_IMAGE_GLYPHS];
    char fontNameT[256];
    char16_t fontName[256];
    uint16_t thickness;
    uint16_t size;
    uint16_t height;
    uint16_t heightExtra;
    uint8_t italic;
    uint16_t maxWidth;
    uint16_t charSet;
    uint16_t charSetCodeFormat;
    int16_t baseLine;
    uint32_t kerningPairCount;
    int32_t space;
    int32_t fontType;
    int32_t edgeSize;
    BASEIMAGE edgeBrush;
    int32_t cacheWidth, cacheHeight, cacheRows;
    uint8_t *workBuffer;
    uint32_t workBufferSize;
    int32_t cacheGraph;
    int32_t cacheEdgeGraph;
    int32_t cacheGraphLost;
    BASEIMAGE cacheImage;
    int32_t textureColorBits;
    float cacheTextureSize[2];
    float cacheTexelSize[2];
    int32_t dirtyValid;
    MD_RECT dirtyRect;
    int32_t textureCache;
    FONT_PLATFORM_DATA platform;
};

inline bool FontHasEdge(const FONT_HANDLE_DATA *f) { return (f->fontType & 1) != 0; }
inline bool FontIsAntialiased(const FONT_HANDLE_DATA *f) { return (f->fontType & 2) != 0 || (f->fontType & 0x30) != 0; }

// ---- Handles (MdFontHandle.cpp) --------------------------------------------------------------------
FONT_HANDLE_DATA *GetFontHandleData(int handle);
int CreateFontHandleW(const FONT_CREATE_PARAM *param, const char16_t *faceName, int size, int thickness, int fontType,
                      int charSet, int edgeSize, int italic, int reuseHandle, int asyncFlag);
int SetUpFontHandle(const FONT_CREATE_PARAM *param, int handle, const char16_t *faceName, int size, int thickness,
                    int fontType, int charSet, int edgeSize, int italic, int asyncWorker);
int InitFontHandleRecord(HANDLE_RECORD *record);
int DeleteFontHandleRecord(HANDLE_RECORD *record);
int DumpFontHandle(HANDLE_RECORD *record);
int IsFontSystemStarted();
// The character-set index (0..7) to its CHAR_CODE_FORMAT, 0xFFFF for none.
int CharSetIndexToCodeFormat(int index);
// The code of the ideographic space in the wide format.
uint32_t IdeographicSpaceCode();

// ---- Glyph cache (MdFontCache.cpp) -----------------------------------------------------------------
// The cache geometry of a texture cache: side, cells wanted (0 = by screen area), the device's largest
// texture side, edge flag, screen area. Pure; the set-up and the tests share it.
struct FONT_CACHE_GEOMETRY {
    int32_t width, height, rows, slots;
};
FONT_CACHE_GEOMETRY ComputeTextureCacheGeometry(int side, int wanted, int maxTexture, int edge, int64_t screenArea);
int ComputeMemoryCacheSlots(int side, int wanted);
int SetUpGlyphCache(const FONT_CREATE_PARAM *param, FONT_HANDLE_DATA *font);
int EnsureFontCacheTexture(FONT_HANDLE_DATA *font);
int ResetGlyphCache(FONT_HANDLE_DATA *font);
FONT_GLYPH *LookUpGlyph(FONT_HANDLE_DATA *font, uint32_t code, uint32_t ivs);
int PrepareStringGlyphs(FONT_HANDLE_DATA *font, const char16_t *text, int length, uint32_t *codes, uint32_t *ivs,
                        int *countOut);
FONT_GLYPH *RenderGlyphBatch(int count, const uint32_t *codes, const uint32_t *ivs, FONT_HANDLE_DATA *font);
int UploadGlyphCacheArea(FONT_HANDLE_DATA *font);
uint32_t ReadUtf16CodePoint(const void *text, int format, int *bytesOut);
// The slot bookkeeping around the rasteriser: unlinking the old glyph, entering the new one.
void UnlinkGlyphSlot(FONT_HANDLE_DATA *font, FONT_GLYPH *slot);
void LinkGlyphSlot(FONT_HANDLE_DATA *font, FONT_GLYPH *slot, int markDirty);
void ReleaseGlyphCache(FONT_HANDLE_DATA *font);

// ---- Rasteriser (MdFontRaster.cpp) -----------------------------------------------------------------
void InitFontLevelTables();
int MakeEdgeBrush(FONT_HANDLE_DATA *font);
// One glyph image into its cell. Image types 0..8 as the platform layer and font files deliver them.
int RasteriseGlyphToCache(FONT_HANDLE_DATA *font, FONT_GLYPH *slot, uint32_t code, uint32_t ivs, int noImage,
                          int imageType, const void *bits, int width, int height, int pitch, int originX,
                          int originY, int advance, int markDirty);

// ---- Drawing (MdFontDraw.cpp) ----------------------------------------------------------------------
struct FONT_RENDER_ARGS {
    int mode;                 // 1 draw, 0 measure
    int x, y;
    float xf, yf;
    int integerCoords;
    int scaleFlag;
    double scaleX, scaleY;
    int rotateFlag;
    float centerX, centerY;
    double angle;
    const char16_t *text;
    unsigned color;
    MEMIMG *target;           // software road target, or null
    const MD_RECT *clip;
    unsigned edgeColor;
    int length;
    int vertical;
    int *sizeOut;             // width, height
};
int RenderFontString(FONT_HANDLE_DATA *font, const FONT_RENDER_ARGS &args);

// ---- Font data images (MdFontFile.cpp) -------------------------------------------------------------
int SetUpFontFromFileImage(const FONT_CREATE_PARAM *param, int handle, const void *image, size_t size, int edgeSize,
                           int asyncWorker);
// A file glyph's image (decompressed when flagged) or null when it does not lie inside the file.
const uint8_t *GetFileGlyphImage(FONT_HANDLE_DATA *font, const FONT_FILE_GLYPH *glyph);
int BuildFallbackDefaultFont(int *defaultHandle);
void ReleaseFallbackFontState();
int IsFallbackFontActive();
void ClearFallbackFontFlag();
// The built-in font data image and the decoded glyph sheet (a BMP file), for tests.
const uint8_t *GetBuiltInFontImage(size_t *sizeOut);
void *DecodeBuiltInGlyphSheet(size_t *sizeOut);

// EnumCharSetFaceNamesW listing the fonts' full names (familyNames 0) or their family names (1).
int ListCharSetFaceNames(char16_t (*names)[64], int maxCount, const char16_t *faceName, int charSet,
                         int familyNames);

// ---- Face choice (MdFontFaceChoice.cpp) -------------------------------------------------------------
// The face a platform font asked for `face` (empty: the built-in default face) is made with, into
// `used`: `face` itself, or an installed face with the glyphs of the text's character set (see
// SetFontTextCharSet). The answer is kept until ForgetFontFaceChoices (the font system's resets).
void ChooseFontFace(const char16_t *face, char16_t *used, size_t usedUnits);
void ForgetFontFaceChoices();
// Back to the state at program start (text character set, own faces, logged replacements); tests.
void ResetFontFaceChoiceState();

// The height correction of a platform font: with a leading L of a font whose cell height is T1,
// the extra height E that makes the cell H / (1 - L / T1) so the em is H. Computed in floats as the
// platform layer does; 0 (no second creation) when there is no leading or when the leading is not
// below the cell height (which would divide by zero or make the correction meaningless).
int ComputeFontHeightCorrection(int requestedHeight, int leading, int cellHeight, int *extraOut);

// Stores the platform's kerning pairs (amounts in the platform font's pixels, S times the size)
// into the font's table: ascending by first code x 65536 + second code, a later pair before an
// earlier one with the same codes, each amount (amount + S / 4) / S. 0, or -1 when no memory.
int StoreKerningPairs(FONT_HANDLE_DATA *font, const FONT_KERNING_PAIR *pairs, uint32_t count, int supersample);
// The supersampling factor S of a font type: 4, 8 or 16 for the supersampled types, else 1.
int FontSupersampleFactor(int fontType);
