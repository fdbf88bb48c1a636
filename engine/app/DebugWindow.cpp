/*
 * Keeps the text of a test-play debug log and carries it to a dialog and to a file, while the
 * dialog itself sits behind function pointers that may be null. Text arrives through the hooks
 * that InstallDebugWindow sets, which append it and mark a refresh as wanted; RefreshDebugWindow
 * then cuts and escapes the tail for display. Saving takes the whole text instead. The state and
 * the pointers are single shared objects, created at their first use.
 */
#include "app/DebugWindow.h"

#include "app/EnginePaths.h"
#include "app/ErrorReporter.h"
#include "app/SubsystemSteps.h"
#include "interpreter/InterpreterLinks.h"
#include "text/EngineText.h"
#include "text/LocaleTable.h"
#include "text/MessageCatalogue.h"

#include "MdChar.h"

#include <cstdint>

DebugWindowState &GetDebugWindowState() {
    static DebugWindowState state;
    return state;
}

DebugWindowOps &GetDebugWindowOps() {
    static DebugWindowOps ops;
    return ops;
}

std::string EscapeForDebugList(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The loop's own step follows the i += 2, so all three bytes are consumed: 01 02 01 02 01
        // gives a backslash followed by 02 01.
        if (text[i] == '\x01' && i + 2 < text.size() && text[i + 1] == '\x02' && text[i + 2] == '\x01') {
            out += '\\';
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string DebugWindowShownText(const std::string &text, int codePage) {
    if (text.size() <= kDebugWindowShownBytes) return EscapeForDebugList(text);
    const size_t mark = text.size() - kDebugWindowShownBytes;
    // Characters are found from the start: in a double-byte code page a trail byte can look like a
    // lead byte, so only a walk from a known boundary finds the boundaries.
    size_t at = 0;
    // With 2,005 bytes the mark is 5: double-byte characters step through 0, 2, 4 and 6, so the
    // shown text starts at 6 and holds 1,999 bytes. A length below 1 counts as 1, or the walk
    // would not end.
    while (at < mark) {
        const int bytes = GetCharBytes(text.c_str() + at, codePage);
        at += bytes >= 1 ? static_cast<size_t>(bytes) : 1;
    }
    return EscapeForDebugList(std::string_view(text).substr(at < text.size() ? at : text.size()));
}

std::string DebugLogText(const std::string &text) {
    std::string lines;
    lines.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The file write adds a CR to each LF, so a CR kept here would give CR CR LF. A CR with no
        // LF after it stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lines += text[i];
    }
    return EscapeForDebugList(lines);
}

int DebugWindowX(int mainWindowRight, int monitorRight) {
    // A main window ending at 1900 on a monitor ending at 1920 gives the smaller of 1902 and 1720,
    // so 1720.
    const int beside = mainWindowRight + 2, edge = monitorRight - 200;
    return beside < edge ? beside : edge;
}

bool CollectMonitorRect(MonitorList &list, const MonitorRect &rect) {
    if (list.rects.size() < list.capacity) list.rects.push_back(rect);
    return true;
}

bool NearestMonitorRect(const MonitorList &list, int x, int y, MonitorRect *out) {
    int64_t best = -1;
    for (const MonitorRect &r : list.rects) {
        // Distance to the rectangle (right and bottom exclusive); 0 inside.
        const int64_t dx = x < r.left ? int64_t(r.left) - x : x >= r.right ? int64_t(x) - r.right + 1 : 0;
        const int64_t dy = y < r.top ? int64_t(r.top) - y : y >= r.bottom ? int64_t(y) - r.bottom + 1 : 0;
        const int64_t d = dx * dx + dy * dy;
        // The strict comparison keeps the first of equally near monitors. While best is -1 nothing
        // has been found, so an empty list leaves *out untouched.
        if (best < 0 || d < best) best = d, *out = r;
    }
    return best >= 0;
}

void CreateDebugWindow() {
    const DebugWindowOps &ops = GetDebugWindowOps();
    // When no dialog is made the state stays as it was; lines kept from earlier are dropped only
    // after a success.
    if (!ops.create || !ops.create()) return;
    DebugWindowState &state = GetDebugWindowState();
    state.text.clear();
    state.refreshPending = true;
    state.open = true;
}

void DestroyDebugWindow() {
    // Marked closed first, so a refresh arriving during the destroy does not reach the dialog. The
    // text is kept.
    GetDebugWindowState().open = false;
    if (GetDebugWindowOps().destroy) GetDebugWindowOps().destroy();
}

void RefreshDebugWindow() {
    DebugWindowState &state = GetDebugWindowState();
    if (state.open && GetDebugWindowOps().showText)
        GetDebugWindowOps().showText(DebugWindowShownText(state.text, LocaleCodePage(CurrentLocaleName())));
    state.refreshPending = false;
}

void SaveDebugLog() {
    // WriteTextFile turns each "\n" into CR LF, as the text-mode write of the log does.
    WriteTextFile(DebugLogText(GetDebugWindowState().text), kDebugLogFileName);
    if (GetDebugWindowOps().openFile) GetDebugWindowOps().openFile(kDebugLogFileName);
    ReportError(true, TranslateText("デバッグウィンドウの内容をDebugLog.txtにセーブしました"), "", "");
}

void InstallDebugWindow() {
    SubsystemSteps &s = g_SubsystemSteps;
    s.createDebugWindow = CreateDebugWindow;
    s.destroyDebugWindow = DestroyDebugWindow;
    s.appendDebugText = [](const std::string &localeText) {
        GetDebugWindowState().text += localeText;
        GetDebugWindowState().refreshPending = true;
    };
    s.refreshDebugWindow = RefreshDebugWindow;
    InterpreterLinks &links = GetInterpreterLinks();
    links.debugWindowOpen = [] { return GetDebugWindowState().open; };
    // Copies the step assigned above, so that assignment has to come first.
    links.appendDebugText = s.appendDebugText;
    links.clearDebugText = [] { GetDebugWindowState().text.clear(); };
    links.requestDebugWindowRefresh = [] { GetDebugWindowState().refreshPending = true; };
}
