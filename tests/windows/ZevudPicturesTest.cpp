// Zevud.exe showing pictures: a game written by the game writer whose event commands show a range
// of PNG pictures, move and fade part of the range, erase one with a fade, blur one and then tint
// the whole screen. At each stage the window's client area, read back through GDI, equals the
// frame the program's software screen presented (copied by the stand-in library loaded into it),
// and the frame shows what the commands asked for.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ImageFileWriter.h"
#include "windows/ClientPixels.h"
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
    for (int i = 0; i < 1200 && !fs::exists(game.Root() / "Data" / file); ++i) Sleep(50);
    if (!fs::exists(game.Root() / "Data" / file)) return false;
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
    Program program(game.Root(), L"-f Data", fs::path(ExeFolder()) / "imestandin.dll");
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

} // namespace file_ZevudPicturesTest
