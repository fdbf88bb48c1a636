// Fonts: font handles (type 8) and the default font, drawing and measuring strings through each
// font's glyph cache, image glyphs, fonts made from "FNTF" font data images and the built-in
// fallback font, and the installed-face tests. Every operation that takes a font handle also takes
// -2, the default font. Texts in the char code format are read in the font's own code format;
// the forms ending in W take UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>

// Font types: bit 0 with edge, bit 1 anti-aliased, bits 4..5 the supersampling (4, 8, 16).
enum {
    MD_FONTTYPE_NORMAL = 0,
    MD_FONTTYPE_EDGE = 1,
    MD_FONTTYPE_ANTIALIASING = 2,
    MD_FONTTYPE_ANTIALIASING_EDGE = 3,
    MD_FONTTYPE_ANTIALIASING_4X4 = 18,
    MD_FONTTYPE_ANTIALIASING_EDGE_4X4 = 19,
    MD_FONTTYPE_ANTIALIASING_8X8 = 34,
    MD_FONTTYPE_ANTIALIASING_EDGE_8X8 = 35,
    MD_FONTTYPE_ANTIALIASING_16X16 = 50,
    MD_FONTTYPE_ANTIALIASING_EDGE_16X16 = 51,
};
enum { DEFAULT_FONT_HANDLE = -2 };

// ---- The font system -----------------------------------------------------------------------------
int InitFontSystem();
int TerminateFontSystem();
int ResetAllFonts();
int ResetFontHandles(int noDefaultFont);
int RecreateAllFonts();
int RefreshDefaultFont();
int EnsureDefaultFontHandle();
// Fills the font entries of the media layer's service table and the graphics front end's host.
int InstallFontServices();

// ---- Font handles --------------------------------------------------------------------------------
int CreateFontToHandle(const char *faceName, int size, int thickness, int fontType, int charSet, int edgeSize,
                       int italic, int reuseHandle);
int IsValidFontHandle(int handle);
int IsFontTextureCached(int handle);
int QueryFontSize(int handle);
int QueryFontSpace(int handle);
int QueryFontParams(char16_t *nameOut, int *sizeOut, int *thicknessOut, int handle, int *typeOut, int *charSetOut,
                    int *edgeSizeOut, int *italicOut);
int GetFontCharCodeFormat(int handle);
int SetFontSpace(int space, int handle);
int SetFontLostFlag(int handle, int *lostFlag);
int SetFontCacheCharCount(int count);

// ---- Defaults ------------------------------------------------------------------------------------
int SetDefaultFontSize(int size);
int SetDefaultFontThickness(int thickness);
int SetDefaultFontType(int fontType);
int SetDefaultFontFace(const char *face, int charSet);
int SetDefaultFontFaceW(const char16_t *face, int charSet);
int SetDefaultFontState(const char16_t *face, int size, int thickness, int fontType, int charSet, int edgeSize,
                        int italic);
int SetDefaultFontSpace(int space);

// ---- Image glyphs --------------------------------------------------------------------------------
int AddGlyphImage(int handle, const char *character, int graph, int drawX, int drawY, int advance);
int AddGlyphImageW(int handle, const char16_t *character, int graph, int drawX, int drawY, int advance);

// ---- Drawing and measuring -----------------------------------------------------------------------
int DrawStringWithFont(int x, int y, const char *text, unsigned color, int handle, unsigned edgeColor, int vertical);
int DrawStringWithFontW(int x, int y, const char16_t *text, int length, unsigned color, int handle,
                        unsigned edgeColor, int vertical);
int DrawStringDefaultFont(int x, int y, const char *text, unsigned color, unsigned edgeColor);
int DrawFormattedString(int x, int y, unsigned color, const char *format, ...);
int DrawStringScaledWithFontF(float x, float y, double scaleX, double scaleY, const char *text, unsigned color,
                              int handle, unsigned edgeColor, int vertical);
int DrawStringScaledWithFontFW(float x, float y, double scaleX, double scaleY, const char16_t *text, int length,
                               unsigned color, int handle, unsigned edgeColor, int vertical);
int DrawStringScaledWithFontW(int x, int y, double scaleX, double scaleY, const char16_t *text, int length,
                              unsigned color, int handle, unsigned edgeColor, int vertical);
int DrawStringRotatedWithFont(int x, int y, double scaleX, double scaleY, float centerX, float centerY, double angle,
                              unsigned color, int handle, unsigned edgeColor, int vertical, const char *text);
int DrawStringRotatedWithFontW(int x, int y, double scaleX, double scaleY, float centerX, float centerY,
                               double angle, unsigned color, int handle, unsigned edgeColor, int vertical,
                               const char16_t *text, int length);
int MeasureStringWidth(const char *text, int count, int handle, int vertical);
int MeasureStringWidthDefaultFont(const char *text, int count, int vertical);
int MeasureStringWidthW(const char16_t *text, int length, int limit, int handle, int vertical);
int MeasureStringWidthScaledW(double scaleX, const char16_t *text, int length, int limit, int handle, int vertical);

// ---- Font data images and faces ------------------------------------------------------------------
struct FONT_CREATE_PARAM;
// A font from a "FNTF" image in memory (copied); the handle or -1.
int CreateFontFromFileImage(const FONT_CREATE_PARAM *param, const void *image, size_t size, int edgeSize,
                            int reuseHandle, int asyncFlag);
// 1 when a font of the face exists (character-set index -1: any), 0 when not, -1 on a bad name.
int IsFontFaceInstalled(const char *faceName, int charSet);
// Lists face names (entries of 64 UTF-16 units) of one character set; null names only counts.
int EnumCharSetFaceNamesW(char16_t (*names)[64], int maxCount, const char16_t *faceName, int charSet);

// ---- Faces with the glyphs of the text -----------------------------------------------------------
// The character set (index 1..7, 0 none) whose glyphs the text needs; 1 (Shift-JIS) until set. With
// Shift-JIS, UHC, Big5 or GBK, a font whose face is not installed, or has no fonts of that character
// set, is made with an installed face that has them (the program's own faces first), and "Log.txt"
// gets one line naming both faces. The program's own faces are kept whatever their character sets.
int SetFontTextCharSet(int charSet);
int GetFontTextCharSet();
// Around the registration of the program's own font files: the faces installed after it and not
// before are the program's own.
int BeginFontRegistration();
int EndFontRegistration();
