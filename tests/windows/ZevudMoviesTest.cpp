// Zevud.exe showing movies as pictures: a game written by the game writer shows four pictures whose
// files are movies that ffmpeg made at test time (the ".mp4", the ".avi", the ".mpg" and the
// ".wmv", each three index colours held half a second; windows/FfmpegMovies.h). The frames the
// program's software screen presents (copied by the stand-in library loaded into it) show each
// movie's colours in order, up to its last, which stays shown. A movie plays on the system's clock:
// a busy machine decodes and presents late, and the player leaves out the frames whose time has
// passed, so that a colour may never be presented; each frame in turn is the media layer's test
// (MovieSystemWin). Skipped where ffmpeg is not installed.
//
// On Direct3D 11 (the program's first choice) the movie's frames reach the picture as Y and U/V
// graphs that the Y/UV filter converts on the GPU; a
// screen saved once the movie has ended (its last frame stays shown) shows the same colours, within
// 3 a channel, as the software renderer's, where the frames are converted into XRGB images on the
// processor. On Direct3D 9 an Ogg Theora ".ogv" (made
// by the project's movie writer) plays as a picture from its frame images: its first colour as the
// software renderer shows it, then a later one.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "TheoraFileWriter.h"
#include "windows/FfmpegMovies.h"
#include "windows/ScreenPng.h"
#include "windows/ZevudProcess.h"

using namespace zevudtest;

namespace {

constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr int kMovies = int(std::size(moviewin::kFfmpegMovies));
constexpr int kPictureX[kMovies] = {40, 140, 240, 340}, kPictureY = 60;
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

// Writes a game whose common event runs `commands` at its start, with the movie files in its
// "Picture" folder.
void WriteMovieGame(GameFolder &game, const std::vector<EventCommand> &commands, const std::vector<fs::path> &files) {
    CommonEvent event;
    event.name = "Movies";
    event.trigger = 0x61; // auto start; always
    event.commands = commands;
    const std::vector<CommonEvent> commons = {event};
    game.WriteGame("Data", &commons);
    for (const fs::path &file : files) {
        const fs::path to = game.Root() / "Data" / "Picture" / file.filename();
        fs::create_directories(to.parent_path());
        fs::copy_file(file, to, fs::copy_options::overwrite_existing);
    }
}

// Runs a game that shows `movie` as picture 1 and saves the screen after each wait of `waits` (in
// frames), on the renderer "Game.ini" picks: the software renderer when `hardware` is null, else
// "SoftModeFlag=0" and the lines of `hardware` ("" for Direct3D 11, the program's first choice,
// "Old_DirectX_Use=1\r\n" for Direct3D 9). The saved screens, or none (and a failure) when the run
// saved fewer.
std::vector<std::vector<uint32_t>> ScreensWithMovie(const fs::path &movie, const char *hardware,
                                                    const std::vector<int> &waits) {
    const std::string renderer = !hardware ? "the software renderer" : *hardware ? hardware : "Direct3D 11";
    std::vector<EventCommand> commands = {
        EventCmd({180, 10}),
        EventCmd({150, 0, 1, 0, 1, 1, 1, 255, kPictureX[0], kPictureY, 100, 0, 0, kNeutralColor, 0}, 0,
                 {"Picture/" + movie.filename().string()}),
    };
    std::vector<fs::path> captures;
    for (size_t i = 0; i < waits.size(); ++i) {
        const std::string name = "Capture/movie" + std::to_string(i) + ".png";
        commands.push_back(EventCmd({180, waits[i]}));
        commands.push_back(EventCmd({1000, 4}, 0, {name}));
        captures.push_back(name);
    }
    commands.push_back(EventCmd({180, 6000}));
    commands.push_back(EventCmd({-1}));
    GameFolder game;
    WriteMovieGame(game, commands, {movie});
    fs::create_directories(game.Root() / "Data" / "Capture");
    if (!hardware) game.UseSoftwareRenderer("WindowModeFlag=1\r\nFrameSkip=0\r\n");
    else
        WriteFile(game.Root() / "Game.ini",
                  std::string("Start=0\r\nSoftModeFlag=0\r\n") + hardware + "WindowModeFlag=1\r\nFrameSkip=0\r\n");
    const fs::path last = game.Root() / "Data" / captures.back();
    std::vector<std::vector<uint32_t>> screens;
    {
        Program run(game.Root(), L"");
        ProgramWindow main;
        if (!run.Started() || !run.Await(false, &main)) {
            ADD_FAILURE() << renderer << ": no main window";
            return {};
        }
        // Direct3D 9 under Wine on a loaded machine has run at about ten frames a second. Each
        // screen is written whole under its name.
        AwaitOutcome([&] { return fs::exists(last) || run.Exited(); });
        for (const fs::path &capture : captures) {
            int width = 0, height = 0;
            std::vector<uint32_t> screen = ReadScreenPngPixels(game.Root() / "Data" / capture, &width, &height);
            if (width != kScreenWidth || height != kScreenHeight) break;
            screens.push_back(std::move(screen));
        }
        if (screens.size() != captures.size()) {
            ADD_FAILURE() << renderer << ": " << screens.size() << " saved screens of 640 x 480, not "
                          << captures.size();
            screens.clear();
        }
        PostMessageW(main.window, WM_CLOSE, 0, 0);
        EXPECT_EQ(run.AwaitExit(), 0) << renderer;
    }
    const fs::path log = game.Root() / "Game_ErrorLog.txt";
    EXPECT_FALSE(fs::exists(log)) << renderer << ": " << ReadFile(log);
    return screens;
}

// The largest channel difference between two screens inside the picture of width x height at picture
// 1's place (its edges are filtered differently by the renderers).
int LargestDifferenceInPicture(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, int width,
                               int height) {
    int worst = 0;
    for (int y = kPictureY + 2; y < kPictureY + height - 2; ++y)
        for (int x = kPictureX[0] + 2; x < kPictureX[0] + width - 2; ++x) {
            const uint32_t p = a[size_t(y) * kScreenWidth + x], q = b[size_t(y) * kScreenWidth + x];
            for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int(p >> shift & 255) - int(q >> shift & 255)));
        }
    return worst;
}

} // namespace

TEST(ZevudMovies, Direct3D11ShowsTheProcessorsMovieColours) {
    if (!moviewin::FfmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh): no movies to show";
    const moviewin::FfmpegMovies movies;
    ASSERT_TRUE(movies.Made()) << "ffmpeg did not make the movies";
    const fs::path mp4 = movies.Path(moviewin::kFfmpegMovies[0].file);
    // The movie lasts a second and a half; 300 frames take five seconds or more (a busy machine
    // draws them slower), so both screens show its last frame, whatever the renderers' pace.
    const std::vector<std::vector<uint32_t>> processor = ScreensWithMovie(mp4, nullptr, {300});
    const std::vector<std::vector<uint32_t>> gpu = ScreensWithMovie(mp4, "", {300});
    ASSERT_EQ(processor.size(), 1u);
    ASSERT_EQ(gpu.size(), 1u);
    EXPECT_LE(LargestDifferenceInPicture(processor[0], gpu[0], moviewin::kFfmpegWidth, moviewin::kFfmpegHeight), 3)
        << "the largest channel difference in the picture";
    const int centreX = kPictureX[0] + moviewin::kFfmpegWidth / 2, centreY = kPictureY + 20;
    EXPECT_EQ(ColourAt(processor[0], centreX, centreY), 2)
        << "the movie's last colour, not " << std::hex << processor[0][size_t(centreY) * kScreenWidth + centreX];
}

// An Ogg Theora picture on Direct3D 9 ("Old_DirectX_Use=1"): ten frames after it
// is shown it holds the movie's first colour (held two seconds) as the software renderer shows it,
// and 150 frames later its second, which stays shown once the movie has ended.
TEST(ZevudMovies, AnOgvPicturePlaysOnDirect3D9) {
    constexpr int kWidth = 96, kHeight = 64;
    zvtools::TheoraMovieSpec spec;
    spec.width = kWidth, spec.height = kHeight;
    spec.fpsNumerator = 30;
    spec.holdFrames = 60;
    spec.frameCount = 2 * spec.holdFrames;
    const fs::path folder = fs::temp_directory_path() / ("zevud-ogv-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder);
    const fs::path ogv = folder / "clip.ogv";
    ASSERT_TRUE(zvtools::WriteTheoraMovieFile(ogv.string(), spec));
    const std::vector<std::vector<uint32_t>> software = ScreensWithMovie(ogv, nullptr, {10});
    const std::vector<std::vector<uint32_t>> d3d9 =
        ScreensWithMovie(ogv, "Old_DirectX_Use=1\r\n", {10, 150});
    std::error_code ec;
    fs::remove_all(folder, ec);
    ASSERT_EQ(software.size(), 1u);
    ASSERT_EQ(d3d9.size(), 2u);
    const int centreX = kPictureX[0] + kWidth / 2, centreY = kPictureY + kHeight / 2;
    EXPECT_EQ(ColourAt(software[0], centreX, centreY), 0)
        << std::hex << software[0][size_t(centreY) * kScreenWidth + centreX];
    EXPECT_LE(LargestDifferenceInPicture(software[0], d3d9[0], kWidth, kHeight), 3)
        << "the largest channel difference in the picture";
    const uint32_t later = d3d9[1][size_t(centreY) * kScreenWidth + centreX];
    EXPECT_EQ(ColourAt(d3d9[1], centreX, centreY), 1) << "not the movie's second colour: " << std::hex << later;
}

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
    GameFolder game;
    std::vector<fs::path> files;
    for (int i = 0; i < kMovies; ++i) files.push_back(movies.Path(moviewin::kFfmpegMovies[i].file));
    WriteMovieGame(game, commands, files);

    game.UseSoftwareRenderer();
    Program program(game.Root(), L"-f Data", StandInLibrary());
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
    AwaitOutcome([&] {
        if (!screen.AwaitFrames(1)) return true;
        int width = 0, height = 0;
        const std::vector<uint32_t> frame = screen.Frame(&width, &height);
        if (width != kScreenWidth || height != kScreenHeight) return false;
        for (int i = 0; i < kMovies; ++i) {
            const int colour = ColourAt(frame, kPictureX[i] + moviewin::kFfmpegWidth / 2, kPictureY + 20);
            if (colour >= 0 && (shown[i].empty() || shown[i].back() != colour)) shown[i].push_back(colour);
        }
        return allEnded();
    }, kOutcomeCapMs, 0);
    for (int i = 0; i < kMovies; ++i) {
        SCOPED_TRACE(moviewin::kFfmpegMovies[i].file);
        // Never out of order, and up to the last; a busy machine may present none of a colour.
        EXPECT_TRUE(!shown[i].empty() && shown[i].back() == 2 && std::is_sorted(shown[i].begin(), shown[i].end()))
            << "colours shown: " << ::testing::PrintToString(shown[i]);
    }
    ASSERT_FALSE(program.Exited());
    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 0);
    const fs::path log = game.Root() / "Game_ErrorLog.txt";
    EXPECT_FALSE(fs::exists(log)) << ReadFile(log);
}
