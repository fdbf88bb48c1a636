// The conformance game (tests/conformance/conformance.json) played to its end on each renderer, under
// wine64 by Zevud.exe: the software renderer, Direct3D 11 and Direct3D 9, as "Game.ini" chooses them,
// each in a folder of its own. Every run plays the
// same frames, paced at 60 a second, so the frame rate a renderer holds is the frames of the
// software run's wall time over its own; its CPU time (all threads) over the software renderer's
// says what a frame costs it. Under llvmpipe the ratios are informational: the "GPU" is the CPU.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "GameDescription.h"

namespace fs = std::filesystem;

namespace {

struct Run {
    const char *name, *ini;
    const char *waitsFor;  // null: played
};
const Run kRuns[] = {
    {"software", "SoftModeFlag=1\r\n", nullptr},
    {"Direct3D 11", "SoftModeFlag=0\r\n", nullptr},
    {"Direct3D 9", "SoftModeFlag=0\r\nOld_DirectX_Use=1\r\n", nullptr},
};

struct Timing {
    bool ended = false;
    double wallSeconds = 0, cpuSeconds = 0;
};

double Seconds(const FILETIME &t) { return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7; }

Timing Play(const Run &run, const std::vector<GameFile> &files, const fs::path &programs) {
    Timing timing;
    const fs::path folder = fs::temp_directory_path() / ("zvbench-conformance-" + std::to_string(std::random_device()()));
    fs::create_directories(folder / "Capture");
    fs::copy_file(programs / "Zevud.exe", folder / "Zevud.exe");
    for (const GameFile &f : files) {
        fs::create_directories((folder / "Data" / f.name).parent_path());
        std::ofstream(folder / "Data" / f.name, std::ios::binary)
            .write(reinterpret_cast<const char *>(f.bytes.data()), std::streamsize(f.bytes.size()));
    }
    std::ofstream(folder / "Game.ini", std::ios::binary)
        << "Start=0\r\n" << run.ini << "WindowModeFlag=1\r\nFrameSkip=0\r\n";
    std::wstring line = L"\"" + (folder / "Zevud.exe").wstring() + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    LARGE_INTEGER frequency, t0, t1;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&t0);
    if (CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, folder.wstring().c_str(), &si, &pi)) {
        timing.ended = WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0;
        if (!timing.ended) TerminateProcess(pi.hProcess, 99), WaitForSingleObject(pi.hProcess, 5000);
        QueryPerformanceCounter(&t1);
        DWORD code = 1;
        GetExitCodeProcess(pi.hProcess, &code);
        timing.ended = timing.ended && code == 0;
        FILETIME created, exited, kernel, user;
        if (GetProcessTimes(pi.hProcess, &created, &exited, &kernel, &user))
            timing.cpuSeconds = Seconds(kernel) + Seconds(user);
        timing.wallSeconds = double(t1.QuadPart - t0.QuadPart) / double(frequency.QuadPart);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return timing;
}

}  // namespace

int main() {
    std::ifstream in(fs::path(ZV_DEMO_DIR) / ".." / "tests" / "conformance" / "conformance.json", std::ios::binary);
    std::stringstream json;
    json << in.rdbuf();
    std::vector<GameFile> files;
    std::string error;
    if (!BuildGameFromJson(json.str(), files, error)) {
        std::printf("the conformance game cannot be authored: %s\n", error.c_str());
        return 1;
    }
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const fs::path programs = fs::path(exe).parent_path();
    // The first window of a fresh wineserver starts its desktop (some seconds): a first play, not
    // counted, takes that.
    Play(kRuns[0], files, programs);
    Timing software;
    for (const Run &run : kRuns) {
        if (run.waitsFor) {
            std::printf("%-12s waits for %s\n", run.name, run.waitsFor);
            continue;
        }
        const Timing t = Play(run, files, programs);
        if (&run == &kRuns[0]) software = t;
        if (!t.ended) {
            std::printf("%-12s did not play the game to its end\n", run.name);
            continue;
        }
        std::printf("%-12s wall %.2f s, CPU %.2f s; frame rate / software %.3f, CPU / software %.3f\n", run.name,
                    t.wallSeconds, t.cpuSeconds, software.ended ? software.wallSeconds / t.wallSeconds : 0.0,
                    software.ended && software.cpuSeconds > 0 ? t.cpuSeconds / software.cpuSeconds : 0.0);
    }
    return software.ended ? 0 : 1;
}
