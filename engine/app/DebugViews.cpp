/*
 * Lays out and shows two full-screen debug views in test play: the game's variables and its
 * pictures. Layout is kept apart from drawing: the layout functions turn lines or pictures into
 * lists of DebugViewItem, and DrawDebugViewItems puts such a list on the screen. Each view
 * captures the game screen first, then for each page redraws the darkened capture, draws the
 * items, flips, and waits in WaitTurn until input turns the page or the window closes. The picture
 * view remembers its page between openings. InstallDebugViews must run before the hot keys can
 * reach the views.
 */
#include "app/DebugViews.h"

#include "app/DebugHotKeys.h"
#include "app/ErrorReporter.h"
#include "app/FrameLoop.h"
#include "app/InputPolling.h"
#include "app/SelectedTextCopy.h"
#include "app/SubsystemSteps.h"
#include "data/DataText.h"
#include "data/Database.h"
#include "data/GameStateSetup.h"
#include "data/InputState.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "data/VariableStore.h"
#include "interpreter/ControlCodes.h"
#include "interpreter/EventInterpreter.h"
#include "scene/MapState.h"
#include "scene/Picture.h"
#include "scene/PictureNumbers.h"
#include "scene/PictureList.h"
#include "text/EngineText.h"
#include "text/MessageCatalogue.h"

#include "MdFont.h"
#include "MdGfx.h"
#include "MdGraph.h"
#include "MdHandle.h"

#include <algorithm>

namespace {

// Item colours are kept as 0xRRGGBB and become screen colours only in DrawDebugViewItems, so the
// layout functions need no graphics calls.
constexpr uint32_t kWhite = 0xFFFFFF, kYellow = 0xFFFF6F;
constexpr int kViewAlpha = 190;
// The views leave this much of the screen's bottom to the page bar.
constexpr int kBottomMargin = 28;
constexpr int kColumnWidth = 320, kVariableLineHeight = 10;
// Frames a held Confirm or button waits before it turns the page by itself.
constexpr int kPictureHoldFrames = 12, kVariableHoldFrames = 30;
constexpr int kWaitStepMs = 16;

// Sets only position, colour and text; the kind and the alpha stay at DebugViewItem's own
// defaults.
DebugViewItem Text(int x, int y, uint32_t rgb, std::string text) {
    DebugViewItem item;
    item.x1 = x, item.y1 = y, item.rgb = rgb, item.text = std::move(text);
    return item;
}

DebugViewItem Shape(DebugViewItem::Kind kind, int x1, int y1, int x2, int y2, uint32_t rgb, int alpha) {
    DebugViewItem item;
    item.kind = kind, item.x1 = x1, item.y1 = y1, item.x2 = x2, item.y2 = y2, item.rgb = rgb, item.alpha = alpha;
    return item;
}

// Shape carries two corners, so the third is filled in afterwards.
DebugViewItem Triangle(const int x[3], const int y[3], uint32_t rgb, int alpha) {
    DebugViewItem item = Shape(DebugViewItem::kTriangle, x[0], y[0], x[1], y[1], rgb, alpha);
    item.x3 = x[2], item.y3 = y[2];
    return item;
}

// Splits 0xRRGGBB into its three channels: 0xFFFF6F gives 255, 255, 111.
uint32_t ScreenColor(uint32_t rgb) { return PackScreenColor(int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)); }

// The Japanese text itself is what the translation is looked up by, so editing a literal here also
// changes its lookup.
std::string Tr(const char *japanese) { return TranslateText(std::string_view(japanese)); }

// from + span x numerator / denominator without overflow, for bar ends.
int Share(int from, int span, int64_t numerator, int64_t denominator) {
    // The product is taken in 64 bits before the division, which truncates: Share(5, 790, 100,
    // 400) is 5 + 197 = 202. The denominator must not be zero; the callers test their total first.
    return from + static_cast<int>(int64_t(span) * numerator / denominator);
}

// ---- The screen under a view ------------------------------------------------------------------------

// The game screen captured before a view draws over it, with the error screen's font selected;
// the capture is released and the game's font size restored when the view ends.
class CapturedScreen {
public:
    // Must run before the view draws anything, because the capture is taken from the current draw
    // target.
    CapturedScreen() {
        const GameStateSetup &setup = GetGameStateSetup();
        graph_ = CreateScreenGraph(setup.screenWidth, setup.screenHeight, 0);
        // A negative handle means no graph could be made; the view then still works, but without
        // the game screen behind it.
        if (graph_ >= 0) CaptureDrawTargetToGraph(0, 0, setup.screenWidth, setup.screenHeight, graph_);
        // Full brightness keeps a dimming left by the game from tinting the view's own colours.
        ApplyDrawBright(255, 255, 255);
        PrepareErrorScreenFont();
    }
    // Runs on every way out of a view, also when the window closes in the middle of a wait, so the
    // early returns need no cleanup of their own.
    ~CapturedScreen() {
        if (graph_ >= 0) ReleaseHandle(graph_);
        RUN_SUBSYSTEM_STEP(setDefaultFontSize, GetScreenState().baseFontSize);
    }
    // A copy would release the same graph a second time.
    CapturedScreen(const CapturedScreen &) = delete;
    CapturedScreen &operator=(const CapturedScreen &) = delete;

    // The captured game screen, darkened at alpha 190.
    void DrawDarkened() const {
        const GameStateSetup &setup = GetGameStateSetup();
        // Painting the capture again for every page wipes the page before it; the translucent
        // items would otherwise pile up.
        if (graph_ >= 0) BlitGraph(0, 0, graph_, 0);
        DrawDebugViewItems({Shape(DebugViewItem::kBox, 0, 0, setup.screenWidth, setup.screenHeight, 0, kViewAlpha)});
    }

private:
    // -1 stands for no graph and is what the drawing and the release test for.
    int graph_ = -1;
};

// One 16-ms turn of a view's wait: false when the window closed (scene mode -1 set).
bool WaitTurn(InputState &input) {
    // The views run their own loop inside one game frame, so the window's messages and the input
    // have to be served here.
    FrameClock &clock = GetFrameClock();
    clock.Wait(kWaitStepMs);
    if (clock.Pump() != 0) {
        // Scene mode -1 passes the closing on to the code outside the view; callers must return at
        // once when they get false.
        GetSceneControl().sceneMode = -1;
        return false;
    }
    PollInput(input);
    return true;
}

// ---- Variable view ----------------------------------------------------------------------------------

constexpr int kNormalVariableGroups = 10;
// A normal variable's id is first + stride x group + index: group 2, index 15 is 2000000 + 200000
// + 15 = 2200015.
constexpr int32_t kNormalVariablesFirst = 2000000, kGroupStride = 100000;
constexpr int32_t kStringVariablesFirst = 3000000, kSystemValuesFirst = 9000000, kSystemStringsFirst = 9900000;
// Database types that hold the variables' names. The ten normal groups take consecutive types, 14
// to 23.
constexpr int kNormalNamesType = 14, kStringNamesType = 4, kSystemStringNamesType = 5, kSystemValueNamesType = 6;
constexpr size_t kShownStringBytes = 32;

int VariablePageWidth(int width, int scale) {
    // Width is first cut to a multiple of the scale; a scale below 1 skips this and so also avoids
    // a division by zero.
    const int scaled = scale >= 1 ? width / scale * scale : width;
    // Rounds down to whole columns, but the added 20 lets a last column run slightly over the
    // edge: 620 gives 640, while 800 gives 640 as well. One column is the least.
    return std::max(kColumnWidth, (scaled + 20) / kColumnWidth * kColumnWidth);
}

int g_variableViewOffset = 0;

// ---- Picture view -----------------------------------------------------------------------------------

constexpr const char *kAnchorNames[] = {"左上", "中心", "左下", "右上", "右下", "中央上", "中央下"};
constexpr size_t kShownSourceBytes = 150;
// Page at which the picture view opens next. It is stored on cancel and returns to 0 when the view
// is left from its last page.
int g_pictureViewPage = 0;

// The value of a moving property now: end + (start - end) x remaining / total, truncated.
int Moving(double end, double start, const Picture &p) {
    // Remaining frames are held at 0 or more, so a finished move gives the end value. With end
    // 100, start 0 and 3 of 10 frames left the result is 70.
    return TruncToInt32(InterpolateDouble(end, start, std::max(p.FramesLeft, 0), p.MoveFrames));
}

// " Map1 Ev3 コモン4 / 12行 " with the parts that are known; "MapEv" in the second location.
std::string LocationText(const int32_t at[4], const char *eventLabel) {
    // The slots are map, map event, common event and line, with -1 for unknown. The map number has
    // no test of its own: it is shown only together with a known event.
    std::string text;
    if (at[1] != -1) text += " Map" + std::to_string(at[0]) + eventLabel + std::to_string(at[1]);
    if (at[2] != -1) text += Tr(" コモン") + std::to_string(at[2]);
    if (at[3] != -1) text += " / " + std::to_string(at[3]) + Tr("行 ");
    return text;
}

std::string SourceText(const Picture &p) {
    // A string picture shows its text with control codes decoded and code blocks removed, cut to a
    // byte limit; other pictures show their source name uncut.
    if (!p.IsString) return p.SourceName;
    const std::string text = StripCodeBlocks(DecodeControlCodesToText(p.Text.SourceText));
    return std::string(Utf8Prefix(text, kShownSourceBytes));
}

// The picture's four rows and its miniature, from y on.
void LayOutPicture(const Picture &p, int y, const PictureViewGeometry &g, DebugViewPage &out) {
    const int lh = g.lineHeight;
    const std::string label = p.IsString ? Tr("文字列:") : p.IsWindow ? Tr("ウィンドウ:") : Tr("ファイル:");
    if (p.FreeTransform) {
        int c[8];
        // Corners go in as x, y pairs in the order top-left, top-right, bottom-left, bottom-right,
        // which the format string below relies on.
        for (int i = 0; i < 4; ++i) {
            c[2 * i] = Moving(p.TargetCornerX[i], p.StartCornerX[i], p);
            c[2 * i + 1] = Moving(p.TargetCornerY[i], p.StartCornerY[i], p);
        }
        out.push_back(Text(0, y, kWhite,
                           FormatDataText(Tr("■ID: %d / 左上[%d,%d] 右上[%d,%d] 左下[%d,%d] 右下[%d,%d] / %s%s"),
                                          {p.Number, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7],
                                           Tr("自由変形:"), SourceText(p)})));
    } else {
        // The position is summed in 64 bits, so that scroll and offsets cannot overflow it on the
        // way.
        int64_t x = Moving(p.TargetX, p.StartX, p), yPos = Moving(p.TargetY, p.StartY, p);
        // Map scroll counts four units to a pixel: a picture that follows the map at X 500 with a
        // scroll of 800 is listed at 300.
        if (p.FollowsMap) x -= g.mapScrollX / 4, yPos -= g.mapScrollY / 4;
        // The offset moves on its own frame counter, independent of the main move's, so Moving
        // cannot be used for it.
        x += InterpolateInt(p.TargetOffsetX, p.StartOffsetX, std::max(p.OffsetLeft, 0), p.OffsetFrames);
        yPos += InterpolateInt(p.TargetOffsetY, p.StartOffsetY, std::max(p.OffsetLeft, 0), p.OffsetFrames);
        const int zoomX = Moving(p.TargetZoomX, p.StartZoomX, p), zoomY = Moving(p.TargetZoomY, p.StartZoomY, p);
        // A window's size comes from its set size and current zoom, 200 at 150 percent being 300.
        // Other pictures use the rectangle they were last drawn in.
        const int w = p.IsWindow ? HoldToInt32(int64_t(p.SplitX) * zoomX / 100) : TruncToInt32(p.DrawnRight - p.DrawnLeft);
        const int h = p.IsWindow ? HoldToInt32(int64_t(p.SplitY) * zoomY / 100) : TruncToInt32(p.DrawnBottom - p.DrawnTop);
        const std::string anchor = p.Anchor < 7 ? Tr(kAnchorNames[p.Anchor]) : std::string();
        out.push_back(Text(0, y, kWhite,
                           FormatDataText(Tr("■ID: %d / X:%d Y:%d [%s] サイズ=X:%d Y:%d / %s%s"),
                                          {p.Number, HoldToInt32(x), HoldToInt32(yPos), anchor, w, h, label, SourceText(p)})));
    }

    // The miniature of the screen with the picture's place in it.
    const int bx = g.width > 800 ? 630 : 500;
    // The miniature is 30 pixels high and keeps the screen's proportions: 800 x 600 becomes 40 x
    // 30.
    const int miniWidth = g.height > 0 ? 30 * g.width / g.height : 0;
    out.push_back(Shape(DebugViewItem::kFrame, bx - 1, y - 1, bx + 1 + miniWidth, y + 31, 0x9B9B9B, 255));
    // Factor from drawn coordinates to miniature pixels. Drawn coordinates are before scaling,
    // hence the scale: at height 600 and scale 2 it is 0.1, so an x of 400 lands 40 pixels in.
    const double f = g.height > 0 ? 30.0 * std::max(g.scale, 1) / g.height : 0.0;
    auto mx = [&](double v) { return HoldToInt32(int64_t(bx) + TruncToInt32(v * f)); };
    auto my = [&](double v) { return HoldToInt32(int64_t(y) + TruncToInt32(v * f)); };
    if (p.FreeTransform) {
        // Corners 1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right: triangles 1-2-3 and 2-4-3.
        int cx[4], cy[4];
        for (int i = 0; i < 4; ++i) cx[i] = mx(p.DrawnCornerX[i]), cy[i] = my(p.DrawnCornerY[i]);
        const int t1x[3] = {cx[0], cx[1], cx[2]}, t1y[3] = {cy[0], cy[1], cy[2]};
        const int t2x[3] = {cx[1], cx[3], cx[2]}, t2y[3] = {cy[1], cy[3], cy[2]};
        out.push_back(Triangle(t1x, t1y, 0xCD6969, 120));
        out.push_back(Triangle(t2x, t2y, 0xCD6969, 120));
        // Walks round the outline as 0, 1, 3, 2. Corners are stored row by row, so following them
        // in index order would draw the diagonals instead of the sides.
        const int edges[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
        for (const auto &e : edges)
            out.push_back(Shape(DebugViewItem::kLine, cx[e[0]], cy[e[0]], cx[e[1]], cy[e[1]], 0xFF6969, 255));
    } else {
        const int l = mx(p.DrawnLeft), t = my(p.DrawnTop), r = mx(p.DrawnRight), b = my(p.DrawnBottom);
        out.push_back(Shape(DebugViewItem::kBox, l, t, r, b, 0xCD6969, 120));
        out.push_back(Shape(DebugViewItem::kFrame, l, t, r, b, 0xFF6969, 255));
    }

    // Shows the first value of the first queued operation, or 0 when nothing is queued. Both the
    // queue and its first entry can be empty, and both are tested before front() is called.
    const int delay = !p.DelayedOps.empty() && !p.DelayedOps.front().empty() ? p.DelayedOps.front().front() : 0;
    out.push_back(Text(0, y + lh, kWhite,
                       FormatDataText(Tr("　不透明度:%d / 角度:%d / 拡大率 横%d％ 縦%d％ /動作フレーム:残%d(ディレイ:%d)"),
                                      {Moving(p.TargetOpacity, p.StartOpacity, p), Moving(p.TargetAngle, p.StartAngle, p),
                                       Moving(p.TargetZoomX, p.StartZoomX, p), Moving(p.TargetZoomY, p.StartZoomY, p),
                                       std::max(p.FramesLeft, 0), delay})));
    out.push_back(Text(0, y + 2 * lh, kWhite,
                       FormatDataText(Tr("　最後に[表示]したEv 【%s】 /  最後に[移動]したEv 【%s】"),
                                      {LocationText(p.ShownAt, " Ev"), LocationText(p.MovedAt, " MapEv")})));
    // Half a line below the third text row, so the rule stays inside the four line heights each
    // picture is given.
    const int lineY = y + 3 * lh + lh / 2;
    // The end stays left of the page bar: 610 against a bar at 620 for width 640, and 770 against
    // 780 for wide screens.
    out.push_back(Shape(DebugViewItem::kLine, 0, lineY, std::min(g.width - 30, 770), lineY, 0x7F7FFF, 255));
}

// The pictures the view counts: all, or in filter mode those under the mouse.
std::vector<const Picture *> CountedPictures(PictureList &list, bool filter) {
    // The pointers lead straight into the list, so the list must not be changed while they are in
    // use.
    std::vector<const Picture *> counted;
    for (Picture &p : list.pictures)
        if (!filter || p.GetPictureProperty(8) == 1) counted.push_back(&p);
    return counted;
}

}  // namespace

void DrawDebugViewItems(const DebugViewPage &items) {
    // Items are drawn in list order, later ones over earlier ones, so a layout has to add its
    // backgrounds first.
    for (const DebugViewItem &item : items) {
        const uint32_t color = ScreenColor(item.rgb);
        if (item.alpha < 255) ApplyBlendMode(1, item.alpha);
        switch (item.kind) {
            case DebugViewItem::kText: DrawStringDefaultFont(item.x1, item.y1, item.text.c_str(), color, 0); break;
            case DebugViewItem::kBox: DrawBoxShape(item.x1, item.y1, item.x2, item.y2, color, 1); break;
            case DebugViewItem::kFrame: DrawBoxShape(item.x1, item.y1, item.x2, item.y2, color, 0); break;
            case DebugViewItem::kLine: DrawLineShape(item.x1, item.y1, item.x2, item.y2, color, 1); break;
            case DebugViewItem::kTriangle:
                DrawTriangleShape(item.x1, item.y1, item.x2, item.y2, item.x3, item.y3, color, 1);
                break;
        }
        // Back to plain drawing after each translucent item, so that neither the next item nor the
        // game inherits the blending.
        if (item.alpha < 255) ApplyBlendMode(0, 255);
    }
}

DebugViewPage DebugPageBarItems(int first, int last, int total, int width, int height) {
    DebugViewPage bar;
    // The frame stands for all lines and the filled part for lines first up to, but not including,
    // last. Without any lines only the frame is made, which also avoids dividing by zero.
    bar.push_back(Shape(DebugViewItem::kFrame, 5, height - 10, width - 5, height, 0xE1E1FF, kViewAlpha));
    if (total > 0)
        bar.push_back(Shape(DebugViewItem::kBox, Share(5, width - 10, first, total), height - 10,
                            Share(5, width - 10, last, total), height, 0x7D7DFF, kViewAlpha));
    return bar;
}

void DrawDebugPageBar(int first, int last, int total) {
    const GameStateSetup &setup = GetGameStateSetup();
    DrawDebugViewItems(DebugPageBarItems(first, last, total, setup.screenWidth, setup.screenHeight));
}

std::vector<DebugViewLine> CollectVariableLines(const Database &db, VariableStore &store) {
    // Values are read once into finished text, so the view shows the state at the moment it was
    // opened. The database's data counts decide how many variables are listed.
    std::vector<DebugViewLine> lines;
    auto header = [&](const char *text) { lines.push_back({Tr(text), true}); };
    auto entry = [&](std::string text) { lines.push_back({std::move(text), false}); };
    auto name = [&](int type, int i) { return db.GetDatabaseDataName(type, i, 0); };
    auto shown = [&](int32_t id) { return std::string(Utf8Prefix(store.ReadStringVariable(id), kShownStringBytes)); };

    header("■通常変数-----");
    const std::string normal = Tr("■V%d-%.2i:%5d(%s)");
    for (int g = 0; g < kNormalVariableGroups; ++g) {
        const int type = kNormalNamesType + g, count = db.GetDatabaseDataCount(type);
        // The bound keeps the index inside the group's stride; beyond it the id would name a
        // variable of the next group.
        for (int i = 0; i < count && i < kGroupStride; ++i)
            entry(FormatDataText(normal, {g, i, store.ReadIntVariable(kNormalVariablesFirst + kGroupStride * g + i),
                                          name(type, i)}));
    }
    header("■文字列変数---");
    const std::string strings = Tr("●S%.2i:%s(%s)");
    // Stops before id 4000000, the end of the million ids that start at 3000000.
    for (int i = 0, n = db.GetDatabaseDataCount(kStringNamesType); i < n && i < 1000000; ++i)
        entry(FormatDataText(strings, {i, shown(kStringVariablesFirst + i), name(kStringNamesType, i)}));
    header("■ｼｽﾃﾑ変数-----");
    const std::string values = Tr("★Sys%.2i:%5d(%s)");
    for (int i = 0, n = db.GetDatabaseDataCount(kSystemValueNamesType); i < n && i < 100000; ++i)
        entry(FormatDataText(values, {i, store.ReadIntVariable(kSystemValuesFirst + i), name(kSystemValueNamesType, i)}));
    header("■ｼｽﾃﾑ文字列(読み取り専用)---");
    const std::string systemStrings = Tr("※SysS%.2i:%s(%s)");
    for (int i = 0, n = db.GetDatabaseDataCount(kSystemStringNamesType); i < n && i < 100000; ++i)
        entry(FormatDataText(systemStrings, {i, shown(kSystemStringsFirst + i), name(kSystemStringNamesType, i)}));
    return lines;
}

std::vector<VariableViewPage> LayOutVariablePages(const std::string &header, const std::vector<DebugViewLine> &lines,
                                                  int width, int height, int scale, int offset) {
    const int pageWidth = VariablePageWidth(width, scale);
    const int total = static_cast<int>(lines.size());
    // There is at least one page, so an empty list still shows the header.
    std::vector<VariableViewPage> pages(1);
    pages.back().items.push_back(Text(-offset, 0, kWhite, header));
    // The header takes the first row of the first page, so only that page's first column starts
    // one line down.
    int x = 0, y = kVariableLineHeight;
    for (int i = 0; i < total; ++i) {
        // A row must end above the bottom margin. At height 600 the limit is 572, so the last row
        // sits at y 560 and the next line opens a new column.
        if (y + kVariableLineHeight > height - kBottomMargin) {
            x += kColumnWidth;
            y = 0;
            if (x >= pageWidth) {
                // endLine is exclusive and equals the next page's firstLine, so the pages cover
                // the lines without gap or overlap.
                pages.back().endLine = i;
                pages.emplace_back();
                pages.back().firstLine = i;
                x = 0;
            }
        }
        const DebugViewLine &line = lines[size_t(i)];
        pages.back().items.push_back(Text(x - offset, y, line.header ? kYellow : kWhite, line.text));
        y += kVariableLineHeight;
    }
    // The last page is never closed inside the loop, so its end is set here.
    pages.back().endLine = total;
    return pages;
}

void ShowVariablesForDebug(bool reset) {
    const GameStateSetup &setup = GetGameStateSetup();
    if (!setup.testPlay) return;
    if (reset) g_variableViewOffset = 0;
    const CapturedScreen screen;
    const EventInterpreter &main = GetMainInterpreter();
    const std::string header =
        FormatDataText(Tr("Ev%d CommonEv%d %d行"), {main.mapEventId, main.commonEventId, main.pc});
    // Collected and laid out once; turning pages only draws what is already prepared.
    const std::vector<DebugViewLine> lines = CollectVariableLines(GetVariableDatabase(), GetVariableStore());
    const std::vector<VariableViewPage> pages = LayOutVariablePages(header, lines, setup.screenWidth, setup.screenHeight,
                                                                    setup.scale, g_variableViewOffset);
    InputState &input = GetGameInputState();
    // Pages go forward only, and turning the last one ends the view.
    for (const VariableViewPage &page : pages) {
        screen.DrawDarkened();
        DrawDebugViewItems(page.items);
        DrawDebugPageBar(page.firstLine, page.endLine, static_cast<int>(lines.size()));
        FlipScreen();
        // The count restarts on each page, so a button kept down turns the pages one at a time
        // instead of racing through them.
        for (int held = 0;;) {
            if (!WaitTurn(input)) return;
            if (input.buttonsPressed[kInputConfirm] || input.mousePressed[0]) break;
            // Counts unbroken turns with the button down; letting go returns it to 0. The page
            // turns at the 31st turn, after about 31 x 16 = 496 ms.
            held = input.buttons[kInputConfirm] || input.mouseHeld[0] ? held + 1 : 0;
            if (held > kVariableHoldFrames) break;
        }
    }
}

int PicturesPerPage(const PictureViewGeometry &g) {
    // Each picture takes four rows: height 600 with line height 10 gives 572 / 40 = 14. The
    // minimum of 1 keeps divisions by this value valid on tiny screens.
    return std::max(1, (g.height - kBottomMargin) / (4 * std::max(g.lineHeight, 1)));
}

DebugViewPage LayOutPicturePage(const std::vector<const Picture *> &pictures, int page, const PictureViewGeometry &g) {
    const int n = static_cast<int>(pictures.size()), perPage = PicturesPerPage(g), lh = g.lineHeight;
    DebugViewPage out;
    out.push_back(Text(0, 0, kYellow,
                       Tr("■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル･Ctrlで抜ける）")));
    // A negative page counts as page 0; a page past the end simply lists no pictures.
    const int first = std::max(0, page) * perPage;
    int y = lh, next = first;
    // Stops at the end of the list, at a full page or at the bottom margin; next then marks where
    // the shown range ends and serves the page bar too.
    for (; next < n && next < first + perPage && y < g.height - kBottomMargin; ++next, y += 4 * lh)
        LayOutPicture(*pictures[size_t(next)], y, g, out);
    out.push_back(Text(0, y, kYellow, FormatDataText(Tr("■■■■  %d / %d ■■■■"), {std::min(first + perPage, n), n})));

    // -1 means no bar, which is the case for widths from 641 to 799.
    int barX = -1, barBottom = 0;
    if (g.width <= 640) barX = 620, barBottom = 475;
    else if (g.width >= 800) barX = 780, barBottom = g.height - 5;
    if (barX >= 0) {
        out.push_back(Shape(DebugViewItem::kFrame, barX, 5, barX + 16, barBottom, 0xE1E1FF, kViewAlpha));
        if (n > 0)
            out.push_back(Shape(DebugViewItem::kBox, barX, Share(5, barBottom - 5, first, n), barX + 16,
                                Share(5, barBottom - 5, next, n), 0x7D7DFF, kViewAlpha));
    }
    return out;
}

// Hands out a reference, so other code can both read and set the page the view opens at.
int &PictureViewPage() { return g_pictureViewPage; }

void ListPicturesForDebug() {
    const GameStateSetup &setup = GetGameStateSetup();
    if (!setup.testPlay) return;
    InputState &input = GetGameInputState();
    const bool filter = input.shiftHeld || input.mouseHeld[2];
    // The filter is applied once on opening; releasing Shift or the button later does not change
    // the list.
    const std::vector<const Picture *> pictures = CountedPictures(GetPictureList(), filter);
    const CapturedScreen screen;
    PictureViewGeometry g;
    g.width = setup.screenWidth, g.height = setup.screenHeight, g.scale = setup.scale;
    g.lineHeight = setup.tileSize == 16 && setup.scale == 1 ? 9 : 10;
    g.mapScrollX = GetMapState().displayX, g.mapScrollY = GetMapState().displayY;
    const int n = static_cast<int>(pictures.size()), perPage = PicturesPerPage(g);
    // With 14 per page, 14 pictures give last page 0 and 15 give 1. An empty list still has page
    // 0.
    const int lastPage = n > 0 ? (n - 1) / perPage : 0;
    // The remembered page may lie beyond the end when fewer pictures exist now, so it is brought
    // back into range.
    int page = std::min(std::max(g_pictureViewPage, 0), lastPage);

    // Each pass draws one page. In the wait below, break redraws with the new page and continue
    // goes on waiting with the same one.
    for (;;) {
        screen.DrawDarkened();
        DrawDebugViewItems(LayOutPicturePage(pictures, page, g));
        FlipScreen();
        // Held keys and buttons turn the page after 12 turns of the wait.
        for (int forwardHeld = 0, upHeld = 0;;) {
            // When the window closes, the remembered page stays as it was.
            if (!WaitTurn(input)) return;
            const bool confirm = input.buttonsPressed[kInputConfirm] || input.mousePressed[0];
            forwardHeld = input.buttons[kInputConfirm] || input.mouseHeld[0] || input.directions[kDirDown]
                              ? forwardHeld + 1
                              : 0;
            upHeld = input.directions[kDirUp] ? upHeld + 1 : 0;
            const bool heldForward = forwardHeld > kPictureHoldFrames;
            // Leaves out the Down key on purpose of the test below: a held Down stops at the last
            // page, while a held Confirm or mouse button closes the view there.
            const bool closingHold = heldForward && (input.buttons[kInputConfirm] || input.mouseHeld[0]);
            // Must come before the page turning, which would otherwise take the same press and
            // just keep waiting on the last page.
            if ((confirm || closingHold) && page == lastPage) {
                g_pictureViewPage = 0;
                return;
            }
            if (confirm || heldForward || input.directionPressed[kDirDown] || input.wheel <= -1) {
                if (page < lastPage) {
                    ++page;
                    break;
                }
                continue;
            }
            // On the first page this does nothing; going back never wraps round or closes the
            // view.
            if (input.directionPressed[kDirUp] || input.wheel >= 1 || upHeld > kPictureHoldFrames) {
                if (page > 0) {
                    --page;
                    break;
                }
                continue;
            }
            if (input.ctrlPressed || input.buttons[kInputCancel] || input.mouseHeld[1]) {
                // Leaving by cancel keeps the place, so the next opening returns to this page.
                g_pictureViewPage = page;
                return;
            }
        }
    }
}

void InstallDebugViews() {
    // Fills only the entries served here and leaves the window entries to the platform code. Both
    // views test for test play themselves, so they can be installed in either case.
    HotKeyWindowOps &ops = GetHotKeyWindowOps();
    ops.listPictures = ListPicturesForDebug;
    ops.showVariables = ShowVariablesForDebug;
    ops.copySelectedText = CopySelectedTextToClipboard;
}
