// The system player under wine64: movie files that are not Ogg Theora open through the system's
// filter graph manager around the layer's movie renderer and play as pictures. What Wine opens here
// was measured first: uncompressed AVI files (the project's writer, tools/lib/AviFileWriter.h) open
// in Wine's graph manager, and ffmpeg's compressed movies (windows/FfmpegMovies.h) open through the
// decoders of the GStreamer plugin sets scripts/setup.sh installs. An archived movie plays from a
// temporary copy.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "AviFileWriter.h"
#include "unit/BrokenImageFiles.h"
#include "KiroArchive.h"
#include "MdArchive.h"
#include "MdClock.h"
#include "MdAtomicWrite.h"
#include "MdFile.h"
#include "unit/ArchiveFolderTest.h"
#include "MdImageLayer.h"
#include "MdMovie.h"
#include "MdMovieReader.h"
#include "MdMovieSystem.h"
#include "unit/LogCapture.h"
#include "unit/MovieTestUtil.h"
#include "unit/OutcomeWait.h"
#include "windows/FfmpegMovies.h"
#include "windows/TestProgramAgain.h"
#include "unit/TempFolder.h"

namespace {

// COM on the test's thread, the image layer's tables and the movie module for a test's life.
class MovieModuleScope {
public:
    MovieModuleScope() {
        comStarted_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        InitBaseImageLayer();
        moduleStarted_ = StartMovieModule() == 0;
    }
    ~MovieModuleScope() {
        EXPECT_EQ(EndMovieModule(), 0);
        if (comStarted_) CoUninitialize();
    }
    bool Started() const { return comStarted_ && moduleStarted_; }

private:
    bool comStarted_ = false, moduleStarted_ = false;
};

class MovieSystemWin : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(movies_.Started()); }
    MovieModuleScope movies_;
};

// The colour index the movie's frame shows, -1 for none (or no frame).
int ColourShown(const MOVIE_HANDLE_DATA *m, int colours) {
    if (!m->currentFrame || !m->currentFrame->pixels) return -1;
    if (m->frameImage.colorFormat.bytesPerPixel == 3) {
        // RGB24 frames: read the pixel in place.
        const uint8_t *p = static_cast<const uint8_t *>(m->currentFrame->pixels) + 5 * m->currentFrame->pitch + 15;
        int best = -1, bestDistance = 1 << 30;
        for (int i = 0; i < colours; ++i) {
            const zvtools::MovieRgb c = zvtools::MovieIndexColour(i);
            const int d = std::abs(p[2] - c.r) + std::abs(p[1] - c.g) + std::abs(p[0] - c.b);
            if (d < bestDistance) bestDistance = d, best = i;
        }
        return bestDistance <= 18 ? best : -1;
    }
    const int index = movietest::ColourIndexAt(m->currentFrame, 5, 5, colours);
    return movietest::ShowsColour(m->currentFrame, 5, 5, index) ? index : -1;
}

// Each colour index of `shown` once for each run of it, in order, without the -1s.
std::vector<int> Runs(const std::vector<int> &shown) {
    std::vector<int> runs;
    for (int index : shown)
        if (index >= 0 && (runs.empty() || runs.back() != index)) runs.push_back(index);
    return runs;
}

// Starts a movie the source reader took and plays it on a clock moved by hand, a frame a turn (to
// the middle of the turn's frame), so that it shows each of its frames however fast the machine
// runs: the colour index each turn shows (-1 for none), from frame 0 until the movie stops, at
// most `turns` turns. Empty when the movie is not the reader's or does not start.
std::vector<int> PlayFrameByFrame(int handle, int colours, int turns) {
    MOVIE_HANDLE_DATA *m = LookupMovieHandle(handle);
    MOVIE_READER_STATE *r = m ? GetSystemMovieReader(m) : nullptr;
    if (!r || StartMovieHandle(handle, 1, 0) != 0) return {};
    // The clock runs from the start on the system's; an update takes it to `origin`, and a seek to
    // the start puts it at 0 there.
    const int64_t origin = int64_t(GetSystemMicroseconds());
    UpdateMovieReader(m, r, origin);
    if (SeekMovieHandle(handle, 0) != 0) return {};
    const int64_t frameUs = QueryMovieFrameDuration(handle);
    std::vector<int> shown;
    for (int turn = 0; turn < turns && m->playing; ++turn) {
        UpdateMovieReader(m, r, origin + turn * frameUs + frameUs / 2);
        shown.push_back(ColourShown(m, colours));
    }
    return shown;
}

TEST_F(MovieSystemWin, AnUncompressedAviPlaysItsColoursInOrderAndEnds) {
    TempFolder folder;
    zvtools::AviMovieSpec spec;
    spec.width = 32;
    spec.height = 24;
    spec.frameCount = 30;
    spec.holdFrames = 10;
    const std::u16string path = (folder / "clip.avi").u16string();
    ASSERT_TRUE(zvtools::WriteAviMovieFile(path, spec));
    int width = 0, height = 0;
    const int handle = OpenMovieHandle(nullptr, path.c_str(), nullptr, 0, &width, &height, 0);
    ASSERT_GE(handle, 0) << "Wine's graph manager did not open an uncompressed AVI";
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 24);
    EXPECT_EQ(QueryMovieFrameCount(handle), 30);
    EXPECT_EQ(QueryMovieFrameDuration(handle), 33333);
    EXPECT_EQ(QueryMoviePlaying(handle), 0);
    // Each frame in turn, whatever the machine's pace: each colour for its ten frames (the last
    // until the movie stops).
    const std::vector<int> shown = PlayFrameByFrame(handle, 3, 3 * spec.frameCount);
    ASSERT_FALSE(shown.empty()) << "the source reader did not take the movie, or it did not start";
    EXPECT_EQ(QueryMoviePlaying(handle), 0) << "a movie without loop ends at its stop";
    EXPECT_EQ(Runs(shown), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 0), spec.holdFrames);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 1), spec.holdFrames);
    EXPECT_GE(std::count(shown.begin(), shown.end(), 2), spec.holdFrames);
    EXPECT_EQ(SetMovieHandleVolume(12000, handle), 0);
    EXPECT_EQ(SetMovieHandleVolume(-5, handle), 0);
    EXPECT_EQ(SeekMovieHandle(handle, 5000), -1) << "beyond the length";
    EXPECT_EQ(SeekMovieHandle(handle, 400), 0);
    EXPECT_GE(QueryMovieTime(handle), 390);
    EXPECT_EQ(ReleaseHandle(handle), 0);
}

// ffmpeg's movies: which player takes each was measured here (Wine 8.0 with the GStreamer plugin
// sets scripts/setup.sh installs) and is checked, so that a change shows. Each movie opens, as on
// Windows, shows its frames in order (played a frame a turn, whatever the machine's pace): its
// three colours, each as long as the file holds it, and ends with the length of its frames; a
// seek into the second colour shows it. The ".wmv" holds no frame rate (ffmpeg writes none into ASF), so its
// frames are counted at the rate the system picks. Wine's source of the ".mpg" gives no duration
// (the movie learns its length at its end) and stamps the first frame at about half a second (the
// movie starts there).
TEST_F(MovieSystemWin, FfmpegMoviesPlayTheirColoursInOrder) {
    if (!moviewin::FfmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh): no movies to play";
    const moviewin::FfmpegMovies movies;
    ASSERT_TRUE(movies.Made()) << "ffmpeg did not make the movies";
    const struct {
        const char *file;
        bool byReader;     // the source reader plays it, else the filter graph
        bool rateInFile;   // the file holds its frame rate
        bool lengthAtOpen; // the source gives its duration
    } expected[] = {{"clip.mp4", true, true, true},
                    {"clip.avi", true, true, true},
                    {"clip.mpg", true, true, false},
                    {"clip.wmv", true, false, true}};
    for (const auto &e : expected) {
        SCOPED_TRACE(e.file);
        int width = 0, height = 0;
        const int handle =
            OpenMovieHandle(nullptr, movies.Path(e.file).u16string().c_str(), nullptr, 0, &width, &height, 0);
        EXPECT_GE(handle, 0) << "not opened";
        if (handle < 0) continue;
        EXPECT_EQ(GetSystemMovieReader(LookupMovieHandle(handle)) != nullptr, e.byReader);
        EXPECT_EQ(width, moviewin::kFfmpegWidth);
        EXPECT_EQ(height, moviewin::kFfmpegHeight);
        if (e.rateInFile && e.lengthAtOpen) {
            EXPECT_NEAR(QueryMovieFrameCount(handle), moviewin::kFfmpegFrames, 1);
        }
        // Every frame in turn: each colour for as many frames as the file holds it at its rate (the
        // last one until the movie stops: a turn or two more where the end is learnt there).
        const std::vector<int> shown = PlayFrameByFrame(handle, 3, 3 * moviewin::kFfmpegFrames);
        EXPECT_EQ(QueryMoviePlaying(handle), 0);
        EXPECT_EQ(Runs(shown), (std::vector<int>{0, 1, 2}));
        if (e.rateInFile) {
            EXPECT_NEAR(std::count(shown.begin(), shown.end(), 0), moviewin::kFfmpegHold, 1);
            EXPECT_NEAR(std::count(shown.begin(), shown.end(), 1), moviewin::kFfmpegHold, 1);
            EXPECT_GE(std::count(shown.begin(), shown.end(), 2), moviewin::kFfmpegHold - 1);
        }
        if (e.rateInFile) {
            EXPECT_NEAR(QueryMovieFrameCount(handle), moviewin::kFfmpegFrames, 1);
        }
        const int64_t frameUs = QueryMovieFrameDuration(handle);
        const int64_t lengthUs = int64_t(1000000) * moviewin::kFfmpegFrames / moviewin::kFfmpegFps;
        EXPECT_NEAR(QueryMovieFrameCount(handle) * frameUs, lengthUs, frameUs) << "the length in microseconds";
        EXPECT_EQ(SeekMovieHandle(handle, 700), 0);
        UpdateMovieFrame(handle);
        EXPECT_EQ(movietest::ColourIndexAt(LookupMovieHandle(handle)->currentFrame, 5, 5, 3), 1)
            << "the reader shows the frame at once";
        EXPECT_EQ(ReleaseHandle(handle), 0);
    }
}

// An H.264 movie whose video alone starts late (moviewin::kLateVideoMovie): its B-frames put the
// first frame's stamp two frames after the sound's, and no edit list moves it back. The movie
// counts from its sound's start, so that the picture keeps with the sound: each colour shows from
// its frames' stamps on, played a frame a turn and after a seek, and the first frame shows until
// the video starts.
TEST_F(MovieSystemWin, AnH264MovieWhoseVideoAloneStartsLateKeepsItsPictureWithItsSound) {
    if (!moviewin::FfmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh): no movies to play";
    const moviewin::FfmpegMovies movies;
    ASSERT_TRUE(movies.Made()) << "ffmpeg did not make the movies";
    const double frameSeconds = 1.0 / moviewin::kFfmpegFps;
    const double late = movies.StartSeconds(moviewin::kLateVideoMovie, "video");
    ASSERT_EQ(movies.StartSeconds(moviewin::kLateVideoMovie, "audio"), 0.0);
    ASSERT_GE(late, frameSeconds) << "ffmpeg's video starts with its sound: the file does not show the fault";
    const int lateFrames = int(late / frameSeconds + 0.5);

    const int handle = OpenMovieHandle(nullptr, movies.Path(moviewin::kLateVideoMovie).u16string().c_str(), nullptr,
                                       0, nullptr, nullptr, 0);
    ASSERT_GE(handle, 0);
    ASSERT_NE(GetSystemMovieReader(LookupMovieHandle(handle)), nullptr) << "the source reader did not take it";
    // Colour 1 starts with the source's frame kFfmpegHold, stamped `late` after its start.
    const double change = moviewin::kFfmpegHold * frameSeconds + late;
    for (const double offset : {-0.5, 0.5}) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(SeekMovieHandle(handle, int((change + offset * frameSeconds) * 1000)), 0);
        EXPECT_EQ(ColourShown(LookupMovieHandle(handle), 3), offset < 0 ? 0 : 1);
    }
    const std::vector<int> shown = PlayFrameByFrame(handle, 3, 3 * moviewin::kFfmpegFrames);
    EXPECT_EQ(Runs(shown), (std::vector<int>{0, 1, 2}));
    const auto first = std::find(shown.begin(), shown.end(), 1);
    EXPECT_EQ(first - shown.begin(), moviewin::kFfmpegHold + lateFrames) << "the turn that first shows colour 1";
    EXPECT_EQ(ReleaseHandle(handle), 0);
}

// The ".avi" files in the system's temporary folder.
std::set<std::filesystem::path> TemporaryAvis() {
    std::set<std::filesystem::path> found;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ec))
        if (entry.path().extension() == ".avi") found.insert(entry.path());
    return found;
}

class MovieSystemArchiveWin : public ArchiveFolderTest {
protected:
    void SetUp() override {
        ArchiveFolderTest::SetUp();
        ASSERT_TRUE(movies_.Started());
    }
    MovieModuleScope movies_;
};

TEST_F(MovieSystemArchiveWin, AnArchivedMoviePlaysFromATemporaryCopyDeletedAtRelease) {
    TempFolder folder;
    zvtools::AviMovieSpec spec;
    spec.frameCount = 20;
    KiroNode game;
    game.isDirectory = true;
    KiroNode movie;
    movie.name = "intro.avi";
    movie.data = zvtools::BuildAviMovie(spec);
    movie.compression = KIRO_STORE;
    game.children = {movie};
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(BuildKiroArchive(game, KiroOptions(), image, &error)) << error;
    const std::u16string archive = (folder / "Data.kiro").u16string();
    ASSERT_EQ(WriteFileAtomically(archive.c_str(), image.data(), image.size()), 0);
    const std::set<std::filesystem::path> before = TemporaryAvis();
    const std::u16string path = (folder / "Data" / "intro.avi").u16string();
    const int handle = OpenMovieHandle(nullptr, path.c_str(), nullptr, 0, nullptr, nullptr, 0);
    ASSERT_GE(handle, 0);
    std::set<std::filesystem::path> during = TemporaryAvis();
    for (const auto &p : before) during.erase(p);
    EXPECT_EQ(during.size(), 1u) << "one temporary copy with the movie's extension";
    EXPECT_EQ(QueryMovieFrameCount(handle), 20);
    const std::vector<int> shown = PlayFrameByFrame(handle, 2, 3 * spec.frameCount);
    ASSERT_FALSE(shown.empty()) << "the source reader did not take the movie, or it did not start";
    EXPECT_EQ(QueryMoviePlaying(handle), 0);
    EXPECT_EQ(Runs(shown), (std::vector<int>{0, 1}));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 0), spec.holdFrames);
    EXPECT_EQ(ReleaseHandle(handle), 0);
    for (const auto &p : during) EXPECT_FALSE(std::filesystem::exists(p)) << "the copy is deleted at release";
}

} // namespace

// A broken JPEG given to the system's players directly (a picture load no longer gives them one):
// Wine's source resolver and its graph manager both block on it for good. Each is given up after
// its bound, the open fails, and the movie module still ends.
//
// The open runs in a child process of this test program, which writes what it found to a file:
// under Wine, a process whose media libraries still hold such a blocked pipeline crashes in Wine's
// own teardown as it exits, whether it returns, exits or terminates itself (measured here; Windows
// has none of these libraries). The child's exit code is therefore not judged, only its report and
// that it ended.
TEST_F(MovieSystemWin, AFileTheSystemBlocksOnFailsItsOpenWithinTheBound) {
    static const wchar_t kReportVariable[] = L"ZEVUD_BLOCKED_OPEN_REPORT";
    wchar_t reportPath[MAX_PATH] = {};
    if (GetEnvironmentVariableW(kReportVariable, reportPath, MAX_PATH)) {
        TempFolder folder;
        std::vector<uint8_t> bytes;
        for (const brokenimages::BrokenImage &file : brokenimages::BrokenImageFiles())
            if (file.name == "jpeg-cut-after-frame-header.jpg") bytes = file.bytes;
        ASSERT_FALSE(bytes.empty());
        const std::u16string path = (folder / "cut.jpg").u16string();
        ASSERT_EQ(WriteFileAtomically(path.c_str(), bytes.data(), bytes.size()), 0);
        // The bound the program ships with, in place of the tests' cap of minutes.
        SetMovieOpenBound(kMovieOpenTimeoutMs);
        LogCapture log;
        const int handle = OpenMovieHandle(nullptr, path.c_str(), nullptr, 0, nullptr, nullptr, 0);
        std::ofstream(std::filesystem::path(reportPath))
            << handle << ' ' << log.Count("ムービーファイルを開く処理が時間内に終わりませんでした") << '\n';
        return;
    }

    TempFolder folder;
    const std::filesystem::path report = folder / "report.txt";
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(StartTestProgramAgain(L"MovieSystemWin.AFileTheSystemBlocksOnFailsItsOpenWithinTheBound", kReportVariable,
                                      report.wstring(), pi));
    const bool ended = WaitForSingleObject(pi.hProcess, zvwait::kOutcomeCapMs) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(pi.hProcess, 99);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_TRUE(ended) << "the child process did not end";
    int handle = 0, givenUp = -1;
    std::ifstream in(report);
    ASSERT_TRUE(in >> handle >> givenUp) << "the child process wrote no report";
    EXPECT_EQ(handle, -1);
    // The open ended (the child's end is awaited only up to the tests' cap, which only a hang
    // reaches) because both players were given up at their bound: the reader's and the graph's.
    EXPECT_EQ(givenUp, 2) << "the open ended otherwise than by the bound";
}
