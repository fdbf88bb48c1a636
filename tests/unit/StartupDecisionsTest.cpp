// The start-up's decisions: the command line, the screen from the basic settings, the archive
// paths, the key texts and the preload limits.
#include "app/StartupDecisions.h"
#include "data/GameSettings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

// Blanks and tabs both separate tokens. The folder text is the token after "-f" plus a slash, so a
// missing token leaves just "/", and the last "-f" wins. Debug window tokens are counted, not
// merely noted.
TEST(StartupCommandLine, Tokens) {
    struct Case {
        const char *line;
        bool testPlay;
        const char *folder;
        int debugWindows;
    } cases[] = {
        {"", false, "Data/", 0},
        {"Test_Of_Main", true, "Data/", 0},
        {"-f Game2", false, "Game2/", 0},
        {"  Test_Of_Main\t-f  My/Folder  ", true, "My/Folder/", 0},
        {"-f", false, "/", 0},                         // "-f" as the last token
        {"-f Test_Of_Main", false, "Test_Of_Main/", 0},  // the folder token is not examined
        {"test_of_main -F x", false, "Data/", 0},      // exact and case-sensitive
        {"Use_Debug_Window Test_Of_Main Use_Debug_Window", true, "Data/", 2},
        {"-f a -f b", false, "b/", 0},
    };
    for (const Case &c : cases) {
        const CommandLineOptions o = ParseCommandLine(c.line);
        EXPECT_EQ(o.testPlay, c.testPlay) << c.line;
        EXPECT_EQ(o.dataFolderText, c.folder) << c.line;
        EXPECT_EQ(o.debugWindowTokens, c.debugWindows) << c.line;
    }
}

// Tokens count from 0: the loop fills 0 to 38, so the appended word is token 39, the fortieth. The
// limit holds for the token examined, not for the one "-f" takes after it.
TEST(StartupCommandLine, OnlyTheFirstFortyTokensAreExamined) {
    std::string line;
    for (int i = 0; i < 39; ++i) line += "x ";
    EXPECT_TRUE(ParseCommandLine(line + "Test_Of_Main").testPlay);       // token 39
    EXPECT_FALSE(ParseCommandLine(line + "x Test_Of_Main").testPlay);    // token 40
    // "-f" at token 39 still takes token 40.
    EXPECT_EQ(ParseCommandLine(line + "-f Far").dataFolderText, "Far/");
}

// Splitting keeps the first 50 tokens, t0 to t49, and drops the rest. A token of 300 letters is
// cut to 255 before the slash is added, and the token after it is still recognised.
TEST(StartupCommandLine, TokenAndCountLimits) {
    std::string line;
    for (int i = 0; i < 60; ++i) line += "t" + std::to_string(i) + " ";
    const std::vector<std::string> tokens = SplitCommandLine(line);
    ASSERT_EQ(tokens.size(), 50u);
    EXPECT_EQ(tokens.back(), "t49");

    const std::string longName(300, 'a');
    const CommandLineOptions o = ParseCommandLine("-f " + longName + " Test_Of_Main");
    EXPECT_EQ(o.dataFolderText, std::string(255, 'a') + "/");
    EXPECT_TRUE(o.testPlay);
}

// Values outside the accepted ones fall back to 32 instead of the nearest: 24 does not become 16,
// and 64 does not become 48. The sign counts too, so -48 is no tile size.
TEST(StartupScreen, ColourDepthAndTileSize) {
    EXPECT_EQ(ChooseColorDepth(16), 16);
    EXPECT_EQ(ChooseColorDepth(32), 32);
    EXPECT_EQ(ChooseColorDepth(24), 32);
    EXPECT_EQ(ChooseColorDepth(8), 32);
    for (int size : {48, 40, 32, 16}) EXPECT_EQ(ChooseTileSize(size), size);
    for (int size : {0, 8, 24, 64, -48}) EXPECT_EQ(ChooseTileSize(size), 32) << size;
}

// The screen is the game's size times the scale: 640 x 480 with scale byte 3 gives 1920 x 1440.
// The doubling of 320 x 240 overrides the scale byte, but only in size mode 1.
TEST(StartupScreen, ScaleAndSize) {
    struct Case {
        int sizeMode, width, height, scaleByte;
        int scale, screenWidth, screenHeight;
    } cases[] = {
        {1, 320, 240, 1, 2, 640, 480},   // the 320 x 240 game opens at twice its size
        {1, 320, 240, 3, 2, 640, 480},   // whatever byte 32 holds
        {0, 320, 240, 1, 1, 320, 240},   // only with byte 21 = 1
        {1, 640, 480, 3, 3, 1920, 1440},
        {1, 800, 600, 1, 1, 800, 600},
        {1, 640, 480, 0, 1, 640, 480},   // a scale of 0 or less opens the game at its own size
        {1, 640, 480, -2, 1, 640, 480},
    };
    for (const Case &c : cases) {
        GameSettings s;
        s.bytes[21] = static_cast<int8_t>(c.sizeMode);
        s.bytes[32] = static_cast<int8_t>(c.scaleByte);
        s.int16s[16] = static_cast<int16_t>(c.width);
        s.int16s[17] = static_cast<int16_t>(c.height);
        const ScreenSetup setup = ComputeScreenSetup(s, 32);
        EXPECT_EQ(setup.scale, c.scale) << c.width << "x" << c.height << " byte " << c.scaleByte;
        EXPECT_EQ(setup.width, c.screenWidth);
        EXPECT_EQ(setup.height, c.screenHeight);
    }
}

// The steps match 60 divided by the byte, rounded down and never below 1: 45 gives 1, and so does
// 61, where the division would give 0. Zero and negative bytes give 60, the same as 1.
TEST(StartupScreen, TickStep) {
    struct Case {
        int byte, step;
    } cases[] = {{60, 1}, {30, 2}, {20, 3}, {1, 60}, {0, 60}, {-5, 60}, {45, 1}, {61, 1}, {127, 1}};
    for (const Case &c : cases) EXPECT_EQ(ComputeTickStep(c.byte), c.step) << c.byte;
}

// One byte lies below the minimum and one above it, which shows that small values are raised while
// larger ones are left alone.
TEST(StartupScreen, SettingBytesFifteenAndSixteenAreAtLeastFour) {
    GameSettings s;
    s.bytes[15] = 2;
    s.bytes[16] = 9;
    RaiseMinimumSettingBytes(s);
    EXPECT_EQ(s.bytes[15], 4);
    EXPECT_EQ(s.bytes[16], 9);
}

// The single archive's path puts the extension in place of the folder text's final slash.
TEST(StartupArchives, Paths) {
    EXPECT_EQ(MakeSingleArchivePath("C:/Game/", "Data/", ".kiro"), "C:/Game/Data.kiro");
    EXPECT_EQ(MakeSingleArchivePath("C:/Game/", "Other/", ".pack"), "C:/Game/Other.pack");
    EXPECT_EQ(MakePreloadArchivePath("C:/Game/", "Data/"), "C:/Game/Data.kiro");
    // Every "/" of the folder text becomes ".kiro", whatever the extension.
    EXPECT_EQ(MakePreloadArchivePath("C:/Game/", "a/b/"), "C:/Game/a.kirob.kiro");
}

// The key texts themselves are not written out here; only their lengths, their repeatability and
// their characters are checked, each a printable ASCII character other than a blank.
TEST(StartupArchives, KeyTextsOfTheThreeTypes) {
    std::set<std::string> seen;
    const struct {
        int type;
        size_t length;
    } cases[] = {{10, 30}, {11, 40}, {12, 45}};
    for (const auto &c : cases) {
        const std::string key = BuildArchiveKeyText(c.type);
        EXPECT_EQ(key.size(), c.length);
        EXPECT_EQ(key, BuildArchiveKeyText(c.type));  // fixed
        for (char ch : key) EXPECT_TRUE(ch > ' ' && ch < 127);
        seen.insert(key);
    }
    // A set drops duplicates, so a size of 3 proves that the three keys differ. Types outside the
    // three give an empty text, as a data folder without archives has.
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(BuildArchiveKeyText(0), "");
    EXPECT_EQ(BuildArchiveKeyText(9), "");
}

// The limits as numbers: 60% of the free memory up to 3,000 MB, archives below 128 MB.
TEST(StartupArchives, PreloadLimits) {
    // 5242880000 bytes are 5,000 MB, of which 60% are 3,000 MB. With 8 GB the share would be
    // larger and is capped. The largest 64-bit value would wrap if it were multiplied by 60 before
    // the division.
    EXPECT_EQ(ComputePreloadBudget(1000), 600u);
    EXPECT_EQ(ComputePreloadBudget(5242880000ull), 3145728000u);  // 60% is exactly the limit
    EXPECT_EQ(ComputePreloadBudget(8ull << 30), 3145728000u);
    EXPECT_EQ(ComputePreloadBudget(~0ull), 3145728000u);  // no overflow
    // A budget far above the size limit, so that the next four checks depend on the archive's size
    // alone: 134217728 is exactly 128 MB and already too large, and an empty archive is refused.
    const uint64_t big = 1ull << 40;
    EXPECT_FALSE(IsArchivePreloadable(0, big));
    EXPECT_TRUE(IsArchivePreloadable(1, big));
    EXPECT_TRUE(IsArchivePreloadable(134217727, big));
    EXPECT_FALSE(IsArchivePreloadable(134217728, big));
    // The archive must be strictly smaller than the budget; an equal size is refused.
    EXPECT_FALSE(IsArchivePreloadable(500, 500));
    EXPECT_TRUE(IsArchivePreloadable(499, 500));
}
