// The font system's connection to the rest of the media layer: the font entries of the service
// table (the key-input fields measure and draw with them) and the graphics front end's start and
// end of the font system.
#include "MdFont.h"
#include "MdFontInternal.h"

#include "MdGfxHost.h"
#include "MdMediaServices.h"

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
    host.recreateAllFonts = RecreateAllFonts;
    SetGraphicsHost(&host);
    return 0;
}
