// Fonts from untrusted bytes. The first byte chooses: even, the rest is a "FNTF" font data image,
// which is refused or made into a font that then measures and draws a few characters; odd, the rest
// is UTF-16 text (surrogates, lone halves, variation selectors, line feeds) that a fixed font
// measures and draws into a small software image. Nothing may crash or write outside the image.
#include "FontFileWriter.h"
#include "MdFont.h"
#include "MdFontInternal.h"
#include "MdMemImg.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Setup {
    int font = -1;
    MEMIMG target = {};
    Setup() {
        MemImgInitTables();
        InitFontSystem();
        FontFileLayout layout;
        layout.imageFormat = 2;
        layout.maxWidth = 12;
        for (uint32_t code : {0x41u, 0x0Au, 0x845Bu, 0x20000u, 0x3042u}) {
            FontFileGlyph g;
            g.code = code;
            g.width = 10;
            g.height = 14;
            g.pitch = 10;
            g.addX = 11;
            g.drawX = -2;
            g.drawY = 3;
            g.pixels.assign(140, 0x80);
            g.compress = code == 0x845B;
            layout.glyphs.push_back(g);
        }
        layout.kerning = {0x41, 0x41, -3};
        const std::vector<uint8_t> image = WriteFontFile(layout);
        font = CreateFontFromFileImage(nullptr, image.data(), image.size(), 1, -1, 0);
        MemImgSetUp(&target, 64, 48, -1, 0, 1, 0, 1, 0, nullptr);
    }
};

void Draw(FONT_HANDLE_DATA *f, const char16_t *text, int length, MEMIMG *target, int vertical) {
    const MD_RECT clip = {0, 0, target->width, target->height};
    FONT_RENDER_ARGS a = {};
    int size[2];
    a.text = text;
    a.length = length;
    a.scaleX = a.scaleY = 1.0;
    a.integerCoords = 1;
    a.sizeOut = size;
    a.vertical = vertical;
    RenderFontString(f, a);
    a.mode = 1;
    a.x = -3;
    a.y = 5;
    a.target = target;
    a.clip = &clip;
    RenderFontString(f, a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Setup setup;
    if (size < 1) return 0;
    if ((data[0] & 1) == 0) {
        const int h = CreateFontFromFileImage(nullptr, data + 1, size - 1, data[0] >> 4, -1, 0);
        if (h >= 0) {
            Draw(GetFontHandleData(h), u"A\nBC\u3042", 5, &setup.target, data[0] & 2);
            ReleaseHandle(h);
        }
        return 0;
    }
    std::vector<char16_t> text((size - 1) / 2 + 1, 0);
    if (size > 1) std::memcpy(text.data(), data + 1, (size - 1) / 2 * 2);
    FONT_HANDLE_DATA *f = GetFontHandleData(setup.font);
    if (!f) std::abort();
    Draw(f, text.data(), int(text.size() - 1), &setup.target, data[0] & 2);
    return 0;
}
