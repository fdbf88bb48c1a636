// A key-input field against the font's own string drawing, in the same run, on the 640 x 480
// 32-bit software screen: DrawKeyInputField of a 200-character multi-line field (its layout,
// wrapping, scroll check and cursor) against DrawStringWithFont of the same text. DejaVu Sans at
// 16 pixels, its cache warm. The ratio is the share of the font's speed that the field keeps.
#include "BenchRatio.h"
#include "BenchSoftwareGraphics.h"

#include "MdChar.h"
#include "MdFont.h"
#include "MdInputString.h"
#include "MdMediaServices.h"
#include "Posix/MdFontPlatformPosix.h"

#include <string>

namespace {

// 200 characters: five lines and their line feeds.
const char kText[] = "The quick brown fox jumps over the lazy\n"
                     "dog; PACK MY BOX WITH FIVE DOZEN LIQUOR\n"
                     "Sphinx of black quartz, judge my vow! 0\n"
                     "How vexingly quick daft zebras jump; wa\n"
                     "bad nymph, for quick jigs vex. 123456789";
static_assert(sizeof kText - 1 == 200, "200 characters");

struct Setup {
    int font = -1;
    int field = -1;
    Setup() {
        StartSoftwareGraphicsForBench(640, 480);
        AddFontFilePosix("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        InitFontSystem();
        SetFontCacheCharCount(256);
        font = CreateFontToHandle("DejaVu Sans", 16, 6, MD_FONTTYPE_NORMAL, -1, -1, 0, -1);
        InstallFontServices();
        g_MediaServices.CopyDrawAreaRect = CopyDrawAreaRect;
        g_MediaServices.DrawBoxShape = [](int x1, int y1, int x2, int y2, unsigned color, int filled) {
            return DrawBoxShape(x1, y1, x2, y2, color, filled);
        };
        g_MediaServices.PackScreenColor = [](int r, int g, int b) -> unsigned { return PackScreenColor(r, g, b); };

        SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
        ResetTextInputCore();
        ResetKeyInputDrawSettings();
        SetKeyInputFont(font);
        field = CreateKeyInputField(400, 1, 0, 0, 0, 1);
        SetKeyInputFieldText(kText, field);
        ActivateKeyInputField(field);
        // Both warm the cache.
        DrawKeyInputField(4, 100, field, 0);
        DrawStringWithFont(4, 100, kText, 0xFFFFFF, font, 0, 0);
    }
};

Setup &S() {
    static Setup s;
    return s;
}

void Field(benchmark::State &state) {
    Setup &s = S();
    for (auto _ : state) benchmark::DoNotOptimize(DrawKeyInputField(4, 100, s.field, 0));
    state.SetItemsProcessed(state.iterations() * 200);
}

void String(benchmark::State &state) {
    Setup &s = S();
    for (auto _ : state) benchmark::DoNotOptimize(DrawStringWithFont(4, 100, kText, 0xFFFFFF, s.font, 0, 0));
    state.SetItemsProcessed(state.iterations() * 200);
}

} // namespace

BENCHMARK(Field)->Name("Field200/Ours");
BENCHMARK(String)->Name("Field200/Bare");

RATIO_BENCHMARK_MAIN();
