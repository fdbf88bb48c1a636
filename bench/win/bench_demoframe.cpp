// The meadow game (tests/games/meadow.json: the demo's map from the start, authored through the game
// description) on each renderer under
// wine64, as "Game.ini" chooses it, then the start-up of the program itself:
// - a copy of this program plays the game in-process (RunGame, the program's main function) on one
//   renderer and, from three seconds after its first frame, measures ten seconds: the frames the
//   loop ran and drew a second, the processor time of the process, of its game thread and of the
//   wineserver in cores as the system counts them, the pacing's share of the process's time and the
//   frame intervals (WinBenchFrames.h);
// - Zevud.exe from beside this program (the file as it is shipped) is started three times on each
//   renderer: the time from its start to its window, and to its first frame (when the first drawn
//   frame sets the game's window title in place of the start-up gauge), the medians.
// Under llvmpipe the "GPU" is the processor: Direct3D's drawing counts as processor time.
//   bench_demoframe.exe [plays [renderer...]]   each renderer (software, d3d11, d3d9; all when
//                                               none is named) is played `plays` times (1)
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "MdWindow.h"
#include "TestFolders.h"
#include "WinBenchFrames.h"
#include "app/Windows/GameMain.h"
#include "interpreter/EventInterpreter.h"

namespace fs = std::filesystem;
using namespace winbench;

namespace {

constexpr DWORD kSettleMs = 3000, kMeasureMs = 10000;
constexpr int kStarts = 3;

std::atomic<int> g_probes{-1};  // -1 not yet known, 0 failed, 1 in place

DWORD WINAPI PlayGame(void *) {
    g_probes = InstallFrameProbes() ? 1 : 0;
    RunGame(GetModuleHandleW(nullptr), nullptr, L"-f Data", SW_SHOW);
    return 0;
}

int Play() {
    // The game runs on a thread with the program's interpreter stack, as in Zevud.exe.
    HANDLE game = CreateThread(nullptr, kInterpreterStackBytes, PlayGame, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION,
                               nullptr);
    if (!game) return 1;
    const double deadline = CounterSeconds() + 60;
    while (!Probes().running && CounterSeconds() < deadline && WaitForSingleObject(game, 10) == WAIT_TIMEOUT) {
    }
    if (g_probes != 1 || !Probes().running) {
        std::printf("%-12s %s\n", "?", g_probes == 0 ? "/proc cannot be read: no figures" : "the game did not run");
    } else {
        Sleep(kSettleMs);
        const FrameSample a = TakeFrameSample();
        Sleep(kMeasureMs);
        const FrameSample b = TakeFrameSample();
        PrintFigures(RendererName(), Figures(a, b));
    }
    std::fflush(stdout);
    if (HWND window = static_cast<HWND>(QueryMainWindowHandle())) PostMessageW(window, WM_CLOSE, 0, 0);
    WaitForSingleObject(game, 30000);
    std::fflush(stdout);
    ExitProcess(0);
}

// ---- The program's start-up --------------------------------------------------------------------

struct StartUp {
    double window = -1, firstFrame = -1;  // s after the start
};

struct WindowSearch {
    DWORD process;
    HWND found;
};

BOOL CALLBACK TakeProcessWindow(HWND window, LPARAM data) {
    WindowSearch &search = *reinterpret_cast<WindowSearch *>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != search.process || !IsWindowVisible(window)) return TRUE;
    search.found = window;
    return FALSE;
}

// Starts Zevud.exe in the folder and watches its window title: the start-up stages show their
// gauge, and the first drawn frame sets the game's title, which then stays. The first frame is the
// last change of the title, once it has stayed for two seconds.
StartUp StartProgram(const fs::path &folder) {
    StartUp result;
    std::wstring line = L"\"" + (folder / "Zevud.exe").wstring() + L"\" -f Data";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    const double start = CounterSeconds();
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, folder.wstring().c_str(), &si, &pi))
        return result;
    HWND window = nullptr;
    std::wstring title;
    int changes = 0;
    double lastChange = 0;
    for (;;) {
        const double now = CounterSeconds() - start;
        if (now > 60 || WaitForSingleObject(pi.hProcess, 1) != WAIT_TIMEOUT) break;
        if (!window) {
            WindowSearch search = {pi.dwProcessId, nullptr};
            EnumWindows(TakeProcessWindow, reinterpret_cast<LPARAM>(&search));
            if (!search.found) continue;
            window = search.found;
            result.window = now;
        }
        wchar_t text[512] = {};
        GetWindowTextW(window, text, 512);
        if (text != title) {
            title = text;
            ++changes;
            lastChange = now;
        } else if (changes >= 2 && now - lastChange > 2.0) {
            result.firstFrame = lastChange;
            break;
        }
    }
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, 15000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return result;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::string(argv[1]) == "--play") return Play();
    const int plays = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const std::vector<Renderer> renderers = ChosenRenderers(argc, argv, 2);
    std::vector<GameFile> files;
    if (!AuthorGame(fs::path(ZV_TEST_GAMES_DIR) / "meadow.json", files)) return 1;
    std::printf("load average: %s\n", TrimmedLine(ReadProcText("/proc/loadavg")).c_str());

    std::printf("-- the demo map, %.0f s from %.0f s after the first frame (frames/s; CPU in cores)\n",
                kMeasureMs / 1000.0, kSettleMs / 1000.0);
    int failures = 0;
    for (int play = 0; play < plays; ++play) {
        for (const Renderer &renderer : renderers) {
            const fs::path folder = MakeGameFolder("zvbench-demo-", files, renderer);
            if (RunCopyOfThisProgram(folder, L"--play", 90000) != 0) {
                std::printf("%-12s the playing copy did not end well\n", renderer.name);
                ++failures;
            }
            RemoveFolder(folder);
        }
    }

    const fs::path program = ThisProgram().parent_path() / "Zevud.exe";
    std::error_code ec;
    const auto bytes = fs::file_size(program, ec);
    if (ec) {
        std::printf("-- start-up: no Zevud.exe beside this program\n");
        return 1;
    }
    std::printf("-- start-up of Zevud.exe (%.1f MB) to its window and its first frame, median of %d starts\n",
                double(bytes) / 1e6, kStarts);
    for (const Renderer &renderer : renderers) {
        const fs::path folder = MakeGameFolder("zvbench-start-", files, renderer);
        fs::copy_file(program, folder / "Zevud.exe");
        std::vector<double> windows, frames;
        for (int i = 0; i < kStarts; ++i) {
            const StartUp s = StartProgram(folder);
            if (s.window >= 0) windows.push_back(s.window);
            if (s.firstFrame >= 0) frames.push_back(s.firstFrame);
        }
        if (frames.size() < size_t(kStarts)) ++failures;
        std::printf("%-12s window %.3f s, first frame %.3f s (%zu of %d starts reached it)\n", renderer.name,
                    Median(windows), Median(frames), frames.size(), kStarts);
        RemoveFolder(folder);
    }
    std::printf("load average: %s\n", TrimmedLine(ReadProcText("/proc/loadavg")).c_str());
    return failures ? 1 : 0;
}
