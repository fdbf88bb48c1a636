// The test-play debug views and F2's copy: the page bar, the variable view's lines, columns and
// pages, the picture view's rows, pages, footer and bar (empty lists, long texts, map-linked and
// free-transform pictures), the views run by the hot keys over scripted keys, and the text F2 puts
// on the clipboard.
#include "unit/ClipboardTestSupport.h"
#include "unit/GameFolderGfxTest.h"
#include "unit/GameStateTestSupport.h"

#include "app/DebugHotKeys.h"
#include "app/DebugViews.h"
#include "app/GameIni.h"
#include "app/SelectedTextCopy.h"
#include "data/DataText.h"
#include "data/Database.h"
#include "data/VariableStore.h"
#include "scene/Picture.h"
#include "scene/PictureList.h"
#include "text/EngineText.h"
#include "text/MessageCatalogue.h"

#include "GameWriter.h"
#include "MdGfx.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using gamestate::Fake;

// The layout tests call functions that turn lines or pictures and a screen size into a list of
// draw items, and check the items' texts and coordinates without drawing. The run tests press a
// hot key instead: RunDebugHotKeys stays inside the view until it closes, and the scripted clock
// changes the keys from within its pump, so the pump count tells when the view ended. Pictures,
// variables, settings and the clock are global state, which the fixtures or the tests put back
// afterwards.
enum : int { kDikCtrl = 0x1D, kDikEnter = 0x1C, kDikF2 = 0x3C, kDikF7 = 0x41, kDikF9 = 0x43, kDikDown = 0xD0 };

// Expected texts go through the same translation as the view's labels, so the comparisons do not
// depend on the language in use.
std::string Tr(const char *japanese) { return TranslateText(std::string_view(japanese)); }

// Texts keep their drawing order and frames and boxes are left out, so callers can find a row by
// its position.
std::vector<std::string> Texts(const DebugViewPage &page) {
    std::vector<std::string> texts;
    for (const DebugViewItem &item : page)
        if (item.kind == DebugViewItem::kText) texts.push_back(item.text);
    return texts;
}

// Gives the first match or null. The pointer leads into `page` and is valid only while that page
// lives and is unchanged.
const DebugViewItem *FindText(const DebugViewPage &page, const std::string &text) {
    for (const DebugViewItem &item : page)
        if (item.kind == DebugViewItem::kText && item.text == text) return &item;
    return nullptr;
}

// A precision counts digits without the sign, so -5 with %.2i gives -05, while a width counts the
// sign, so -42 with %05d gives -0042. With both, 7 becomes 007 and is then padded to five places.
// An unknown conversion stays in the text as it is.
TEST(DebugViewLayout, FormatsCarryWidthsAndPrecisions) {
    struct Row {
        const char *format;
        int value;
        const char *expected;
    } rows[] = {
        {"%.2i", 5, "05"},   {"%.2i", 123, "123"}, {"%.2i", -5, "-05"}, {"%5d", -42, "  -42"},
        {"%05d", -42, "-0042"}, {"%5.3d", 7, "  007"}, {"%i", 9, "9"},   {"%.x", 1, "%.x"},
    };
    for (const Row &r : rows) EXPECT_EQ(FormatDataText(r.format, {r.value}), r.expected) << r.format;
}

// A cut inside a character moves back to that character's start: with a limit of 5, the six bytes
// of the two kana give the first three, and with a limit of 2 nothing is left.
TEST(DebugViewLayout, TheUtf8PrefixEndsOnACharacterBoundary) {
    const std::string kana = "\xE3\x81\x82\xE3\x81\x84";  // two three-byte characters
    struct Row {
        std::string text;
        size_t limit;
        std::string expected;
    } rows[] = {
        {"abc", 5, "abc"}, {"abcdef", 3, "abc"}, {kana, 6, kana}, {kana, 5, kana.substr(0, 3)},
        {kana, 3, kana.substr(0, 3)}, {kana, 2, ""},
        {std::string(6, '\x80'), 5, "\x80\x80"},  // stray continuation bytes: at most three dropped
    };
    for (const Row &r : rows) EXPECT_EQ(std::string(Utf8Prefix(r.text, r.limit)), r.expected) << r.limit;
}

// The bar runs inside a margin of 5 on both sides. At width 640 that leaves 630 pixels, so 0 to 50
// of 100 ends at 5 + 630 x 50 / 100 = 320. In the last row 790 x 2,000,000,000 is far beyond 32
// bits, so the product needs a wider type.
TEST(DebugViewLayout, ThePageBarSpansItsShareOfTheTotal) {
    struct Row {
        int first, last, total, width, height;
        int barLeft, barRight;  // -1: no bar
    } rows[] = {
        {0, 50, 100, 640, 480, 5, 320},
        {50, 100, 100, 640, 480, 320, 635},
        {0, 0, 0, 640, 480, -1, -1},             // nothing to show: the frame alone
        {0, 2000000000, 2000000000, 800, 600, 5, 795},  // no overflow on large counts
    };
    for (const Row &r : rows) {
        const DebugViewPage bar = DebugPageBarItems(r.first, r.last, r.total, r.width, r.height);
        ASSERT_GE(bar.size(), 1u);
        EXPECT_EQ(bar[0].kind, DebugViewItem::kFrame);
        EXPECT_EQ((std::vector<int>{bar[0].x1, bar[0].y1, bar[0].x2, bar[0].y2}),
                  (std::vector<int>{5, r.height - 10, r.width - 5, r.height}));
        // A total of zero must not be divided by, so the page holds the frame and no second item
        // to look at.
        if (r.barLeft < 0) {
            EXPECT_EQ(bar.size(), 1u);
            continue;
        }
        ASSERT_EQ(bar.size(), 2u);
        EXPECT_EQ(bar[1].x1, r.barLeft);
        EXPECT_EQ(bar[1].x2, r.barRight);
        EXPECT_EQ(bar[1].alpha, 190);
    }
}

std::vector<DebugViewLine> NumberedLines(int n) {
    std::vector<DebugViewLine> lines;
    for (int i = 0; i < n; ++i) lines.push_back({"L" + std::to_string(i), i == 0});
    return lines;
}

// Where each line was drawn: text -> (x, y).
std::map<std::string, std::pair<int, int>> Places(const std::vector<VariableViewPage> &pages, size_t page) {
    std::map<std::string, std::pair<int, int>> places;
    // at() throws when the page does not exist, which fails the test rather than reading past the
    // end.
    for (const DebugViewItem &item : pages.at(page).items)
        if (item.kind == DebugViewItem::kText) places[item.text] = {item.x1, item.y1};
    return places;
}

TEST(DebugViewLayout, VariableLinesFillColumnsThenPages) {
    // 640 x 480: 44 lines in the first column (below the header), 45 in the next; two columns a page.
    const std::vector<VariableViewPage> pages = LayOutVariablePages("H", NumberedLines(200), 640, 480, 1, 0);
    // The first page takes 44 + 45 = 89 lines, the second 90 and the third the remaining 21, so
    // L199 stands 20 lines down at y 200.
    ASSERT_EQ(pages.size(), 3u);
    auto first = Places(pages, 0), second = Places(pages, 1), third = Places(pages, 2);
    EXPECT_EQ(first["H"], std::make_pair(0, 0));
    EXPECT_EQ(first["L0"], std::make_pair(0, 10));
    EXPECT_EQ(first["L43"], std::make_pair(0, 440));
    EXPECT_EQ(first["L44"], std::make_pair(320, 0));
    EXPECT_EQ(first["L88"], std::make_pair(320, 440));
    EXPECT_EQ(first.count("L89"), 0u);
    EXPECT_EQ(second.count("H"), 0u);
    EXPECT_EQ(second["L89"], std::make_pair(0, 0));
    EXPECT_EQ(third["L179"], std::make_pair(0, 0));
    EXPECT_EQ(third["L199"], std::make_pair(0, 200));
    // The first line is a header: yellow; the others white.
    for (const DebugViewItem &item : pages[0].items) {
        if (item.text == "L0") {
            EXPECT_EQ(item.rgb, 0xFFFF6Fu);
        }
        if (item.text == "L1") {
            EXPECT_EQ(item.rgb, 0xFFFFFFu);
        }
    }
    // Each page's bar shows its share: lines 0..89, 89..179, 179..200 of 200.
    const int shares[3][2] = {{0, 89}, {89, 179}, {179, 200}};
    for (size_t p = 0; p < 3; ++p) {
        EXPECT_EQ(pages[p].firstLine, shares[p][0]) << p;
        EXPECT_EQ(pages[p].endLine, shares[p][1]) << p;
    }
}

TEST(DebugViewLayout, ThePageWidthFollowsTheScreenAndTheOffsetShiftsEveryLine) {
    struct Row {
        int width, height, scale, offset;
        int columnsPerPage;
    } rows[] = {
        {640, 480, 1, 0, 2}, {800, 600, 1, 0, 2}, {1280, 960, 2, 0, 4}, {300, 480, 1, 0, 1}, {640, 480, 1, 100, 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.width);
        // For height 480 this is 442 / 10 + 1 = 45, the last line standing at y 440.
        const int perColumn = (r.height - 28 - 10) / 10 + 1;  // lines at 0, 10, ... below height - 28
        const int onFirstPage = perColumn * r.columnsPerPage - 1;  // the header takes a line
        // Two lines more than the first page holds make a second page certain.
        const std::vector<VariableViewPage> pages =
            LayOutVariablePages("H", NumberedLines(onFirstPage + 2), r.width, r.height, r.scale, r.offset);
        ASSERT_EQ(pages.size(), 2u);
        auto first = Places(pages, 0), second = Places(pages, 1);
        EXPECT_EQ(first["H"].first, -r.offset);
        EXPECT_EQ(first["L0"].first, -r.offset);
        EXPECT_EQ(first["L" + std::to_string(onFirstPage - 1)],
                  std::make_pair(320 * (r.columnsPerPage - 1) - r.offset, (perColumn - 1) * 10));
        EXPECT_EQ(second["L" + std::to_string(onFirstPage)], std::make_pair(-r.offset, 0));
    }
}

// Gives the tests a variable database of sixteen types without rows. Types 14 and 15 name the
// entries of variable arrays 0 and 1, and type 4 names the string variables. The previous database
// and both stores are kept as copies and put back.
class DebugViewVariables : public ::testing::Test {
protected:
    void SetUp() override {
        savedDb_ = GetVariableDatabase();
        savedStore_ = GetVariableStore().variableArrays;
        savedStrings_ = GetVariableStore().stringVariables;
        Database &db = GetVariableDatabase();
        db = Database();
        for (int t = 0; t <= 15; ++t) zvtools::AddDatabaseType(db, "T" + std::to_string(t), {{"x"}}, 0);
    }
    void TearDown() override {
        GetVariableDatabase() = savedDb_;
        GetVariableStore().variableArrays = savedStore_;
        GetVariableStore().stringVariables = savedStrings_;
    }
    // The number of names sets the number of rows, and that decides how many variables are listed,
    // not the length of the arrays in the store.
    static void Rows(int type, const std::vector<std::string> &names) {
        Database &db = GetVariableDatabase();
        db.ResizeDatabaseData(type, static_cast<int>(names.size()));
        db.defs[size_t(type)].dataNames = names;
    }

private:
    Database savedDb_;
    std::vector<std::vector<int32_t>> savedStore_;
    std::vector<std::string> savedStrings_;
};

TEST_F(DebugViewVariables, EverySectionListsItsVariablesWithTheirNames) {
    Rows(14, {"Gold", "Day"});
    Rows(15, {"Spare"});
    Rows(4, {"Hero", ""});
    VariableStore &store = GetVariableStore();
    // Arrays of five values are longer than the rows set above, yet the expected list has two
    // entries for array 0 and one for array 1. The other arrays have no names and give no lines.
    store.variableArrays.assign(10, std::vector<int32_t>(5, 0));
    store.variableArrays[0][0] = 12345;
    store.variableArrays[0][1] = -7;
    store.variableArrays[1][0] = 3;
    // Thirteen letters and seven kana of three bytes make 13 + 21 = 34 bytes. Cutting at 32 and
    // stepping back to a whole character leaves 13 + 18 = 31.
    const std::string kana40 = std::string(13, 'a') + "\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82";
    store.stringVariables.assign(5, std::string());
    store.stringVariables[0] = "Aldo";
    store.stringVariables[1] = kana40;  // 34 bytes: the 32-byte cut would split the seventh kana

    const std::vector<DebugViewLine> lines = CollectVariableLines(GetVariableDatabase(), store);
    std::vector<std::string> texts;
    for (const DebugViewLine &line : lines) texts.push_back(line.text);
    const std::vector<std::string> expected = {
        Tr("■通常変数-----"),
        FormatDataText(Tr("■V%d-%.2i:%5d(%s)"), {0, 0, 12345, "Gold"}),
        FormatDataText(Tr("■V%d-%.2i:%5d(%s)"), {0, 1, -7, "Day"}),
        FormatDataText(Tr("■V%d-%.2i:%5d(%s)"), {1, 0, 3, "Spare"}),
        Tr("■文字列変数---"),
        FormatDataText(Tr("●S%.2i:%s(%s)"), {0, "Aldo", "Hero"}),
        FormatDataText(Tr("●S%.2i:%s(%s)"), {1, kana40.substr(0, 31), ""}),
        Tr("■ｼｽﾃﾑ変数-----"),
        Tr("■ｼｽﾃﾑ文字列(読み取り専用)---"),
    };
    EXPECT_EQ(texts, expected);
    // This pins the line's layout without the translation: the index is padded to two digits and
    // the value to five places, sign included.
    EXPECT_EQ(FormatDataText("■V%d-%.2i:%5d(%s)", {0, 1, -7, "Day"}), "■V0-01:   -7(Day)");
    const std::vector<bool> headers = {true, false, false, false, true, false, false, true, true};
    // Both sizes bound the loop because the text comparison above does not stop the test when the
    // lengths differ.
    for (size_t i = 0; i < lines.size() && i < headers.size(); ++i) EXPECT_EQ(lines[i].header, headers[i]) << i;
}

// ---- Picture view layout ------------------------------------------------------------------------------

Picture FilePicture(int number, const std::string &file) {
    // A picture at rest: start and target are equal and FramesLeft is -1, so its place needs no
    // interpolation. The drawn rectangle makes it 164 - 100 = 64 wide and 98 - 50 = 48 high.
    Picture p;
    p.Number = number;
    p.SourceName = file;
    p.TargetX = p.StartX = 100;
    p.TargetY = p.StartY = 50;
    p.TargetOpacity = p.StartOpacity = 255;
    p.DrawnLeft = 100, p.DrawnRight = 164, p.DrawnTop = 50, p.DrawnBottom = 98;
    p.FramesLeft = -1;
    return p;
}

// The heading and the footer appear even with no pictures. The bar here is vertical, at the right
// edge, and its frame comes last in the page, which is why back() finds it.
TEST(DebugViewPictures, AnEmptyListShowsTheHeaderAndZeroOfZero) {
    PictureViewGeometry g;
    const DebugViewPage page = LayOutPicturePage({}, 0, g);
    EXPECT_EQ(Texts(page), (std::vector<std::string>{
                               Tr("■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル･Ctrlで抜ける）"),
                               FormatDataText(Tr("■■■■  %d / %d ■■■■"), {0, 0})}));
    // The bar's frame, no thumb.
    EXPECT_EQ(page.back().kind, DebugViewItem::kFrame);
    EXPECT_EQ((std::vector<int>{page.back().x1, page.back().y1, page.back().x2, page.back().y2}),
              (std::vector<int>{620, 5, 636, 475}));
}

TEST(DebugViewPictures, RowsShowPlaceSizeSourceStateAndLocations) {
    Picture moving = FilePicture(5, "Pic/face.png");
    moving.StartX = 0, moving.TargetX = 100;  // a run half done: 50
    moving.FramesLeft = 10, moving.MoveFrames = 20;
    moving.Anchor = 1;
    // The first two numbers are the map and its event, the third is a common event and the fourth
    // is the line. A -1 marks the part that does not apply, so one picture covers both forms of
    // the location text.
    moving.ShownAt[0] = 2, moving.ShownAt[1] = 3, moving.ShownAt[2] = -1, moving.ShownAt[3] = 12;
    moving.MovedAt[0] = -1, moving.MovedAt[1] = -1, moving.MovedAt[2] = 4, moving.MovedAt[3] = 7;
    moving.DelayedOps = {{30, 2}};
    Picture onMap = FilePicture(6, "x.png");
    onMap.FollowsMap = 1;
    onMap.TargetOffsetX = onMap.StartOffsetX = 3;
    Picture text = FilePicture(7, "");
    text.IsString = 1;
    text.Text.SourceText = std::string(200, 'w');
    Picture window = FilePicture(8, "skin.png");
    // A window's size is its split size times the zoom, 200 x 50% = 100 and 100 x 150% = 150, not
    // the drawn rectangle of 64 x 48.
    window.IsWindow = 1, window.SplitX = 200, window.SplitY = 100;
    window.TargetZoomX = window.StartZoomX = 50, window.TargetZoomY = window.StartZoomY = 150;
    Picture corners = FilePicture(9, "c.png");
    corners.FreeTransform = 1;
    // Corners are stored in the order upper left, upper right, lower left, lower right, so the
    // first pair shown is 1,5 and the last 4,8.
    const double cx[4] = {1, 2, 3, 4}, cy[4] = {5, 6, 7, 8};
    for (int i = 0; i < 4; ++i) corners.TargetCornerX[i] = corners.StartCornerX[i] = cx[i], corners.TargetCornerY[i] = corners.StartCornerY[i] = cy[i];

    PictureViewGeometry g;
    // The scroll is counted in quarter pixels. 163 / 4 is cut to 40, so the picture on the map
    // shows 100 - 40 + 3 = 63 across and 50 - 10 = 40 down.
    g.mapScrollX = 4 * 40 + 3, g.mapScrollY = 4 * 10;  // 40.75 and 10 pixels
    const std::vector<const Picture *> list = {&moving, &onMap, &text, &window, &corners};
    const std::vector<std::string> texts = Texts(LayOutPicturePage(list, 0, g));
    // A heading, three texts per picture and a footer, so picture n, counted from 0, starts at
    // index 1 + 3n. The size is asserted first because fixed indexes follow.
    ASSERT_EQ(texts.size(), 2u + 3 * 5);
    const std::string row1 = "■ID: %d / X:%d Y:%d [%s] サイズ=X:%d Y:%d / %s%s";
    EXPECT_EQ(texts[1], FormatDataText(Tr(row1.c_str()), {5, 50, 50, Tr("中心"), 64, 48, Tr("ファイル:"), "Pic/face.png"}));
    EXPECT_EQ(texts[2], FormatDataText(Tr("　不透明度:%d / 角度:%d / 拡大率 横%d％ 縦%d％ /動作フレーム:残%d(ディレイ:%d)"),
                                       {255, 0, 100, 100, 10, 30}));
    EXPECT_EQ(texts[3], FormatDataText(Tr("　最後に[表示]したEv 【%s】 /  最後に[移動]したEv 【%s】"),
                                       {" Map2 Ev3 / 12" + Tr("行 "), Tr(" コモン") + "4 / 7" + Tr("行 ")}));
    EXPECT_EQ(texts[4], FormatDataText(Tr(row1.c_str()), {6, 100 - 40 + 3, 50 - 10, Tr("左上"), 64, 48, Tr("ファイル:"), "x.png"}));
    // A source text of 200 characters is cut to 150 so that the row stays bounded.
    EXPECT_EQ(texts[7], FormatDataText(Tr(row1.c_str()), {7, 100, 50, Tr("左上"), 64, 48, Tr("文字列:"), std::string(150, 'w')}));
    EXPECT_EQ(texts[10], FormatDataText(Tr(row1.c_str()), {8, 100, 50, Tr("左上"), 100, 150, Tr("ウィンドウ:"), "skin.png"}));
    EXPECT_EQ(texts[13], FormatDataText(Tr("■ID: %d / 左上[%d,%d] 右上[%d,%d] 左下[%d,%d] 右下[%d,%d] / %s%s"),
                                        {9, 1, 5, 2, 6, 3, 7, 4, 8, Tr("自由変形:"), "c.png"}));
    EXPECT_EQ(texts.back(), FormatDataText(Tr("■■■■  %d / %d ■■■■"), {5, 5}));
}

// Places far outside the int range are shown at its ends, and the miniature stays on the int range.
TEST(DebugViewPictures, FarPlacesAreHeldAtTheIntRange) {
    // Converting a double outside the int range is undefined in C++, so the values must be limited
    // before the conversion. The width, 2e15, is held the same way, while the height stays 48.
    Picture far = FilePicture(1, "far.png");
    far.TargetX = far.StartX = 1e12;
    far.TargetY = far.StartY = -1e12;
    far.DrawnLeft = -1e15, far.DrawnRight = 1e15;
    const DebugViewPage page = LayOutPicturePage({&far}, 0, PictureViewGeometry());
    EXPECT_EQ(Texts(page)[1], FormatDataText(Tr("■ID: %d / X:%d Y:%d [%s] サイズ=X:%d Y:%d / %s%s"),
                                             {1, INT32_MAX, INT32_MIN, Tr("左上"), INT32_MAX, 48, Tr("ファイル:"), "far.png"}));
}

TEST(DebugViewPictures, PagesHoldWhatFitsAndTheBarFollowsThePage) {
    std::vector<Picture> pictures;
    for (int i = 0; i < 25; ++i) pictures.push_back(FilePicture(i + 1, "p.png"));
    // The pointers are taken after the vector has its final size; adding pictures later could move
    // them and leave the pointers dangling.
    std::vector<const Picture *> list;
    for (const Picture &p : pictures) list.push_back(&p);
    struct Row {
        int width, height, tileSize, scale, lineHeight, perPage;
        int barX, barBottom;  // -1: no bar
    } rows[] = {
        {640, 480, 32, 1, 10, 11, 620, 475},
        {640, 480, 16, 1, 9, 12, 620, 475},
        {1280, 960, 16, 2, 10, 23, 780, 955},
        {720, 480, 32, 1, 10, 11, -1, 0},  // between 640 and 800: no bar
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.width);
        PictureViewGeometry g;
        g.width = r.width, g.height = r.height, g.scale = r.scale, g.lineHeight = r.lineHeight;
        // A picture takes four line heights, and the heading and footer one each. At 480 high with
        // lines of 10, eleven pictures need 460, and a twelfth would need 500.
        EXPECT_EQ(PicturesPerPage(g), r.perPage);
        const DebugViewPage page = LayOutPicturePage(list, 1, g);
        const std::vector<std::string> texts = Texts(page);
        // Page 1 is the second page: it is full with 11 or 12 pictures a page, but with 23 a page
        // it holds the last 2.
        const int shown = std::min(r.perPage, 25 - r.perPage);
        ASSERT_EQ(texts.size(), 2u + 3 * size_t(shown));
        EXPECT_EQ(texts.back(), FormatDataText(Tr("■■■■  %d / %d ■■■■"), {std::min(2 * r.perPage, 25), 25}));
        const DebugViewItem *footer = FindText(page, texts.back());
        EXPECT_EQ(footer->y1, r.lineHeight + shown * 4 * r.lineHeight);
        // At this width the page has no thumb, so its last item must not be a box.
        if (r.barX < 0) {
            EXPECT_NE(page.back().kind, DebugViewItem::kBox);
            continue;
        }
        const DebugViewItem &thumb = page.back();
        EXPECT_EQ(thumb.x1, r.barX);
        // With 11 pictures a page the thumb runs from 5 + 470 x 11 / 25 = 211 to 5 + 470 x 22 / 25
        // = 418, cut to whole pixels.
        EXPECT_EQ(thumb.y1, 5 + (r.barBottom - 5) * r.perPage / 25);
        EXPECT_EQ(thumb.y2, 5 + (r.barBottom - 5) * (r.perPage + shown) / 25);
    }
}

// ---- The views run by the hot keys --------------------------------------------------------------------

// A clock whose pump turns run scripted steps (key changes); the pump reports the end after them.
class ScriptedClock final : public FrameClock {
public:
    // Keyed by the turn's number; the first turn is 1.
    std::map<int, std::function<void()>> steps;
    int pumps = 0;
    // A limit for views that no key closes: the pump then reports the end and the test fails
    // instead of hanging.
    int endAtPump = 1000;
    // Time moves by 16 ms per pump and not by Wait, so the runs are repeatable and take no real
    // time.
    int Milliseconds() override { return pumps * 16; }
    uint64_t Microseconds() override { return uint64_t(pumps) * 16000; }
    void Wait(int) override {}
    int Pump() override {
        // The count rises first and the step runs before the end is reported, so a key set for a
        // turn is already down when the view polls after that pump, and a step on the last turn
        // still runs.
        ++pumps;
        if (auto s = steps.find(pumps); s != steps.end()) s->second();
        return pumps >= endAtPump ? -1 : 0;
    }
};

class DebugViewRuns : public GameFolderGfxTest {
protected:
    void SetUp() override {
        GameFolderGfxTest::SetUp();
        scope_ = std::make_unique<gamestate::GameStateScope>();
        // Installed after the scope, which has a clock of its own, and taken out before the scope
        // goes, so that no pointer to this fixture's clock is left behind.
        previousClock_ = SetFrameClock(&clock);
        savedOps_ = GetHotKeyWindowOps();
        savedIni_ = GetGameIniSettings();
        GetHotKeyWindowOps() = HotKeyWindowOps();
        InstallDebugViews();
        // F9 opens its view in test play only.
        GetGameStateSetup().testPlay = true;
        PictureViewPage() = 0;
        savedPictures_ = GetPictureList().pictures;
        GetPictureList().pictures.clear();
    }
    void TearDown() override {
        GetPictureList().pictures = savedPictures_;
        // The index is built from the vector, so it must be rebuilt once the saved pictures are
        // back.
        GetPictureList().RebuildIndex();
        PictureViewPage() = 0;
        GetGameIniSettings() = savedIni_;
        GetHotKeyWindowOps() = savedOps_;
        SetFrameClock(previousClock_);
        scope_.reset();
        GameFolderGfxTest::TearDown();
    }
    // Presses a key for one poll from pump turn `turn` and releases it at the next.
    void Tap(int turn, int dik) {
        // Assigning replaces a step already set for that turn, so taps need to be two turns apart:
        // a tap at 2 releases at 3. The key code is captured by value because the step runs after
        // this method has returned.
        clock.steps[turn] = [dik] { Fake().Key(dik, true); };
        clock.steps[turn + 1] = [dik] { Fake().Key(dik, false); };
    }
    // RunDebugHotKeys returns once the view has closed, so the hot key counts as held all through
    // it. The poll after the release lets the next press be seen as a new one.
    static void PressHotKey(int dik) {
        Fake().Key(dik, true);
        PollInput(GetGameInputState());
        RunDebugHotKeys();
        Fake().Key(dik, false);
        PollInput(GetGameInputState());
    }
    static void AddPictures(int n) {
        // Numbers start at 1, so the picture at index 0 has number 1.
        for (int i = 0; i < n; ++i) GetPictureList().pictures.push_back(FilePicture(i + 1, "p.png"));
        GetPictureList().RebuildIndex();
    }
    ScriptedClock clock;
    std::unique_ptr<gamestate::GameStateScope> scope_;

private:
    FrameClock *previousClock_ = nullptr;
    HotKeyWindowOps savedOps_;
    GameIniSettings savedIni_;
    std::vector<Picture> savedPictures_;
};

TEST_F(DebugViewRuns, F7WithNoPicturesClosesOnConfirm) {
    DrawBoxShape(0, 0, 640, 480, PackScreenColor(200, 200, 200), 1);
    Tap(3, kDikEnter);
    PressHotKey(kDikF7);
    EXPECT_EQ(clock.pumps, 3);
    // Closing with a key leaves the scene mode as it was; -1 would mean that the window had
    // closed.
    EXPECT_EQ(GetSceneControl().sceneMode, 1);
    // The view darkened the captured screen.
    EXPECT_LT(gfxtest::ScreenPixel(300, 300) & 0xFF, 200u);
}

TEST_F(DebugViewRuns, F7PagesWithDownAndCtrlRemembersThePage) {
    AddPictures(25);  // three pages of 11
    // The pages hold 11, 11 and 3 pictures. Two presses of Down reach page 2, the last, and Ctrl
    // at turn 8 leaves that page number in place.
    Tap(2, kDikDown);
    Tap(4, kDikDown);
    Tap(6, kDikDown);  // no page after the last: stays
    Tap(8, kDikCtrl);
    PressHotKey(kDikF7);
    EXPECT_EQ(PictureViewPage(), 2);
    EXPECT_EQ(clock.pumps, 8);

    // It opens there again; Confirm on the last page closes and forgets it.
    clock.pumps = 0;
    clock.steps.clear();
    Tap(2, kDikEnter);
    PressHotKey(kDikF7);
    EXPECT_EQ(PictureViewPage(), 0);
    // Closing at turn 2 shows that the view opened on the last page, since Confirm on an earlier
    // page would have turned to the next one.
    EXPECT_EQ(clock.pumps, 2);
}

// With Shift held only the pictures under the mouse count: one picture, one page, so Down turns
// no page.
TEST_F(DebugViewRuns, ShiftCountsOnlyThePicturesUnderTheMouse) {
    AddPictures(25);
    Picture &under = GetPictureList().pictures[0];
    // This rectangle holds the cursor at 20,20; the other pictures keep theirs from 100,50 to
    // 164,98 and are missed.
    under.DrawnLeft = 0, under.DrawnTop = 0, under.DrawnRight = 64, under.DrawnBottom = 64;
    Fake().cursorX = Fake().cursorY = 20;
    enum : int { kDikShift = 0x2A };
    for (bool shift : {false, true}) {
        SCOPED_TRACE(shift);
        // Shift is set before the hot key so that it is already held when the view opens.
        Fake().Key(kDikShift, shift);
        PictureViewPage() = 0;
        clock.pumps = 0;
        clock.steps.clear();
        Tap(2, kDikDown);
        Tap(4, kDikCtrl);
        PressHotKey(kDikF7);
        // Without Shift one Down goes from page 0 to page 1; with it there is no second page to go
        // to.
        EXPECT_EQ(PictureViewPage(), shift ? 0 : 1);
    }
    Fake().Key(kDikShift, false);
}

TEST_F(DebugViewRuns, AHeldConfirmTurnsThePagesThenCloses) {
    AddPictures(12);  // two pages
    // No release is scripted, so the key stays down until the end of the test.
    clock.steps[1] = [] { Fake().Key(kDikEnter, true); };
    // Far above the 14 turns expected, so that count can come only from the held key.
    clock.endAtPump = 200;
    PressHotKey(kDikF7);
    // Pressed at turn 1 (next page), then held: 13 more turns close the view on the last page.
    EXPECT_EQ(clock.pumps, 1 + 13);
    EXPECT_EQ(PictureViewPage(), 0);
    Fake().Key(kDikEnter, false);
}

TEST_F(DebugViewRuns, TheWindowClosingEndsTheViewsAtOnce) {
    AddPictures(3);
    clock.endAtPump = 2;
    PressHotKey(kDikF7);
    EXPECT_EQ(GetSceneControl().sceneMode, -1);
    // Put back to 1 so that the second view has to set -1 itself; a value left from the first
    // would hide a failure.
    GetSceneControl().sceneMode = 1;
    clock.pumps = 0;
    PressHotKey(kDikF9);
    EXPECT_EQ(GetSceneControl().sceneMode, -1);
    EXPECT_EQ(clock.pumps, 2);
}

TEST_F(DebugViewRuns, F9ShowsEachVariablePageUntilConfirm) {
    Database saved = GetVariableDatabase();
    const std::vector<std::vector<int32_t>> savedArrays = GetVariableStore().variableArrays;
    Database &db = GetVariableDatabase();
    db = Database();
    // Type 14 alone has rows, 150 of them, so just the first of the ten arrays gives entries. The
    // types end at 14, so the view also has to cope with arrays whose type does not exist.
    for (int t = 0; t <= 14; ++t) zvtools::AddDatabaseType(db, "T", {{"x"}}, t == 14 ? 150 : 0);
    GetVariableStore().variableArrays.assign(10, std::vector<int32_t>(150, 1));
    // 4 headers and 150 entries: 89 lines on the first page, 65 on the second.
    Tap(2, kDikEnter);
    // The first Confirm turns to the second page and this one closes the view, hence four turns.
    Tap(4, kDikEnter);
    PressHotKey(kDikF9);
    EXPECT_EQ(clock.pumps, 4);
    EXPECT_EQ(GetSceneControl().sceneMode, 1);
    // Outside test play F9 shows nothing.
    GetGameStateSetup().testPlay = false;
    clock.pumps = 0;
    PressHotKey(kDikF9);
    // No pump at all means that the view's loop was not entered.
    EXPECT_EQ(clock.pumps, 0);
    GetVariableDatabase() = saved;
    GetVariableStore().variableArrays = savedArrays;
}

// ---- F2 -----------------------------------------------------------------------------------------------

TEST_F(DebugViewRuns, F2CopiesTheChoiceOrTheStringPictureUnderTheMouse) {
    TestClipboard clipboard;
    clipboard.text = u"before";
    ClipboardBackend *savedBackend = SetClipboardBackend(&clipboard);
    // The copy needs both settings on; they are switched off one at a time at the end.
    GetGameIniSettings().selectedTextToClipBoardF2 = 1;
    GetGameIniSettings().clipBoardUse = 1;
    SceneControl &control = GetSceneControl();

    // Nothing selected: the clipboard keeps its text.
    PressHotKey(kDikF2);
    EXPECT_EQ(clipboard.text, u"before");

    // A string picture under the mouse, drawn; code blocks removed.
    Picture p = FilePicture(3, "");
    p.IsString = 1;
    p.Text.SourceText = std::string("Hi\x01\x02\x05") + "!";  // a three-byte code block
    // The picture counts as under the mouse when its drawn rectangle holds the cursor and its
    // drawn opacity is not zero.
    p.DrawnLeft = 0, p.DrawnRight = 100, p.DrawnTop = 0, p.DrawnBottom = 100, p.DrawnOpacity = 255;
    GetPictureList().pictures.push_back(p);
    GetPictureList().RebuildIndex();
    Fake().cursorX = Fake().cursorY = 20;
    // The poll brings the new cursor place into the input state, which the direct call below
    // relies on. PressHotKey polls for itself.
    PollInput(GetGameInputState());
    EXPECT_EQ(SelectedTextForClipboard(), "Hi!");
    PressHotKey(kDikF2);
    EXPECT_EQ(clipboard.text, u"Hi!");
    // Drawn fully transparent, or the mouse elsewhere: not selected.
    GetPictureList().pictures[0].DrawnOpacity = 0;
    EXPECT_EQ(SelectedTextForClipboard(), "");
    GetPictureList().pictures[0].DrawnOpacity = 255;
    Fake().cursorX = Fake().cursorY = 300;
    PollInput(GetGameInputState());
    EXPECT_EQ(SelectedTextForClipboard(), "");

    // An open choice list wins.
    control.choiceTexts[1] = "Yes";
    control.choiceCursorPosition = 1;
    PressHotKey(kDikF2);
    EXPECT_EQ(clipboard.text, u"Yes");

    // ClipBoard_Use=0 or the key off: nothing.
    control.choiceTexts[1] = "No";
    GetGameIniSettings().clipBoardUse = 0;
    PressHotKey(kDikF2);
    GetGameIniSettings().clipBoardUse = 1;
    GetGameIniSettings().selectedTextToClipBoardF2 = 0;
    PressHotKey(kDikF2);
    EXPECT_EQ(clipboard.text, u"Yes");
    // The clipboard is local to this test, so the old backend must be back before it is destroyed.
    SetClipboardBackend(savedBackend);
}

}  // namespace
