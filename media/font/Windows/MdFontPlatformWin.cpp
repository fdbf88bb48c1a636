// The Windows half of the font system: GDI fonts made from a font record's parameters (with the
// height correction that makes the requested size the em height), their metrics and kerning pairs,
// the face listing, and glyph images from GetGlyphOutline (or TextOut into a DIB for fonts without
// outlines), with variation selectors resolved to glyph indices through Uniscribe. Every GDI and
// Uniscribe call goes through the Win32 function table.
#include "MdFontPlatform.h"

#include "MdLog.h"
#include "MdMemory.h"
#include "MdWindow.h"
#include "Windows/MdWinAPI.h"

#include <usp10.h>

#include <cstring>
#include <cwchar>
#include <vector>

namespace {

// Per-font GDI state kept inside the record's platform block. noOutline, set by
// CreatePlatformFont, decides which half is used: the DIB that TextOut draws into, or the growing
// buffer that GetGlyphOutline fills.
struct WinFontData {
    int32_t noOutline;
    HBITMAP glyphDib;
    void *glyphDibBits;
    int32_t glyphDibPitch;
    HFONT fontObject;
    uint8_t *glyphBuffer;
    uint32_t glyphBufferSize;
};
static_assert(sizeof(WinFontData) <= sizeof(FONT_PLATFORM_DATA), "the platform block holds the data");

// What BeginGlyphRendering selects and EndGlyphRendering puts back. There is a single instance, so
// one font's rendering must end before another's begins; metrics supplies the ascent that places
// each outline glyph.
struct GlyphRenderState {
    HDC textDc;
    HGDIOBJ prevFont;
    HGDIOBJ prevBitmap;
    TEXTMETRICW metrics;
};
GlyphRenderState s_Render = {};

const wchar_t kGothic[] = L"\xFF2D\xFF33 \x30B4\x30B7\x30C3\x30AF";  // "ＭＳ ゴシック"
// Each entry is a FIXED with the fraction first, so {0, 1} is 1.0 and glyphs come out unscaled and
// unrotated.
const MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

WinFontData *Data(FONT_HANDLE_DATA *f) { return reinterpret_cast<WinFontData *>(f->platformData->bytes); }

// Index 0 and any index outside the table give DEFAULT_CHARSET, so a record whose charSet was
// reset to 0 lets GDI choose.
DWORD GdiCharSet(int index) {
    static const DWORD table[8] = {DEFAULT_CHARSET, SHIFTJIS_CHARSET, HANGUL_CHARSET, CHINESEBIG5_CHARSET,
                                   GB2312_CHARSET, ANSI_CHARSET, ANSI_CHARSET, DEFAULT_CHARSET};
    return index >= 0 && index < 8 ? table[index] : DEFAULT_CHARSET;
}

// A positive height asks GDI for a cell height, leading included, which is why CreatePlatformFont
// has to correct it towards the em height. Thickness is in hundreds of weight: 4 gives 400
// (normal), 7 gives 700 (bold).
HFONT MakeFont(int height, const FONT_HANDLE_DATA *f, DWORD charSet, DWORD italic, const wchar_t *face) {
    return CallCreateFont_Win(height, 0, 0, 0, f->thickness * 100, italic, 0, 0, charSet, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH, face);
}

bool SameName(const char16_t *a, const char16_t *b) {
    for (int i = 0;; ++i) {
        if (a[i] != b[i]) return false;
        if (!a[i]) return true;
    }
}

// Undoes a half-made font. The previous object is selected back first, because GDI does not delete
// a font or bitmap that is still selected into a device context. Pass a null dc when nothing is
// selected. Pointers and counts are cleared, so a later release finds nothing to free twice.
void FailCleanUp(FONT_HANDLE_DATA *f, HDC dc, HGDIOBJ previous) {
    WinFontData *d = Data(f);
    if (dc) {
        if (previous) g_WinApi.SelectObject(dc, previous);
        g_WinApi.DeleteDC(dc);
    }
    FreeLibMemory(f->kerningPairs);
    f->kerningPairs = nullptr;
    f->kerningPairCount = 0;
    if (d->fontObject) g_WinApi.DeleteObject(d->fontObject);
    d->fontObject = nullptr;
    if (d->glyphDib) g_WinApi.DeleteObject(d->glyphDib);
    d->glyphDib = nullptr;
    d->glyphDibBits = nullptr;
    FreeLibMemory(d->glyphBuffer);
    d->glyphBuffer = nullptr;
    d->glyphBufferSize = 0;
}

// The name an enumerated font is listed by: its full name, or its family name when asked for.
const char16_t *ListedName(const FONT_ENUM_REQUEST *r, const ENUMLOGFONTEXW *e) {
    return reinterpret_cast<const char16_t *>(r->familyNames ? e->elfLogFont.lfFaceName : e->elfFullName);
}

// A return of 1 goes on to the next font and 0 stops the enumeration, so a rejected font must
// return 1. With japaneseOnly at 1 just TrueType fonts under one of the two script names pass; 0
// accepts everything, and other values reject everything.
int CALLBACK CollectFaceNameProc(const LOGFONTW *logFont, const TEXTMETRICW *, DWORD fontType, LPARAM parameter) {
    FONT_ENUM_REQUEST *r = reinterpret_cast<FONT_ENUM_REQUEST *>(parameter);
    const ENUMLOGFONTEXW *e = reinterpret_cast<const ENUMLOGFONTEXW *>(logFont);
    if (r->japaneseOnly == 1) {
        if (!(fontType & TRUETYPE_FONTTYPE)) return 1;
        if (std::wcscmp(e->elfScript, L"\x65E5\x672C\x8A9E") != 0 && std::wcscmp(e->elfScript, L"\x65E5\x6587") != 0)
            return 1;
    } else if (r->japaneseOnly != 0) {
        return 1;
    }
    return CollectEnumFaceName(r, ListedName(r, e));
}

// Used when a character set was asked for: GDI has already filtered by it, so japaneseOnly is not
// looked at here.
int CALLBACK CollectCharSetFaceNameProc(const LOGFONTW *logFont, const TEXTMETRICW *, DWORD, LPARAM parameter) {
    FONT_ENUM_REQUEST *r = reinterpret_cast<FONT_ENUM_REQUEST *>(parameter);
    return CollectEnumFaceName(r, ListedName(r, reinterpret_cast<const ENUMLOGFONTEXW *>(logFont)));
}

}  // namespace

// Makes the GDI font, measures it in a memory device context, and remakes it once if the height
// needs correcting. Then it records the metrics, whether outlines exist, and the kerning pairs. A
// failure after the font is made goes through FailCleanUp, so the record keeps no GDI object.
int CreatePlatformFont(const FONT_CREATE_PARAM *, FONT_HANDLE_DATA *f, int checkCharSet) {
    // A font from a font data image needs no GDI font, with or without a window.
    if (f->isFontFile) return 0;
    EnsureWinApiTable_Win();
    if (IsWindowDestroyed()) return -1;
    WinFontData *d = Data(f);
    const int S = FontSupersampleFactor(f->fontType);
    const int H = int(f->size) * S;
    int E = 0, firstHeight = 0;
    // Taken before the loop because the loop writes the font's face name into fontName. Without
    // this copy, a second pass for an unnamed font would take the named branch.
    const bool named = f->fontName[0] != 0;
    if (d->fontObject) g_WinApi.DeleteObject(d->fontObject);
    d->fontObject = nullptr;
    // Checks that the face is listed under the requested character set. If it is not, charSet
    // falls back to 0 rather than having GDI substitute another face to satisfy the character set.
    if (named && checkCharSet) {
        // A leading '@' asks GDI for the vertical-writing form of a face. The search uses the
        // plain name, while the font is still made with the full one.
        const char16_t *face = f->fontName[0] == u'@' ? f->fontName + 1 : f->fontName;
        char16_t stackNames[16][64];
        int count = EnumCharSetFaceNamesW(stackNames, 16, face, f->charSet);
        bool found = false;
        // A full stack list may have been cut short, so the total is asked for and the search is
        // repeated over a list large enough for all names.
        if (count >= 16) {
            const int total = EnumCharSetFaceNamesW(nullptr, 0, face, f->charSet);
            std::vector<char16_t[64]> all(size_t(total > 0 ? total : 1));
            count = EnumCharSetFaceNamesW(all.data(), total, face, f->charSet);
            for (int i = 0; i < count && !found; ++i) found = SameName(all[i], face);
        } else {
            for (int i = 0; i < count && !found; ++i) found = SameName(stackNames[i], face);
        }
        if (!found) f->charSet = 0;
    }
    // Pass 0 tries the requested height H. If ComputeFontHeightCorrection asks for a change, pass
    // 1 makes the font again at H + E; otherwise pass 0 finishes and returns.
    for (int pass = 0; pass < 2; ++pass) {
        if (named) {
            const wchar_t *face = reinterpret_cast<const wchar_t *>(f->fontName);
            d->fontObject = MakeFont(H + E, f, GdiCharSet(f->charSet), f->italic, face);
            // Fallback order for a named face: the requested character set, then the default one,
            // then Shift-JIS. The face name and the italic setting stay the same throughout.
            if (!d->fontObject) d->fontObject = MakeFont(H + E, f, DEFAULT_CHARSET, f->italic, face);
            if (!d->fontObject) d->fontObject = MakeFont(H + E, f, SHIFTJIS_CHARSET, f->italic, face);
            if (!d->fontObject) {
                WriteLogUtf16(u"指定のフォントの作成に失敗しました\n");
                FailCleanUp(f, nullptr, nullptr);
                return -1;
            }
        } else {
            d->fontObject = MakeFont(H + E, f, GdiCharSet(f->charSet), f->italic, kGothic);
            // An unnamed font gives up more at each step: first the character set and italic, then
            // the face name itself, which leaves the choice to GDI.
            if (!d->fontObject) d->fontObject = MakeFont(H + E, f, DEFAULT_CHARSET, 0, kGothic);
            if (!d->fontObject) d->fontObject = MakeFont(H + E, f, DEFAULT_CHARSET, 0, nullptr);
            if (!d->fontObject) {
                WriteLogUtf16(u"フォントの作成に失敗しました\n");
                FailCleanUp(f, nullptr, nullptr);
                return -1;
            }
        }
        LOGFONTW logFont = {};
        // Reads the face name back from the font object, so an unnamed record ends up with a name.
        // lfFaceName has LF_FACESIZE (32) units, so the last one is forced to zero.
        if (g_WinApi.GetObjectW(d->fontObject, sizeof logFont, &logFont)) {
            std::memcpy(f->fontName, logFont.lfFaceName, sizeof logFont.lfFaceName);
            f->fontName[LF_FACESIZE - 1] = 0;
        }
        HDC dc = g_WinApi.CreateCompatibleDC(nullptr);
        if (!dc) {
            WriteLogUtf16(u"デバイスコンテキストの取得に失敗しました\n");
            FailCleanUp(f, nullptr, nullptr);
            return -1;
        }
        HGDIOBJ previous = g_WinApi.SelectObject(dc, d->fontObject);
        TEXTMETRICW tm = {};
        CallGetTextMetrics_Win(dc, &tm);
        if (pass == 0) {
            firstHeight = tm.tmHeight;
            // The second argument is the leading, internal plus external. A nonzero result means E
            // was set and this font has the wrong height.
            if (ComputeFontHeightCorrection(H, tm.tmInternalLeading + tm.tmExternalLeading, tm.tmHeight, &E)) {
                // The font must be out of the device context before it is deleted, and deleted
                // before pass 1 stores a new handle over it.
                g_WinApi.SelectObject(dc, previous);
                g_WinApi.DeleteDC(dc);
                g_WinApi.DeleteObject(d->fontObject);
                d->fontObject = nullptr;
                continue;
            }
            f->heightExtra = 0;
        } else {
            // How much taller the corrected font is than the first try, in final pixels: from 64
            // to 80 at a factor of 4 gives 4. Without a correction it stays 0.
            f->heightExtra = uint16_t((tm.tmHeight - firstHeight) / S);
        }
        // Metrics are measured at the enlarged size and divided by S. A width of 80 at a factor of
        // 4 gives 24 upright, or (2700 + 540) / 100 = 32 italic to leave room for the slant.
        // PreparePlatformGlyphCache uses this width as the side of its DIB.
        f->maxWidth = uint16_t(f->italic ? (tm.tmMaxCharWidth * 135 / S + 540) / 100 : tm.tmMaxCharWidth / S + 4);
        f->height = uint16_t(tm.tmHeight / S + 1);
        f->baseLine = int16_t(tm.tmAscent / S + ((tm.tmAscent % S) >= S / 2 ? 1 : 0));
        GLYPHMETRICS gm;
        // Asks only for the size of the space glyph. An error means that the font has no outlines,
        // and its glyphs must be drawn with TextOut instead.
        d->noOutline = CallGetGlyphOutline_Win(dc, 0x20, GGO_BITMAP, &gm, 0, nullptr, &kIdentity) == GDI_ERROR ? 1 : 0;
        // With no buffer the call returns the number of pairs. A missing table entry counts as no
        // kerning.
        const DWORD pairs = g_WinApi.GetKerningPairsW ? g_WinApi.GetKerningPairsW(dc, 0, nullptr) : 0;
        f->kerningPairCount = 0;
        if (pairs > 0) {
            KERNINGPAIR *raw = static_cast<KERNINGPAIR *>(AllocLibMemory(sizeof(KERNINGPAIR) * pairs, __FILE__, __LINE__));
            if (!raw) {
                WriteLogUtf16(u"カーニングペア情報を一時的に格納するメモリの確保に失敗しました in CFont");
                FailCleanUp(f, dc, previous);
                return -1;
            }
            const DWORD got = g_WinApi.GetKerningPairsW(dc, pairs, raw);
            std::vector<FONT_KERNING_PAIR> list;
            list.reserve(got);
            // Amounts are still in enlarged pixels; S goes along to StoreKerningPairs with them.
            for (DWORD i = 0; i < got; ++i) list.push_back({raw[i].wFirst, raw[i].wSecond, raw[i].iKernAmount, 0});
            FreeLibMemory(raw);
            if (StoreKerningPairs(f, list.data(), uint32_t(list.size()), S) < 0) {
                FailCleanUp(f, dc, previous);
                return -1;
            }
        }
        g_WinApi.SelectObject(dc, previous);
        g_WinApi.DeleteDC(dc);
        return 0;
    }
    return 0;
}

int DeletePlatformFontObject(FONT_HANDLE_DATA *f) {
    WinFontData *d = Data(f);
    if (d->fontObject) g_WinApi.DeleteObject(d->fontObject);
    return 0;
}

// Frees the font, the DIB and the outline buffer, and clears each handle, so a second call does
// nothing.
int ReleasePlatformFont(FONT_HANDLE_DATA *f) {
    WinFontData *d = Data(f);
    FreeLibMemory(d->glyphBuffer);
    d->glyphBuffer = nullptr;
    d->glyphBufferSize = 0;
    if (d->fontObject) g_WinApi.DeleteObject(d->fontObject);
    d->fontObject = nullptr;
    if (d->glyphDib) g_WinApi.DeleteObject(d->glyphDib);
    d->glyphDib = nullptr;
    d->glyphDibBits = nullptr;
    return 0;
}

// Must follow CreatePlatformFont, whose noOutline and maxWidth it reads. Outline fonts and font
// data images need no preparation; other fonts get an 8-bit DIB of maxWidth by maxWidth for
// TextOut to draw each glyph into.
int PreparePlatformGlyphCache(FONT_HANDLE_DATA *f) {
    EnsureWinApiTable_Win();
    WinFontData *d = Data(f);
    d->glyphDib = nullptr;
    d->glyphDibBits = nullptr;
    d->glyphDibPitch = 0;
    if (!d->noOutline || f->isFontFile) return 0;
    HDC dc = g_WinApi.CreateCompatibleDC(nullptr);
    if (!dc) {
        WriteLogUtf16(u"デバイスコンテキストの取得に失敗しました\n");
        FailCleanUp(f, nullptr, nullptr);
        return -1;
    }
    HGDIOBJ previous = g_WinApi.SelectObject(dc, d->fontObject);
    // TextOut gives no grey levels or enlarged outlines, so the smoothed and supersampled types
    // fall back to the plain ones: 2, 18, 34 and 50 become 0, while 3, 19, 35 and 51 become 1.
    if (f->fontType == 2 || f->fontType == 18 || f->fontType == 34 || f->fontType == 50) f->fontType = 0;
    if (f->fontType == 3 || f->fontType == 19 || f->fontType == 35 || f->fontType == 51) f->fontType = 1;
    const size_t infoBytes = sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD);
    BITMAPINFO *info = static_cast<BITMAPINFO *>(AllocLibMemoryZeroed(infoBytes, __FILE__, __LINE__));
    if (!info) {
        WriteLogUtf16(u"メモリの確保に失敗しました in CFont");
        FailCleanUp(f, dc, previous);
        return -1;
    }
    info->bmiHeader.biSize = 40;
    info->bmiHeader.biWidth = f->maxWidth;
    // A negative height makes the DIB top-down, so its first byte belongs to the top row, as the
    // glyph reader expects.
    info->bmiHeader.biHeight = -int(f->maxWidth);
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 8;
    info->bmiHeader.biCompression = BI_RGB;
    info->bmiHeader.biSizeImage = DWORD(f->maxWidth) * f->maxWidth;
    for (int i = 0; i < 256; ++i) {
        info->bmiColors[i].rgbBlue = BYTE(i);
        info->bmiColors[i].rgbRed = BYTE(i);
    }
    d->glyphDib = g_WinApi.CreateDIBSection(dc, info, DIB_PAL_COLORS, &d->glyphDibBits, nullptr, 0);
    FreeLibMemory(info);
    if (!d->glyphDib) {
        WriteLogUtf16(u"フォントキャッシュ用の DIB の作成に失敗しました in CFont");
        FailCleanUp(f, dc, previous);
        return -1;
    }
    BITMAP bitmap = {};
    g_WinApi.GetObjectW(d->glyphDib, sizeof bitmap, &bitmap);
    // DIB rows are padded to 4 bytes, so the real row length is read back: a width of 30 has a
    // pitch of 32.
    d->glyphDibPitch = bitmap.bmWidthBytes;
    g_WinApi.SelectObject(dc, previous);
    g_WinApi.DeleteDC(dc);
    return 0;
}

// Must succeed before RenderPlatformGlyph and be matched by EndGlyphRendering. On failure textDc
// is null, which makes RenderPlatformGlyph return -1 and EndGlyphRendering do nothing.
int BeginGlyphRendering(FONT_HANDLE_DATA *f) {
    EnsureWinApiTable_Win();
    WinFontData *d = Data(f);
    s_Render.textDc = g_WinApi.CreateCompatibleDC(nullptr);
    if (!s_Render.textDc) {
        WriteLogUtf16(u"テキストキャッシュサーフェスのデバイスコンテキストの取得に失敗しました");
        return -1;
    }
    s_Render.prevFont = g_WinApi.SelectObject(s_Render.textDc, d->fontObject);
    if (!s_Render.prevFont) {
        g_WinApi.DeleteDC(s_Render.textDc);
        s_Render.textDc = nullptr;
        WriteLogUtf16(u"テキストキャッシュサーフェスのデバイスコンテキストの取得に失敗しました");
        return -1;
    }
    CallGetTextMetrics_Win(s_Render.textDc, &s_Render.metrics);
    if (d->noOutline) {
        // White text on an opaque black ground lets each TextOut wipe the previous glyph within
        // its own extent.
        s_Render.prevBitmap = g_WinApi.SelectObject(s_Render.textDc, d->glyphDib);
        g_WinApi.SetTextColor(s_Render.textDc, 0xFFFFFF);
        g_WinApi.SetBkColor(s_Render.textDc, 0);
        g_WinApi.SetBkMode(s_Render.textDc, OPAQUE);
    }
    return 0;
}

// Puts the earlier font and bitmap back before deleting the device context, so that the font's own
// objects can be deleted later.
int EndGlyphRendering(FONT_HANDLE_DATA *f) {
    if (!s_Render.textDc) return 0;
    g_WinApi.SelectObject(s_Render.textDc, s_Render.prevFont);
    if (Data(f)->noOutline) {
        g_WinApi.SelectObject(s_Render.textDc, s_Render.prevBitmap);
        s_Render.prevBitmap = nullptr;
    }
    g_WinApi.DeleteDC(s_Render.textDc);
    s_Render.textDc = nullptr;
    return 0;
}

// Fonts without outlines are drawn by TextOut and read from the DIB. For the others the code is
// turned into a glyph index where needed, then GetGlyphOutline is called twice, for the size and
// for the image. Either way the result goes to RasteriseGlyphToCache, whose return value is passed
// on.
int RenderPlatformGlyph(FONT_HANDLE_DATA *f, FONT_GLYPH *slot, uint32_t code, uint32_t ivs, int markDirty) {
    WinFontData *d = Data(f);
    HDC dc = s_Render.textDc;
    if (!dc) return -1;
    const bool noImage = code == 0x20 || code == 0x3000;
    wchar_t text[16];
    int units = 0;
    auto put = [&](uint32_t c) {
        // Codes above 0xFFFF become a surrogate pair: 0x20B9F gives D842 DF9F. Base and selector
        // take at most four units, so text has room for them and the terminator.
        if (c > 0xFFFF) {
            text[units++] = wchar_t(0xD800 + ((c - 0x10000) >> 10));
            text[units++] = wchar_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            text[units++] = wchar_t(c);
        }
    };
    put(code);
    if (ivs) put(ivs);
    text[units] = 0;
    if (d->noOutline) {
        SIZE size = {};
        CallGetTextExtentPoint32_Win(dc, text, units, &size);
        CallTextOut_Win(dc, 0, 0, text, units);
        // The readable area is limited to the DIB's side, maxWidth. The advance passed below stays
        // the full text width.
        const int w = size.cx < f->maxWidth ? size.cx : f->maxWidth, h = size.cy < f->maxWidth ? size.cy : f->maxWidth;
        return RasteriseGlyphToCache(f, slot, code, ivs, 0, 5, d->glyphDibBits, w, h, d->glyphDibPitch, 0, 0, size.cx,
                                     markDirty);
    }
    UINT format;
    int imageType;
    switch (f->fontType) {
    case 0: case 1: format = GGO_BITMAP; imageType = 0; break;
    case 18: case 19: format = GGO_BITMAP; imageType = 1; break;
    case 34: case 35: format = GGO_BITMAP; imageType = 2; break;
    case 50: case 51: format = GGO_BITMAP; imageType = 3; break;
    case 2: case 3:
        // GGO_GRAY8_BITMAP gives levels 0 to 64 and GGO_GRAY4_BITMAP 0 to 16. The image type tells
        // the rasteriser which scale the bytes use, so the two must change together.
        if (f->textureCache && f->textureColorBits != 16) {
            format = GGO_GRAY8_BITMAP;
            imageType = 7;
        } else {
            format = GGO_GRAY4_BITMAP;
            imageType = 6;
        }
        break;
    default: format = 0; imageType = 0; break;
    }
    UINT character = code;
    // GetGlyphOutline takes a single UTF-16 unit or a glyph index. A code beyond that range, or
    // one with a variation selector, must be resolved to an index first.
    if (code > 0xFFFF || ivs) {
        if (ivs) {
            if (!g_WinApi.ScriptItemize || !g_WinApi.ScriptShape) {
                WriteLogUtf16(u"Win32API ScriptShape 又は Win32 ScriptItemize が使用できませんでした\n");
                return -1;
            }
            // ScriptItemize is told 2 items but also writes a closing item, so the array has one
            // more.
            SCRIPT_ITEM items[3] = {};
            int itemCount = 0;
            WORD glyphs[22] = {}, clusters[16] = {};
            SCRIPT_VISATTR attributes[22] = {};
            int glyphCount = 0;
            SCRIPT_CACHE cache = nullptr;
            HRESULT hr = g_WinApi.ScriptItemize(text, units, 2, nullptr, nullptr, items, &itemCount);
            // The first item's analysis is applied to the whole text, so that base and selector
            // are shaped together and the selector can change the glyph.
            if (SUCCEEDED(hr))
                hr = g_WinApi.ScriptShape(dc, &cache, text, units, 22, &items[0].a, glyphs, clusters, attributes,
                                          &glyphCount);
            // The shaping cache is not kept: freed through the library the table loaded.
            if (cache && g_WinApi.Usp10Module) {
                auto freeCache = reinterpret_cast<decltype(&ScriptFreeCache)>(
                    reinterpret_cast<void *>(GetProcAddress(g_WinApi.Usp10Module, "ScriptFreeCache")));
                if (freeCache) freeCache(&cache);
            }
            if (FAILED(hr) || glyphCount < 1) {
                WriteLogUtf16(u"Win32API ScriptShape による異体字のグリフインデックスの取得に失敗しました\n");
                return -1;
            }
            character = glyphs[0];
        } else {
            WCHAR glyphs[2] = {};
            GCP_RESULTSW results = {};
            results.lStructSize = sizeof results;
            results.lpGlyphs = glyphs;
            results.nGlyphs = 2;
            if (!CallGetCharacterPlacement_Win(dc, text, units, 0, &results, GCP_GLYPHSHAPE)) {
                WriteLogUtf16(u"Win32API GetCharacterPlacement が失敗しました\n");
                return -1;
            }
            character = glyphs[0];
        }
        // Without this flag GDI would read the index as a character code and draw a different
        // glyph.
        format |= GGO_GLYPH_INDEX;
    }
    GLYPHMETRICS gm = {};
    // With no buffer the call fills the metrics and returns the image's byte count.
    const DWORD size = CallGetGlyphOutline_Win(dc, character, format, &gm, 0, nullptr, &kIdentity);
    if (size == GDI_ERROR) {
        WriteLogUtf16(u"Win32API GetGlyphOutline が失敗しました\n");
        return -1;
    }
    const int advance = int16_t(gm.gmCellIncX);
    // Spaces are handled only after the metrics call, because their advance is still needed. The 1
    // marks a glyph without an image.
    if (noImage) return RasteriseGlyphToCache(f, slot, code, ivs, 1, imageType, nullptr, 0, 0, 0, 0, 0, advance, 0);
    // A glyph with nothing to draw is still cached for its advance.
    if (size == 0) return RasteriseGlyphToCache(f, slot, code, ivs, 0, 0, nullptr, 0, 0, 0, 0, 0, advance, 0);
    const uint32_t rowBytes = imageType == 6 || imageType == 7 ? gm.gmBlackBoxX : (gm.gmBlackBoxX + 7) / 8;
    // GDI pads each row to 4 bytes: 18 pixels take 20 bytes in grey, or 3 padded to 4 in one-bit
    // form. A pitch of 0 must not reach the division below.
    const uint32_t pitch = (rowBytes + 3) / 4 * 4;
    if (!pitch) return -1;
    const uint32_t rows = size / pitch;
    // Leaves rows + 1 blank rows before the image and one after it. With a pitch of 20 and 10
    // rows, size is 200, need is 200 + 240 = 440, and the image starts at 220. The sum is 64-bit
    // so that it cannot wrap before the range check, as glyphBufferSize holds 32 bits.
    const uint64_t need = uint64_t(size) + uint64_t(rows + 2) * pitch;
    if (need > 0xFFFFFFFFu) return -1;
    // The buffer only grows and serves every glyph of this font. After a failed allocation its
    // size is 0, so the next glyph tries again.
    if (d->glyphBufferSize < need) {
        FreeLibMemory(d->glyphBuffer);
        d->glyphBuffer = static_cast<uint8_t *>(AllocLibMemory(size_t(need), __FILE__, __LINE__));
        d->glyphBufferSize = d->glyphBuffer ? uint32_t(need) : 0;
        if (!d->glyphBuffer) {
            WriteLogUtf16(u"アンチエイリアス文字取得用バッファの確保に失敗しました");
            return -1;
        }
    }
    // A reused buffer still holds the last glyph, so the part in use is cleared, blank rows
    // included.
    std::memset(d->glyphBuffer, 0, size_t(need));
    uint8_t *image = d->glyphBuffer + size_t(rows + 1) * pitch;
    if (CallGetGlyphOutline_Win(dc, character, format, &gm, size, image, &kIdentity) == GDI_ERROR) {
        WriteLogUtf16(u"Win32API GetGlyphOutline が失敗しました\n");
        return -1;
    }
    // GDI measures the glyph's top upward from the baseline; subtracting it from the ascent gives
    // the row below the cell top, so 50 - 40 places it at row 10.
    return RasteriseGlyphToCache(f, slot, code, ivs, 0, imageType, image, int(gm.gmBlackBoxX), int(rows), int(pitch),
                                 gm.gmptGlyphOrigin.x, s_Render.metrics.tmAscent - gm.gmptGlyphOrigin.y, advance,
                                 markDirty);
}

int EnumFontFaceNames(FONT_ENUM_REQUEST *request, int perCharSet, int charSet) {
    EnsureWinApiTable_Win();
    HDC dc = g_WinApi.GetDC(nullptr);
    LOGFONTW logFont = {};
    // Without a character-set request DEFAULT_CHARSET is used, which makes GDI list fonts of every
    // character set.
    logFont.lfCharSet = BYTE(perCharSet && charSet >= 0 ? GdiCharSet(charSet) : DEFAULT_CHARSET);
    // Copies at most 31 units; the zeroed structure supplies the terminator. An empty name lists
    // all faces.
    if (request->faceName)
        for (int i = 0; i < 31 && request->faceName[i]; ++i) logFont.lfFaceName[i] = wchar_t(request->faceName[i]);
    // The request reaches the callbacks through the LPARAM. Without the wide API nothing is listed
    // and the result is still 0.
    if (g_WinApi.wideApi)
        CallEnumFontFamiliesEx_Win(dc, &logFont, perCharSet ? CollectCharSetFaceNameProc : CollectFaceNameProc,
                                   reinterpret_cast<LPARAM>(request), 0);
    g_WinApi.ReleaseDC(nullptr, dc);
    return 0;
}
