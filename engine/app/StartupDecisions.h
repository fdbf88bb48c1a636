// The decisions of the player's start-up that need no system: the command line, the screen and
// timing taken from the basic settings, the archive paths of the data location and the preload.
// The start-up itself (Windows/GameMain.cpp) reads the system's answers and calls these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct GameSettings;

// ---- Command line ----------------------------------------------------------------------------

constexpr int kCommandLineMaxTokens = 50;       // tokens kept
constexpr int kCommandLineScannedTokens = 40;   // tokens examined
constexpr size_t kCommandLineMaxTokenBytes = 255;

// Splits the command line at blanks (space, tab, CR, LF) into at most 50 tokens; a longer token
// keeps its first 255 bytes. No quoting: the player's tokens contain no blanks.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

struct CommandLineOptions {
    bool testPlay = false;               // "Test_Of_Main"
    std::string dataFolderText = "Data/";  // "-f" and the next token, with "/" appended
    int debugWindowTokens = 0;           // how often "Use_Debug_Window" stands among the examined tokens
};

// Reads the first 40 tokens up to the first empty one. Comparisons are exact. "-f" takes the next
// token (empty when there is none) and the scan goes on after it.
CommandLineOptions ParseCommandLine(std::string_view commandLine);

// ---- Screen and timing from the basic settings -------------------------------------------------

// 16 on a 16-bit desktop, 32 otherwise.
int ChooseColorDepth(int desktopColorDepth);
// Settings byte 0 when it is 48, 40, 32 or 16; 32 otherwise.
int ChooseTileSize(int tileSizeByte);
// Settings byte 32 (signed); 2 for a 320 x 240 game with settings byte 21 = 1. A byte below 1
// gives 1: a screen of no size (or of negative size) cannot be opened.
int ChooseScreenScale(const GameSettings &settings);
// 60 divided by the frame-rate byte (taken as 1 when below 1), at least 1: a divider above 60
// would make a step of 0, which stops every engine timer.
int ComputeTickStep(int frameRateByte);

struct ScreenSetup {
    int colorBits = 32;
    int tileSize = 32;
    int scale = 1;
    int width = 640;   // game width times the scale
    int height = 480;  // game height times the scale
    int tickStep = 1;
};
ScreenSetup ComputeScreenSetup(const GameSettings &settings, int desktopColorDepth);

// Raises settings bytes 15 and 16 to at least 4.
void RaiseMinimumSettingBytes(GameSettings &settings);

// ---- Data location, archive keys and preload ----------------------------------------------------

// The executable folder + the data folder text without its last character + the extension
// ("…/Data.kiro" for the defaults).
std::string MakeSingleArchivePath(const std::string &exeFolder, const std::string &dataFolderText,
                                  const std::string &extension);
// The executable folder + the data folder text with every "/" replaced by ".kiro".
std::string MakePreloadArchivePath(const std::string &exeFolder, const std::string &dataFolderText);

// The key text of the player's own archives of type 10, 11 or 12 (30, 40 and 45 characters),
// built when asked for; "" for any other type.
std::string BuildArchiveKeyText(int archiveType);

constexpr uint64_t kPreloadArchiveLimit = 134217728;      // 128 MB: larger archives stay on disk
constexpr uint64_t kPreloadBudgetLimit = 3145728000ull;   // 3,000 MB
// 60% of the available physical memory, at most 3,000 MB.
uint64_t ComputePreloadBudget(uint64_t availablePhysicalBytes);
// Above 0, below 128 MB and below the budget.
bool IsArchivePreloadable(uint64_t size, uint64_t budget);
