// Window title and loading screen (see WindowTitle.h).
#include "app/WindowTitle.h"

#include "text/EngineText.h"
#include "app/FrameLoop.h"
#include "app/GameIni.h"
#include "app/ErrorReporter.h"
#include "app/StartupState.h"
#include "app/SubsystemSteps.h"
#include "data/CommonEvent.h"
#include "data/DataServices.h"
#include "data/DataText.h"
#include "data/Database.h"
#include "data/GameSettings.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "interpreter/CommonEventRunner.h"
#include "interpreter/EventInterpreter.h"
#include "scene/MapState.h"
#include "scene/PictureList.h"
#include "scene/PictureSource.h"
#include "sound/SoundManager.h"
#include "text/MessageCatalogue.h"

#include "MdChar.h"
#include "MdFont.h"
#include "MdGfx.h"

#include <vector>

namespace {

// Builds the window's title for startup, normal play and the two information modes, collects and
// lays out the debug overlay, and draws the loading screen. Finished titles go to a title sink and
// loading screen drawing to a canvas, both plugged in from outside; while either is unset, its
// output is dropped. UpdateWindowTitle runs once per drawn frame: it counts frames, picks a title
// by the scene control's request, then draws the replay clock and debug overlay. The Build, Format
// and LayOut functions put their results together without touching the window. The loading screen
// is driven by one number that means load, release or a progress step, in that order around the
// drawing: -1000, progress values, -999.
WindowTitleSink g_titleSink = nullptr;
// The pointer is kept, not a copy of the canvas, so the canvas must outlive its use here or be
// replaced through SetLoadingScreenCanvas first.
const LoadingScreenCanvas *g_canvas = nullptr;

constexpr int kUtf8 = 65001;

void ApplyTitle(const std::string &title) {
    if (g_titleSink) g_titleSink(title.c_str());
}

// Empty below 1, so that replacing "<SOFT>" with it simply removes the marker from a title.
std::string SoftMarker(int softMode) { return softMode >= 1 ? TranslateText("【ソフトウェアモード】") : std::string(); }

// The marker is spelled "<GUAGE>" here, in the default startup text and in the replacement. Game
// data is matched against that spelling, so all of them must stay alike.
bool ContainsGauge(const std::string &text) { return FindTextSkippingCodeBlocks(text, "<GUAGE>", 0) >= 0; }

// The layer's printf over UTF-8 text (it knows %I64d).
template <typename... Args>
std::string FormatUtf8(const char *format, Args... args) {
    // Arguments pass through a C-style variable list: strings must be given as c_str() and 64-bit
    // numbers as long long to match %I64d. A negative result from the layer becomes an empty
    // string.
    std::vector<char> buffer(4096);
    const int n = EncSnprintf(kUtf8, buffer.data(), buffer.size(), format, args...);
    if (n < 0) return std::string();
    return std::string(buffer.data());
}

}  // namespace

// ---- Texts -----------------------------------------------------------------------------------------

std::string DefaultWindowTitleTemplate() {
    return TranslateText("<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更");
}

// The replacements run one after another on the whole text, so a "<TITLE_PLUS>" or "<SOFT>" that
// came in with the game title is replaced too. With keepSoft false the "<SOFT>" marker is removed
// instead of filled.
std::string ReplaceTitleMarkers(std::string text, const GameSettings &settings, int softMode, bool keepSoft) {
    text = ReplaceAllText(std::move(text), "<TITLE>", settings.GameTitle());
    text = ReplaceAllText(std::move(text), "<TITLE_PLUS>", settings.TitleSupplement());
    return ReplaceAllText(std::move(text), "<SOFT>", keepSoft ? SoftMarker(softMode) : std::string());
}

// Four boxes, the first `stage` of them filled: stage 1 gives one filled and three empty. The
// count is four only for 0 to 4, a range the caller checks.
std::string BuildStartupGauge(int stage) {
    std::string gauge;
    for (int i = 0; i < stage; ++i) gauge += TranslateText("■ ");
    for (int i = stage; i < 4; ++i) gauge += TranslateText("□ ");
    return gauge;
}

// `gauge` is both read and written: it is set once a text with the gauge marker is used and is not
// cleared here, so the caller keeps it from stage to stage. Stage -1 leaves it alone and returns
// the window title template with the software mode marker removed.
std::string BuildStartupWindowTitle(int stage, const GameSettings &settings, int softMode, bool &gauge) {
    const bool utf8 = settings.utf8 == 1;
    std::string title;
    if (stage == -1) {
        const std::string &custom = settings.WindowTitleTemplate();
        const std::string templ = utf8 && !custom.empty() ? custom : DefaultWindowTitleTemplate();
        return ReplaceTitleMarkers(templ, settings, softMode, false);
    }
    if (utf8) {
        title = ReplaceTitleMarkers(settings.StartupTitleTemplate(), settings, softMode);
        if (ContainsGauge(title)) gauge = true;
    }
    // Reached when the game is not in UTF-8 mode, or when its startup template comes out empty
    // after the markers are replaced.
    if (title.empty()) {
        title = TranslateText("起動中です、初期化処理を行っています <GUAGE>  <SOFT>");
        gauge = true;
    }
    if (gauge && stage >= 0 && stage <= 4) title = ReplaceAllText(std::move(title), "<GUAGE>", BuildStartupGauge(stage));
    // The default startup text has not been through ReplaceTitleMarkers, so its "<SOFT>" is filled
    // here. A game's own template has normally lost the marker by now.
    return ReplaceAllText(std::move(title), "<SOFT>", SoftMarker(softMode));
}

// A title from the screen state wins and is shown exactly as given, with no markers replaced.
// Otherwise a game's own template counts only in UTF-8 mode and when not empty.
std::string BuildNormalWindowTitle(const GameSettings &settings, int softMode, const std::string &screenStateTitle) {
    if (!screenStateTitle.empty()) return screenStateTitle;
    const std::string &custom = settings.WindowTitleTemplate();
    const std::string templ = settings.utf8 == 1 && !custom.empty() ? custom : DefaultWindowTitleTemplate();
    return ReplaceTitleMarkers(templ, settings, softMode);
}

std::string BuildProcessingTimeBar(int64_t microseconds) {
    const int64_t milliseconds = microseconds / 1000;
    std::string bar;
    int marks = 0;
    // One mark per millisecond below 10, then one for every third up to 25, then one for every
    // fifth. 16 ms gives ten "|" and two "■" (12 and 15); 31 ms gives ten, five and one "★" (30).
    // The limit of 21 marks is reached at 56 ms, so longer times look the same.
    for (int64_t i = 0; i < milliseconds && marks < 21; ++i) {
        if (i < 10) {
            bar += "|";
        } else if (i <= 25) {
            // `continue` passes over the count as well, so skipped milliseconds do not use up any
            // of the 21 marks.
            if (i % 3 != 0) continue;
            bar += "■";
        } else {
            if (i % 5 != 0) continue;
            bar += "★";
        }
        ++marks;
    }
    return bar;
}

std::string BuildTestPlayWindowTitle(const TestPlayTitleValues &v) {
    static const char *const kSkipNames[3] = {"NoSkip", "Skipx2", "Skipx3"};
    // Clamped because the level indexes a table of three names; a value outside 0 to 2 shows the
    // nearest one.
    const int level = v.frameSkipLevel < 0 ? 0 : v.frameSkipLevel > 2 ? 2 : v.frameSkipLevel;
    // Whole milliseconds and one cut-off decimal come from integer division: 16742 microseconds
    // give 16 and 167 % 10 = 7, so "16.7ms". The command count below works the same way: 12345
    // becomes "12.3k".
    const std::string processing = FormatUtf8("%I64d.%I64dms", static_cast<long long>(v.longestMicroseconds / 1000),
                                              static_cast<long long>(v.longestMicroseconds / 100 % 10)) +
                                   BuildProcessingTimeBar(v.longestMicroseconds);
    return FormatUtf8(TranslateText("FPS[描画%d=%I64d.%I64dms<%s>/内部%d]ﾏｳｽX%d Y%d/ｽﾌﾟﾗｲﾄ%d枚 [(%d.%dk)Ev処理]=%s"),
                      v.drawnRate, static_cast<long long>(v.drawMicroseconds / 1000),
                      static_cast<long long>(v.drawMicroseconds / 100 % 10), processing.c_str(), v.measuredRate,
                      v.mouseX, v.mouseY, v.graphCount, v.mostCommands / 1000, v.mostCommands / 100 % 10,
                      kSkipNames[level]);
}

std::string BuildFrameRateWindowTitle(int drawnRate, int measuredRate, int frameSkipLevel, bool cursorLockFeature,
                                      bool cursorLocked, int playerMayChangeSkip) {
    static const char *const kLevelNames[3] = {"高スペック用/なめらか", "中スペック用/ノーマル", "低スペック用/ガクガク"};
    const int level = frameSkipLevel < 0 ? 0 : frameSkipLevel > 2 ? 2 : frameSkipLevel;
    const char *levelName = TranslateText(kLevelNames[level]);
    // Both choices are plain C strings because the result goes straight to a %s in the format.
    const char *changeHint = playerMayChangeSkip >= 1 ? TranslateText("(F5で変更)") : "";
    if (cursorLockFeature)
        return FormatUtf8(TranslateText("[描画FPS%d/内部FPS%d] [%s%s]　 F8:情報変更 / F9:カーソルロック[%s]"), drawnRate,
                          measuredRate, levelName, changeHint, cursorLocked ? "ON" : "OFF");
    return FormatUtf8(TranslateText("[描画FPS%d/内部FPS%d] [%s%s]　 F8:情報変更"), drawnRate, measuredRate, levelName,
                      changeHint);
}

// ---- Title state ------------------------------------------------------------------------------------

WindowTitleSink SetWindowTitleSink(WindowTitleSink sink) {
    // The former sink is returned so that a caller can put it back when done.
    const WindowTitleSink previous = g_titleSink;
    g_titleSink = sink;
    return previous;
}

WindowTitleState &GetWindowTitleState() {
    static WindowTitleState state;
    return state;
}

void ShowWindowTitleText(const std::string &utf8Title) { ApplyTitle(utf8Title); }

void SetStartupWindowTitle(int stage) {
    // The state's startupGauge is handed over by reference, which is how the gauge flag lasts from
    // one stage's title to the next.
    WindowTitleState &state = GetWindowTitleState();
    ApplyTitle(BuildStartupWindowTitle(stage, GetGameSettings(), GetStartupState().softMode, state.startupGauge));
    if (stage >= 0) GetFrameClock().Pump();
}

void UpdateWindowTitle(const WindowTitleInputs &in) {
    WindowTitleState &s = GetWindowTitleState();
    const FrameRateState &rate = GetFrameRateState();
    // A reference, not a copy: the assignments to `mode` below change the request in the scene
    // control itself, which is how a one-time request is marked as done.
    int &mode = GetSceneControl().windowTitleRequest;  // the title mode
    const int now = GetFrameClock().Milliseconds();

    // 1. The drawn frame rate of the last whole second.
    if (!s.countStarted) {
        // The first call only starts the clock, so that the first interval is measured from here
        // and not from time zero.
        s.countStarted = true;
        s.countStart = now;
    }
    ++s.drawnCount;
    // The frame that finds the second over still counts in it, and the next interval starts from
    // 0. The rate is the plain count, not scaled to 1000 ms, so a long frame that stretches the
    // interval is not corrected for.
    if (now - s.countStart >= 1000) {
        s.drawnRate = s.drawnCount;
        s.drawnCount = 0;
        s.countStart = now;
    }

    // 4. The normal title, once after a title pass or when another mode gave way to it.
    if (mode == -10 || (mode == 0 && s.previousMode != 0)) {
        ApplyTitle(BuildNormalWindowTitle(GetGameSettings(), in.softMode, in.screenStateTitle));
        // Turning -10 into 0, which is also stored as previousMode at the end, keeps the normal
        // title from being set again on the next frame.
        mode = 0;
    } else if (mode == 1 || mode == -11) {
        if (in.testPlay) {
            // 5. The test-play information on every fifth drawn frame of the second.
            mode = 1;
            // The count was raised or reset to 0 just above, and 0 passes this test too, so the
            // title is also refreshed on the frame that brings a new drawn rate.
            if (s.drawnCount % 5 == 0) {
                TestPlayTitleValues v;
                v.drawnRate = s.drawnRate;
                v.drawMicroseconds = in.drawMicroseconds;
                // The slowest of the kept update times is shown rather than an average, so a
                // single long frame stands out. The command counts below are treated alike.
                for (int64_t t : rate.updateTimes)
                    if (t > v.longestMicroseconds) v.longestMicroseconds = t;
                v.measuredRate = rate.measuredRate;
                // Mouse positions are divided back to the unscaled screen: at scale 2, 640 shows
                // as 320. Scales below 2, including 0, divide by 1.
                const int divisor = in.screenScale >= 2 ? in.screenScale : 1;
                v.mouseX = in.mouseX / divisor;
                v.mouseY = in.mouseY / divisor;
                v.graphCount = in.graphCount;
                for (int c : s.commandCounts)
                    if (c > v.mostCommands) v.mostCommands = c;
                v.frameSkipLevel = rate.frameSkipLevel;
                ApplyTitle(BuildTestPlayWindowTitle(v));
            }
        } else if (mode != s.previousMode || s.drawnRate != s.shownDrawnRate ||
                   rate.measuredRate != s.shownMeasuredRate || rate.frameSkipLevel != s.shownSkipLevel) {
            // 6. The frame rates, when anything shown changed.
            ApplyTitle(BuildFrameRateWindowTitle(s.drawnRate, rate.measuredRate, rate.frameSkipLevel,
                                                 in.cursorLockFeature, in.cursorLocked,
                                                 GetGameSettings().bytes[23]));
            // These hold what the title last showed, so an unchanged title is not set again every
            // frame. Coming from another mode, the comparison with previousMode forces the first
            // title even if the rates are the same.
            s.shownDrawnRate = s.drawnRate;
            s.shownMeasuredRate = rate.measuredRate;
            s.shownSkipLevel = rate.frameSkipLevel;
        }
    }
    // 2. The replay's play time.
    if (in.replayPlaying) DrawDebugViewItems(ReplayClockItems(in.replayFramesPlayed));
    // 7. The debug data while F8 is held in test play, in the error screen's font.
    if (in.testPlay && in.debugDataKeyHeld) {
        // The overlay changes the default font, so the order matters: prepare, draw, then set the
        // game's base font size again for the text drawn afterwards.
        PrepareErrorScreenFont();
        DrawDebugViewItems(LayOutDebugDataOverlay(CollectDebugData(in.graphCount), in.screenWidth, in.screenHeight));
        RUN_SUBSYSTEM_STEP(setDefaultFontSize, GetScreenState().baseFontSize);
    }
    // 8. The rates the system values read.
    ScreenState &screen = GetScreenState();
    screen.drawnFramesPerSecond = s.drawnRate;
    screen.internalFramesPerSecond = rate.measuredRate;
    // Stored after the branches above have rewritten the mode, so -10 is remembered as 0, and -11
    // in test play as 1.
    s.previousMode = mode;
}

// ---- What the per-frame update draws ------------------------------------------------------------------

std::string FormatReplayClock(int framesPlayed) {
    // Counts 60 frames as a second and a negative count as 0: 225900 frames are 3765 seconds,
    // shown as 01:02:45. Hours are not wrapped and take a third digit from 100 on.
    const int seconds = (framesPlayed < 0 ? 0 : framesPlayed) / 60;
    return FormatUtf8("%.2i:%.2i:%.2i", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

DebugViewPage ReplayClockItems(int framesPlayed) {
    DebugViewItem clock;
    clock.x1 = 530;
    clock.y1 = 460;
    clock.rgb = 0xEBEBFF;
    clock.text = FormatReplayClock(framesPlayed);
    return {clock};
}

namespace {

// "<%s%s%s%s %d行>" of each interpreter of a chain, outermost first: the map event's and the common
// event's marks, the common event's name and "+" for a called interpreter.
void AddRunningEvents(const EventInterpreter &outer, std::vector<std::string> &out) {
    const CommonEventList &commons = GetCommonEventList();
    // Follows the first child at each level, down to the innermost call. An interpreter that is
    // not running is left out, but the walk still goes on to its child.
    for (const EventInterpreter *i = &outer; i; i = i->child.empty() ? nullptr : &i->child.front()) {
        if (!IsInterpreterRunning(*i)) continue;
        const std::string map = i->mapEventId != -1 ? FormatDataText("MapEv%d/", {i->mapEventId}) : std::string();
        const std::string common =
            i->commonEventId != -1 ? FormatDataText(DataMessageText("ｺﾓﾝ%d/"), {i->commonEventId}) : std::string();
        // The number is checked against the list before the name is looked up; an id outside it
        // still shows its number, with an empty name.
        const std::string name = i->commonEventId >= 0 && size_t(i->commonEventId) < commons.size()
                                     ? commons[size_t(i->commonEventId)].name
                                     : std::string();
        const int line = static_cast<int>(int64_t(i->pc) - (i->child.empty() ? 0 : 1));
        out.push_back(FormatDataText(DataMessageText("<%s%s%s%s %d行>"),
                                     {map, common, name, std::string(i->parent ? "+" : ""), line}));
    }
}

}  // namespace

DebugDataOverlay CollectDebugData(int graphCount) {
    DebugDataOverlay d;
    const PictureList &pictures = GetPictureList();
    const PictureSourceCache &sources = GetPictureSourceCache();
    d.pictures = static_cast<int>(pictures.pictures.size());
    d.pictureImages = static_cast<int>(sources.Size());
    d.graphs = graphCount;
    const SoundManager &sound = GetSoundManager();
    d.sounds = sound.CountLoadedSounds();
    // The interpreter list is tested for empty before front() is read. Each entry ends in its own
    // comma, which the layout relies on when it joins them.
    for (const CommonEventRunner &runner : GetCommonEventRunners())
        if (!runner.interpreter.empty() && IsInterpreterRunning(runner.interpreter.front()))
            d.runners.push_back(
                FormatDataText("%d(%d),", {runner.commonEventNumber, static_cast<int>(runner.interpreter.front().pc)}));
    AddRunningEvents(GetMainInterpreter(), d.events);
    for (const Game_Event &event : GetMapState().events)
        for (const EventInterpreter &interpreter : event.interpreters) AddRunningEvents(interpreter, d.events);
    for (const CommonEventRunner &runner : GetCommonEventRunners())
        for (const EventInterpreter &interpreter : runner.interpreter) AddRunningEvents(interpreter, d.events);
    d.pictureFiles = sources.CacheName;
    // Sound kinds 0 to 2 are looked up in the system database under 1 to 3. Rows with handle 0
    // have nothing loaded and are passed over.
    for (int kind = 0; kind < 3; ++kind)
        for (const auto &row : sound.handles[kind])
            if (row.second != 0)
                d.soundNames.push_back(GetSystemDatabase().GetDatabaseDataName(kind + 1, row.first, 0));
    return d;
}

DebugViewPage LayOutDebugDataOverlay(const DebugDataOverlay &data, int width, int height) {
    // A line takes up to twelve parallel runners, whose entries are short, but only three events,
    // whose entries carry names.
    constexpr int kLine = 12, kLeft = 8, kEntriesPerLine[2] = {12, 3};
    DebugViewPage page;
    DebugViewItem box;
    box.kind = DebugViewItem::kBox;
    box.x2 = width;
    box.y2 = height;
    box.rgb = 0;
    box.alpha = 180;
    // The box goes in before any text, so that drawing the page in order puts the text on top of
    // it.
    page.push_back(box);
    auto text = [&](int x, int y, std::string line) {
        // A line is refused unless it fits whole above the bottom edge: with height 480 the last
        // usable y is 468. Callers stop their list on false.
        if (y + kLine > height) return false;
        DebugViewItem item;
        item.x1 = x;
        item.y1 = y;
        item.text = std::move(line);
        page.push_back(std::move(item));
        return true;
    };
    int y = 4;
    text(kLeft, y, FormatUtf8(TranslateText("[デバッグデータ]　　[ピクチャ %d(画像数%d)] ｽﾌﾟﾗｲﾄ数 %d / [音声数 %d]"),
                               data.pictures, data.pictureImages, data.graphs, data.sounds));
    y += kLine + 4;
    const std::vector<std::string> *rows[2] = {&data.runners, &data.events};
    const char *headers[2] = {"[実行中並列コモン]", "[実行中イベント]"};
    for (int section = 0; section < 2; ++section) {
        text(kLeft, y, TranslateText(headers[section]));
        y += kLine;
        const std::vector<std::string> &entries = *rows[section];
        for (size_t first = 0; first < entries.size(); first += size_t(kEntriesPerLine[section])) {
            std::string line;
            for (size_t i = first; i < entries.size() && i < first + size_t(kEntriesPerLine[section]); ++i)
                line += entries[i] + (section == 1 ? " " : "");
            // When the page is full, y stays where it is and later only grows, so the headers and
            // lists that follow are refused as well.
            if (!text(kLeft + 8, y, line)) break;
            y += kLine;
        }
        y += 4;
    }
    const std::vector<std::string> *columns[2] = {&data.pictureFiles, &data.soundNames};
    const char *columnHeaders[2] = {"[読込ピクチャ]", "[読込サウンド]"};
    for (int column = 0; column < 2; ++column) {
        // Both columns start at the same y, each with its own running cy. At width 640 they begin
        // at x 8 and 328.
        const int x = kLeft + column * (width / 2);
        int cy = y;
        text(x, cy, TranslateText(columnHeaders[column]));
        cy += kLine;
        for (const std::string &entry : *columns[column]) {
            if (!text(x + 8, cy, entry)) break;
            cy += kLine;
        }
    }
    return page;
}

// ---- Loading screen ---------------------------------------------------------------------------------

namespace {

// The line naming an image the loading screen lacks, with the whole of the game's name for it.
std::string MissingImageText(const std::string &name) {
    return FormatDataText(TranslateText("%s が見つかりません"), {name}) + "\r\n\r\n";
}

}  // namespace

const LoadingScreenCanvas *SetLoadingScreenCanvas(const LoadingScreenCanvas *canvas) {
    const LoadingScreenCanvas *previous = g_canvas;
    g_canvas = canvas;
    return previous;
}

LoadingScreenState &GetLoadingScreenState() {
    static LoadingScreenState state;
    return state;
}

// Integer percentage, rounded down: 37 of a 250 pixel gauge gives 92. The caller limits `value` to
// 0 to 100, so the result stays within the image.
int LoadingGaugeWidth(int value, int gaugeWidth) { return value * gaugeWidth / 100; }

// Fade bit 1 covers the values below 0 and bit 2 those above 100: -100 gives 255 (black), -50
// gives 127, 199 gives 252. -1 means no black box at all, also when the bit for that side is off.
int LoadingFadeAlpha(int value, int fadeBits) {
    if (value < 0 && (fadeBits & 1)) return -value * 255 / 100;
    if (value > 100 && (fadeBits & 2)) return (value - 100) * 255 / 100;
    return -1;
}

void DrawLoadingScreen(int value) {
    // loadGraph, releaseGraph and drawMessage may be null and are tested before use. The other
    // canvas functions are called without a test, so a canvas must supply them.
    const LoadingScreenCanvas *c = g_canvas;
    if (!c) return;
    LoadingScreenState &s = GetLoadingScreenState();
    const GameSettings &settings = GetGameSettings();
    const StartupState &start = GetStartupState();

    if (value == -1000) {
        if (!c->loadGraph) return;  // no image loader: the screen works without its images
        std::string missing;
        const std::string &background = settings.LoadingBackgroundImage();
        if (!background.empty()) {
            // The handle in the state is overwritten, so a release with -999 belongs between two
            // loads; otherwise the former image can no longer be released from here.
            s.background = c->loadGraph((GetDataFolderText() + background).c_str(), &s.backgroundWidth, &s.backgroundHeight);
            if (s.background == -1)
                missing += MissingImageText(background);
        }
        std::string gauge = settings.LoadingGaugeImage();
        if (!gauge.empty()) {
            // "<LIGHT>" is a mark inside the file name: it is noted for the drawing and must be
            // taken out before the name is used as a path.
            if (gauge.find("<LIGHT>") != std::string::npos) {
                s.light = true;
                gauge = ReplaceAllText(std::move(gauge), "<LIGHT>", "");
            }
            s.gauge = c->loadGraph((GetDataFolderText() + gauge).c_str(), &s.gaugeWidth, &s.gaugeHeight);
            if (s.gauge == -1) missing += MissingImageText(gauge);
        }
        // The names of both images are gathered first, so one message and one wait of 1.5 seconds
        // cover them. Startup then goes on without the missing image.
        if (!missing.empty()) {
            if (c->drawMessage) c->drawMessage(missing.c_str(), 10, 120);
            c->flipScreen();
            GetFrameClock().Wait(1500);
        }
        return;
    }
    if (value == -999) {
        if (s.background != -1 && c->releaseGraph) c->releaseGraph(s.background);
        if (s.gauge != -1 && c->releaseGraph) c->releaseGraph(s.gauge);
        // Back to -1, the value the drawing tests for, so that later calls skip the images and a
        // second release does nothing.
        s.background = s.gauge = -1;
        s.backgroundWidth = s.backgroundHeight = 0;
        s.gaugeWidth = s.gaugeHeight = 0;
        return;
    }
    if (value < -100 || value > 199) return;

    const int scale = start.screenScale;
    c->clearScreen();
    // Set again on every draw, because a "<LIGHT>" gauge leaves the canvas in mode 2 and the
    // background needs mode 1.
    c->setBlendMode(1, 255);
    if (s.background != -1)
        c->drawStretched(s.background, s.backgroundWidth, s.backgroundHeight, 0, 0, s.backgroundWidth * scale,
                         s.backgroundHeight * scale);
    // The gauge is left out during the fade-in (values below 0) and stays full during the fade-out
    // (above 100).
    if (value >= 0 && s.gauge != -1) {
        c->setBlendMode(s.light ? 2 : 1, 255);
        const int shown = LoadingGaugeWidth(value > 100 ? 100 : value, s.gaugeWidth);
        const int x = settings.LoadingGaugeX() * scale, y = settings.LoadingGaugeY() * scale;
        // Source and target widths both follow `shown`, so the gauge is uncovered from the left,
        // not squeezed: at scale 2, 92 source pixels cover 184 on screen.
        c->drawStretched(s.gauge, shown, s.gaugeHeight, x, y, x + shown * scale, y + s.gaugeHeight * scale);
    }
    const int alpha = LoadingFadeAlpha(value, settings.LoadingScreenFades());
    // Drawn last, so that the fade darkens the background and the gauge together.
    if (alpha >= 0) c->drawBlackBox(start.screenWidth, start.screenHeight, alpha);
    c->flipScreen();
}

void DrawLoadingMessage(const char *utf8, int x, int y) {
    if (!utf8) return;
    // The size is read before it is changed so that it can be put back below; a result of 0 or
    // less is not a usable size and is not restored.
    const int size = QueryFontSize(DEFAULT_FONT_HANDLE);
    SetDefaultFontSize(14);
    // MissingImageText ends its lines in "\r\n"; they are reduced to "\n" before drawing.
    const std::string text = ReplaceAllText(utf8, "\r\n", "\n");
    DrawStringDefaultFont(x, y, text.c_str(), PackScreenColor(255, 255, 255), 0);
    if (size > 0) SetDefaultFontSize(size);
}
