// The conformance game (tests/conformance/conformance.json) played to its end on each renderer
// under wine64: the software renderer, Direct3D 11 and Direct3D 9, as "Game.ini" chooses them,
// each by a copy of this program in a folder of its own that plays the game in-process (RunGame,
// the program's main function). Every run plays the same frames, paced at 60 a second; from its
// first frame to its end (the game's end command) each run counts the frames the loop ran and
// drew and takes the processor time of the process, of its game thread and of the wineserver as
// the system counts them, and the pacing's share of it (WinBenchFrames.h). Under llvmpipe the
// "GPU" is the processor: Direct3D's drawing counts as processor time.
//   bench_conformance_fps.exe [renderer...]   software, d3d11, d3d9; all when none is named
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "TestFolders.h"
#include "WinBenchFrames.h"
#include "app/Windows/GameMain.h"
#include "interpreter/EventInterpreter.h"

namespace fs = std::filesystem;
using namespace winbench;

namespace {

FrameSample g_first;

void AtFirstFrame() { g_first = TakeFrameSample(); }

void AtEnd() {
    PrintFigures(RendererName(), Figures(g_first, TakeFrameSample()));
    std::fflush(stdout);
}

DWORD WINAPI PlayGame(void *) {
    if (!InstallFrameProbes()) std::printf("%-12s /proc cannot be read: no figures\n", "?");
    Probes().atFirstFrame = AtFirstFrame;
    Probes().atEnd = AtEnd;
    RunGame(GetModuleHandleW(nullptr), nullptr, L"", SW_SHOW);
    return 0;
}

int Play() {
    HANDLE game = CreateThread(nullptr, kInterpreterStackBytes, PlayGame, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION,
                               nullptr);
    if (!game) return 1;
    WaitForSingleObject(game, INFINITE);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::string(argv[1]) == "--play") return Play();
    const std::vector<Renderer> renderers = ChosenRenderers(argc, argv, 1);
    std::vector<GameFile> files;
    if (!AuthorGame(fs::path(ZV_DEMO_DIR) / ".." / "tests" / "conformance" / "conformance.json", files)) return 1;
    std::printf("load average: %s\n", TrimmedLine(ReadProcText("/proc/loadavg")).c_str());
    std::printf("-- the conformance game from its first frame to its end (frames/s; CPU in cores)\n");
    int failures = 0;
    for (const Renderer &renderer : renderers) {
        const fs::path folder = MakeGameFolder("zvbench-conformance-", files, renderer);
        if (RunCopyOfThisProgram(folder, L"--play", 180000) != 0) {
            std::printf("%-12s did not play the game to its end\n", renderer.name);
            ++failures;
        }
        RemoveFolder(folder);
    }
    std::printf("load average: %s\n", TrimmedLine(ReadProcText("/proc/loadavg")).c_str());
    return failures ? 1 : 0;
}
