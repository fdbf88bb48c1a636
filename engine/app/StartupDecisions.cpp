// The start-up's decisions without a system (see StartupDecisions.h).
#include "app/StartupDecisions.h"

#include "data/GameSettings.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Blanks alone separate tokens. Quotes have no special meaning, so a folder name with a space in
// it arrives as two tokens. Text after the last permitted token is ignored.
std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < commandLine.size() && tokens.size() < static_cast<size_t>(kCommandLineMaxTokens)) {
        while (i < commandLine.size() && IsBlank(commandLine[i])) ++i;
        // Trailing blanks end the scan here; otherwise they would add an empty token.
        if (i >= commandLine.size()) break;
        const size_t start = i;
        while (i < commandLine.size() && !IsBlank(commandLine[i])) ++i;
        std::string_view token = commandLine.substr(start, i - start);
        // The excess bytes are dropped and do not start another token.
        if (token.size() > kCommandLineMaxTokenBytes) token = token.substr(0, kCommandLineMaxTokenBytes);
        tokens.emplace_back(token);
    }
    return tokens;
}

// For "Test_Of_Main -f Data2" the first token sets testPlay, "-f" takes the next one and gives
// "Data2/", and the empty fourth token ends the loop.
CommandLineOptions ParseCommandLine(std::string_view commandLine) {
    CommandLineOptions options;
    std::vector<std::string> tokens = SplitCommandLine(commandLine);
    // Tokens that are not present count as empty.
    tokens.resize(static_cast<size_t>(kCommandLineMaxTokens));
    for (int i = 0; i < kCommandLineScannedTokens; ++i) {
        const std::string &token = tokens[static_cast<size_t>(i)];
        // The splitter yields no empty tokens, so an empty one marks the start of the padding.
        if (token.empty()) break;
        if (token == "Test_Of_Main") {
            options.testPlay = true;
        } else if (token == "-f") {
            // Steps over the folder name, so that it is not read as an option even if it is
            // spelled like one.
            ++i;
            options.dataFolderText = tokens[static_cast<size_t>(i)] + "/";
        } else if (token == "Use_Debug_Window") {
            ++options.debugWindowTokens;
        }
    }
    return options;
}

int ChooseColorDepth(int desktopColorDepth) { return desktopColorDepth == 16 ? 16 : 32; }

// An unlisted value, such as 0 or 24, falls back to 32.
int ChooseTileSize(int tileSizeByte) {
    switch (tileSizeByte) {
    case 48:
    case 40:
    case 32:
    case 16:
        return tileSizeByte;
    default:
        return 32;
    }
}

int ChooseScreenScale(const GameSettings &settings) {
    // This case comes before the scale byte and overrides it: a 320 x 240 game in mode 1 gets a
    // 640 x 480 screen from ComputeScreenSetup.
    if (settings.ScreenSizeMode() == 1 && settings.ScreenWidth() == 320 && settings.ScreenHeight() == 240) return 2;
    const int scale = settings.bytes[32];  // signed byte
    return scale < 1 ? 1 : scale;
}

// Gives how many sixtieths of a second one frame spans: 60 gives 1, 30 gives 2. The first clamp
// prevents a division by zero, the second keeps rates above 60 from giving 0.
int ComputeTickStep(int frameRateByte) {
    const int divider = frameRateByte < 1 ? 1 : frameRateByte;
    const int step = 60 / divider;
    return step < 1 ? 1 : step;
}

ScreenSetup ComputeScreenSetup(const GameSettings &settings, int desktopColorDepth) {
    ScreenSetup setup;
    setup.colorBits = ChooseColorDepth(desktopColorDepth);
    setup.tileSize = ChooseTileSize(settings.TileSize());
    setup.scale = ChooseScreenScale(settings);
    setup.width = settings.ScreenWidth() * setup.scale;
    setup.height = settings.ScreenHeight() * setup.scale;
    setup.tickStep = ComputeTickStep(settings.FrameRate());
    return setup;
}

// Edits the settings in place, so it has to run before anything reads these two bytes.
void RaiseMinimumSettingBytes(GameSettings &settings) {
    for (size_t i : {size_t(15), size_t(16)})
        if (settings.bytes[i] < 4) settings.bytes[i] = 4;
}

std::string MakeSingleArchivePath(const std::string &exeFolder, const std::string &dataFolderText,
                                  const std::string &extension) {
    // Drops the last character, which is expected to be the folder's closing slash. The empty case
    // is handled apart because size() - 1 would wrap around.
    const std::string folder = dataFolderText.empty() ? std::string() : dataFolderText.substr(0, dataFolderText.size() - 1);
    return exeFolder + folder + extension;
}

// The extension is fixed here and does not follow a list file. For "Data/" the result equals that
// of MakeSingleArchivePath with ".kiro".
std::string MakePreloadArchivePath(const std::string &exeFolder, const std::string &dataFolderText) {
    std::string path = exeFolder;
    for (char c : dataFolderText) {
        if (c == '/')
            path += ".kiro";
        else
            path.push_back(c);
    }
    return path;
}

// The same type gives the same text on every run and platform, since the unsigned state wraps at
// 32 bits. Changing a length, a start state or the step changes the key, and archives made with
// the old one no longer open. Other types give an empty text.
std::string BuildArchiveKeyText(int archiveType) {
    int length;
    uint32_t state;
    switch (archiveType) {
    case 10:
        length = 30, state = 0x5A17C3E9u;
        break;
    case 11:
        length = 40, state = 0x1F0B7D25u;
        break;
    case 12:
        length = 45, state = 0x6C4E9A83u;
        break;
    default:
        return std::string();
    }
    // Printable characters from a small generator, so the texts stand nowhere in the program.
    std::string key;
    key.reserve(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top byte modulo 94 is 0 to 93, which lands on the characters from '!' to '~',
        // without the space.
        key.push_back(static_cast<char>('!' + (state >> 24) % 94));
    }
    return key;
}

uint64_t ComputePreloadBudget(uint64_t availablePhysicalBytes) {
    // Takes 60 percent, rounded down, without multiplying the whole amount, which could overflow.
    // For 1009 bytes, 100 * 6 is 600 and 9 * 6 / 10 is 5, so 605.
    const uint64_t budget = availablePhysicalBytes / 10 * 6 + availablePhysicalBytes % 10 * 6 / 10;
    return budget > kPreloadBudgetLimit ? kPreloadBudgetLimit : budget;
}

// Both limits are exclusive, so an archive exactly as large as the budget is not preloaded, and
// neither is an empty one.
bool IsArchivePreloadable(uint64_t size, uint64_t budget) {
    return size > 0 && size < kPreloadArchiveLimit && size < budget;
}
