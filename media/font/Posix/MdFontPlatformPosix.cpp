// The native platform half of the font system, for the tests: FreeType renders the glyphs of font
// files the tests register, behind the same interface as the GDI half. A face is asked for by its
// family name; an empty or unknown name takes the first registered face. Cell heights follow the
// Windows meaning (FreeType's cell size request), so the height correction, the metrics and the
// kerning pairs (from the legacy 'kern' table, as GDI reads them) come out as on Windows.
#include "MdFontPlatform.h"
#include "Posix/MdFontPlatformPosix.h"

#include "MdLog.h"
#include "MdMemory.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TAGS_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds only what is needed to open a face again. CreatePlatformFont opens its own FT_Face from
// path and index for each font record, so records never share a size setting.
struct RegisteredFace {
    std::string path;
    long index;
    std::u16string family;
    uint32_t codePages;  // the OS/2 table's first code-page range, as GDI reads a face's character sets
};

// The OS/2 code-page bit of a character-set index, as GDI lists a face under its character sets
// (Latin 1, JIS, Korean Wansung, Chinese Traditional, Chinese Simplified); 0: every face counts.
uint32_t CodePageBitOf(int charSet) {
    switch (charSet) {
    case 1: return 1u << 17;
    case 2: return 1u << 19;
    case 3: return 1u << 20;
    case 4: return 1u << 18;
    case 5: case 6: return 1u << 0;
    default: return 0;
    }
}

// Lives inside the font record's platform block and is reached by a cast in Data(), so no
// constructor runs. The face must be null or live before CreatePlatformFont, which closes any
// earlier one first.
struct PosixFontData {
    FT_Face face;
    int ascent;
    uint8_t *buffer;
    size_t bufferSize;
};
static_assert(sizeof(PosixFontData) <= sizeof(FONT_PLATFORM_DATA), "the platform block holds the data");

FT_Library Library() {
    static FT_Library library = nullptr;
    if (!library) FT_Init_FreeType(&library);
    return library;
}

// Registration order matters: the front entry is the fallback in FindFace.
std::vector<RegisteredFace> &Faces() {
    static std::vector<RegisteredFace> faces;
    return faces;
}

PosixFontData *Data(FONT_HANDLE_DATA *f) { return reinterpret_cast<PosixFontData *>(f->platformData->bytes); }

// Turns each byte into one UTF-16 unit without decoding. The uint8_t cast stops sign extension, so
// byte 0xE9 becomes 0x00E9; a null pointer gives an empty string.
std::u16string Widen(const char *s) {
    std::u16string out;
    for (; s && *s; ++s) out += char16_t(uint8_t(*s));
    return out;
}

// Rounds a 26.6 fixed-point value up to whole pixels: 640 gives 10, 641 gives 11.
int Ceil26(FT_Pos v) { return int((v + 63) >> 6); }

// The match is exact, including case. The pointer goes into the vector, so it holds only until a
// file is registered or the list is cleared; null means no face is registered.
const RegisteredFace *FindFace(const char16_t *name) {
    if (Faces().empty()) return nullptr;
    if (name && name[0])
        for (const RegisteredFace &r : Faces())
            if (r.family == name) return &r;
    return &Faces().front();
}

// Reads the horizontal format-0 subtables of the 'kern' table as (first code, second code, pixels).
void ReadKerning(FT_Face face, std::vector<FONT_KERNING_PAIR> &out) {
    // With no buffer and a zero length, FreeType only reports the table's size. Fewer than 4 bytes
    // cannot hold the table header.
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) || length < 4) return;
    std::vector<uint8_t> t(length);
    if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, t.data(), &length)) return;
    // Big-endian read that yields 0 past the end, so a truncated table cannot cause a read outside
    // the vector.
    auto u16 = [&](size_t at) { return at + 2 <= t.size() ? unsigned(t[at] << 8 | t[at + 1]) : 0u; };
    // The table names glyphs while the stored pairs name characters, so the character map is
    // inverted here. When several codes share a glyph, the first one met keeps it; 0 marks a glyph
    // without a code.
    std::vector<uint32_t> codeOf(size_t(face->num_glyphs) + 1, 0);
    FT_UInt gi = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &gi); gi; c = FT_Get_Next_Char(face, c, &gi))
        if (gi < codeOf.size() && !codeOf[gi]) codeOf[gi] = uint32_t(c);
    const unsigned tables = u16(2);
    size_t at = 4;
    for (unsigned n = 0; n < tables && at + 6 <= t.size(); ++n) {
        const unsigned len = u16(at + 2), coverage = u16(at + 4);
        if ((coverage >> 8) == 0 && (coverage & 1)) {
            const unsigned pairs = u16(at + 6);
            for (unsigned i = 0; i < pairs; ++i) {
                // Pairs start after the 6-byte subtable header and 8 bytes of search fields, 6
                // bytes each. For a subtable at 4, pair 2 lies at 4 + 14 + 12 = 30.
                const size_t p = at + 14 + size_t(i) * 6;
                if (p + 6 > t.size()) break;
                const unsigned l = u16(p), r = u16(p + 2);
                const int16_t v = int16_t(u16(p + 4));
                if (l >= codeOf.size() || r >= codeOf.size() || !codeOf[l] || !codeOf[r]) continue;
                // x_scale turns font units into 26.6 pixels: with 1000 units per em at 20 pixels,
                // -100 becomes -128, which is -2 pixels. The size must therefore be set on the
                // face before this runs.
                const int pixels = int(std::lround(FT_MulFix(v, face->size->metrics.x_scale) / 64.0));
                out.push_back({int32_t(codeOf[l]), int32_t(codeOf[r]), pixels, 0});
            }
        }
        // A length shorter than the header cannot lead to a next subtable; a length of 0 would
        // read the same pairs again.
        if (len < 6) break;
        at += len;
    }
}

}  // namespace

// Opens face 0 just to learn the face count, then opens each face briefly for its name and code
// pages. A face that fails to open is skipped without failing the call.
int AddFontFilePosix(const char *path) {
    FT_Face face;
    if (FT_New_Face(Library(), path, 0, &face)) return -1;
    const long count = face->num_faces;
    FT_Done_Face(face);
    for (long i = 0; i < count; ++i) {
        if (FT_New_Face(Library(), path, i, &face)) continue;
        const TT_OS2 *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        // The code-page field exists from table version 1 on. Without it the face counts as Latin
        // 1 only, so character sets 1 to 4 do not list it. The table belongs to the face and must
        // be read before FT_Done_Face.
        const uint32_t codePages = os2 && os2->version >= 1 ? uint32_t(os2->ulCodePageRange1) : 1u;
        Faces().push_back({path, i, Widen(face->family_name), codePages});
        FT_Done_Face(face);
    }
    return 0;
}

void ClearFontFilesPosix() { Faces().clear(); }

// Picks a registered face, sizes it in one or two passes, then writes the metrics, the face's real
// family name and the kerning pairs back into the record. On failure the face is closed and left
// null.
int CreatePlatformFont(const FONT_CREATE_PARAM *, FONT_HANDLE_DATA *f, int checkCharSet) {
    if (f->isFontFile) return 0;
    PosixFontData *d = Data(f);
    DeletePlatformFontObject(f);
    const RegisteredFace *r = FindFace(f->fontName);
    if (!r || FT_New_Face(Library(), r->path.c_str(), r->index, &d->face)) {
        WriteLogUtf16(f->fontName[0] ? u"指定のフォントの作成に失敗しました\n" : u"フォントの作成に失敗しました\n");
        d->face = nullptr;
        return -1;
    }
    // A fallback face was taken, so the requested character set is dropped. This compares with the
    // requested name and must come before fontName is overwritten below.
    if (checkCharSet && r->family != f->fontName) f->charSet = 0;
    FT_Select_Charmap(d->face, FT_ENCODING_UNICODE);
    const int S = FontSupersampleFactor(f->fontType);
    const int H = int(f->size) * S;
    int E = 0, firstHeight = 0;
    // The first pass asks for H as the cell height and measures the leading. If a correction E
    // results, the second pass asks for H + E and its metrics are the ones kept.
    for (int pass = 0; pass < 2; ++pass) {
        FT_Size_RequestRec request = {FT_SIZE_REQUEST_TYPE_CELL, 0, FT_Long(H + E) << 6, 0, 0};
        if (FT_Request_Size(d->face, &request)) {
            WriteLogUtf16(u"指定のフォントの作成に失敗しました\n");
            DeletePlatformFontObject(f);
            return -1;
        }
        const FT_Size_Metrics &m = d->face->size->metrics;
        // FreeType's descender is negative below the baseline; it is negated first so that both
        // parts round outward.
        const int ascent = Ceil26(m.ascender), descent = Ceil26(-m.descender);
        const int tmHeight = ascent + descent;
        const int leading = tmHeight - int(m.y_ppem);
        if (pass == 0) {
            firstHeight = tmHeight;
            if (ComputeFontHeightCorrection(H, leading, tmHeight, &E)) continue;
            f->heightExtra = 0;
        } else {
            // The growth caused by the correction, in final pixels: from 64 to 80 at a factor of 4
            // gives 4.
            f->heightExtra = uint16_t((tmHeight - firstHeight) / S);
        }
        const int maxWidth = Ceil26(m.max_advance);
        // Slanted glyphs get more room. For a width of 80 and a factor of 4, upright gives 24 and
        // italic (2700 + 540) / 100 = 32.
        f->maxWidth = uint16_t(f->italic ? (maxWidth * 135 / S + 540) / 100 : maxWidth / S + 4);
        f->height = uint16_t(tmHeight / S + 1);
        // An ascent of 50 at a factor of 4 gives 12 with remainder 2, so 13. At a factor of 1 the
        // test is 0 >= 0, so one is added as well.
        f->baseLine = int16_t(ascent / S + ((ascent % S) >= S / 2 ? 1 : 0));
        d->ascent = ascent;
        break;
    }
    const std::u16string &family = r->family;
    const size_t n = family.size() < 255 ? family.size() : 255;
    std::memcpy(f->fontName, family.data(), n * 2);
    f->fontName[n] = 0;
    std::vector<FONT_KERNING_PAIR> pairs;
    // Needs the final size from the loop above, since pair amounts are scaled by it.
    ReadKerning(d->face, pairs);
    if (StoreKerningPairs(f, pairs.data(), uint32_t(pairs.size()), S) < 0) {
        DeletePlatformFontObject(f);
        return -1;
    }
    return 0;
}

int DeletePlatformFontObject(FONT_HANDLE_DATA *f) {
    PosixFontData *d = Data(f);
    if (d->face) FT_Done_Face(d->face);
    d->face = nullptr;
    return 0;
}

// Also frees the grey-level buffer, which DeletePlatformFontObject keeps.
int ReleasePlatformFont(FONT_HANDLE_DATA *f) {
    PosixFontData *d = Data(f);
    FreeLibMemory(d->buffer);
    d->buffer = nullptr;
    d->bufferSize = 0;
    return DeletePlatformFontObject(f);
}

int PreparePlatformGlyphCache(FONT_HANDLE_DATA *) { return 0; }
int BeginGlyphRendering(FONT_HANDLE_DATA *f) { return Data(f)->face ? 0 : -1; }
int EndGlyphRendering(FONT_HANDLE_DATA *) { return 0; }

int RenderPlatformGlyph(FONT_HANDLE_DATA *f, FONT_GLYPH *slot, uint32_t code, uint32_t ivs, int markDirty) {
    PosixFontData *d = Data(f);
    const FT_UInt index = ivs ? FT_Face_GetCharVariantIndex(d->face, code, ivs) : FT_Get_Char_Index(d->face, code);
    // A missing variant is an error, whereas a plain code without a glyph goes on with index 0 and
    // draws the font's missing-glyph image.
    if (ivs && !index) return -1;
    const int type = f->fontType;
    const bool gray = type == 2 || type == 3;
    const FT_Int32 flags = FT_LOAD_RENDER | (gray ? FT_LOAD_TARGET_NORMAL : (FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME));
    if (FT_Load_Glyph(d->face, index, flags)) {
        WriteLogUtf16(u"Win32API GetGlyphOutline が失敗しました\n");
        return -1;
    }
    const FT_GlyphSlot g = d->face->glyph;
    const int advance = int((g->advance.x + 32) >> 6);
    const int imageType = gray ? (f->textureCache && f->textureColorBits != 16 ? 7 : 6)
                               : type == 18 || type == 19 ? 1
                               : type == 34 || type == 35 ? 2
                               : type == 50 || type == 51 ? 3
                                                          : 0;
    if (code == 0x20 || code == 0x3000)
        return RasteriseGlyphToCache(f, slot, code, ivs, 1, imageType, nullptr, 0, 0, 0, 0, 0, advance, 0);
    const FT_Bitmap &b = g->bitmap;
    if (!b.width || !b.rows)
        return RasteriseGlyphToCache(f, slot, code, ivs, 0, 0, nullptr, 0, 0, 0, 0, 0, advance, 0);
    // Converts from FreeType's upward axis to rows below the cell top: ascent 50 and bitmap top 40
    // put the image at row 10.
    const int originX = g->bitmap_left, originY = d->ascent - g->bitmap_top;
    if (!gray)
        return RasteriseGlyphToCache(f, slot, code, ivs, 0, imageType, b.buffer, int(b.width), int(b.rows), b.pitch,
                                     originX, originY, advance, markDirty);
    // Grey levels as GDI gives them: 0..64 (texture cache) or 0..16.
    const size_t need = size_t(b.width) * b.rows;
    // The buffer only grows and is reused between glyphs. A failed allocation records size 0, so
    // the next glyph tries again.
    if (d->bufferSize < need) {
        FreeLibMemory(d->buffer);
        d->buffer = static_cast<uint8_t *>(AllocLibMemory(need, __FILE__, __LINE__));
        d->bufferSize = d->buffer ? need : 0;
        if (!d->buffer) return -1;
    }
    const int top = imageType == 7 ? 64 : 16;
    for (unsigned y = 0; y < b.rows; ++y)
        for (unsigned x = 0; x < b.width; ++x)
            d->buffer[size_t(y) * b.width + x] = uint8_t((b.buffer[size_t(y) * b.pitch + x] * top + 127) / 255);
    return RasteriseGlyphToCache(f, slot, code, ivs, 0, imageType, d->buffer, int(b.width), int(b.rows), int(b.width),
                                 originX, originY, advance, markDirty);
}

// A zero bit, from no character-set request or an index without a bit, lets every face through. A
// zero result from CollectEnumFaceName ends the listing.
int EnumFontFaceNames(FONT_ENUM_REQUEST *request, int perCharSet, int charSet) {
    const uint32_t bit = perCharSet ? CodePageBitOf(charSet) : 0;
    for (const RegisteredFace &r : Faces()) {
        if (request->faceName && request->faceName[0] && r.family != request->faceName) continue;
        if (bit && !(r.codePages & bit)) continue;
        if (!CollectEnumFaceName(request, r.family.c_str())) break;
    }
    return 0;
}
