/*
 * Carries out the function keys, the screenshot and the changes of window mode and scale.
 * RunDebugHotKeys, hung into the subsystem steps by InstallDebugHotKeys, reads the shared input
 * record and tests permission bytes, ini settings and the test-play flag where a key needs them.
 * Some effects are left as marks for others to pick up: scene control's abort byte, scene mode and
 * title request, and the screen clear request. The scale and screen mode functions use the same
 * maximised flag and window hooks as the keys. A screenshot holds the call in a loop of its own,
 * which may enter RunDebugHotKeys again.
 */
#include "app/DebugHotKeys.h"

#include "app/Download.h"
#include "app/FrameLoop.h"
#include "app/GameIni.h"
#include "app/InputPolling.h"
#include "app/SubsystemSteps.h"
#include "app/WindowTitle.h"
#include "data/DataServices.h"
#include "data/GamePaths.h"
#include "data/GameSettings.h"
#include "data/GameStateSetup.h"
#include "data/InputState.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "data/SystemValues.h"
#include "interpreter/DebugTextCommands.h"
#include "scene/FontTable.h"
#include "scene/GraphicCache.h"
#include "scene/MapState.h"
#include "scene/PictureList.h"
#include "text/EngineText.h"
#include "text/MessageCatalogue.h"

#include "MdFont.h"
#include "MdGfx.h"
#include "MdGraph.h"
#include "MdGraphSave.h"
#include "MdHandle.h"
#include "MdPlatform.h"
#include "MdWindow.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace {

// Function keys as indices of the input record's F2..F12 bytes.
constexpr int kF2 = 0, kF3 = 1, kF4 = 2, kF5 = 3, kF7 = 5, kF8 = 6, kF9 = 7, kF11 = 9, kF12 = 10;
// Permission bytes of the basic settings.
constexpr size_t kAllowF4 = 22, kAllowF5 = 23, kAllowF8 = 24, kAllowF11 = 25, kAllowF12 = 26, kAllowScreenshot = 27;
// Window style presets: the framed window and the borderless maximised one.
constexpr unsigned kFramedStyle = 7, kMaximisedStyle = 2;
constexpr int kWindowIcon = 100;

// Only read in this code; it is written through the reference that MainWindowMaximised() hands
// out.
bool g_mainWindowMaximised = false;
// Set when the Windows key is pressed and kept until RunDebugHotKeys finds the window active in
// full screen, where it reloads the graphics and clears the mark.
bool g_graphicsReloadPending = false;
// Set by ReloadGameDataWithNotice and collected by TakeScreenClearRequest.
bool g_screenClearRequest = false;
// A screenshot's notice waits for a key; the hot keys it runs meanwhile take no second screenshot.
bool g_screenshotWaiting = false;

bool Allowed(size_t settingByte) {
    const GameSettings &settings = GetGameSettings();
    // A settings table too short to hold the byte counts as a refusal, not as a permission.
    return settingByte < settings.bytes.size() && settings.bytes[settingByte] != 0;
}

bool WindowActive() {
    const InputDevices &d = GetInputDevices();
    // Without the hook the window counts as inactive, which holds back both the screenshot and the
    // pending graphics reload.
    return d.isWindowActive && d.isWindowActive() != 0;
}

void ApplyMouseCursor() { RUN_SUBSYSTEM_STEP(applyMouseCursorByte); }

void MaximiseMainWindow(bool maximise) {
    if (GetHotKeyWindowOps().maximiseMainWindow) GetHotKeyWindowOps().maximiseMainWindow(maximise);
}

// Scale + 0.001 first, then the scale, so that the whole-number scale is always applied.
void ApplyFramedScale(int scale) {
    SelectWindowStylePreset(kFramedStyle);
    SetWindowScale(scale + 0.001, -1.0);
    SelectWindowStylePreset(kFramedStyle);
    SetWindowScale(scale, -1.0);
}

void MoveWindowTopOnScreen() {
    int x = 0, y = 0;
    // Only a window whose top lies above the screen is moved, and only vertically, so that its
    // title bar can be reached again.
    if (QueryWindowScreenPos(&x, &y) == 0 && y < 0) SetWindowPosition(x, 0);
}

// A box over the whole screen, rounded down to a multiple of the scale, at `alpha` (255: opaque).
void DarkenScreen(int alpha) {
    const GameStateSetup &setup = GetGameStateSetup();
    // A scale below 1 counts as 1, which keeps the divisions below from dividing by zero. With a
    // scale of 2, a width of 641 is drawn as 640.
    const int scale = setup.scale >= 1 ? setup.scale : 1;
    if (alpha < 255) ApplyBlendMode(1, alpha);
    DrawBoxShape(0, 0, setup.screenWidth / scale * scale, setup.screenHeight / scale * scale, PackScreenColor(0, 0, 0), 1);
    // Blending is switched back here so that what is drawn next is not darkened too.
    ApplyBlendMode(0, 255);
}

// Steps through the whole-number scales that fit the desktop, then the maximised window, then
// scale 1 again. A 640 by 480 screen on a 1920 by 1080 desktop goes 1, 2, maximised, 1. Unless the
// window mode flag is 1, only the scale is put back to 1.
void ChangeWindowSize() {
    if (GetGameIniSettings().windowModeFlag != 1) {
        SetWindowScale(1.0, -1.0);
        MoveWindowTopOnScreen();
        return;
    }
    // Without the size hook the desktop stays 0 by 0, no scale fits, and the step from a framed
    // window goes straight to the maximised one.
    int desktopWidth = 0, desktopHeight = 0;
    if (GetHotKeyWindowOps().fullScreenClientSize)
        GetHotKeyWindowOps().fullScreenClientSize(&desktopWidth, &desktopHeight);
    double scaleX = 1.0, scaleY = 1.0;
    GetWindowScale(&scaleX, &scaleY);
    const GameStateSetup &setup = GetGameStateSetup();
    const int next = NextWindowScale(scaleX, g_mainWindowMaximised, setup.screenWidth, setup.screenHeight,
                                     desktopWidth, desktopHeight);
    if (next == 0) {
        SelectWindowStylePreset(kMaximisedStyle);
        MaximiseMainWindow(true);
        return;
    }
    // The maximised state is left before the framed style and scale are applied, as the step may
    // start from the maximised window.
    MaximiseMainWindow(false);
    ApplyFramedScale(next);
    SetWindowIconResource(kWindowIcon);
    MoveWindowTopOnScreen();
}

// Full screen and the maximised window both lead to the framed window at scale 1; the framed
// window leads to the maximised one. The window mode flag is 1 after every path, so this key
// leaves real full screen but does not return to it; WriteScreenModeValue can.
void ToggleFullScreen() {
    if (GetGameIniSettings().windowModeFlag <= 0) {
        ChangeWindowMode(1);
        // The draw target is selected again after the mode change and before the graphics are
        // reloaded.
        SelectDrawTarget(-2);
        ReloadGraphicsAfterModeChange();
        ApplyMouseCursor();
        ApplyFramedScale(1);
    } else if (g_mainWindowMaximised) {
        MaximiseMainWindow(false);
        ApplyFramedScale(1);
    } else {
        SelectWindowStylePreset(kMaximisedStyle);
        MaximiseMainWindow(true);
        GetGameIniSettings().windowModeFlag = 1;
        return;
    }
    GetGameIniSettings().windowModeFlag = 1;
    SetWindowIconResource(kWindowIcon);
}

void ReloadGameDataWithNotice() {
    DarkenScreen(180);
    SetDefaultFontSize(10);
    // The lines name what is brought up to date: map files, tile set settings, the user and system
    // databases and the common events. They add that the variable database is not updated, and
    // that in test play full screen needs Shift with F11.
    static const struct {
        int y;
        const char *text;
    } lines[] = {
        {150, "【注意】テストプレイ時はShiftを押しながらF11で全画面化になります（【非テストプレイ時】ならF11だけで全画面化です！）"},
        {168, "・マップファイル"},
        {186, "・タイルセット設定"},
        {204, "・ユーザデータベース・システムデータベース"},
        {222, "・コモンイベント"},
        {249, "以上のファイルを最新版に更新しています。"},
        {294, "※可変データベースは更新されませんのでご注意下さい。"},
    };
    for (const auto &line : lines)
        DrawStringDefaultFont(50, line.y, TranslateText(std::string_view(line.text)), PackScreenColor(200, 200, 255), 0);
    // The notice is shown before the reload starts, so that it stands on the screen while the
    // files are read.
    FlipScreen();
    ReloadChangedGameData();
    GetSceneControl().abortByte = 1;
    g_screenClearRequest = true;
    // Undoes the size of 10 set for the notice; without it later text in the default font would
    // stay small.
    SetDefaultFontSize(GetScreenState().baseFontSize);
}

// Puts up a black screen first, then stops the download and drops graphics, fonts and pictures.
// The icon list is loaded again after that release, and the scene mode and abort byte are set
// last. It returns to its caller like any other key, so the rest of RunDebugHotKeys still runs.
void ResetToTitle() {
    ResetHistoryValue() = 1;
    DarkenScreen(255);
    FlipScreen();
    AbortDownload();
    RUN_SUBSYSTEM_STEP(releaseEngineGraphics);
    GetFontTable().ResetFontCache();
    RUN_SUBSYSTEM_STEP(clearPictureList);
    RUN_SUBSYSTEM_STEP(loadIconList);
    SceneControl &control = GetSceneControl();
    control.sceneMode = 0;
    control.abortByte = 1;
}

bool ScreenshotAsked(const InputState &input) {
    // These conditions hold for both ways of asking below: the screenshot key of the input record
    // and the hook for Print Screen, which also needs its key to be enabled.
    if (g_screenshotWaiting || !WindowActive() || GetGameIniSettings().screenShotFlag == 0 || !Allowed(kAllowScreenshot))
        return false;
    if (input.screenshotHeld) return true;
    const HotKeyWindowOps &ops = GetHotKeyWindowOps();
    return ops.printScreenDown && ops.printScreenDown() && input.keyEnabled[kKeySysRq];
}

void DrawScreenshotNotice(const std::string &message, const std::string &fileName) {
    const GameStateSetup &setup = GetGameStateSetup();
    const int scale = setup.scale >= 1 ? setup.scale : 1;
    const int font = CreateFontToHandle(nullptr, 12, -1, -1, -1, -1, 0, -1);
    const int messageWidth = MeasureStringWidth(message.c_str(), static_cast<int>(message.size()), font, 0);
    const int nameWidth = MeasureStringWidth(fileName.c_str(), static_cast<int>(fileName.size()), font, 0);
    // Sizes are counted in unscaled units and multiplied back. With a height of 480 the band runs
    // from 192 to 288 and the two texts start at 228 and 252, at scale 1 as well as at scale 2.
    const int h = setup.screenHeight / scale, w = setup.screenWidth / scale;
    ApplyBlendMode(1, 180);
    DrawBoxShape(0, static_cast<int>(scale * h * 0.4), w * scale, static_cast<int>(scale * h * 0.6),
                 PackScreenColor(0, 90, 0), 1);
    ApplyBlendMode(0, 255);
    // With 16-pixel tiles both texts move up by 10 at scale 1 and by 20 at scale 2; at other
    // scales and tile sizes they stay.
    const int g = setup.tileSize == 16 ? (scale == 1 ? -10 : scale == 2 ? -20 : 0) : 0;
    const unsigned white = PackScreenColor(255, 255, 255);
    DrawStringWithFont(scale * (w / 2) - messageWidth / 2, g + scale * static_cast<int>(h / 2.1), message.c_str(),
                       white, font, 0, 0);
    DrawStringWithFont(scale * (w / 2) - nameWidth / 2, g + scale * static_cast<int>(h / 1.9), fileName.c_str(), white,
                       font, 0, 0);
    // The font is made for this one notice, so it is released here or each screenshot would leave
    // a handle behind.
    ReleaseHandle(font);
    FlipScreen();
}

// Waits for the notice to be dismissed; F11 and F12 run the hot keys again (a reset proceeds).
void WaitForScreenshotNotice() {
    FrameClock &clock = GetFrameClock();
    InputState &input = GetGameInputState();
    SceneControl &control = GetSceneControl();
    for (bool first = true;; first = false) {
        // The first pass skips the wait and the dismissal test, because the input record still
        // holds the state from before the notice. Pump and PollInput refresh it first.
        if (!first) {
            clock.Wait(16);
            if (input.functionHeld[kF11]) {
                // The nested call cannot take another screenshot, since g_screenshotWaiting is set
                // during the wait. Whatever it did, the notice ends with it.
                RunDebugHotKeys();
                return;
            }
            if (input.buttonsPressed[0] || input.escapePressed || input.mousePressed[0] || input.mousePressed[1]) {
                // TakeScreenshotWithNotice put its waiting text into the title, so dismissing the
                // notice leaves a title request behind, with a value of its own for test play.
                control.windowTitleRequest = GetGameStateSetup().testPlay ? -11 : -10;
                return;
            }
        }
        // The window closed while the notice showed: the program ends.
        if (clock.Pump() != 0) {
            control.sceneMode = -1;
            return;
        }
        PollInput(input);
        if (input.functionHeld[kF12]) {
            RunDebugHotKeys();
            return;
        }
    }
}

}  // namespace

// One table for the whole program. A hook may stay unset: the code here tests each one before
// calling it and skips that step or uses a fallback.
HotKeyWindowOps &GetHotKeyWindowOps() {
    static HotKeyWindowOps ops;
    return ops;
}

bool &MainWindowMaximised() { return g_mainWindowMaximised; }

int NextWindowScale(double currentScale, bool maximised, int screenWidth, int screenHeight, int desktopWidth,
                    int desktopHeight) {
    if (maximised) return 1;
    // The 0.01 makes up for a scale stored slightly low: 1.9999 still counts as 2.
    const int k = static_cast<int>(currentScale + 0.01);
    // The next scale must fit with a hundredth of the screen size to spare. A 960 by 540 screen on
    // a 1920 by 1080 desktop needs 1929.6 for scale 2, so it does not fit and the answer is 0,
    // which ChangeWindowSize takes as maximise.
    if ((k + 1.01) * screenWidth <= desktopWidth && (k + 1.01) * screenHeight <= desktopHeight) return k + 1;
    return 0;
}

int32_t ReadWindowScalePercent() { return static_cast<int32_t>(GetWindowScale(nullptr, nullptr) * 100.0 + 0.001); }

namespace {

// Style preset 7 with the scale applied as scale + 0.01 first, then the scale itself.
void ApplyFramedScalePercent(double scale) {
    SelectWindowStylePreset(kFramedStyle);
    SetWindowScale(scale + 0.01, -1.0);
    SetWindowScale(scale, -1.0);
}

}  // namespace

int32_t LimitWindowScalePercent(int32_t percent, int screenWidth, int screenHeight, int desktopWidth,
                                int desktopHeight) {
    // The lower limit is applied first, so the desktop's limit wins where the two conflict.
    if (percent < 25) percent = 25;
    // Unknown sizes, given as 0, skip the upper limit and with it a division by zero.
    if (desktopWidth > 0 && desktopHeight > 0 && screenWidth > 0 && screenHeight > 0) {
        // The tighter direction decides: 640 by 480 on 1920 by 1080 gives 300 and 225, so a wish
        // for 400 becomes 225. The products are made in 64 bits so that large sizes do not
        // overflow.
        const int64_t fits = std::min(int64_t(desktopWidth) * 100 / screenWidth, int64_t(desktopHeight) * 100 / screenHeight);
        if (percent > fits) percent = static_cast<int32_t>(fits);
    }
    return percent;
}

void WriteWindowScalePercent(int32_t percent) {
    int desktopWidth = 0, desktopHeight = 0;
    if (GetHotKeyWindowOps().fullScreenClientSize)
        GetHotKeyWindowOps().fullScreenClientSize(&desktopWidth, &desktopHeight);
    const GameStateSetup &setup = GetGameStateSetup();
    percent = LimitWindowScalePercent(percent, setup.screenWidth, setup.screenHeight, desktopWidth, desktopHeight);
    // A maximised window is released first, so that the scale applies to the framed window.
    MaximiseMainWindow(false);
    ApplyFramedScalePercent(percent / 100.0);
}

int32_t ReadScreenModeValue() {
    // Full screen is tested first; the maximised flag counts only for a window.
    if (!IsWindowedMode()) return kScreenModeFullScreen;
    return g_mainWindowMaximised ? kScreenModeVirtualFullScreen : kScreenModeWindow;
}

void WriteScreenModeValue(int32_t mode) {
    // Any other value is ignored and leaves window and settings as they are.
    if (mode != kScreenModeWindow && mode != kScreenModeVirtualFullScreen && mode != kScreenModeFullScreen) return;
    // Taken before the flag is overwritten below; it decides later whether the scale is kept and
    // the graphics reloaded.
    const bool wasFullScreen = GetGameIniSettings().windowModeFlag <= 0;
    if (mode == kScreenModeFullScreen) {
        GetGameIniSettings().windowModeFlag = 0;
        ChangeWindowMode(0);
        SelectDrawTarget(-2);
        ReloadGraphicsAfterModeChange();
        ApplyMouseCursor();
        return;
    }
    // The scale is read before the mode changes. Only a framed window's scale is carried over;
    // coming from full screen or the maximised window, or with a scale near zero, the window
    // starts at 1.0.
    double scale = GetWindowScale(nullptr, nullptr);
    if (scale <= 0.01 || wasFullScreen || g_mainWindowMaximised) scale = 1.0;
    GetGameIniSettings().windowModeFlag = 1;
    ChangeWindowMode(1);
    SelectDrawTarget(-2);
    if (mode == kScreenModeVirtualFullScreen) {
        SelectWindowStylePreset(kMaximisedStyle);
        MaximiseMainWindow(true);
        ApplyMouseCursor();
        if (wasFullScreen) ReloadGraphicsAfterModeChange();
        return;
    }
    MaximiseMainWindow(false);
    ApplyMouseCursor();
    // A change between the framed and the maximised window keeps the graphics, so only leaving
    // full screen needs the reload.
    if (wasFullScreen) ReloadGraphicsAfterModeChange();
    ApplyFramedScalePercent(scale);
    MoveWindowTopOnScreen();
}

// The fields are year, month, day, hour, minute and second. The fallback values of
// TakeScreenshotWithNotice give ScreenShot_1970_0101_00_00_00.png.
std::string ScreenshotFileName(const int fields[6]) {
    char name[64];
    std::snprintf(name, sizeof name, "ScreenShot_%d_%02d%02d_%02d_%02d_%02d.png", fields[0], fields[1], fields[2],
                  fields[3], fields[4], fields[5]);
    return name;
}

std::string TakeScreenshotWithNotice() {
    ShowWindowTitleText(TranslateText(std::string_view("スクリーンショット撮影中です、しばらくお待ち下さい")));
    // These values remain when there is no time hook and the local time cannot be found, so the
    // file still gets a well-formed name.
    int fields[6] = {1970, 1, 1, 0, 0, 0};
    if (GetHotKeyWindowOps().localTime) {
        GetHotKeyWindowOps().localTime(fields);
    } else {
        const std::time_t now = std::time(nullptr);
        if (const std::tm *t = std::localtime(&now)) {
            // The C library counts years from 1900 and months from 0, hence the two additions.
            const int local[6] = {t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec};
            for (int i = 0; i < 6; ++i) fields[i] = local[i];
        }
    }
    const std::string fileName = ScreenshotFileName(fields);
    const GameStateSetup &setup = GetGameStateSetup();
    const int graph = CreateScreenGraph(setup.screenWidth, setup.screenHeight, 0);
    bool saved = false;
    if (graph >= 0) {
        // The screen is copied before the notice is drawn, so the notice does not appear in the
        // picture.
        CaptureDrawTargetToGraph(0, 0, setup.screenWidth, setup.screenHeight, graph);
        MakeFoldersInGameFolder(fileName);
        saved = SaveGraphAsPng(graph, 0, 0, setup.screenWidth, setup.screenHeight, PathInGameFolder(fileName).c_str(),
                               6) == 0;
        // Released whether or not the file was written. If no graph could be made, saved stays
        // false and the notice tells of the failure.
        ReleaseHandle(graph);
    }
    // A file that could not be written is said so, not announced as taken.
    DrawScreenshotNotice(TranslateText(std::string_view(saved ? "スクリーンショットを撮影しました"
                                                              : "スクリーンショットを保存できませんでした")),
                         fileName);
    // Must be set before the wait and cleared after it: the hot keys run from inside the wait
    // would otherwise start a screenshot within this one.
    g_screenshotWaiting = true;
    WaitForScreenshotNotice();
    g_screenshotWaiting = false;
    return fileName;
}

// Handles the keys in a fixed order, so several pressed in one frame all take effect. The result
// is -1 on every path.
int RunDebugHotKeys() {
    InputState &input = GetGameInputState();
    SceneControl &control = GetSceneControl();
    const bool testPlay = GetGameStateSetup().testPlay;
    const HotKeyWindowOps &ops = GetHotKeyWindowOps();

    if (input.functionPressed[kF2] && GetGameIniSettings().selectedTextToClipBoardF2 == 1 && ops.copySelectedText)
        ops.copySelectedText();
    if (input.functionPressed[kF3] && testPlay) {
        if (IsDebugWindowOpen()) {
            RUN_SUBSYSTEM_STEP(destroyDebugWindow);
        } else {
            RUN_SUBSYSTEM_STEP(createDebugWindow);
        }
    }
    if (input.functionPressed[kF4] && Allowed(kAllowF4)) {
        ChangeWindowSize();
        ApplyMouseCursor();
        control.ApplyMouseClip(-1);
    }
    // Goes round the levels 0, 1, 2 and back to 0.
    if (input.functionPressed[kF5] && Allowed(kAllowF5)) SetFrameSkipLevel((GetFrameRateState().frameSkipLevel + 1) % 3);
    // The remainder keeps the dividend's sign: a pending -10 gives -1, a pending -11 gives 0.
    if (input.functionPressed[kF8] && Allowed(kAllowF8)) control.windowTitleRequest = (control.windowTitleRequest + 1) % 2;
    if (input.functionPressed[kF7] && testPlay && ops.listPictures) ops.listPictures();
    if (input.functionPressed[kF9]) {
        if (control.mouseClipEnabled) {
            // Swaps the clip mode between 0 and 1, and only while clipping is enabled; the
            // variable window below depends on test play alone.
            control.ApplyMouseClip(1 - control.mouseClipMode);
            control.windowTitleRequest = -10;
        }
        if (testPlay && ops.showVariables) ops.showVariables(true);
    }
    // In test play F11 alone reloads the game data, so full screen takes Shift as well and the
    // permission byte is not asked. Outside test play the permission decides.
    const bool fullScreenKey = testPlay ? input.shiftHeld && input.functionPressed[kF11]
                                        : input.functionPressed[kF11] && Allowed(kAllowF11);
    if (fullScreenKey) ToggleFullScreen();
    if (testPlay && input.functionPressed[kF11] && !input.shiftHeld) ReloadGameDataWithNotice();
    if (input.functionPressed[kF12] && GetGameIniSettings().f12Reset != 0 && Allowed(kAllowF12)) ResetToTitle();

    // While the window is inactive or not in full screen the reload stays pending. As the Windows
    // key is looked at afterwards, a press in this call is served by a later one at the earliest.
    if (g_graphicsReloadPending && WindowActive() && GetGameIniSettings().windowModeFlag == 0) {
        SetWindowScale(1.0, -1.0);
        ReloadGraphicsAfterModeChange();
        ApplyMouseCursor();
        g_graphicsReloadPending = false;
    }
    if (input.windowsKeyPressed) g_graphicsReloadPending = true;

    // Comes last because it does not return until the notice is dismissed.
    if (ScreenshotAsked(input)) TakeScreenshotWithNotice();
    return -1;
}

void ReloadGraphics(int mode) {
    // The images are named by full paths below the game folder; the current folder stays the
    // program's, which the loads of the data folder (common events, databases, sounds) rely on.
    // A mode change ended the font system with the graphics, and every font handle with it: the
    // font table's fonts are made anew at their next use. (After a lost device the fonts were made
    // again under their old handles.)
    if (mode == 1) GetFontTable().ResetFontCache();
    RUN_SUBSYSTEM_STEP(reloadChoiceWindowImages);
    RUN_SUBSYSTEM_STEP(reloadMessageWindowSkin);
    GetGraphicCache().ReLoadGraphic(mode);
    RUN_SUBSYSTEM_STEP(loadIconList);
    GetPictureList().ReloadAllPictures(mode);
    SceneControl &control = GetSceneControl();
    // The captures are made anew before the mask is selected, and the reload request is raised
    // once everything above is done.
    control.RecreateTransitionCaptures();
    control.SelectTransitionMask(-2, 0, 0);
    control.reloadRequest = 1;
}

bool TakeScreenClearRequest() {
    // Reading clears the mark, so one data reload leads to one screen clear.
    const bool asked = g_screenClearRequest;
    g_screenClearRequest = false;
    return asked;
}

void InstallDebugHotKeys() {
    SubsystemSteps &s = g_SubsystemSteps;
    // The lambda drops the result, which is -1 in any case.
    s.runDebugHotKeys = [] { RunDebugHotKeys(); };
    s.takeScreenClearRequest = TakeScreenClearRequest;
}
