// Font handles: the record's creation and deletion, per-font settings and queries, the default
// font and its settings, the start, reset, re-creation and end of the font system.
#include "MdFontInternal.h"
#include "MdFontPlatform.h"

#include "MdChar.h"
#include "MdGfxState.h"
#include "MdGraph.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdWindow.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps the settings of the default font apart from the font itself and rebuilds that font
// whenever the two disagree. Setters store a value and, once the system runs, call
// RefreshDefaultFont, which GetFontHandleData also calls for DEFAULT_FONT_HANDLE. Fonts come from
// CreateFontHandleW, which makes a handle and lets SetUpFontHandle fill it; if the default cannot
// be made, a refresh turns to the built-in fallback. InitFontSystem has to run first, since
// creation is refused before it, and TerminateFontSystem deletes the fonts but leaves the stored
// defaults.
struct FontDefaultsRecord {
    char16_t face[256];
    int size, thickness, type, charSet, edgeSize, italic, space;
    // Each flag records that a setter supplied the value, so InitDefaultsNotSet leaves it alone at
    // start.
    bool faceSet, sizeSet, thicknessSet, typeSet, charSetSet, edgeSizeSet, italicSet, spaceSet;
    // Forces a rebuild at the next refresh. The charSet kept in the font may have been replaced
    // during set-up, so comparing the two would not show a change.
    bool charSetChanged;
};

FontDefaultsRecord FontDefaults = {};
// -1 means there is no default font yet; the next refresh makes one.
int s_DefaultFont = -1;
int s_Started = 0;
int s_CacheCharCount = 0;
uint32_t s_IdeographicSpace = 0x3000;

size_t Utf16Length(const char16_t *s) {
    size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

// The target needs room for 256 units: at most 255 are copied and a terminator is added. A null
// source gives an empty name.
void CopyFace(char16_t *dst, const char16_t *src) {
    const size_t n = src ? Utf16Length(src) : 0;
    const size_t keep = n < 255 ? n : 255;
    if (keep) std::memcpy(dst, src, keep * sizeof(char16_t));
    dst[keep] = 0;
}

bool SameFace(const char16_t *a, const char16_t *b) {
    for (size_t i = 0;; ++i) {
        if (a[i] != b[i]) return false;
        if (!a[i]) return true;
    }
}

// Converts text in the char (or a given) format into UTF-16; the stack buffer serves short texts.
struct WideText {
    char16_t stack[256];
    char16_t *heap = nullptr;
    const char16_t *text = nullptr;
    bool Convert(const char *src, int format) {
        if (!src) return true;
        const size_t length = std::strlen(src);
        char16_t *buffer = stack;
        size_t bytes = sizeof stack;
        // Longer texts get 4 bytes per input byte plus 32: 200 bytes ask for 832.
        if (length > 120) {
            bytes = length * 4 + 32;
            heap = static_cast<char16_t *>(AllocLibMemory(bytes, __FILE__, __LINE__));
            if (!heap) return false;
            buffer = heap;
        }
        ConvertStringCharCode(src, -1, format, buffer, bytes, CHAR_CODE_FORMAT_UTF16LE);
        text = buffer;
        return true;
    }
    ~WideText() { FreeLibMemory(heap); }
};

// The handle system also gets the address of s_DefaultFont, so the variable can follow the font's
// deletion. It is set first, so the address registered already holds this handle.
void RegisterDefault(int handle) {
    s_DefaultFont = handle;
    SetHandleDeleteNotify(handle, &s_DefaultFont);
}

// Fills in what was not set before the start, so setters may be called ahead of InitFontSystem and
// their values survive. The character set counts as changed when it is taken from the system here.
void InitDefaultsNotSet() {
    FontDefaults.charSetChanged = FontDefaults.charSetChanged || !FontDefaults.charSetSet;
    if (!FontDefaults.faceSet) FontDefaults.face[0] = 0;
    if (!FontDefaults.typeSet) FontDefaults.type = 0;
    if (!FontDefaults.sizeSet) FontDefaults.size = 16;
    if (!FontDefaults.thicknessSet) FontDefaults.thickness = 6;
    if (!FontDefaults.charSetSet) FontDefaults.charSet = GetCharSetIndex();
    if (!FontDefaults.edgeSizeSet) FontDefaults.edgeSize = 1;
    if (!FontDefaults.italicSet) FontDefaults.italic = 0;
    if (!FontDefaults.spaceSet) FontDefaults.space = 0;
}

// Before the start a setter only stores its value; the first default font is then made from it.
int RefreshIfStarted() { return s_Started ? RefreshDefaultFont() : 0; }

// Names for the log only. Odd types are the edged forms of the even type below them, matching the
// fontType & 1 tests elsewhere.
const char16_t *FontTypeName(int type) {
    switch (type) {
    case 0: return u"MD_FONTTYPE_NORMAL";
    case 1: return u"MD_FONTTYPE_EDGE";
    case 2: return u"MD_FONTTYPE_ANTIALIASING";
    case 3: return u"MD_FONTTYPE_ANTIALIASING_EDGE";
    case 18: return u"MD_FONTTYPE_ANTIALIASING_4X4";
    case 19: return u"MD_FONTTYPE_ANTIALIASING_EDGE_4X4";
    case 34: return u"MD_FONTTYPE_ANTIALIASING_8X8";
    case 35: return u"MD_FONTTYPE_ANTIALIASING_EDGE_8X8";
    case 50: return u"MD_FONTTYPE_ANTIALIASING_16X16";
    case 51: return u"MD_FONTTYPE_ANTIALIASING_EDGE_16X16";
    default: return u"Null";
    }
}

}  // namespace

// Each creation copies the current count, so a change through SetFontCacheCharCount reaches only
// fonts made afterwards.
void InitFontCreateParam(FONT_CREATE_PARAM *param) { param->cacheCharCount = s_CacheCharCount; }

int IsFontSystemStarted() { return s_Started; }
uint32_t IdeographicSpaceCode() { return s_IdeographicSpace; }

// 0xFFFF stands for no fixed format: index 0 and anything outside 0 to 7 give it, and
// GetFontCharCodeFormat then answers with the current format. Index 1 gives 932.
int CharSetIndexToCodeFormat(int index) {
    static const int table[8] = {0xFFFF, 932, 949, 950, 936, 1252, 32764, 65001};
    return index >= 0 && index < 8 ? table[index] : 0xFFFF;
}

int InitFontHandleRecord(HANDLE_RECORD *record) {
    FONT_HANDLE_DATA *f = reinterpret_cast<FONT_HANDLE_DATA *>(record);
    // Points into the record itself, so a record must not be copied or moved byte by byte.
    f->platformData = &f->platform;
    // -1 marks a missing graph, as 0 would pass a handle >= 0 test.
    f->cacheGraph = -1;
    f->cacheEdgeGraph = -1;
    return 0;
}

int DeleteFontHandleRecord(HANDLE_RECORD *record) {
    FONT_HANDLE_DATA *f = reinterpret_cast<FONT_HANDLE_DATA *>(record);
    ReleasePlatformFont(f);
    ReleaseGlyphCache(f);
    // A file font's pairs lie inside fileImage, which is freed below; other fonts own the array
    // made by StoreKerningPairs. Freeing by the wrong rule would hand the allocator a pointer into
    // the middle of a block.
    if (!f->isFontFile) FreeLibMemory(f->kerningPairs);
    f->kerningPairs = nullptr;
    FreeLibMemory(f->fileImage);
    f->fileImage = nullptr;
    // The same limit decides in the set-up functions whether a brush is made, so both sides have
    // to change together.
    if (f->edgeSize > 4) FreeBaseImagePixels(&f->edgeBrush);
    // The owner of the flag learns here that the font is gone; the variable must therefore live as
    // long as it is registered.
    if (f->lostFlag) *f->lostFlag = 1;
    return 0;
}

int DumpFontHandle(HANDLE_RECORD *record) {
    const FONT_HANDLE_DATA *f = reinterpret_cast<const FONT_HANDLE_DATA *>(record);
    if (f->isFontFile && f->fileHeader) {
        uint16_t p[3];
        // A file font logs the values stored in its header, where thickness comes first, then
        // size, then height; hence the order p[1], p[0], p[2].
        std::memcpy(p, f->fileHeader + FONT_FILE_PARAM_OFFSET, sizeof p);
        WriteLogFormatUtf16(u"Handle:0x%08x IsFontFile:true  FontName:%s FontType:%s Size:%d Thickness:%d Height:%d",
                            record->handle, f->fontName, FontTypeName(f->fontType), p[1], p[0], p[2]);
    } else {
        WriteLogFormatUtf16(u"Handle:0x%08x IsFontFile:false FontName:%s FontType:%s Size:%d Thickness:%d Height:%d",
                            record->handle, f->fontName, FontTypeName(f->fontType), f->size, f->thickness,
                            f->height);
    }
    return 0;
}

// Returns null before the start or when the lookup finds no font. For the default font this may
// delete and rebuild the record, so a pointer obtained earlier must not be kept across calls that
// reach the default font.
FONT_HANDLE_DATA *GetFontHandleData(int handle) {
    if (handle == DEFAULT_FONT_HANDLE) {
        RefreshDefaultFont();
        handle = s_DefaultFont;
    }
    if (!s_Started) return nullptr;
    return reinterpret_cast<FONT_HANDLE_DATA *>(GetHandleRecordForUse(handle, HANDLE_TYPE_FONT));
}

int IsValidFontHandle(int handle) { return GetFontHandleData(handle) ? 1 : 0; }

int EnsureDefaultFontHandle() {
    RefreshDefaultFont();
    return s_DefaultFont;
}

// Fills the record of an existing handle. Negative size, thickness and edge size become 16, 6 and
// 1. On failure the caller must delete the handle, which also frees an edge brush that was already
// made.
int SetUpFontHandle(const FONT_CREATE_PARAM *param, int handle, const char16_t *faceName, int size, int thickness,
                    int fontType, int charSet, int edgeSize, int italic, int asyncWorker) {
    FONT_HANDLE_DATA *f = reinterpret_cast<FONT_HANDLE_DATA *>(GetHandleRecord(handle));
    if (!f) return -1;
    if (fontType < 0) fontType = 0;
    if (size < 0) size = 16;
    if (thickness < 0) thickness = 6;
    if (edgeSize < 0) edgeSize = 1;
    int checkCharSet = 0;
    int codeFormat = CharSetIndexToCodeFormat(charSet);
    // An index out of range takes the system's character set, and checkCharSet tells
    // CreatePlatformFont that the caller did not choose it.
    if (charSet < 0 || charSet > 7) {
        charSet = GetCharSetIndex();
        checkCharSet = 1;
        codeFormat = 0xFFFF;
    }
    // On an 8-bit screen only the edge bit survives: type 19 becomes 1 and type 18 becomes 0.
    if (GetScreenColorBits() == 8 && (fontType & ~1) != 0) fontType &= 1;
    f->size = uint16_t(size);
    f->thickness = uint16_t(thickness);
    f->italic = uint8_t(italic ? 1 : 0);
    f->charSet = uint16_t(charSet);
    f->charSetCodeFormat = uint16_t(codeFormat);
    f->fontType = fontType;
    // Without the edge bit the size is stored as 0, so later tests of edgeSize alone are enough.
    f->edgeSize = (fontType & 1) ? edgeSize : 0;
    f->space = 0;
    f->lostFlag = nullptr;
    f->isFontFile = 0;
    // The stored name is the face that was chosen, which can differ from the one asked for;
    // RefreshDefaultFont runs the same choice before it compares.
    ChooseFontFace(faceName, f->fontName, 256);
    if (f->edgeSize > 4 && MakeEdgeBrush(f) < 0) return -1;
    if (CreatePlatformFont(param, f, checkCharSet) < 0) return -1;
    ConvertStringCharCode(f->fontName, -1, CHAR_CODE_FORMAT_UTF16LE, f->fontNameT, sizeof f->fontNameT,
                          GetCurrentCharCodeFormat());
    if (SetUpGlyphCache(param, f) < 0) {
        ReleasePlatformFont(f);
        return -1;
    }
    return 0;
}

// Returns the handle or -1. A reuseHandle of -1 asks for any free handle; RecreateAllFonts passes
// an old number to get the same one back.
int CreateFontHandleW(const FONT_CREATE_PARAM *param, const char16_t *faceName, int size, int thickness, int fontType,
                      int charSet, int edgeSize, int italic, int reuseHandle, int asyncFlag) {
    if (!s_Started) return -1;
    WaitWhileInactive();
    // Fonts are set up at once: the engine never turns asynchronous loading on.
    const int handle = CreateTypedHandle(HANDLE_TYPE_FONT, 0, reuseHandle);
    if (handle < 0) return -1;
    if (SetUpFontHandle(param, handle, faceName, size, thickness, fontType, charSet, edgeSize, italic, 0) < 0) {
        DeleteTypedHandle(handle);
        return -1;
    }
    return handle;
}

// Converts the name and takes the current cache setting; name stays alive until the creation has
// returned, as the converted text lives in it.
int CreateFontToHandle(const char *faceName, int size, int thickness, int fontType, int charSet, int edgeSize,
                       int italic, int reuseHandle) {
    WideText name;
    if (!name.Convert(faceName, GetCurrentCharCodeFormat())) return -1;
    FONT_CREATE_PARAM param;
    InitFontCreateParam(&param);
    return CreateFontHandleW(&param, name.text, size, thickness, fontType, charSet, edgeSize, italic, reuseHandle,
                             0);
}

int IsFontTextureCached(int handle) {
    const FONT_HANDLE_DATA *f = GetFontHandleData(handle);
    return f ? f->textureCache : -1;
}
int QueryFontSize(int handle) {
    const FONT_HANDLE_DATA *f = GetFontHandleData(handle);
    return f ? f->size : -1;
}
int QueryFontSpace(int handle) {
    const FONT_HANDLE_DATA *f = GetFontHandleData(handle);
    return f ? f->space : -1;
}
// Each output may be null and is then skipped. A given nameOut needs room for 256 units, and
// edgeSizeOut receives 0 for a font without an edge.
int QueryFontParams(char16_t *nameOut, int *sizeOut, int *thicknessOut, int handle, int *typeOut, int *charSetOut,
                    int *edgeSizeOut, int *italicOut) {
    const FONT_HANDLE_DATA *f = GetFontHandleData(handle);
    if (!f) return -1;
    if (nameOut) CopyFace(nameOut, f->fontName);
    if (sizeOut) *sizeOut = f->size;
    if (thicknessOut) *thicknessOut = f->thickness;
    if (typeOut) *typeOut = f->fontType;
    if (charSetOut) *charSetOut = f->charSet;
    if (edgeSizeOut) *edgeSizeOut = f->edgeSize;
    if (italicOut) *italicOut = f->italic;
    return 0;
}
int GetFontCharCodeFormat(int handle) {
    const FONT_HANDLE_DATA *f = GetFontHandleData(handle);
    if (!f) return -1;
    return f->charSetCodeFormat != 0xFFFF ? f->charSetCodeFormat : GetCurrentCharCodeFormat();
}
// Changes this one font only. Used on the default font, the value lasts until a refresh rebuilds
// it, which applies FontDefaults.space again; SetDefaultFontSpace stores it for good.
int SetFontSpace(int space, int handle) {
    FONT_HANDLE_DATA *f = GetFontHandleData(handle);
    if (!f) return -1;
    f->space = space;
    return 0;
}
// Clears the caller's variable now, and DeleteFontHandleRecord sets it to 1 later. A font keeps
// one flag, so a second call replaces the first and null removes it.
int SetFontLostFlag(int handle, int *lostFlag) {
    FONT_HANDLE_DATA *f = GetFontHandleData(handle);
    if (!f) return -1;
    f->lostFlag = lostFlag;
    if (lostFlag) *lostFlag = 0;
    return 0;
}
int SetFontCacheCharCount(int count) {
    s_CacheCharCount = count < 0 ? 0 : count;
    return 0;
}

// ---- Defaults ----------------------------------------------------------------------------------------

int SetDefaultFontSize(int size) {
    FontDefaults.size = size == -1 ? 16 : size;
    FontDefaults.sizeSet = true;
    // The comma drops the refresh result: the setter returns 0 even if the font could not be
    // rebuilt.
    return RefreshIfStarted(), 0;
}
int SetDefaultFontThickness(int thickness) {
    FontDefaults.thickness = thickness == -1 ? 6 : thickness;
    FontDefaults.thicknessSet = true;
    return RefreshIfStarted(), 0;
}
int SetDefaultFontType(int fontType) {
    FontDefaults.type = fontType == -1 ? 0 : fontType;
    FontDefaults.typeSet = true;
    return RefreshIfStarted(), 0;
}
int SetDefaultFontFaceW(const char16_t *face, int charSet) {
    CopyFace(FontDefaults.face, face);
    FontDefaults.faceSet = true;
    // Compared before the new value is stored, or a change could no longer be seen and the font
    // would keep its old character set.
    if (charSet != FontDefaults.charSet) {
        FontDefaults.charSet = charSet;
        FontDefaults.charSetChanged = true;
    }
    FontDefaults.charSetSet = true;
    return RefreshIfStarted(), 0;
}
int SetDefaultFontFace(const char *face, int charSet) {
    WideText name;
    if (!name.Convert(face, GetCurrentCharCodeFormat())) return -1;
    return SetDefaultFontFaceW(name.text, charSet);
}
int SetDefaultFontState(const char16_t *face, int size, int thickness, int fontType, int charSet, int edgeSize,
                        int italic) {
    if (fontType < 0) fontType = 0;
    // An edge wider than 1 turns the edge bit on by itself: type 2 with edge size 3 becomes type
    // 3.
    if (edgeSize > 1) fontType |= 1;
    CopyFace(FontDefaults.face, face);
    if (charSet != FontDefaults.charSet) FontDefaults.charSetChanged = true;
    FontDefaults.charSet = charSet;
    FontDefaults.size = size < 0 ? 16 : size;
    FontDefaults.thickness = thickness < 0 ? 6 : thickness;
    FontDefaults.type = fontType;
    FontDefaults.edgeSize = edgeSize < 0 ? 1 : edgeSize;
    FontDefaults.italic = italic;
    FontDefaults.faceSet = FontDefaults.sizeSet = FontDefaults.thicknessSet = FontDefaults.typeSet = true;
    FontDefaults.charSetSet = FontDefaults.edgeSizeSet = FontDefaults.italicSet = true;
    return RefreshIfStarted(), 0;
}
int SetDefaultFontSpace(int space) {
    FontDefaults.space = space;
    FontDefaults.spaceSet = true;
    if (s_Started) {
        // A refresh does not compare spacing, so an otherwise unchanged font would keep the old
        // value; it is therefore set directly on the font.
        RefreshDefaultFont();
        SetFontSpace(space, s_DefaultFont);
    }
    return 0;
}

// Makes the default font match FontDefaults. It returns at once when nothing differs; otherwise
// the old font is released and a new one made under a new handle, so a default handle number kept
// by a caller may go stale. Does nothing before the start.
int RefreshDefaultFont() {
    if (!s_Started) return 0;
    if (s_DefaultFont != 0 && s_DefaultFont != -1) {
        const int size = FontDefaults.size == -1 ? 16 : FontDefaults.size;
        const int thickness = FontDefaults.thickness == -1 ? 6 : FontDefaults.thickness;
        const int type = FontDefaults.type;
        const int edge = FontDefaults.edgeSize == -1 ? 1 : FontDefaults.edgeSize;
        const FONT_HANDLE_DATA *f =
            reinterpret_cast<const FONT_HANDLE_DATA *>(GetHandleRecordForUse(s_DefaultFont, HANDLE_TYPE_FONT));
        // The fallback never matches the wanted settings, so without this exit every use of the
        // default font would delete it and try again.
        if (f && f->isFontFile && IsFallbackFontActive()) return 0;
        if (f) {
            // The font's face is the one chosen for the default face (the same, or one with the glyphs).
            char16_t face[256];
            ChooseFontFace(FontDefaults.face, face, 256);
            // An empty default face means no preference and does not cause a rebuild. The edge
            // size counts only for edged types, because other fonts store 0 there: type 0 with
            // default edge 1 would otherwise differ each time.
            const bool rebuild = (FontDefaults.face[0] && !SameFace(face, f->fontName)) ||
                                 type != f->fontType || size != f->size || thickness != f->thickness ||
                                 FontDefaults.charSetChanged || ((type & 1) && edge != f->edgeSize) ||
                                 FontDefaults.italic != f->italic;
            if (!rebuild) return 0;
            ReleaseHandle(s_DefaultFont);
        }
        s_DefaultFont = -1;
    }
    WaitWhileInactive();
    FONT_CREATE_PARAM param;
    InitFontCreateParam(&param);
    int handle = CreateTypedHandle(HANDLE_TYPE_FONT, 0, -1);
    if (handle >= 0 && SetUpFontHandle(&param, handle, FontDefaults.face, FontDefaults.size, FontDefaults.thickness,
                                       FontDefaults.type, FontDefaults.charSet,
                                       (FontDefaults.type & 1) ? FontDefaults.edgeSize : -1, FontDefaults.italic,
                                       0) < 0) {
        DeleteTypedHandle(handle);
        handle = -1;
    }
    // Cleared whether or not the font was made; left set, it would rebuild the font at every later
    // refresh.
    FontDefaults.charSetChanged = false;
    if (handle >= 0) {
        ClearFallbackFontFlag();
        // Uses the real handle number. DEFAULT_FONT_HANDLE would enter this function again while
        // s_DefaultFont is still -1.
        SetFontSpace(FontDefaults.space, handle);
        RegisterDefault(handle);
        return 0;
    }
    return BuildFallbackDefaultFont(&s_DefaultFont);
}

// ---- The system ----------------------------------------------------------------------------------

int InitFontSystem() {
    if (s_Started) return -1;
    // Set before the work below, because CreateFontHandleW and GetFontHandleData refuse to act
    // while it is 0.
    s_Started = 1;
    RegisterHandleType(HANDLE_TYPE_FONT, sizeof(FONT_HANDLE_DATA), MAX_FONT_HANDLE_NUM, InitFontHandleRecord,
                       DeleteFontHandleRecord, DumpFontHandle, u"Font");
    char16_t space[2] = {};
    ConvertStringCharCode(u"\u3000", -1, CHAR_CODE_FORMAT_UTF16LE, space, sizeof space,
                          GetCurrentWideCharCodeFormat());
    // If the conversion yields nothing, the UTF-16 code is kept.
    s_IdeographicSpace = space[0] ? space[0] : 0x3000;
    // Has to come before the reset, which makes the first default font from these values.
    InitDefaultsNotSet();
    InitFontLevelTables();
    return ResetFontHandles(0);
}

// Deletes the fonts and, unless noDefaultFont is set, makes a default font again with the look of
// the old one. A failed creation is not reported: s_DefaultFont stays -1 and the next refresh
// tries again, with the fallback as its last step.
int ResetFontHandles(int noDefaultFont) {
    WriteLogUtf16(u"フォントの初期化を行います\n");
    IndentLog();
    ForgetFontFaceChoices();
    struct Kept {
        char16_t face[256];
        int thickness, size, charSet, italic, edgeSize, type;
    } kept = {};
    const FONT_HANDLE_DATA *d =
        reinterpret_cast<const FONT_HANDLE_DATA *>(GetHandleRecordForUse(s_DefaultFont, HANDLE_TYPE_FONT));
    // The fallback's own settings are not carried over, so the real defaults get another chance.
    // This must be read before the deletion, while the font still exists.
    const bool hadDefault = d != nullptr && !IsFallbackFontActive();
    if (hadDefault) {
        CopyFace(kept.face, d->fontName);
        // The values go by position in the order of the struct, thickness before size. The empty
        // braces also clear the face.
        kept = {{}, d->thickness, d->size, d->charSet, d->italic, d->edgeSize, d->fontType};
        // Copied after the assignment above, which wiped the name, and before the deletion below,
        // after which d is no longer valid.
        CopyFace(kept.face, d->fontName);
    }
    DeleteHandlesOfType(HANDLE_TYPE_FONT, nullptr);
    s_DefaultFont = -1;
    if (!noDefaultFont) {
        FONT_CREATE_PARAM param;
        InitFontCreateParam(&param);
        const int handle =
            hadDefault ? CreateFontHandleW(&param, kept.face, kept.size, kept.thickness, kept.type, kept.charSet,
                                           kept.edgeSize, kept.italic, -1, 0)
                       : CreateFontHandleW(&param, FontDefaults.face, FontDefaults.size, FontDefaults.thickness,
                                           FontDefaults.type, FontDefaults.charSet,
                                           (FontDefaults.type & 1) ? FontDefaults.edgeSize : -1, FontDefaults.italic,
                                           -1, 0);
        if (handle >= 0) {
            ClearFallbackFontFlag();
            // A default font made from the defaults takes their spacing too, as a refresh gives it.
            if (!hadDefault) SetFontSpace(FontDefaults.space, handle);
            RegisterDefault(handle);
        }
    }
    UnindentLog();
    WriteLogUtf16(u"フォントの初期化は正常に終了しました\n");
    return 0;
}

int ResetAllFonts() { return s_Started ? ResetFontHandles(0) : -1; }

// The argument 1 keeps the reset from making a new default font just before everything is deleted.
// The sheet graphs go after the fonts that had them added as glyphs.
int TerminateFontSystem() {
    if (!s_Started) return -1;
    ResetFontHandles(1);
    DeleteAllHandlesOfType(HANDLE_TYPE_FONT);
    ReleaseFallbackFontState();
    s_DefaultFont = -1;
    s_Started = 0;
    return 0;
}

// Rebuilds each font under its old handle number, so handles held by callers go on working. A font
// that cannot be rebuilt is dropped and the loop continues. Deletion sets a registered lost flag
// to 1 and the new font has none, so an owner must register its flag again.
int RecreateAllFonts() {
    if (!s_Started) return -1;
    const HANDLE_TYPE_RECORD &type = g_HandleTypes[HANDLE_TYPE_FONT];
    for (int index = 0; index < type.maxCount; ++index) {
        FONT_HANDLE_DATA *f = reinterpret_cast<FONT_HANDLE_DATA *>(type.slots[index]);
        if (!f) continue;
        // Everything needed later is read from the record now, since f is invalid once its handle
        // is deleted.
        const int handle = f->header.handle;
        const int edge = f->edgeSize, space = f->space;
        if (f->isFontFile) {
            const size_t size = f->fileImageSize;
            void *copy = AllocLibMemory(size ? size : 1, __FILE__, __LINE__);
            if (!copy) {
                WriteLogUtf16(u"フォントファイルイメージを一時的に保存するメモリ領域の確保に失敗しました\n");
                continue;
            }
            // The image lives in the block that deletion frees, so a private copy carries it over
            // to the new font.
            std::memcpy(copy, f->fileImage, size);
            DeleteTypedHandle(handle);
            const int again = CreateTypedHandle(HANDLE_TYPE_FONT, 0, handle);
            FONT_CREATE_PARAM param;
            InitFontCreateParam(&param);
            if (again >= 0 && SetUpFontFromFileImage(&param, again, copy, size, edge, 0) < 0) DeleteTypedHandle(again);
            else if (again >= 0) SetFontSpace(space, again);
            FreeLibMemory(copy);
            continue;
        }
        char16_t face[256];
        CopyFace(face, f->fontName);
        // The stored values are already resolved, so the set-up gets real numbers here and its
        // defaults for negative values do not come into play.
        const int size = f->size, thickness = f->thickness, fontType = f->fontType, charSet = f->charSet,
                  italic = f->italic;
        DeleteTypedHandle(handle);
        const int again = CreateTypedHandle(HANDLE_TYPE_FONT, 0, handle);
        if (again < 0) continue;
        FONT_CREATE_PARAM param;
        InitFontCreateParam(&param);
        if (SetUpFontHandle(&param, again, face, size, thickness, fontType, charSet, edge, italic, 0) < 0)
            DeleteTypedHandle(again);
        else
            SetFontSpace(space, again);
    }
    return 0;
}

// Gives the side of the sample grid per pixel, so type 18 uses 4 by 4 samples; plain types use 1.
// The cases agree with FontTypeName.
int FontSupersampleFactor(int fontType) {
    switch (fontType) {
    case 18: case 19: return 4;
    case 34: case 35: return 8;
    case 50: case 51: return 16;
    default: return 1;
    }
}

// Replaces the font's pairs by a sorted, scaled copy. The old array is freed first, so pairs must
// not point into it, and it must be an allocation of its own, not a file font's table. S must not
// be 0. The count stays 0 until the copy is complete, so a failure leaves a font without kerning.
int StoreKerningPairs(FONT_HANDLE_DATA *f, const FONT_KERNING_PAIR *pairs, uint32_t count, int S) {
    FreeLibMemory(f->kerningPairs);
    f->kerningPairs = nullptr;
    f->kerningPairCount = 0;
    if (!count) return 0;
    f->kerningPairs = static_cast<FONT_KERNING_PAIR *>(
        AllocLibMemoryZeroed(sizeof(FONT_KERNING_PAIR) * size_t(count), __FILE__, __LINE__));
    uint32_t *order = static_cast<uint32_t *>(AllocLibMemory(sizeof(uint32_t) * size_t(count), __FILE__, __LINE__));
    if (!f->kerningPairs || !order) {
        WriteLogUtf16(u"カーニングペア情報を格納するメモリの確保に失敗しました in CFont");
        FreeLibMemory(f->kerningPairs);
        FreeLibMemory(order);
        f->kerningPairs = nullptr;
        return -1;
    }
    for (uint32_t i = 0; i < count; ++i) order[i] = i;
    // Orders by first, then second: 65 and 86 give 65 * 65536 + 86 = 4259926. The 64-bit type
    // keeps the shift from overflowing.
    auto key = [&](uint32_t i) { return (int64_t(pairs[i].first) << 16) + pairs[i].second; };
    // For equal keys the later source entry comes first; comparing the indexes also gives
    // std::sort a definite order for duplicates.
    std::sort(order, order + count, [&](uint32_t a, uint32_t b) { return key(a) != key(b) ? key(a) < key(b) : a > b; });
    for (uint32_t i = 0; i < count; ++i) {
        const FONT_KERNING_PAIR &p = pairs[order[i]];
        // Adds a quarter of S before dividing, so with S = 4 an amount of 7 becomes (7 + 1) / 4 =
        // 2, while 6 becomes 7 / 4 = 1. With S = 1 amounts stay as they are.
        f->kerningPairs[i] = {p.first, p.second, (p.amount + S / 4) / S, 0};
    }
    FreeLibMemory(order);
    f->kerningPairCount = count;
    return 0;
}
