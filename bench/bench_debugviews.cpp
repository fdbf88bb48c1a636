// The test-play variable view against bare work over the same lines, in the same run, on the
// 640 x 480 32-bit software screen with DejaVu Sans at 11 pixels as the default font (caches warm):
// - VariableLines: the view's 1,000 normal-variable lines with their names formatted from the
//   store and the variable database, against snprintf of the same numbers and names into a buffer;
// - VariablePages: the 1,000 lines laid out in columns and pages and drawn (twelve pages with
//   their page bars), against DrawStringDefaultFont of the same lines at the same places.
// Items are lines. Neither yardstick is a peer (a plain format call, the font layer beneath alone):
// the figures are overheads, the share of the bare work's speed that the view keeps.
#include "BenchRatio.h"
#include "BenchSoftwareGraphics.h"

#include "app/DebugViews.h"
#include "data/Database.h"
#include "data/VariableStore.h"

#include "GameWriter.h"
#include "MdChar.h"
#include "MdFont.h"
#include "Posix/MdFontPlatformPosix.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 1000;

// The view's pages as it draws them: the texts, then the page bar.
void DrawPages(const std::vector<DebugViewLine> &lines) {
    for (const VariableViewPage &page : LayOutVariablePages("Ev1 CommonEv2 3", lines, 640, 480, 1, 0)) {
        DrawDebugViewItems(page.items);
        DrawDebugPageBar(page.firstLine, page.endLine, static_cast<int>(lines.size()));
    }
}

struct Setup {
    std::vector<DebugViewLine> lines;
    std::vector<std::string> names;
    Setup() {
        StartSoftwareGraphicsForBench(640, 480);
        AddFontFilePosix("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        InitFontSystem();
        SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
        SetDefaultFontFace("DejaVu Sans", -1);
        SetDefaultFontSize(11);
        Database &db = GetVariableDatabase();
        db = Database();
        for (int t = 0; t <= 14; ++t) zvtools::AddDatabaseType(db, "T", {{"x"}}, t == 14 ? kLines : 0);
        for (int i = 0; i < kLines; ++i) names.push_back("Variable name " + std::to_string(i));
        db.defs[14].dataNames = names;
        VariableStore &store = GetVariableStore();
        store.variableArrays.assign(10, std::vector<int32_t>(kLines, 0));
        for (int i = 0; i < kLines; ++i) store.variableArrays[0][size_t(i)] = i * 37 - 5000;
        lines = CollectVariableLines(db, store);
        // Both warm the glyph cache.
        DrawPages(lines);
    }
};

Setup &S() {
    static Setup s;
    return s;
}

void LinesOurs(benchmark::State &state) {
    S();
    for (auto _ : state) benchmark::DoNotOptimize(CollectVariableLines(GetVariableDatabase(), GetVariableStore()));
    state.SetItemsProcessed(state.iterations() * kLines);
}

void LinesReference(benchmark::State &state) {
    Setup &s = S();
    const std::vector<int32_t> &values = GetVariableStore().variableArrays[0];
    char buffer[256];
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i) {
            std::snprintf(buffer, sizeof buffer, "■V%d-%.2i:%5d(%s)", 0, i, values[size_t(i)], s.names[size_t(i)].c_str());
            benchmark::DoNotOptimize(buffer);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void PagesOurs(benchmark::State &state) {
    Setup &s = S();
    for (auto _ : state) DrawPages(s.lines);
    state.SetItemsProcessed(state.iterations() * kLines);
}

void PagesReference(benchmark::State &state) {
    Setup &s = S();
    std::vector<std::pair<int, int>> places;
    for (const VariableViewPage &page : LayOutVariablePages("Ev1 CommonEv2 3", s.lines, 640, 480, 1, 0))
        for (const DebugViewItem &item : page.items)
            if (item.kind == DebugViewItem::kText) places.push_back({item.x1, item.y1});
    for (auto _ : state)
        for (size_t i = 0; i < s.lines.size() && i + 1 < places.size(); ++i)
            DrawStringDefaultFont(places[i + 1].first, places[i + 1].second, s.lines[i].text.c_str(), 0xFFFFFF, 0);
    state.SetItemsProcessed(state.iterations() * kLines);
}

}  // namespace

BENCHMARK(LinesOurs)->Name("VariableLines1000/Ours");
BENCHMARK(LinesReference)->Name("VariableLines1000/Bare");
BENCHMARK(PagesOurs)->Name("VariablePages1000/Ours");
BENCHMARK(PagesReference)->Name("VariablePages1000/Bare");

RATIO_BENCHMARK_MAIN();
