// The error reporter (see ErrorReporter.h).
#include "app/ErrorReporter.h"

#include "text/EngineText.h"
#include "app/FrameLoop.h"
#include "app/InputPolling.h"
#include "app/StartupState.h"
#include "app/SubsystemSteps.h"
#include "data/DataText.h"
#include "data/GameStateSetup.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "data/VariableStore.h"
#include "text/LocaleTable.h"
#include "text/MessageCatalogue.h"

#include "MdGfx.h"
#include "MdPlatformFs.h"
#include "MdWindow.h"

#include <cstdio>
#include <cstring>

namespace {

const char16_t kErrorLogName[] = u"Game_ErrorLog.txt";
const char kSeparator[] = "--------------------";

// The interpreter stops at once when its command counter reaches this.
constexpr int kStopCommandCount = 5000000;
// Rounds a held Confirm or left button may last before it counts as the acknowledgement.
constexpr int kHeldRounds = 10;

// One line of the panel at x = 10; a line at least as wide as the screen goes onto two lines of
// half its bytes each, the second at y2 (splittable lines only). The text comes with the fonts.
void DrawPanelLine(const std::string &line, int y, int y2, bool splittable) {
    if (!g_SubsystemSteps.drawDefaultFontText) return;
    const unsigned white = PackScreenColor(255, 255, 255);
    const int width = g_SubsystemSteps.measureDefaultFontText
                          ? g_SubsystemSteps.measureDefaultFontText(line.c_str(), static_cast<int>(line.size()))
                          : 0;
    if (splittable && width >= GetGameStateSetup().screenWidth) {
        const size_t cut = PanelSplitPoint(line);
        g_SubsystemSteps.drawDefaultFontText(10, y, line.substr(0, cut).c_str(), white);
        g_SubsystemSteps.drawDefaultFontText(10, y2, line.substr(cut).c_str(), white);
    } else {
        g_SubsystemSteps.drawDefaultFontText(10, y, line.c_str(), white);
    }
}

void DrawErrorPanel(const std::string (&lines)[3]) {
    PrepareErrorScreenFont();
    ApplyBlendMode(1, 240);
    DrawBoxShape(0, 192, GetGameStateSetup().screenWidth, 288, PackScreenColor(0, 50, 0), 1);
    ApplyBlendMode(0, 255);
    ApplyDrawBright(255, 255, 255);
    DrawPanelLine(lines[0], 200, 210, true);
    DrawPanelLine(lines[1], 234, 244, true);
    DrawPanelLine(lines[2], 260, 0, false);
    FlipScreen();
}

// The window was closed, or the program is ending: the running interpreter stops at once and the
// program ends after this frame.
void TakeEndPath(SceneControl &control) {
    control.commandsThisFrame = kStopCommandCount;
    control.sceneMode = -1;
}

// Two turns of the message pump; false when it reports the end.
bool PumpTwice() {
    FrameClock &clock = GetFrameClock();
    if (clock.Pump() != 0) return false;
    return clock.Pump() == 0;
}

enum class Acknowledged { No, Yes, WindowEnded };

// Rounds of input polling until the report is acknowledged: a fresh press of Confirm or of the
// left mouse button, Confirm or the button held for more than ten rounds, or F11/F12 (the test-play
// hot keys run once).
Acknowledged WaitForAcknowledgement() {
    InputState &input = GetGameInputState();
    int heldRounds = 0;
    for (;;) {
        PollInput(input);
        if (input.functionHeld[9] || input.functionHeld[10]) {
            RUN_SUBSYSTEM_STEP(runDebugHotKeys);
            return Acknowledged::Yes;
        }
        if (input.buttonsPressed[0] || input.mousePressed[0]) return Acknowledged::Yes;
        if (input.buttons[0] || input.mouseHeld[0]) {
            if (++heldRounds > kHeldRounds) return Acknowledged::Yes;
        } else {
            heldRounds = 0;
        }
        GetFrameClock().Wait(16);
        if (!PumpTwice()) return Acknowledged::WindowEnded;
    }
}

}  // namespace

std::string ErrorLogBytes(const char *line) {
    std::string bytes;
    for (const char *p = line ? line : ""; *p; ++p) {
        if (*p == '\n') bytes += '\r';
        bytes += *p;
    }
    bytes += "\r\r\n";
    return bytes;
}

std::string HideExecutableFolder(const std::string &line, const std::string &folder, bool anywhere) {
    if (folder.empty()) return line;
    if (anywhere) {
        const size_t at = line.find(folder);
        return at == std::string::npos ? line : line.substr(at + folder.size());
    }
    return line.compare(0, folder.size(), folder) == 0 ? line.substr(folder.size()) : line;
}

size_t PanelSplitPoint(const std::string &line) {
    size_t cut = line.size() / 2;
    // Back over at most three continuation bytes: a UTF-8 character has at most four bytes, and
    // bytes that are no UTF-8 are cut where they stand.
    for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80; ++back) --cut;
    if ((static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) cut = line.size() / 2;
    return cut;
}

std::string ErrorLocationText(const ExecutionLocation &location) {
    std::string text = " -->[";
    if (location.mapEvent != -1) text += FormatDataText("MapEv%d/", {location.mapEvent});
    if (location.commonEvent != -1) text += FormatDataText(DataMessageText("ｺﾓﾝ%d/"), {location.commonEvent});
    text += FormatDataText(DataMessageText("%d行]"), {location.line});
    return text;
}

ErrorReportTexts FormatErrorReport(const std::string &line1, const std::string &line2, const std::string &line3,
                                   const std::string &executableFolder, const ExecutionLocation &location) {
    ErrorReportTexts t;
    t.lines[0] = HideExecutableFolder(line1, executableFolder, true);
    t.lines[1] = HideExecutableFolder(line2, executableFolder, false);
    t.lines[2] = HideExecutableFolder(line3, executableFolder, false);
    for (const std::string &line : t.lines) t.logBytes += ErrorLogBytes(line.c_str());
    t.logBytes += ErrorLogBytes(kSeparator);
    t.debugText = t.lines[0] + "\r\n" + t.lines[1] + "\r\n" + t.lines[2] + ErrorLocationText(location) + "\r\n";
    t.lastErrorText = t.lines[0] + "\n" + t.lines[1] + "\n" + t.lines[2];
    return t;
}

bool AppendErrorLog(const char *line) {
    const std::string bytes = ErrorLogBytes(line);
    FILE *file = PlatOpenFile(kErrorLogName, "ab");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    return written && flushed && closed;
}

bool DeleteErrorLog() {
    std::remove("Game_ErrorLog.txt");
    return true;
}

void PrepareErrorScreenFont() {
    RUN_SUBSYSTEM_STEP(setDefaultFont, TranslateText(std::string_view("Meiryo")), 11, 2, 5);
}

bool IsErrorReporterSilent() {
    const SceneControl &control = GetSceneControl();
    return control.abortByte != 0 || control.sceneMode <= 0;
}

void ReportError(bool flushSaves, const std::string &line1, const std::string &line2, const std::string &line3) {
    if (IsErrorReporterSilent()) return;
    SceneControl &control = GetSceneControl();
    if (flushSaves) RUN_SUBSYSTEM_STEP(flushPendingSaveWrites);

    ExecutionLocation location;
    GetVariableHost().GetExecutionLocation(location);
    const ErrorReportTexts texts = FormatErrorReport(line1, line2, line3, ExeFolderText(), location);
    for (const std::string &line : texts.lines) AppendErrorLog(line.c_str());
    AppendErrorLog(kSeparator);
    if (IsWindowClosing() || control.sceneMode == -1) return TakeEndPath(control);

    DrawErrorPanel(texts.lines);
    RUN_SUBSYSTEM_STEP(appendDebugText, Utf8ToLocaleString(texts.debugText, CurrentLocaleName()));
    control.lastErrorText = texts.lastErrorText;
    RUN_SUBSYSTEM_STEP(refreshDebugWindow);
    if (!PumpTwice() || WaitForAcknowledgement() == Acknowledged::WindowEnded) return TakeEndPath(control);
    RUN_SUBSYSTEM_STEP(setDefaultFontSize, GetScreenState().baseFontSize);
}
