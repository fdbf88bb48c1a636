// Zevud.exe showing movies as pictures: a game written by the game writer shows two pictures whose
// files are movies that ffmpeg made at test time (the ".mp4" and the ".avi", each three index
// colours held half a second; windows/FfmpegMovies.h). The frames the program's software screen
// presents (copied by the stand-in library loaded into it) show each movie's colours in order, up
// to its last, which stays shown. Skipped where ffmpeg is not installed.
//
// The ".mpg" is left out: Wine 8.0 here opens it neither in its source reader nor in its graph
// manager (MovieSystemWin.FfmpegMoviesPlayTheirColoursInOrder), and the game would stop at its
// picture-load error report.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "TheoraFileWriter.h"
#include "windows/FfmpegMovies.h"
#include "windows/ZevudProcess.h"

using namespace zevudtest;

namespace {

constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr int kMovies = 2; // the first two of moviewin::kFfmpegMovies
constexpr int kPictureX[kMovies] = {40, 240}, kPictureY = 60;
constexpr int32_t kNeutralColor = 0x646464;

// The index colour (of the movies' three) a screen pixel shows; -1 for none (black before the
// first frame, or a frame on its way).
int ColourAt(const std::vector<uint32_t> &frame, int x, int y) {
    const uint32_t p = frame[size_t(y) * kScreenWidth + size_t(x)];
    for (int i = 0; i < 3; ++i) {
        const zvtools::MovieRgb c = zvtools::MovieIndexColour(i);
        if (std::abs(int(p >> 16 & 255) - c.r) <= 10 && std::abs(int(p >> 8 & 255) - c.g) <= 10 &&
            std::abs(int(p & 255) - c.b) <= 10)
            return i;
    }
    return -1;
}

} // namespace

TEST(ZevudMovies, MoviePicturesShowTheirColoursInOrder) {
    if (!moviewin::FfmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh): no movies to show";
    const moviewin::FfmpegMovies movies;
    ASSERT_TRUE(movies.Made()) << "ffmpeg did not make the movies";
    std::vector<EventCommand> commands = {EventCmd({180, 10})};
    for (int i = 0; i < kMovies; ++i) {
        const std::string file = std::string("Picture/") + moviewin::kFfmpegMovies[i].file;
        commands.push_back(EventCmd({150, 0, i + 1, 0, 1, 1, 1, 255, kPictureX[i], kPictureY, 100, 0, 0, kNeutralColor, 0},
                                    0, {file}));
    }
    commands.push_back(EventCmd({180, 6000}));
    commands.push_back(EventCmd({-1}));
    CommonEvent event;
    event.name = "Movies";
    event.trigger = 0x61; // auto start; always
    event.commands = commands;
    GameFolder game;
    const std::vector<CommonEvent> commons = {event};
    game.WriteGame("Data", &commons);
    for (int i = 0; i < kMovies; ++i) {
        const char *file = moviewin::kFfmpegMovies[i].file;
        const fs::path to = game.Root() / "Data" / "Picture" / file;
        fs::create_directories(to.parent_path());
        fs::copy_file(movies.Path(file), to, fs::copy_options::overwrite_existing);
    }

    Program program(game.Root(), L"-f Data", fs::path(ExeFolder()) / "imestandin.dll");
    ASSERT_TRUE(program.Started()) << "the stand-in library did not load into the program";
    ProgramWindow main;
    ASSERT_TRUE(program.Await(false, &main)) << "no main window";
    StandInBlock screen(program.ProcessId());
    ASSERT_TRUE(screen);

    // Each picture's colours as the presented frames change, until both show their last.
    std::vector<int> shown[kMovies];
    const auto allEnded = [&] {
        return std::all_of(std::begin(shown), std::end(shown), [](const std::vector<int> &s) {
            return !s.empty() && s.back() == 2;
        });
    };
    for (int waited = 0; waited < 10000 && !allEnded(); waited += 20) {
        if (!screen.AwaitFrames(1)) break;
        int width = 0, height = 0;
        const std::vector<uint32_t> frame = screen.Frame(&width, &height);
        if (width != kScreenWidth || height != kScreenHeight) continue;
        for (int i = 0; i < kMovies; ++i) {
            const int colour = ColourAt(frame, kPictureX[i] + moviewin::kFfmpegWidth / 2, kPictureY + 20);
            if (colour >= 0 && (shown[i].empty() || shown[i].back() != colour)) shown[i].push_back(colour);
        }
    }
    for (int i = 0; i < kMovies; ++i) {
        SCOPED_TRACE(moviewin::kFfmpegMovies[i].file);
        // The program may start showing after the first colour's half second; never out of order.
        EXPECT_TRUE(shown[i] == (std::vector<int>{0, 1, 2}) || shown[i] == (std::vector<int>{1, 2}))
            << "colours shown: " << ::testing::PrintToString(shown[i]);
    }
    ASSERT_FALSE(program.Exited());
    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 0);
    const fs::path log = game.Root() / "Game_ErrorLog.txt";
    EXPECT_FALSE(fs::exists(log)) << ReadFile(log);
}
