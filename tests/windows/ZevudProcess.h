// Zevud.exe as a process for the tests that run it: a game folder with its own copy of the program
// and the small game of the game writer, the process (optionally with a library loaded into it
// before it runs) and its windows and message boxes, and the block the stand-in IME inside the
// program shares (windows/ImeStandIn.h) with the frames it presents.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data/CommonEvent.h"
#include "unit/SmallGame.h"
#include "windows/ImeStandIn.h"
#include "unit/OutcomeWait.h"
#include "windows/SentKeys.h"

namespace zevudtest {

namespace fs = std::filesystem;
using zvwait::AwaitOutcome;
using zvwait::kOutcomeCapMs;

inline std::wstring ExeFolder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path().wstring();
}

inline std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const fs::path &path, const std::string &bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A game folder with its own copy of the program: the program's folder is the game's.
class GameFolder {
public:
    GameFolder() {
        std::random_device rd;
        root_ = fs::temp_directory_path() / ("zvgame-" + std::to_string(rd()));
        fs::create_directories(root_);
        fs::copy_file(fs::path(ExeFolder()) / "Zevud.exe", root_ / "Zevud.exe");
    }
    ~GameFolder() {
        std::error_code ec;
        for (int i = 0; i < 50 && fs::exists(root_, ec); ++i) {
            fs::remove_all(root_, ec);
            if (ec) Sleep(100);
        }
    }
    void WriteGame(const std::string &dataFolder = "Data", const std::vector<CommonEvent> *commonEvents = nullptr) {
        for (const auto &file : BuildSmallGameFiles("Program Test Game", commonEvents))
            WriteFile(root_ / dataFolder / file.first, std::string(file.second.begin(), file.second.end()));
    }
    const fs::path &Root() const { return root_; }
    // "Game.ini" with "SoftModeFlag=1" and then `lines`: the program draws on the software renderer,
    // whose frames the stand-in library copies (a Direct3D present passes no frame through
    // SetDIBitsToDevice) and whose look the tests compute.
    void UseSoftwareRenderer(const std::string &lines = "") const {
        WriteFile(root_ / "Game.ini", "Start=0\r\nSoftModeFlag=1\r\n" + lines);
    }
    // "Game.ini" naming only the software renderer, for a run whose subject is not the picture: its
    // start and end take about 2 s less than Direct3D 11's under Wine, and its frames leave the
    // cores to the real-time checks. The program writes the rest ("Start" too) as on a first run.
    void ChooseSoftwareRenderer() const { WriteFile(root_ / "Game.ini", "SoftModeFlag=1\r\n"); }

private:
    fs::path root_;
};

struct ProgramWindow {
    HWND window = nullptr;
    std::wstring caption, text;
};

struct FindContext {
    DWORD pid;
    bool dialog;
    HWND found;
};

inline BOOL CALLBACK FindWindowOfProcess(HWND window, LPARAM param) {
    FindContext *c = reinterpret_cast<FindContext *>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != c->pid || !IsWindowVisible(window)) return TRUE;
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    if ((std::wcscmp(cls, L"#32770") == 0) != c->dialog) return TRUE;
    c->found = window;
    return FALSE;
}

inline BOOL CALLBACK LongestStatic(HWND child, LPARAM param) {
    std::wstring *best = reinterpret_cast<std::wstring *>(param);
    wchar_t cls[32] = {};
    GetClassNameW(child, cls, 32);
    if (_wcsicmp(cls, L"Static") != 0) return TRUE;
    wchar_t text[4096] = {};
    GetWindowTextW(child, text, 4096);
    if (std::wcslen(text) > best->size()) *best = text;
    return TRUE;
}

inline std::wstring WindowText(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
}

// Loads a library into a process that was created suspended, before its entry point runs.
inline bool LoadLibraryInto(HANDLE process, const fs::path &library) {
    const std::wstring path = library.wstring();
    const size_t bytes = (path.size() + 1) * sizeof(wchar_t);
    void *remote = VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!remote || !WriteProcessMemory(process, remote, path.c_str(), bytes, nullptr)) return false;
    auto load = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW")));
    HANDLE thread = CreateRemoteThread(process, nullptr, 0, load, remote, 0, nullptr);
    if (!thread) return false;
    DWORD module = 0;
    const bool loaded = WaitForSingleObject(thread, kOutcomeCapMs) == WAIT_OBJECT_0 && GetExitCodeThread(thread, &module) && module;
    CloseHandle(thread);
    return loaded;
}

// This process's environment block with Wine's DLL overrides extended by `overrides` (another
// "name,name=mode" entry), for a program started without the libraries it names.
inline std::vector<wchar_t> EnvironmentWithDllOverrides(const std::wstring &overrides) {
    std::vector<wchar_t> block;
    std::wstring existing;
    wchar_t *strings = GetEnvironmentStringsW();
    for (const wchar_t *p = strings; *p; p += std::wcslen(p) + 1) {
        if (_wcsnicmp(p, L"WINEDLLOVERRIDES=", 17) == 0) {
            existing = p + 17;
            continue;
        }
        block.insert(block.end(), p, p + std::wcslen(p) + 1);
    }
    FreeEnvironmentStringsW(strings);
    const std::wstring entry = L"WINEDLLOVERRIDES=" + (existing.empty() ? overrides : existing + L";" + overrides);
    block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    block.push_back(L'\0');
    return block;
}

class Program {
public:
    // With a library, it is loaded into the program before the program runs. The current folder is
    // the program's own unless another is given. dllOverrides, when given, is added to Wine's DLL
    // overrides of the process (L"d3d11,d3d9=d": a machine without Direct3D).
    Program(const fs::path &folder, const std::wstring &arguments, const fs::path &library = {},
            const fs::path &currentFolder = {}, const std::wstring &dllOverrides = {}) {
        std::wstring line = L"\"" + (folder / "Zevud.exe").wstring() + L"\" " + arguments;
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        DWORD flags = library.empty() ? 0 : CREATE_SUSPENDED;
        std::vector<wchar_t> environment;
        if (!dllOverrides.empty()) {
            environment = EnvironmentWithDllOverrides(dllOverrides);
            flags |= CREATE_UNICODE_ENVIRONMENT;
        }
        started_ = CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, flags,
                                  environment.empty() ? nullptr : environment.data(),
                                  (currentFolder.empty() ? folder : currentFolder).wstring().c_str(), &si, &pi_) != 0;
        if (!started_) startError_ = GetLastError();
        if (started_ && !library.empty())
            started_ = LoadLibraryInto(pi_.hProcess, library) && ResumeThread(pi_.hThread) != DWORD(-1);
    }
    DWORD ProcessId() const { return pi_.dwProcessId; }
    ~Program() {
        if (!started_) return;
        if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(pi_.hProcess, 99);
            WaitForSingleObject(pi_.hProcess, 5000);
        }
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    // Whether the process started; when it did not, the failure says the system's error code.
    ::testing::AssertionResult Started() const {
        if (started_) return ::testing::AssertionSuccess();
        if (startError_ == 0) return ::testing::AssertionFailure() << "the library was not loaded into Zevud.exe";
        return ::testing::AssertionFailure() << "Zevud.exe did not start: CreateProcessW's error " << startError_;
    }

    // The first visible window of the process of the kind asked for (a dialog: a message box or
    // the debug window), as it is now.
    bool Find(bool dialog, ProgramWindow *out) const {
        FindContext c = {pi_.dwProcessId, dialog, nullptr};
        EnumWindows(FindWindowOfProcess, reinterpret_cast<LPARAM>(&c));
        if (!c.found) return false;
        out->window = c.found;
        out->caption = WindowText(c.found);
        out->text.clear();
        if (dialog) EnumChildWindows(c.found, LongestStatic, reinterpret_cast<LPARAM>(&out->text));
        return true;
    }
    // Waits for such a window; false when the process ended first or the time passed.
    bool Await(bool dialog, ProgramWindow *out, DWORD timeoutMs = kOutcomeCapMs) {
        bool found = false;
        AwaitOutcome([&] { return (found = Find(dialog, out)) || Exited(); }, timeoutMs, 50);
        return found;
    }
    bool Exited() const { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0; }
    // The exit code once the process ended within the time; -1000 otherwise.
    int AwaitExit(DWORD timeoutMs = kOutcomeCapMs) {
        if (WaitForSingleObject(pi_.hProcess, timeoutMs) != WAIT_OBJECT_0) return -1000;
        DWORD code = 0;
        GetExitCodeProcess(pi_.hProcess, &code);
        return static_cast<int>(code);
    }

private:
    bool started_ = false;
    DWORD startError_ = 0;
    PROCESS_INFORMATION pi_ = {};
};

// Brings a window to the front and waits until the system has made it the foreground window: keys
// go to that window, and one sent before can reach the window that was in front.
inline bool BringToFront(HWND window) {
    return AwaitOutcome([window] {
        if (GetForegroundWindow() == window) return true;
        if (!IsWindow(window)) return false;
        SetForegroundWindow(window);
        return false;
    });
}

// Presses a message box's OK until the box is gone (a press that comes while the box is still
// being made can be lost); false when it stayed.
inline bool AnswerBox(HWND box) {
    return AwaitOutcome(
        [box] {
            if (!IsWindow(box)) return true;
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            return false;
        },
        kOutcomeCapMs, 100);
}

// A run of the program to its end: every message box it showed, in order, and its exit code.
struct AnsweredRun {
    std::vector<ProgramWindow> boxes;
    int exitCode = -1000;  // -1000: it did not end
};

// Waits for the program's end, answering each message box it shows with OK.
inline AnsweredRun AwaitExitAnsweringBoxes(Program &program) {
    AnsweredRun run;
    AwaitOutcome([&] {
        ProgramWindow box;
        if (program.Find(true, &box)) {
            run.boxes.push_back(box);
            AnswerBox(box.window);
        }
        return program.Exited();
    });
    run.exitCode = program.AwaitExit(0);
    return run;
}

inline EventCommand EventCmd(std::vector<int32_t> args, int indent = 0, std::vector<std::string> texts = {}) {
    EventCommand c;
    c.intArgs = std::move(args);
    c.indent = static_cast<uint8_t>(indent);
    c.stringArgs = std::move(texts);
    return c;
}

// The stand-in library that, loaded into the program, counts and copies the frames it presents.
inline fs::path StandInLibrary() { return fs::path(ExeFolder()) / "imestandin.dll"; }

// The block the stand-in IME inside the program shares (windows/ImeStandIn.h).
class StandInBlock {
public:
    explicit StandInBlock(DWORD processId) {
        wchar_t name[64];
        ImeStandInBlockName(processId, name, 64);
        mapping_ = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name);
        if (mapping_) block_ = static_cast<IME_STAND_IN_BLOCK *>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        process_ = OpenProcess(SYNCHRONIZE, FALSE, processId);
    }
    ~StandInBlock() {
        if (block_) UnmapViewOfFile(block_);
        if (mapping_) CloseHandle(mapping_);
        if (process_) CloseHandle(process_);
    }
    IME_STAND_IN_BLOCK *operator->() const { return block_; }
    explicit operator bool() const { return block_ != nullptr; }

    // Whether the program has ended.
    bool Ended() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }
    // Waits until `count` more frames were presented (each frame has handled the window's messages
    // first); false when the program ended first or they did not come within the time.
    bool AwaitFrames(LONG count, DWORD timeoutMs = kOutcomeCapMs) const {
        const LONG until = block_->frames + count;
        return AwaitOutcome([&] { return block_->frames >= until || Ended(); }, timeoutMs, 2) && block_->frames >= until;
    }
    // Holds `key` down across `frames` presented frames (at least two, so that an input poll of a
    // frame that began after the key went down sees it), lets it go and waits two frames more, so
    // that a poll has seen it up (the same key pressed again before would be no new press): a tap
    // that every poll in between sees held, however slowly the frames come. Only where the game
    // goes on presenting frames: a view, a notice or a panel that waits for a key presents none.
    bool HoldKey(WORD key, LONG frames) const {
        SendKey(key, false);
        const bool held = AwaitFrames(frames < 2 ? 2 : frames);
        SendKey(key, true);
        return held && AwaitFrames(2);
    }
    // Holds `keys` down until `done` holds (what they are for shows), then lets them go.
    template <class Done>
    bool HoldKeysUntil(std::initializer_list<WORD> keys, Done done) const {
        for (WORD key : keys) SendKey(key, false);
        const bool reached = AwaitOutcome([&] { return done() || Ended(); }) && done();
        for (WORD key : keys) SendKey(key, true);
        return reached;
    }
    // The last frame presented, without the unused top byte; empty (and a size of 0 x 0) when none
    // came, or when the program ended while it copied one. The copy is taken again until the
    // presenting side did not write the frame while it was read, however long a busy machine
    // keeps that side in the middle of a copy.
    std::vector<uint32_t> Frame(int *width, int *height) const {
        std::vector<uint32_t> frame;
        *width = *height = 0;
        bool whole = false;
        AwaitOutcome([&] {
            const LONG before = block_->frameSequence;
            if (before & 1) return Ended();
            const int32_t w = block_->frameWidth, h = block_->frameHeight;
            if (w < 0 || h < 0 || size_t(w) * size_t(h) > sizeof block_->frame / sizeof block_->frame[0]) return Ended();
            frame.assign(block_->frame, block_->frame + size_t(w) * size_t(h));
            MemoryBarrier();
            whole = block_->frameSequence == before;
            if (whole) *width = w, *height = h;
            return whole || Ended();
        }, kOutcomeCapMs, 1);
        if (!whole) frame.clear();
        for (uint32_t &p : frame) p &= 0xFFFFFF;
        return frame;
    }

    // The pixel (x, y) of the last frame presented, 0x00RRGGBB; 0 outside it or before the first.
    uint32_t Pixel(int x, int y) const {
        int width = 0, height = 0;
        const std::vector<uint32_t> frame = Frame(&width, &height);
        return x >= 0 && y >= 0 && x < width && y < height ? frame[size_t(y) * size_t(width) + size_t(x)] : 0;
    }

private:
    HANDLE mapping_ = nullptr;
    IME_STAND_IN_BLOCK *block_ = nullptr;
    HANDLE process_ = nullptr;
};

// Whether the last frame shows the error panel at its left edge: (0, 50, 0) at alpha 240 over a
// black 640 x 480 screen, from y 192 to 288.
inline bool ShowsPanel(const StandInBlock &screen) {
    const uint32_t c = screen.Pixel(5, 240);
    return (c >> 16) <= 8 && std::abs(int(c >> 8 & 0xFF) - 47) <= 4 && (c & 0xFF) <= 8;
}

// Confirms the error panel once it shows: Return is held until the game presents a frame again
// (the panel holds the frames while it waits for Confirm), then let go.
inline bool ConfirmPanel(HWND window, const StandInBlock &screen) {
    if (!AwaitOutcome([&] { return ShowsPanel(screen); })) return false;
    BringToFront(window);
    SendKey(VK_RETURN, false);
    const bool resumed = screen.AwaitFrames(1);
    SendKey(VK_RETURN, true);
    return resumed;
}

}  // namespace zevudtest
