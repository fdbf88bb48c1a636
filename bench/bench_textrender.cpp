// A message's text against the font's own string drawing, in the same run, on the 640 x 480 32-bit
// software screen: RenderText of a 200-character, five-line message with colour, size, edge and
// alignment codes (each character its own handle from the font table) against DrawStringWithFont of
// the same plain text. DejaVu Sans at 16 pixels, both caches warm. The ratio is the share of the
// font's speed that the renderer keeps.
#include "BenchRatio.h"
#include "BenchSoftwareGraphics.h"

#include "interpreter/ControlCodes.h"
#include "scene/FontTable.h"
#include "scene/TextRenderer.h"

#include "MdChar.h"
#include "MdFont.h"
#include "MdMediaServices.h"
#include "Posix/MdFontPlatformPosix.h"

#include <string>

namespace {

const char kText[] = "The quick brown fox jumps over the lazy\n"
                     "dog; PACK MY BOX WITH FIVE DOZEN LIQUOR\n"
                     "Sphinx of black quartz, judge my vow! 0\n"
                     "How vexingly quick daft zebras jump; wa\n"
                     "bad nymph, for quick jigs vex. 123456789";
static_assert(sizeof kText - 1 == 200, "200 characters");

std::string MessageWithCodes() {
    std::string text = kText;
    // Codes at the line starts: a colour, an edge on and off, a size, right alignment.
    text.insert(160, MakeCodeBlock(21, "", false));
    text.insert(120, MakeCodeBlock(3, CodeBlockDigits(16, 2), true));
    text.insert(80, MakeCodeBlock(6, "", false));
    text.insert(40, MakeCodeBlock(5, "", false));
    text.insert(0, MakeCodeBlock(2, CodeBlockDigits(0, 3), true));
    return text;
}

struct Setup {
    int font = -1;
    TextLayout layout;
    TextEnvironment env;
    Setup() {
        StartSoftwareGraphicsForBench(640, 480);
        AddFontFilePosix("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        InitFontSystem();
        InstallFontServices();
        SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
        FontTable &table = GetFontTable();
        table.SystemFontName = "DejaVu Sans";
        table.SlotFontNames.assign(4, "DejaVu Sans");
        table.PlainFontType = kTextFontPlain;
        table.EdgeFontType = kTextFontPlainEdge;
        table.ResetFontCache();
        SetFontCacheCharCount(256);
        font = CreateFontToHandle("DejaVu Sans", 16, 5, kTextFontPlain, -1, -1, 0, -1);
        env.defaultFontSize = 16;
        env.softMode = true;
        env.messageLineSpacing = 6;
        layout.SourceText = MessageWithCodes();
        layout.Instant = 1;
        layout.OriginX = 4;
        layout.OriginY = 100;
        // Measure once (the alignment needs it), then both warm their caches.
        RenderText(layout, false, 0.0, 1.0, 1.0, MediaTextCanvas(), env);
        RenderText(layout, true, 0.0, 1.0, 1.0, MediaTextCanvas(), env);
        DrawStringWithFont(4, 100, kText, 0xFFFFFF, font, 0, 0);
    }
};

Setup &S() {
    static Setup s;
    return s;
}

void Message(benchmark::State &state) {
    Setup &s = S();
    for (auto _ : state) RenderText(s.layout, true, 0.0, 1.0, 1.0, MediaTextCanvas(), s.env);
    state.SetItemsProcessed(state.iterations() * 200);
}

void String(benchmark::State &state) {
    Setup &s = S();
    for (auto _ : state) benchmark::DoNotOptimize(DrawStringWithFont(4, 100, kText, 0xFFFFFF, s.font, 0, 0));
    state.SetItemsProcessed(state.iterations() * 200);
}

}  // namespace

BENCHMARK(Message)->Name("Message200/Ours");
BENCHMARK(String)->Name("Message200/Bare");

RATIO_BENCHMARK_MAIN();
