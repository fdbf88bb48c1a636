// The font system's connection to the rest of the media layer: the font entries of the service
// table (the key-input fields measure and draw with them) and the graphics front end's start and
// end of the font system, with the default font's settings kept across a screen-mode change.
#include "MdFont.h"
#include "MdFontInternal.h"

#include "MdGfxHost.h"
#include "MdMediaServices.h"

namespace {

// The default font as it was before the graphics system ended for a screen-mode change.
struct KeptDefaultFont {
    char16_t face[256];
    int size, thickness, fontType, charSet, edgeSize, italic, space;
};
KeptDefaultFont g_keptDefaultFont;

// 1 when the default font exists and its state was kept, else 0.
int KeepDefaultFontState() {
    if (!IsFontSystemStarted()) return 0;
    const int handle = EnsureDefaultFontHandle();
    if (!IsValidFontHandle(handle)) return 0;
    KeptDefaultFont &k = g_keptDefaultFont;
    if (QueryFontParams(k.face, &k.size, &k.thickness, -2, &k.fontType, &k.charSet, &k.edgeSize, &k.italic) != 0)
        return 0;
    k.space = QueryFontSpace(-2);
    return 1;
}

// The kept state becomes the default font's settings again, before the font system starts anew.
int RestoreDefaultFontState() {
    const KeptDefaultFont &k = g_keptDefaultFont;
    SetDefaultFontState(k.face, k.size, k.thickness, k.fontType, k.charSet, k.edgeSize, k.italic);
    SetDefaultFontSpace(k.space);
    return 0;
}

}  // namespace

int InstallFontServices() {
    MEDIA_SERVICES &s = g_MediaServices;
    s.EnsureDefaultFontHandle = EnsureDefaultFontHandle;
    s.QueryFontSize = QueryFontSize;
    s.DrawStringWithFontW = DrawStringWithFontW;
    s.MeasureStringWidthW = [](const char16_t *text, int length, int fontHandle, int vertical) {
        return MeasureStringWidthW(text, length, -1, fontHandle, vertical);
    };
    GRAPHICS_HOST host = {};
    host.initFontSystem = InitFontSystem;
    host.termFontSystemGraphs = [] { return IsFontSystemStarted() ? TerminateFontSystem() : 0; };
    host.keepDefaultFontState = KeepDefaultFontState;
    host.restoreDefaultFontState = RestoreDefaultFontState;
    host.recreateAllFonts = RecreateAllFonts;
    SetGraphicsHost(&host);
    return 0;
}
