// The window title and the loading screen.
//
// The title names the game (templates with the markers "<TITLE>", "<TITLE_PLUS>", "<SOFT>" and,
// during the start-up, "<GUAGE>" for a four-step progress gauge) and, on request, how fast it runs.
// The loading screen is a background image with a gauge image that fills from left to right,
// faded in and out.
#pragma once

#include "app/DebugViews.h"

#include <cstdint>
#include <string>
#include <vector>

struct GameSettings;

// ---- Texts -----------------------------------------------------------------------------------

// The default window title template, in the current language.
std::string DefaultWindowTitleTemplate();
// Replaces "<TITLE>" (settings string 0), "<TITLE_PLUS>" (string 8) and "<SOFT>" (the software-mode
// marker when softMode is 1 or more; removed otherwise, or always when keepSoft is false).
std::string ReplaceTitleMarkers(std::string text, const GameSettings &settings, int softMode, bool keepSoft = true);
// "■ " stage times, then "□ " 4 - stage times (catalogue texts).
std::string BuildStartupGauge(int stage);
// The title of a start-up stage (-1 before the media layer starts, then 0..4). `gauge` is the
// switch of the gauge: switched on by a template with "<GUAGE>", it stays on.
std::string BuildStartupWindowTitle(int stage, const GameSettings &settings, int softMode, bool &gauge);
// The normal title: template string 12 (or the default) with the markers replaced; a non-empty
// title text of the screen state replaces it.
std::string BuildNormalWindowTitle(const GameSettings &settings, int softMode, const std::string &screenStateTitle);
// The bar of the test-play title: for each whole millisecond i below the time, "|" while i < 10,
// "■" for i in 10..25 divisible by 3, "★" for i above 25 divisible by 5; at most 21 marks.
std::string BuildProcessingTimeBar(int64_t microseconds);

struct TestPlayTitleValues {
    int drawnRate = 0;              // drawn frames in the last second
    int64_t drawMicroseconds = 0;   // this frame's draw time
    int64_t longestMicroseconds = 0;  // the longest processing time of the last five frames
    int measuredRate = 0;
    int mouseX = 0, mouseY = 0;     // already divided by the screen scale where it is 2 or more
    int graphCount = 0;
    int mostCommands = 0;           // the largest command count of the last five frames
    int frameSkipLevel = 0;
};
std::string BuildTestPlayWindowTitle(const TestPlayTitleValues &values);

// The frame-rate title outside test play.
std::string BuildFrameRateWindowTitle(int drawnRate, int measuredRate, int frameSkipLevel, bool cursorLockFeature,
                                      bool cursorLocked, int playerMayChangeSkip);

// ---- Title state and the per-frame update ---------------------------------------------------------

// Where a title goes (ApplyMainWindowTitle in the program). Null: nowhere.
using WindowTitleSink = int (*)(const char *utf8Title);
WindowTitleSink SetWindowTitleSink(WindowTitleSink sink);

// The title mode is the scene control's window-title request: -10 after a title pass outside test
// play (the normal title is to be set), 1 in test play, 0 once the normal title shows, -11 and 1
// for the frame-rate titles the hot keys switch to.
struct WindowTitleState {
    int previousMode = 0;
    int shownDrawnRate = -1, shownMeasuredRate = -1, shownSkipLevel = -1;
    int drawnCount = 0;       // drawn frames of the current second
    int drawnRate = 0;        // drawn frames of the last second
    int countStart = 0;       // ms
    bool countStarted = false;
    int commandCounts[5] = {0, 0, 0, 0, 0};  // newest first
    bool startupGauge = false;
};
WindowTitleState &GetWindowTitleState();

// Shows a text in the window title (until the next title update replaces it).
void ShowWindowTitleText(const std::string &utf8Title);

// Sets the title of a start-up stage and runs the message pump once.
void SetStartupWindowTitle(int stage);

// What the per-frame title update reads besides the frame-rate state.
struct WindowTitleInputs {
    bool testPlay = false;
    int softMode = 0;
    std::string screenStateTitle;   // the screen state's title text
    int mouseX = 0, mouseY = 0;     // in the window
    int screenScale = 1;
    int graphCount = 0;
    int64_t drawMicroseconds = 0;
    bool cursorLockFeature = false, cursorLocked = false;
    bool debugDataKeyHeld = false;  // F8
    bool replayPlaying = false;
    int replayFramesPlayed = 0;
    int screenWidth = 640, screenHeight = 480;
};
// Once per drawn frame. Besides the title it draws the replay clock while a replay plays and, in
// test play while F8 is held, the debug data over the screen; it keeps the drawn and the measured
// frame rates in the screen state (system values 32 and 31).
void UpdateWindowTitle(const WindowTitleInputs &inputs);

// ---- What the per-frame update draws -----------------------------------------------------------------

// A replay's frames played read as 60 frames a second: "%.2i:%.2i:%.2i" (hours, minutes, seconds).
std::string FormatReplayClock(int framesPlayed);
// The replay clock at (530, 460) in (235, 235, 255).
DebugViewPage ReplayClockItems(int framesPlayed);

// The debug data that F8 shows in test play.
struct DebugDataOverlay {
    int pictures = 0, pictureImages = 0, graphs = 0, sounds = 0;
    std::vector<std::string> runners;       // the running common-event runners, "%d(%d),"
    std::vector<std::string> events;        // the running events, "<%s%s%s%s %d行>"
    std::vector<std::string> pictureFiles;  // the loaded picture files
    std::vector<std::string> soundNames;    // the loaded sounds by their database names
};
// The running game's debug data (graphCount: the graph handles in use).
DebugDataOverlay CollectDebugData(int graphCount);
// The overlay over a width x height screen: a black box at alpha 180, then in white the counts and
// the four lists (common events and events across the screen, picture files and sounds in two
// columns); what does not fit above the bottom is left out.
DebugViewPage LayOutDebugDataOverlay(const DebugDataOverlay &data, int width, int height);

// ---- Loading screen ------------------------------------------------------------------------------

// The drawing the loading screen needs from the graphics front end. Without loadGraph no images
// are loaded; without drawMessage missing images are not named on the screen.
struct LoadingScreenCanvas {
    int (*loadGraph)(const char *path, int *width, int *height);  // a handle, or -1
    void (*releaseGraph)(int handle);
    void (*clearScreen)();
    void (*setBlendMode)(int mode, int parameter);
    // Draws the part (0, 0)-(srcWidth, srcHeight) of the graph into the rectangle, with transparency.
    void (*drawStretched)(int handle, int srcWidth, int srcHeight, int x1, int y1, int x2, int y2);
    void (*drawBlackBox)(int width, int height, int alpha);  // over the whole screen
    void (*drawMessage)(const char *utf8, int x, int y);     // white, default font at size 14
    void (*flipScreen)();
};
// Null until the graphics front end provides the canvas: the loading screen then draws nothing.
const LoadingScreenCanvas *SetLoadingScreenCanvas(const LoadingScreenCanvas *canvas);
// The canvas's drawMessage: the text in white with the default font at size 14 (a line feed per
// "\r\n"), the default size restored afterwards.
void DrawLoadingMessage(const char *utf8, int x, int y);

struct LoadingScreenState {
    int background = -1, backgroundWidth = 0, backgroundHeight = 0;
    int gauge = -1, gaugeWidth = 0, gaugeHeight = 0;
    bool light = false;
};
LoadingScreenState &GetLoadingScreenState();

// The gauge's drawn width at `value` percent.
int LoadingGaugeWidth(int value, int gaugeWidth);
// The alpha of the black box over the screen for a value (fade-in -100..-1 with settings byte 33
// bit 0, fade-out 101..199 with bit 1); -1 when no box is drawn.
int LoadingFadeAlpha(int value, int fadeBits);

// -1000 loads the images, -999 releases them, -100..199 draws a step; other values do nothing.
// `dataFolderText` prefixes the image names; `screenScale` scales the background and the gauge.
void DrawLoadingScreen(int value);
