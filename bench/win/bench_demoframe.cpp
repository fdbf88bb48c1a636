// The demo map's frames in the running program against the frame budget: this program authors the
// meadow game (tests/games/meadow.json, the demo's map from the start, through the game
// description) into a folder, copies itself there and
// runs itself again, where it plays the game in-process (RunGame, the program's main function) under
// wine64. After three seconds of start it takes its own CPU time (user and kernel, all threads) over
// ten seconds and divides it by the frames the pacing ran in that time (60 a second). The ratio CPU
// time per frame / 16.65 ms is the share of the budget a frame of the map (updates, tiles, panorama,
// fog, characters, presentation) takes.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "GameDescription.h"
#include "MdWindow.h"
#include "app/Windows/GameMain.h"
#include "interpreter/EventInterpreter.h"

namespace fs = std::filesystem;

namespace {

constexpr double kBudgetMs = 16.65;

uint64_t CpuTime100ns(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    auto value = [](const FILETIME &t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return value(kernel) + value(user);
}

DWORD WINAPI PlayGame(void *) {
    RunGame(GetModuleHandleW(nullptr), nullptr, L"-f Data", SW_SHOW);
    return 0;
}

DWORD WINAPI MeasureAndClose(void *) {
    Sleep(3000);
    const uint64_t cpu0 = CpuTime100ns(GetCurrentProcess()), wall0 = GetTickCount64();
    Sleep(10000);
    const uint64_t cpu = CpuTime100ns(GetCurrentProcess()) - cpu0, wallMs = GetTickCount64() - wall0;
    const double frames = double(wallMs) / kBudgetMs;
    const double msPerFrame = double(cpu) / 10000.0 / frames;
    std::printf("demo map: %.0f frames in %llu ms, CPU %.3f ms a frame\n", frames, static_cast<unsigned long long>(wallMs),
                msPerFrame);
    std::printf("ratio CPU per frame / %.2f ms budget: %.3f\n", kBudgetMs, msPerFrame / kBudgetMs);
    std::fflush(stdout);
    if (HWND window = static_cast<HWND>(QueryMainWindowHandle())) PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::string(argv[1]) == "--play") {
        // The game runs on a thread with the program's interpreter stack, as in Zevud.exe.
        HANDLE game = CreateThread(nullptr, kInterpreterStackBytes, PlayGame, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        HANDLE measure = CreateThread(nullptr, 0, MeasureAndClose, nullptr, 0, nullptr);
        if (!game || !measure) return 1;
        WaitForSingleObject(measure, INFINITE);
        WaitForSingleObject(game, 30000);
        std::fflush(stdout);
        ExitProcess(0);
    }
    std::ifstream in(fs::path(ZV_TEST_GAMES_DIR) / "meadow.json", std::ios::binary);
    std::stringstream json;
    json << in.rdbuf();
    std::vector<GameFile> files;
    std::string error;
    if (!BuildGameFromJson(json.str(), files, error)) {
        std::printf("the demo game cannot be authored: %s\n", error.c_str());
        return 1;
    }
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const fs::path folder = fs::temp_directory_path() / ("zvbench-demo-" + std::to_string(std::random_device()()));
    fs::create_directories(folder);
    fs::copy_file(exe, folder / "bench_demoframe.exe");
    for (const GameFile &f : files) {
        fs::create_directories((folder / "Data" / f.name).parent_path());
        std::ofstream(folder / "Data" / f.name, std::ios::binary)
            .write(reinterpret_cast<const char *>(f.bytes.data()), std::streamsize(f.bytes.size()));
    }
    std::wstring line = L"\"" + (folder / "bench_demoframe.exe").wstring() + L"\" --play";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    int result = 1;
    if (CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, folder.wstring().c_str(), &si, &pi)) {
        if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
        DWORD code = 1;
        GetExitCodeProcess(pi.hProcess, &code);
        result = int(code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    } else {
        std::printf("the playing copy did not start\n");
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return result;
}
