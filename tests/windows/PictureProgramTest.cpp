// Zevud.exe showing pictures from PNG files in a ".kiro" archive: a game written by the game writer
// and packed with the archive writer shows two pictures and a square shape, moves one picture,
// fades it to half opacity, erases it over some frames and erases the others at once, each stage
// held until a key goes on to the next. At each stage the window, read back through GDI, equals the
// screen the software renderer is expected to draw: black with each picture's rectangle in its
// colour (the half-opacity one blended over black).
// Last a text picture shows its letters within its place, a window picture its skin's corners,
// edges and centre, and an image placed by its four corners a trapezoid; nothing else is lit.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ImageFileWriter.h"
#include "KiroArchive.h"
#include "app/StartupDecisions.h"
#include "unit/SmallGame.h"
#include "windows/ClientPixels.h"
#include "windows/ZevudProcess.h"

namespace file_PictureProgramTest {

using namespace zevudtest;

namespace {

constexpr int kWidth = 640, kHeight = 480;

void WriteBytes(const fs::path &path, const std::vector<uint8_t> &bytes) {
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// A PNG of w x h pixels of one colour (0xRRGGBB).
std::vector<uint8_t> SolidPng(int w, int h, uint32_t rgb) {
    std::vector<uint8_t> raw;
    for (int i = 0; i < w * h; ++i) raw.insert(raw.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
    return zvtools::BuildSimplePng(uint32_t(w), uint32_t(h), 8, 2, raw, {0});
}

EventCommand Command(std::vector<int32_t> args, std::vector<std::string> texts = {}) {
    EventCommand c;
    c.intArgs = std::move(args);
    c.stringArgs = std::move(texts);
    return c;
}

// The picture command's show from a file, move and erase (the file at its whole size, pattern 1,
// zoom 100, angle 0, anchor top-left, the neutral colour, no delay).
EventCommand Show(int32_t number, const std::string &file, int32_t x, int32_t y) {
    return Command({150, 0, number, 0, 1, 1, 1, 255, x, y, 100, 0, 0, 0x646464, 0}, {file});
}
EventCommand Move(int32_t number, int32_t x, int32_t y, int32_t opacity, int32_t frames) {
    return Command({150, 1, number, frames, 1, 1, 1, opacity, x, y, 100, 0, 0, 0x646464, 0});
}
// A window picture of w x h pixels (its size as the split): a shape ("<SQUARE>") or the file of a
// skin of 3 x 3 pieces in the text.
EventCommand ShowWindowPicture(int32_t number, const std::string &shape, int32_t x, int32_t y, int32_t w, int32_t h) {
    return Command({150, 3 << 4, number, 0, w, h, 1, 255, x, y, 100, 0, 0, 0x646464, 0}, {shape});
}
EventCommand ShowText(int32_t number, const std::string &text, int32_t x, int32_t y) {
    return Command({150, 2 << 4, number, 0, 1, 1, 1, 255, x, y, 100, 0, 0, 0x646464, 0}, {text});
}
// An image placed by its corners 1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right.
EventCommand ShowByCorners(int32_t number, const std::string &file, std::vector<int32_t> corners) {
    return Command({150, 1 << 26, number, 0, 1, 1, 1, 255, corners[0], corners[1], 100, 0, 0, 0x646464, 0, 0, 0, 0, 0,
                    0, corners[2], corners[3], corners[4], corners[5], corners[6], corners[7]},
                   {file});
}
EventCommand Erase(int32_t number, int32_t frames) { return Command({150, 2, number, frames, 0}); }
EventCommand Wait(int32_t frames) { return Command({180, frames}); }
// Waits for a new press of a key (the key input command, into the event's self variable 0).
EventCommand WaitForKey() { return Command({123, 1600000, 0x180}); }

struct Box {
    int x, y, w, h;
    uint32_t rgb;
};

// The software screen of a stage: black with the boxes, later ones over earlier ones.
std::vector<uint32_t> ScreenOf(const std::vector<Box> &boxes) {
    std::vector<uint32_t> screen(size_t(kWidth) * kHeight, 0);
    for (const Box &b : boxes)
        for (int y = b.y; y < b.y + b.h; ++y)
            for (int x = b.x; x < b.x + b.w; ++x) screen[size_t(y) * kWidth + x] = b.rgb;
    return screen;
}

// The first pixel whose channels differ by more than `tolerance`, as text; "" when none does.
std::string FirstDifference(const std::vector<uint32_t> &shown, const std::vector<uint32_t> &wanted, int tolerance) {
    for (size_t i = 0; i < wanted.size(); ++i)
        for (int shift : {0, 8, 16})
            if (std::abs(int(shown[i] >> shift & 255) - int(wanted[i] >> shift & 255)) > tolerance) {
                std::ostringstream s;
                s << "(" << i % kWidth << ", " << i / kWidth << ") shows " << std::hex << shown[i] << ", wanted "
                  << wanted[i];
                return s.str();
            }
    return "";
}

}  // namespace

TEST(PictureProgram, PicturesFromAnArchiveAreShownMovedFadedAndErased) {
    GameFolder game;
    const fs::path &root = game.Root();
    const fs::path packed = root / "Packed";

    // An auto-start event runs the stages, each held until a key is pressed, then waits for good.
    CommonEvent stages;
    stages.name = "Pictures";
    stages.trigger = 0x61;  // auto start; operator 6 with the value 0 always holds
    stages.commands = {Show(1, "Picture/red.png", 100, 100), Show(2, "Picture/blue.png", 400, 300),
                       ShowWindowPicture(3, "<SQUARE>", 500, 50, 40, 20), WaitForKey(),
                       Move(1, 200, 150, 255, 20),  WaitForKey(),
                       Move(1, 200, 150, 128, 20),  WaitForKey(),
                       Erase(1, 20),                WaitForKey(),
                       Erase(2, 0), Erase(3, 0),    WaitForKey(),
                       ShowText(4, "WWW", 300, 400), ShowWindowPicture(5, "Picture/skin.png", 40, 300, 80, 60),
                       ShowByCorners(6, "Picture/blue.png", {200, 300, 260, 300, 180, 340, 280, 340}),
                       Wait(36000),
                       Command({-1})};
    const std::vector<CommonEvent> commons = {stages};
    // Text colour 0 (system database type 12, row 0) white.
    auto whiteText = [](Database &system) {
        for (int field = 0; field < 3; ++field) system.SetDatabaseInt(12, 0, field, 255);
    };
    for (const auto &file : BuildSmallGameFiles("Picture Test Game", &commons, whiteText))
        WriteBytes(packed / file.first, file.second);
    WriteBytes(packed / "Picture/red.png", SolidPng(32, 24, 0xFF0000));
    WriteBytes(packed / "Picture/blue.png", SolidPng(16, 16, 0x0000FF));
    // A window skin of 8 x 8 pieces: red corners, green edges, a blue centre.
    std::vector<uint8_t> skin;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            const int edges = (x / 8 == 1) + (y / 8 == 1);
            skin.insert(skin.end(), {uint8_t(edges == 0 ? 255 : 0), uint8_t(edges == 1 ? 255 : 0), uint8_t(edges == 2 ? 255 : 0)});
        }
    WriteBytes(packed / "Picture/skin.png", zvtools::BuildSimplePng(24, 24, 8, 2, skin, {0}));

    KiroNode tree;
    std::string error;
    ASSERT_TRUE(ReadFolderTree(packed.u8string(), &tree, &error)) << error;
    KiroOptions options;
    options.useKeyText = true;
    options.keyText = BuildArchiveKeyText(12);
    options.keyType = 314;
    std::vector<uint8_t> archive;
    ASSERT_TRUE(BuildKiroArchive(tree, options, archive, &error)) << error;
    ASSERT_TRUE(WriteWholeFile((root / "Data.kiro").u8string(), archive));
    fs::remove_all(packed);
    // The software renderer, in a window.
    std::ofstream(root / "Game.ini", std::ios::binary) << "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n";

    Program program(root, L"", StandInLibrary());
    ASSERT_TRUE(program.Started());
    ProgramWindow mainWindow;
    ASSERT_TRUE(program.Await(false, &mainWindow)) << "no main window";
    const HWND window = mainWindow.window;
    const StandInBlock screen(program.ProcessId());
    ASSERT_TRUE(screen);

    const Box red = {100, 100, 32, 24, 0xFF0000}, blue = {400, 300, 16, 16, 0x0000FF};
    const Box square = {500, 50, 40, 20, 0xFFFFFF};
    const struct {
        const char *what;
        std::vector<Box> boxes;
        int tolerance;
    } rows[] = {
        {"all shown", {red, blue, square}, 0},
        {"the red one moved", {{200, 150, 32, 24, 0xFF0000}, blue, square}, 0},
        {"the red one at half opacity", {{200, 150, 32, 24, 0x800000}, blue, square}, 2},
        {"the red one erased", {blue, square}, 0},
        {"all erased", {}, 0},
    };
    // Each stage is awaited in order, then a key goes on to the next: a stage never reached fails
    // with the last difference seen.
    for (const auto &row : rows) {
        const std::vector<uint32_t> wanted = ScreenOf(row.boxes);
        std::string difference = "no screen read";
        AwaitOutcome(
            [&] {
                difference = FirstDifference(ReadClientPixels(window, kWidth, kHeight), wanted, row.tolerance);
                return difference.empty() || program.Exited();
            },
            kOutcomeCapMs, 50);
        ASSERT_EQ(difference, "") << row.what;
        BringToFront(window);
        ASSERT_TRUE(screen.HoldKey('A', 3));
    }

    // The text: lit pixels only inside the box from its place, 120 x 60 (any font size the game
    // gives). The window (40, 300)-(120, 360): its corners at their size, edges and centre stretched.
    const struct {
        int x, y;
        uint32_t rgb;
    } skinPoints[] = {{43, 303, 0xFF0000}, {116, 356, 0xFF0000}, {80, 303, 0x00FF00}, {43, 330, 0x00FF00},
                      {80, 356, 0x00FF00}, {80, 330, 0x0000FF},
                      // The trapezoid (200, 300)-(260, 300)-(280, 340)-(180, 340): inside, and beside its slant.
                      {230, 320, 0x0000FF}, {270, 336, 0x0000FF}, {185, 303, 0}, {275, 303, 0}};
    int inside = 0, outside = 0;
    std::string skinDifference = "no screen read";
    AwaitOutcome([&] {
        const std::vector<uint32_t> shown = ReadClientPixels(window, kWidth, kHeight);
        inside = outside = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const bool placed = (x >= 40 && x < 120 && y >= 300 && y < 360) ||  // the window
                                    (x >= 180 && x < 280 && y >= 300 && y < 340);   // the trapezoid
                if (shown[size_t(y) * kWidth + x] != 0 && !placed)
                    ++(x >= 300 && x < 420 && y >= 400 && y < 460 ? inside : outside);
            }
        skinDifference.clear();
        for (const auto &point : skinPoints)
            if (shown[size_t(point.y) * kWidth + point.x] != point.rgb) {
                std::ostringstream text;
                text << "(" << point.x << ", " << point.y << ") shows " << std::hex << shown[size_t(point.y) * kWidth + point.x];
                skinDifference = text.str();
            }
        return (inside >= 20 && outside == 0 && skinDifference.empty()) || program.Exited();
    }, kOutcomeCapMs, 50);
    EXPECT_GE(inside, 20) << "the text picture shows no letters";
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(skinDifference, "") << "the window picture";

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 0);
    // A picture file the archive did not give would have been reported in the error log.
    EXPECT_EQ(ReadFile(root / "Game_ErrorLog.txt"), "");
}

} // namespace file_PictureProgramTest
