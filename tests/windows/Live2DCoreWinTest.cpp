// The Live2D binding against the stand-in "Live2DCubismCore.dll" (tests/windows/live2dstandin/):
// in this process through a loader that opens the stand-in and can refuse chosen names, and in
// Zevud.exe, which looks for the library beside itself only.
#include "TestFolders.h"
#include "unit/Live2DLogLines.h"
#include "unit/LogCapture.h"
#include "windows/ZevudProcess.h"

#include "MdChar.h"
#include "MdGfxDispatch.h"
#include "MdLive2D.h"
#include "MdLive2DInternal.h"
#include "MdLive2DPlatform.h"
#include "MdShaderPack.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
const fs::path kStandIn = fs::path(ZV_LIVE2D_STAND_IN_DIR) / "Live2DCubismCore.dll";
const fs::path kPartialStandIn = fs::path(ZV_LIVE2D_PARTIAL_STAND_IN_DIR) / "Live2DCubismCore.dll";

// Opens the chosen stand-in whatever path the binding asks for, and refuses the chosen names.
struct StandInLoader {
    static fs::path library;
    static std::set<std::string> refused;
    static void *Open(const char16_t *) {
        return OpenCubismCoreLibrary_Platform(reinterpret_cast<const char16_t *>(library.wstring().c_str()));
    }
    static void *Resolve(void *module, const char *name) {
        return refused.count(name) ? nullptr : ResolveCubismCoreEntry_Platform(module, name);
    }
};
fs::path StandInLoader::library;
std::set<std::string> StandInLoader::refused;

bool StandInLoaded(const fs::path &library) { return GetModuleHandleW(library.wstring().c_str()) != nullptr; }

class Live2DCoreWin : public ::testing::Test {
protected:
    void SetUp() override {
        static const CUBISM_CORE_LOADER loader = {StandInLoader::Open, StandInLoader::Resolve,
                                                  CloseCubismCoreLibrary_Platform};
        StandInLoader::library = kStandIn;
        StandInLoader::refused.clear();
        SetCubismCoreLoader(&loader);
        ASSERT_TRUE(fs::exists(kStandIn));
        ASSERT_TRUE(fs::exists(kPartialStandIn));
    }
    void TearDown() override {
        TerminateLive2D();
        SetCubismCoreLoader(nullptr);
    }
};

TEST_F(Live2DCoreWin, TheStandInExportsEveryEntryUndecoratedAndIsBoundWhole) {
    LogCapture log;
    ASSERT_EQ(LoadCubismCore(), 0);
    EXPECT_EQ(CountOccurrences(log.Bytes(), Live2DLogLine(kLogCubismCoreLoaded)), 1u) << log.Bytes();
    EXPECT_EQ(CountOccurrences(log.Bytes(), "Error : Live2D API"), 0u);
    for (const char *name : kCubismCoreEntryNames)
        EXPECT_NE(GetProcAddress(static_cast<HMODULE>(g_Live2D.coreModule), name), nullptr) << name;
    EXPECT_EQ(g_Live2D.core.csmGetVersion(), 0u) << "called with the binding's convention";
    EXPECT_EQ(g_Live2D.core.csmGetMocVersion(nullptr, 0), 0u);
    g_Live2D.core.csmReadCanvasInfo(nullptr, nullptr, nullptr, nullptr);
    UnloadCubismCore();
    EXPECT_FALSE(StandInLoaded(kStandIn));
}

TEST_F(Live2DCoreWin, EachRefusedEntryLogsItsLineAndTheLibraryIsReleased) {
    g_GraphicsApi = GRAPHICS_API_D3D11;
    for (int i = 0; i < CUBISM_CORE_ENTRY_COUNT; ++i) {
        StandInLoader::refused = {kCubismCoreEntryNames[i]};
        if (i == 1) StandInLoader::refused.insert(kCubismCoreEntryNames[0]); // the first two: the first's line
        LogCapture log;
        EXPECT_EQ(StartLive2D(), -1) << i;
        const std::string bytes = log.Bytes();
        EXPECT_EQ(CountOccurrences(bytes, "Error : Live2D API"), 1u) << i << bytes;
        EXPECT_EQ(CountOccurrences(bytes, Live2DLogLine(kCubismCoreMissingEntryLines[i == 1 ? 0 : i])), 1u) << i << bytes;
        EXPECT_EQ(g_Live2D.coreModule, nullptr);
        EXPECT_FALSE(StandInLoaded(kStandIn)) << i;
    }
    g_GraphicsApi = GRAPHICS_API_SOFTWARE;
}

TEST_F(Live2DCoreWin, ALibraryWithoutTheFirstTwoEntriesIsRefusedByTheFirstsLine) {
    StandInLoader::library = kPartialStandIn;
    LogCapture log;
    EXPECT_EQ(StartLive2D(), -1);
    const std::string bytes = log.Bytes();
    EXPECT_EQ(CountOccurrences(bytes, Live2DLogLine(kLogCubismCoreLoaded)), 1u) << bytes;
    EXPECT_EQ(CountOccurrences(bytes, "Error : Live2D API"), 1u) << bytes;
    EXPECT_EQ(CountOccurrences(bytes, Live2DLogLine(kCubismCoreMissingEntryLines[0])), 1u) << bytes;
    EXPECT_FALSE(StandInLoaded(kPartialStandIn));
}

// Zevud.exe in test play (which writes "Log.txt"), on the software renderer: with the library
// beside it the load is logged and the library released; a copy only in its current folder, or
// none, is never loaded, and the game runs either way.
std::string RunGameAndReadLog(bool besideProgram, bool inCurrentFolder) {
    zevudtest::GameFolder game;
    game.WriteGame();
    game.UseSoftwareRenderer();
    const fs::path current = game.Root() / "current";
    fs::create_directories(current);
    if (besideProgram) fs::copy_file(kStandIn, game.Root() / "Live2DCubismCore.dll");
    if (inCurrentFolder) fs::copy_file(kStandIn, current / "Live2DCubismCore.dll");
    {
        zevudtest::Program program(game.Root(), L"Test_Of_Main -f Data", {}, current);
        EXPECT_TRUE(program.Started());
        zevudtest::ProgramWindow main;
        EXPECT_TRUE(program.Await(false, &main)) << "the game runs";
        if (main.window) PostMessageW(main.window, WM_CLOSE, 0, 0);
        EXPECT_EQ(program.AwaitExit(), 0);
    }
    // The log lies in the folder that was current when it started.
    return zevudtest::ReadFile(game.Root() / "Log.txt") + zevudtest::ReadFile(current / "Log.txt");
}

TEST(Live2DProgram, TheLibraryBesideTheProgramIsLoadedAndReleasedOnTheSoftwareRenderer) {
    const std::string log = RunGameAndReadLog(true, false);
    EXPECT_EQ(CountOccurrences(log, Live2DLogLine(kLogCubismCoreLoaded)), 1u) << log;
    EXPECT_EQ(CountOccurrences(log, "Error : Live2D API"), 0u);
}

TEST(Live2DProgram, ACopyInTheCurrentFolderOnlyOrNoneIsNotLoaded) {
    for (bool inCurrentFolder : {true, false}) {
        const std::string log = RunGameAndReadLog(false, inCurrentFolder);
        EXPECT_NE(log.find("Main 初期化開始"), std::string::npos) << inCurrentFolder;
        EXPECT_EQ(CountOccurrences(log, "Live2D"), 0u) << inCurrentFolder << log;
    }
}

}  // namespace
