// The platform half of the font system: it turns a font record's parameters into a platform font
// and measures it (Height, HeightExtra, MaxWidth, BaseLine, the face read back, kerning pairs),
// renders single glyphs and hands each image to RasteriseGlyphToCache, and lists installed faces.
// Windows/MdFontPlatformWin.cpp does it with GDI and Uniscribe through the Win32 function table; the
// native build (tests only) does it with FreeType over font files registered by the tests.
// Each half keeps its own data in the record's FONT_PLATFORM_DATA block.
#pragma once

#include "MdFontInternal.h"

// The request of the face enumeration.
struct FONT_ENUM_REQUEST {
    char16_t (*names)[64];   // entries receiving face names, or null to test whether a face exists
    int32_t count;           // entries stored so far (the caller sets 0)
    int32_t maxCount;        // 0: no limit
    int32_t japaneseOnly;    // listing of all families: 1 keeps only Japanese TrueType fonts
    int32_t found;           // test mode: 1 when a face was met
    const char16_t *faceName; // the face whose fonts are listed, or null for all families
    int32_t familyNames;     // 1: list the fonts' family names, not their full names
    // Counting without a caller's buffer: the distinct names go to a list that grows as needed.
    int32_t countOnly;
    char16_t (*scratch)[64];
    int32_t scratchCapacity;
};

// Takes one enumerated name into the request (names beginning with "@" never count): sets found,
// or adds it when it is not listed yet. 1 to go on, 0 to stop (the maximum count reached).
int CollectEnumFaceName(FONT_ENUM_REQUEST *request, const char16_t *name);

// 0, or -1 after logging. Fonts from font data images return 0 at once.
int CreatePlatformFont(const FONT_CREATE_PARAM *param, FONT_HANDLE_DATA *font, int checkCharSet);
int DeletePlatformFontObject(FONT_HANDLE_DATA *font);
int ReleasePlatformFont(FONT_HANDLE_DATA *font);
// The platform's part of the glyph-cache set-up (the bitmap of outline-less fonts).
int PreparePlatformGlyphCache(FONT_HANDLE_DATA *font);
// A glyph batch: begin, one RenderPlatformGlyph per glyph, end. Batches of two fonts never interleave.
int BeginGlyphRendering(FONT_HANDLE_DATA *font);
int RenderPlatformGlyph(FONT_HANDLE_DATA *font, FONT_GLYPH *slot, uint32_t code, uint32_t ivs, int markDirty);
int EndGlyphRendering(FONT_HANDLE_DATA *font);
// Lists faces into the request: all families, or (perCharSet 1) one character set's fonts of a face.
int EnumFontFaceNames(FONT_ENUM_REQUEST *request, int perCharSet, int charSet);
