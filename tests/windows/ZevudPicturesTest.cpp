// Zevud.exe showing pictures: a game written by the game writer whose event commands show a range
// of PNG pictures, move and fade part of the range, erase one with a fade, blur one and then tint
// the whole screen. At each stage the window's client area, read back through GDI, equals the
// frame the program's software screen presented (copied by the stand-in library loaded into it),
// and the frame shows what the commands asked for. A second game shows screen captures and a
// movie through a new capture and screen-mode changes, and saves its screen to be looked at.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "ImageFileWriter.h"
#include "TheoraFileWriter.h"
#include "windows/ClientPixels.h"
#include "windows/ScreenPng.h"
#include "windows/ZevudProcess.h"

namespace file_ZevudPicturesTest {

using namespace zevudtest;

namespace {

constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr int kImageWidth = 128, kImageHeight = 64;
constexpr int kLeft[3] = {200, 40, 40}, kRight[3] = {40, 40, 200};
constexpr int32_t kRangeBit = 1 << 24, kRelativeBit = 1 << 16;
constexpr int32_t kNeutralColor = 0x646464;

// The picture: the left half kLeft, the right half kRight.
std::string HalvesPng() {
    std::vector<uint8_t> raw;
    for (int y = 0; y < kImageHeight; ++y)
        for (int x = 0; x < kImageWidth; ++x) {
            const int *c = x < kImageWidth / 2 ? kLeft : kRight;
            raw.insert(raw.end(), {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])});
        }
    const std::vector<uint8_t> png = zvtools::BuildSimplePng(kImageWidth, kImageHeight, 8, 2, raw, {1});
    return std::string(png.begin(), png.end());
}

// The picture command (150): operation and flags, numbers first..last, then the show and move
// arguments (frames, split, pattern, opacity, position, zoom, angle, colour, delay).
EventCommand PictureCommand(int32_t flags, int32_t first, int32_t last, int32_t frames, int32_t opacity, int32_t x,
                            int32_t y, std::vector<std::string> texts = {}) {
    return EventCmd({150, flags | kRangeBit, first, frames, 1, 1, 1, opacity, x, y, 100, 0, 0, kNeutralColor, 0, last},
                    0, std::move(texts));
}

int Red(uint32_t p) { return int(p >> 16 & 255); }
int Green(uint32_t p) { return int(p >> 8 & 255); }
int Blue(uint32_t p) { return int(p & 255); }
bool Near(uint32_t p, int r, int g, int b, int tolerance) {
    return std::abs(Red(p) - r) <= tolerance && std::abs(Green(p) - g) <= tolerance && std::abs(Blue(p) - b) <= tolerance;
}

// Waits for the file the game writes at a stage, then for a presented frame that two reads agree
// on and that the window shows as well; false when none came in time. `frame` holds the last one.
bool AwaitStage(const GameFolder &game, const char *file, const StandInBlock &screen, HWND window,
                std::vector<uint32_t> &frame, std::vector<uint32_t> &shown) {
    // The string command writes into the game folder, the data folder.
    if (!AwaitOutcome([&] { return fs::exists(game.Root() / "Data" / file) || !IsWindow(window); }) ||
        !fs::exists(game.Root() / "Data" / file))
        return false;
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (!screen.AwaitFrames(2)) return false;
        int width = 0, height = 0;
        frame = screen.Frame(&width, &height);
        if (width != kScreenWidth || height != kScreenHeight) continue;
        shown = ReadClientPixels(window, kScreenWidth, kScreenHeight);
        if (screen.Frame(&width, &height) == frame && shown == frame) return true;
        Sleep(50);
    }
    return false;
}

size_t Mismatches(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    size_t count = a.size() == b.size() ? 0 : std::max(a.size(), b.size());
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) count += a[i] != b[i];
    return count;
}

}  // namespace

// Pictures 1..3 show the file at (40, 40); 2..3 move 160 pixels down over 20 frames while fading to
// half opacity; 3 is erased with a 20-frame fade; 1 is blurred (effect 23, strength 8). Stage 1:
// picture 1 keeps its colours away from the halves' border and mixes them at it, picture 2 (the
// same cached file, not blurred) has a sharp border at half brightness, and nothing is left of 3.
// Then the whole screen's colour filter turns the hue by 180 degrees (effect 16); stage 2: picture
// 2's red half is cyan, the black stays black.
TEST(ZevudPictures, RangesMoveFadeBlurAndTintAsTheSoftwareScreenShowsThem) {
    const std::vector<EventCommand> commands = {
        PictureCommand(0, 1, 3, 0, 255, 40, 40, {"Picture/halves.png"}),
        EventCmd({180, 2}),
        PictureCommand(1 | kRelativeBit, 2, 3, 20, 128, 0, 160),
        EventCmd({150, 2, 3, 20, 0}),
        EventCmd({290, 0 | (23 << 4), 0, 1, 1, 8, 0, 0}),
        EventCmd({180, 40}),
        EventCmd({122, 3000009, 0x600, 0}, 0, {"stage1.txt"}),
        EventCmd({180, 300}),
        EventCmd({290, 2 | (16 << 4), 0, 0, 0, 180, 0, 0}),
        EventCmd({180, 10}),
        EventCmd({122, 3000009, 0x600, 0}, 0, {"stage2.txt"}),
        EventCmd({180, 6000}),
        EventCmd({-1}),
    };
    CommonEvent event;
    event.name = "Pictures";
    event.trigger = 0x61;  // auto start; always
    event.commands = commands;
    GameFolder game;
    const std::vector<CommonEvent> commons = {event};
    game.WriteGame("Data", &commons);
    WriteFile(game.Root() / "Data" / "Picture" / "halves.png", HalvesPng());

    game.UseSoftwareRenderer();
    Program program(game.Root(), L"-f Data", StandInLibrary());
    ASSERT_TRUE(program.Started()) << "the stand-in library did not load into the program";
    ProgramWindow main;
    ASSERT_TRUE(program.Await(false, &main)) << "no main window";
    StandInBlock screen(program.ProcessId());
    ASSERT_TRUE(screen);

    std::vector<uint32_t> frame, shown;
    ASSERT_TRUE(AwaitStage(game, "stage1.txt", screen, main.window, frame, shown))
        << Mismatches(frame, shown) << " pixels of the window differ from the presented frame";
    const auto at = [&frame](int x, int y) { return frame[size_t(y) * kScreenWidth + size_t(x)]; };
    // Picture 1, blurred: its halves' inner parts keep their colours, their border mixes them.
    EXPECT_TRUE(Near(at(72, 72), kLeft[0], kLeft[1], kLeft[2], 4)) << std::hex << at(72, 72);
    EXPECT_TRUE(Near(at(136, 72), kRight[0], kRight[1], kRight[2], 4)) << std::hex << at(136, 72);
    const uint32_t border = at(104, 72);
    EXPECT_TRUE(Red(border) > 60 && Red(border) < 180 && Blue(border) > 60 && Blue(border) < 180) << std::hex << border;
    // Picture 2, moved and faded to 128 of 255: a sharp border between the halves at half strength.
    EXPECT_TRUE(Near(at(103, 232), 100, 20, 20, 3)) << std::hex << at(103, 232);
    EXPECT_TRUE(Near(at(104, 232), 20, 20, 100, 3)) << std::hex << at(104, 232);
    EXPECT_EQ(at(72, 40 + 160 + kImageHeight + 4), 0u);  // below it, black
    EXPECT_EQ(at(400, 300), 0u);

    ASSERT_TRUE(AwaitStage(game, "stage2.txt", screen, main.window, frame, shown))
        << Mismatches(frame, shown) << " pixels of the window differ from the presented frame";
    const uint32_t turned = at(72, 232);
    EXPECT_TRUE(Green(turned) > Red(turned) + 40 && Blue(turned) > Red(turned) + 40) << std::hex << turned;
    EXPECT_EQ(at(400, 300), 0u);

    ASSERT_FALSE(program.Exited());
    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 0);
    const fs::path log = game.Root() / "Game_ErrorLog.txt";
    EXPECT_FALSE(fs::exists(log)) << ReadFile(log);
}

// The capture game's commands and files.
namespace {

constexpr int32_t kVariable0 = 2000000, kVariable1 = 2000001, kStringVariable9 = 3000009;
constexpr int32_t kSystemValues = 9000000, kScreenModeValue = 138;
constexpr int32_t kMoviePositionProperty = 21;

EventCommand ShowAt(int32_t number, const std::string &name, int32_t x, int32_t y, int32_t zoom = 100) {
    return EventCmd({150, 0, number, 0, 1, 1, 1, 255, x, y, zoom, 0, 0, kNeutralColor, 0}, 0, {name});
}
EventCommand MoveTo(int32_t number, int32_t x, int32_t y) {
    return EventCmd({150, 1, number, 0, 1, 1, 1, 255, x, y, 100, 0, 0, kNeutralColor, 0});
}
EventCommand Wait(int32_t frames) { return EventCmd({180, frames}); }
EventCommand SaveScreen(const std::string &file) { return EventCmd({1000, 4}, 0, {file}); }
EventCommand SetSystemValue(int32_t index, int32_t value) { return EventCmd({121, kSystemValues + index, value, 0, 0}); }
EventCommand ReadPictureProperty(int32_t variable, int32_t picture, int32_t property) {
    return EventCmd({124, variable, 4 << 12, picture, property});
}

// The index colour (of the movie's first five) a pixel shows within 10 a channel; -1 for none.
int MovieColourOf(uint32_t p) {
    for (int i = 0; i < 5; ++i) {
        const zvtools::MovieRgb c = zvtools::MovieIndexColour(i);
        if (std::abs(Red(p) - c.r) <= 10 && std::abs(Green(p) - c.g) <= 10 && std::abs(Blue(p) - c.b) <= 10) return i;
    }
    return -1;
}

// Writes the capture game into the game folder.
void WriteCaptureGame(const GameFolder &game) {
    const std::vector<EventCommand> commands = {
        ShowAt(1, "Picture/red.png", 20, 20),
        ShowAt(30, "Picture/clip.ogv", 40, 360),
        Wait(5),
        ShowAt(10, "<SCREENSHOT>", 320, 0, 50),
        Wait(30),
        SaveScreen("before.png"),
        MoveTo(1, 20, 200),
        Wait(5),
        ShowAt(11, "<SCREENSHOT>", 320, 240, 50),
        Wait(40),
        SaveScreen("two.png"),
        ReadPictureProperty(kVariable0, 30, kMoviePositionProperty),
        SetSystemValue(kScreenModeValue, 2),
        Wait(10),
        SetSystemValue(kScreenModeValue, 0),
        Wait(30),
        ReadPictureProperty(kVariable1, 30, kMoviePositionProperty),
        SaveScreen("after.png"),
        EventCmd({122, kStringVariable9, 0, 0}, 0, {"\\v[0] \\v[1]"}),
        EventCmd({122, kStringVariable9, 0x600, 0}, 0, {"positions.txt"}),
        Wait(6000),
        EventCmd({-1}),
    };
    CommonEvent event;
    event.name = "Captures";
    event.trigger = 0x61;  // auto start; always
    event.commands = commands;
    const std::vector<CommonEvent> commons = {event};
    for (const auto &file : BuildSmallGameFiles("Program Test Game", &commons, [](Database &system) {
             // Type 10, the window images, as games have it (no files: the windows' images are
             // loaded again after a mode change); type 14's rows are the normal variables.
             Database windows;
             for (int t = 0; t <= 10; ++t) zvtools::AddDatabaseType(windows, "T" + std::to_string(t), {{"file", true}, {"frames"}}, 3);
             system.types[10] = windows.types[10];
             for (int t = 13; t < 16; ++t) zvtools::AddDatabaseType(system, "T" + std::to_string(t), {{"a"}}, t == 14 ? 2 : 1);
         }))
        WriteFile(game.Root() / "Data" / file.first, std::string(file.second.begin(), file.second.end()));
    std::vector<uint8_t> red;
    for (int i = 0; i < 64 * 64; ++i) red.insert(red.end(), {255, 0, 0});
    const std::vector<uint8_t> png = zvtools::BuildSimplePng(64, 64, 8, 2, red, {1});
    WriteFile(game.Root() / "Data" / "Picture" / "red.png", std::string(png.begin(), png.end()));
    zvtools::TheoraMovieSpec spec;
    spec.width = 96, spec.height = 64;
    spec.fpsNumerator = 30;
    spec.holdFrames = 60;
    spec.frameCount = 5 * spec.holdFrames;
    EXPECT_TRUE(zvtools::WriteTheoraMovieFile((game.Root() / "Data" / "Picture" / "clip.ogv").string(), spec));
}

}  // namespace

// Screen captures and a movie as pictures, through a second capture and two screen-mode changes.
// Picture 1 is a red square at (20, 20), picture 30 an Ogg Theora movie at (40, 360) (its colours
// change every two seconds), picture 10 the screen captured then ("<SCREENSHOT>"), drawn at half
// size in the top-right quarter. Picture 1 moves to (20, 200) and picture 11 shows a new capture
// in the bottom-right quarter: both capture pictures show the new capture. The game then sets the
// screen mode (system value 138) to full screen and back to a window: the captures and the movie
// are still drawn, and the movie's position has gone on from where it was (it is reloaded at its
// position, not from its start). The game saves the screen at each stage.
TEST(ZevudPictures, CapturesAndAMovieAreDrawnAfterScreenModeChangesAndShowTheNewestCapture) {
    const struct {
        const char *renderer, *ini, *logLine;
    } renderers[] = {
        {"the software renderer", "SoftModeFlag=1\r\n", "描画にはソフトウェアレンダラーを使用します"},
        {"Direct3D 11", "SoftModeFlag=0\r\n", "描画には Direct3D 11 を使用します"},
    };
    const struct {
        const char *file;
        std::vector<std::pair<int, int>> red, black;
    } screens[] = {
        // The square, and in the capture's top-right quarter at half size.
        {"before.png", {{52, 52}, {346, 26}}, {{52, 232}}},
        // The square moved; both captures show it there, neither where it was.
        {"two.png", {{52, 232}, {346, 116}, {346, 356}}, {{52, 52}, {346, 26}, {346, 266}}},
        {"after.png", {{52, 232}, {346, 116}, {346, 356}}, {{52, 52}, {346, 26}, {346, 266}}},
    };
    for (const auto &renderer : renderers) {
        SCOPED_TRACE(renderer.renderer);
        GameFolder game;
        WriteCaptureGame(game);
        WriteFile(game.Root() / "Game.ini", std::string("Start=0\r\nWindowModeFlag=1\r\n") + renderer.ini);
        const fs::path data = game.Root() / "Data";
        {
            // In test play, so that "Log.txt" names the renderer.
            Program program(game.Root(), L"Test_Of_Main -f Data");
            ProgramWindow main;
            ASSERT_TRUE(program.Started() && program.Await(false, &main)) << "no main window";
            // The file is written whole under its name.
            AwaitOutcome([&] { return fs::exists(data / "positions.txt") || program.Exited(); });
            ASSERT_FALSE(program.Exited());
            PostMessageW(main.window, WM_CLOSE, 0, 0);
            EXPECT_EQ(program.AwaitExit(), 0);
        }
        const fs::path errors = game.Root() / "Game_ErrorLog.txt";
        EXPECT_FALSE(fs::exists(errors)) << ReadFile(errors);
        EXPECT_NE(ReadFile(game.Root() / "Log.txt").find(renderer.logLine), std::string::npos);

        for (const auto &screen : screens) {
            SCOPED_TRACE(screen.file);
            int width = 0, height = 0;
            const std::vector<uint32_t> pixels = ReadScreenPngPixels(data / screen.file, &width, &height);
            ASSERT_EQ(width, kScreenWidth);
            ASSERT_EQ(height, kScreenHeight);
            const auto at = [&pixels](int x, int y) { return pixels[size_t(y) * kScreenWidth + size_t(x)]; };
            for (const auto &p : screen.red)
                EXPECT_TRUE(Near(at(p.first, p.second), 255, 0, 0, 2))
                    << p.first << ", " << p.second << ": " << std::hex << at(p.first, p.second);
            for (const auto &p : screen.black) EXPECT_EQ(at(p.first, p.second), 0u) << p.first << ", " << p.second;
            EXPECT_GE(MovieColourOf(at(88, 392)), 0) << "no movie: " << std::hex << at(88, 392);
        }
        // The movie's position (milliseconds) before the changes and after them.
        std::istringstream positions(ReadFile(data / "positions.txt"));
        int before = -1, after = -1;
        positions >> before >> after;
        EXPECT_GT(before, 1000);
        EXPECT_GT(after, before) << "the movie did not go on from its position";
    }
}

} // namespace file_ZevudPicturesTest
