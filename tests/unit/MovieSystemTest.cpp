// The system player's portable pieces: the temporary copy of an archived movie, the frame time
// from the graph's positions, the hand-off of the renderer's frames into the movie's own image,
// and the refusal of a file when there is no graph manager (natively).
#include "ArchiveFolderTest.h"
#include "FileTestUtil.h"
#include "unit/GfxTestUtil.h"
#include "unit/FilterGraphManagerStubs.h"
#include "unit/FilterRendererTestParts.h"

#include "MdArchive.h"
#include "MdFile.h"
#include "MdImageLayer.h"
#include "MdMemory.h"
#include "MdHandle.h"
#include "MdGraphMovie.h"
#include "MdMovie.h"
#include "MdMoviePlaneGraphs.h"
#include "MdMovieRender.h"
#include "MdMovieReaderPlatform.h"
#include "MdMovieSystem.h"
#include "MdPlatform.h"
#include "unit/LogCapture.h"
#include "VideoFramePacker.h"
#include "unit/MovieRenderTestUtil.h"
#include "unit/OutcomeWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

// This file's own names, apart from those of the other files in its unity group.
namespace file_MovieSystemTest {

using namespace filetest;
using filetest::TempFolder; // not the one another file of the unity group brings in

namespace {

// Drives the system player from its separate steps up to whole movie handles. The first tests call
// the temporary copy, the frame time and the hand-off of renderer frames directly. The later ones
// open handles against FakeGraph, which FakeGraphScope puts behind CoCreateInstance: an open
// queries its interfaces, adds the renderer through AddFilter and builds with RenderFile, which
// stores a type on that renderer. The tests then set the graph's fields, call the movie functions
// and read back what reached the graph. MovieSystemGraph starts the movie module before each such
// test and ends it afterwards.
class MovieTempCopy : public ArchiveFolderTest {
protected:
    TempFolder tmp;
};

TEST_F(MovieTempCopy, ArchivedAndLooseFilesCopyWholeWithTheirExtension) {
    // Both archive entries probe the copy's ends: 3,145,745 bytes, 17 past a whole 3 MiB, would
    // lose its tail in a copy of whole blocks only, and the empty file must still give a copy.
    KiroNode game;
    game.isDirectory = true;
    game.children = {File("intro.avi", Random((3 << 20) + 17, 5), KIRO_STORE), File("empty.mpg", {}, KIRO_STORE)};
    Bytes image;
    std::string error;
    ASSERT_TRUE(BuildKiroArchive(game, KiroOptions(), image, &error)) << error;
    // The cases below name these files under a folder Data, which is never created: the path has
    // to resolve into Data.kiro.
    WriteFile(tmp / "Data.kiro", image);
    WriteFile(tmp / "Movie" / "loose.mp4", Text(1000, 3));
    const struct {
        fs::path path;
        const char16_t *extension;
        Bytes bytes;
    } cases[] = {
        {tmp / "Data" / "intro.avi", u"avi", game.children[0].data},
        {tmp / "Data" / "empty.mpg", u"mpg", {}},
        {tmp / "Movie" / "loose.mp4", u"", Text(1000, 3)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.u8string());
        char16_t temp[1536] = {};
        ASSERT_EQ(CopyMovieToTempFile(Wide(c.path).c_str(), c.extension, temp, 1536), 0);
        const fs::path copy{std::u16string(temp)};
        // Without an extension asked for, the platform's temporary files keep their own.
        if (*c.extension) { EXPECT_EQ(copy.extension().u16string(), u"." + std::u16string(c.extension)); }
        std::ifstream in(copy, std::ios::binary);
        const Bytes got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(got == c.bytes);
        in.close();
        EXPECT_EQ(RemoveFile(temp), 0);
    }
    char16_t temp[64] = {};
    EXPECT_EQ(CopyMovieToTempFile(Wide(tmp / "Data" / "missing.avi").c_str(), u"avi", temp, 64), -1);
    EXPECT_EQ(temp[0], 0) << "no temporary file for a missing movie";
}

TEST(MovieSystem, FrameTimeFromTheGraphPositions) {
    const struct {
        // Times are in 100 ns units: 100,000,000 for 300 frames is 333,333 each, fraction dropped.
        // A count of 2^32 + 250 is read as 250 and gives 400,000, while -5 falls back to the
        // default like 0.
        int64_t duration, stopTime, stopFrame, frameTime;
    } cases[] = {
        {100000000, 100000000, 300, 333333},
        {0, 100000000, 300, kDefaultMovieFrameTime100ns},  // no duration
        {100000000, 100000000, 0, kDefaultMovieFrameTime100ns}, // no frame count: no division by 0
        {100000000, 100000000, int64_t(1) << 32 | 250, 400000}, // the count's low 32 bits
        {100000000, 100000000, -5, kDefaultMovieFrameTime100ns},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SystemMovieFrameTime(c.duration, c.stopTime, c.stopFrame), c.frameTime) << c.stopFrame;
}

TEST(MovieSystem, NoGraphManagerNatively) {
    filetest::TempFolder tmp;
    WriteFile(tmp / "clip.avi", Text(100, 1));
    MOVIE_HANDLE_DATA movie = {};
    EXPECT_EQ(OpenSystemMovie(&movie, Wide(tmp / "clip.avi").c_str()), -1);
    EXPECT_EQ(movie.systemMovie, nullptr);
    EXPECT_EQ(OpenSystemMovie(&movie, Wide(tmp / "missing.avi").c_str()), -1);
}

// At shader model 0 the renderer has only its frame buffer, so taking a frame means copying that
// into the movie's image. YV12 is converted first and arrives with 4 bytes a pixel.
TEST(MovieSystem, RendererFramesReachTheMoviesOwnImage) {
    InitBaseImageLayer();
    const std::vector<zvtools::MovieRgb> &palette = movierendertest::kColours;
    const struct {
        zvtools::VideoLayout layout;
        int keepAlpha;
        int bytesPerPixel;
        bool paletted;
    } cases[] = {
        {zvtools::VideoLayout::RGB24, 0, 3, false}, {zvtools::VideoLayout::RGB32, 1, 4, false},
        {zvtools::VideoLayout::RGB565, 0, 2, false}, {zvtools::VideoLayout::RGB8, 0, 1, true},
        {zvtools::VideoLayout::YV12, 0, 4, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.layout));
        const int width = 6, height = 4;
        std::vector<zvtools::MovieRgb> picture(size_t(width) * height, palette[1]);
        picture[0] = palette[0];
        MD_CMovieRender renderer(nullptr, nullptr);
        renderer.SetShaderModelQuery([] { return 0; });
        RendererRig rig(&renderer, 2, 4096, movierendertest::VideoType(c.layout, width, -height));
        ASSERT_EQ(rig.connected, MD_S_OK);
        ASSERT_EQ(renderer.Run(0), MD_S_OK);
        MOVIE_HANDLE_DATA movie = {};
        movie.openParam.keepAlpha = c.keepAlpha;
        // Returns 0 and hands over nothing while newFrame is clear; taking a frame clears it, so a
        // second call without a new sample finds nothing.
        EXPECT_EQ(TakeMovieRendererFrame(&renderer, &movie), 0) << "no frame yet";
        ASSERT_EQ(rig.SendBytes(zvtools::PackVideoFrame(c.layout, picture, width, height, false, palette)), MD_S_OK);
        ASSERT_EQ(TakeMovieRendererFrame(&renderer, &movie), 1);
        EXPECT_EQ(renderer.Frame().newFrame, 0);
        EXPECT_EQ(TakeMovieRendererFrame(&renderer, &movie), 0) << "each frame is taken once";
        // currentFrame points into the movie data itself, so the structure must stay where it is
        // while the frame is in use.
        ASSERT_EQ(movie.currentFrame, &movie.frameImage);
        const BASEIMAGE &image = movie.frameImage;
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.height, height);
        EXPECT_EQ(image.colorFormat.bytesPerPixel, c.bytesPerPixel);
        EXPECT_NE(image.pixels, renderer.Frame().frameBuffer) << "a copy, not the renderer's buffer";
        // Compares whole rows with their padding, so the copy has to keep the renderer's row
        // layout as well as its pixels.
        EXPECT_EQ(std::memcmp(image.pixels, renderer.Frame().frameBuffer, size_t(image.pitch) * height), 0);
        if (c.paletted) {
            EXPECT_EQ(image.colorFormat.palette[1], 0xFFE72184u) << "the type's colour 1 (231, 33, 132), opaque";
        }
        // This movie data is a plain local and no handle, so nothing else would free the image's
        // pixels.
        FreeLibMemory(movie.frameImage.pixels);
    }
}

// A renderer with planes (told shader model 2.0) hands each frame over as the movie's Y and U/V
// graphs, made once at the planes' sizes; its frame buffer is not copied.
class MovieRendererGraphs : public gfxtest::GfxTest {};

TEST_F(MovieRendererGraphs, PlanesOfEveryYuvFormatGoIntoTheGraphs) {
    Start(64, 64);
    InitBaseImageLayer();
    const struct {
        zvtools::VideoLayout layout;
        // Chroma sizes for 6 x 4: half of both sides for YV12 and NV12 (3 x 2), half the width for
        // YUY2 (3 x 4), a quarter rounded down for NV11 (6 / 4 = 1).
        int uvWidth, uvHeight;
    } cases[] = {
        {zvtools::VideoLayout::YV12, 3, 2},
        {zvtools::VideoLayout::NV12, 3, 2},
        {zvtools::VideoLayout::YUY2, 3, 4},
        {zvtools::VideoLayout::NV11, 1, 4},
    };
    const std::vector<zvtools::MovieRgb> &palette = movierendertest::kColours;
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.layout));
        const int width = 6, height = 4;
        MD_CMovieRender renderer(nullptr, nullptr);
        renderer.SetShaderModelQuery([] { return 200; });
        RendererRig rig(&renderer, 2, 4096, movierendertest::VideoType(c.layout, width, -height));
        ASSERT_EQ(rig.connected, MD_S_OK);
        ASSERT_EQ(renderer.Run(0), MD_S_OK);
        MOVIE_HANDLE_DATA movie = {};
        // -1 means no graph yet. Zeroed data would not do, as 0 counts as a valid handle in the
        // checks below.
        movie.lumaGraph = movie.chromaGraph = -1;
        int32_t luma = -1, chroma = -1;
        for (int k = 0; k < 2; ++k) {
            const std::vector<zvtools::MovieRgb> picture(size_t(width) * height, palette[k + 1]);
            ASSERT_EQ(rig.SendBytes(zvtools::PackVideoFrame(c.layout, picture, width, height, false, palette)),
                      MD_S_OK);
            ASSERT_EQ(TakeMovieRendererFrame(&renderer, &movie), 1) << k;
            EXPECT_EQ(TakeMovieRendererFrame(&renderer, &movie), 0) << "each frame is taken once";
            ASSERT_GE(movie.lumaGraph, 0);
            ASSERT_GE(movie.chromaGraph, 0);
            if (k == 0) luma = movie.lumaGraph, chroma = movie.chromaGraph;
            EXPECT_EQ(movie.lumaGraph, luma) << "the graphs are made once";
            EXPECT_EQ(movie.chromaGraph, chroma);
            int w = 0, h = 0;
            GetGraphDimensions(movie.lumaGraph, &w, &h);
            EXPECT_EQ(w, width);
            EXPECT_EQ(h, height);
            GetGraphDimensions(movie.chromaGraph, &w, &h);
            EXPECT_EQ(w, c.uvWidth);
            EXPECT_EQ(h, c.uvHeight);
            EXPECT_EQ(movie.frameImage.pixels, nullptr) << "the frame buffer is not copied";
        }
        // The graphs are the test's to release here, as no movie handle owns them; the release
        // also sets the handles back to -1.
        ReleaseMoviePlaneGraphs(&movie.lumaGraph, &movie.chromaGraph);
        EXPECT_EQ(movie.lumaGraph, -1);
    }
}

} // namespace

namespace {

// A graph manager of the test's own behind the filter graph's table: RenderFile gives the movie
// renderer a 24-bit type of 8 x 6 (or fails), and the test sets the positions and reads what the
// player sent.
class FakeGraph final : public StubGraphBuilder<>, public StubMediaControl, public MD_IMediaSeeking,
                        public StubDispatch<MD_IBasicAudio> {
public:
    // A static slot, because the CoCreateInstance hook is a lambda without captures and has no
    // other way to reach the test's graph.
    static FakeGraph *&Current() {
        static FakeGraph *current = nullptr;
        return current;
    }
    MD_HRESULT renderResult = MD_S_OK, runResult = MD_S_OK, pauseResult = MD_S_OK, positionResult = MD_S_OK;
    bool countsFrames = true;
    // Times in 100 ns units: 10,000,000 is one second, so 30 frames take about 33,333 us each.
    // stopFrames is what GetStopPosition gives in the frame format.
    int64_t duration = 10000000, stop = 10000000, stopFrames = 30, position = 0;
    // state follows the last successful call: 0 stopped, 1 paused, 2 running. volume starts at 1,
    // a value none of the checks expects, so a volume that was never sent shows.
    int32_t state = 0, volume = 1, runs = 0, pauses = 0;
    // Not owned. AddFilter sets it and RenderFile uses it unchecked, so the player must add its
    // renderer before it builds.
    MD_CMovieRender *renderer = nullptr;
    std::u16string renderedPath;
    std::atomic<bool> blockRender{false}; // RenderFile waits while it is set, as a system's can for good
    std::atomic<int> removals{0};

    // Each interface is a base of its own with its own table, so the pointer has to be cast to the
    // one asked for; unknown ids give null and MD_E_NOINTERFACE. No reference is added, since
    // counts are not kept here.
    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &iid, void **out) override {
        if (iid == MD_IID_IGraphBuilder) *out = static_cast<MD_IGraphBuilder *>(this);
        else if (iid == MD_IID_IMediaControl) *out = static_cast<MD_IMediaControl *>(this);
        else if (iid == MD_IID_IMediaSeeking) *out = static_cast<MD_IMediaSeeking *>(this);
        else if (iid == MD_IID_IBasicAudio) *out = static_cast<MD_IBasicAudio *>(this);
        else return *out = nullptr, MD_E_NOINTERFACE;
        return MD_S_OK;
    }
    // The counts are fixed numbers: the graph is a member of the fixture, and no Release may
    // destroy it or look like the last.
    MD_ULONG MD_COMCALL AddRef() override { return 2; }
    MD_ULONG MD_COMCALL Release() override { return 1; }
    // IFilterGraph and IGraphBuilder
    MD_HRESULT MD_COMCALL AddFilter(MD_IBaseFilter *filter, const char16_t *name) override {
        if (std::u16string(name) != u"MovieRenderer") return MD_E_FAIL;
        // Casting down in two steps undoes the interface's offset inside the filter. It is valid
        // only for the player's own renderer, which the name check above stands for.
        renderer = static_cast<MD_CMovieRender *>(static_cast<MD_CBaseFilter *>(filter));
        return MD_S_OK;
    }
    MD_HRESULT MD_COMCALL RemoveFilter(MD_IBaseFilter *) override { return ++removals, MD_S_OK; }
    using StubMediaControl::RenderFile;
    // Records the path even when the build is set to fail. On success it stores only a type and
    // sends no sample, so a movie opened this way has its 8 x 6 size but no picture.
    MD_HRESULT MD_COMCALL RenderFile(const char16_t *file, const char16_t *) override {
        while (blockRender) PlatSleep(10);
        renderedPath = file;
        if (MdFailed(renderResult)) return renderResult;
        TestType type(movierendertest::VideoType(zvtools::VideoLayout::RGB24, 8, 6));
        return renderer->StoreVideoFormat(&type.type);
    }
    // IMediaControl
    MD_HRESULT MD_COMCALL Run() override {
        ++runs;
        if (MdFailed(runResult)) return runResult;
        return state = 2, MD_S_OK;
    }
    MD_HRESULT MD_COMCALL Pause() override {
        ++pauses;
        if (MdFailed(pauseResult)) return pauseResult;
        return state = 1, MD_S_OK;
    }
    MD_HRESULT MD_COMCALL Stop() override { return state = 0, MD_S_OK; }
    MD_HRESULT MD_COMCALL GetState(int32_t, int32_t *out) override { return *out = state, MD_S_OK; }
    // IMediaSeeking
    MD_HRESULT MD_COMCALL GetCapabilities(uint32_t *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL CheckCapabilities(uint32_t *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL IsFormatSupported(const MD_GUID *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL QueryPreferredFormat(MD_GUID *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL GetTimeFormat(MD_GUID *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL IsUsingTimeFormat(const MD_GUID *) override { return MD_E_NOTIMPL; }
    // Any format but frames switches the stop position back to time. A refused frame format
    // changes nothing, so the player goes on in the former one.
    MD_HRESULT MD_COMCALL SetTimeFormat(const MD_GUID *format) override {
        if (*format == MD_TIME_FORMAT_FRAME && !countsFrames) return MD_E_INVALIDARG;
        inFrames_ = *format == MD_TIME_FORMAT_FRAME;
        return MD_S_OK;
    }
    MD_HRESULT MD_COMCALL GetDuration(int64_t *out) override { return *out = duration, MD_S_OK; }
    MD_HRESULT MD_COMCALL GetStopPosition(int64_t *out) override { return *out = inFrames_ ? stopFrames : stop, MD_S_OK; }
    MD_HRESULT MD_COMCALL GetCurrentPosition(int64_t *out) override { return *out = position, MD_S_OK; }
    MD_HRESULT MD_COMCALL ConvertTimeFormat(int64_t *, const MD_GUID *, int64_t, const MD_GUID *) override {
        return MD_E_NOTIMPL;
    }
    MD_HRESULT MD_COMCALL SetPositions(int64_t *current, uint32_t, int64_t *, uint32_t) override {
        if (MdFailed(positionResult)) return positionResult;
        if (current) position = *current;
        return MD_S_OK;
    }
    MD_HRESULT MD_COMCALL GetPositions(int64_t *, int64_t *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL GetAvailable(int64_t *, int64_t *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL SetRate(double r) override { return rate = r, MD_S_OK; }
    MD_HRESULT MD_COMCALL GetRate(double *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL GetPreroll(int64_t *) override { return MD_E_NOTIMPL; }
    // IBasicAudio
    MD_HRESULT MD_COMCALL put_Volume(int32_t v) override { return volume = v, MD_S_OK; }
    MD_HRESULT MD_COMCALL get_Volume(int32_t *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL put_Balance(int32_t) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL get_Balance(int32_t *) override { return MD_E_NOTIMPL; }
    double rate = 1.0;

private:
    bool inFrames_ = false;
};

// The fake graph manager behind CoCreateInstance for its life.
class FakeGraphScope {
public:
    explicit FakeGraphScope(FakeGraph *graph) {
        FakeGraph::Current() = graph;
        g_FilterGraphWinApi.CoCreateInstance = [](const MD_GUID &classId, MD_IUnknown *, uint32_t, const MD_GUID &iid,
                                                  void **out) -> MD_HRESULT {
            if (classId != MD_CLSID_FilterGraph) return *out = nullptr, MD_REGDB_E_CLASSNOTREG;
            return FakeGraph::Current()->QueryInterface(iid, out);
        };
    }
    ~FakeGraphScope() { FakeGraph::Current() = nullptr; }

private:
    // As a member it is built before the constructor body writes the hook and destroyed after the
    // destructor body, so the override spans both.
    FilterGraphWinApiOverride scope_;
};

class MovieSystemGraph : public ::testing::Test {
protected:
    void SetUp() override {
        InitBaseImageLayer();
        ASSERT_EQ(StartMovieModule(), 0);
        WriteFile(tmp / "clip.avi", Text(100, 1));
        path = Wide(tmp / "clip.avi");
    }
    // Runs before the members go, so the module ends while the fake graph and its hook still
    // stand.
    void TearDown() override { EXPECT_EQ(EndMovieModule(), 0); }
    filetest::TempFolder tmp;
    std::u16string path;
    FakeGraph graph;
    // Declared after graph, so that it is destroyed first and the hook never points to a dead
    // graph.
    FakeGraphScope scope{&graph};
};

TEST_F(MovieSystemGraph, TimingVolumeRateAndTheEnd) {
    const struct {
        bool countsFrames;
        int64_t duration, stopFrames;
        // Without a usable frame time the default of 16,666 us applies. A graph that gives no
        // count then gets length over frame time: one second / 16.666 ms = 60. With duration 0 the
        // graph's own count of 30 stands.
        int frameCount;
        int64_t frameUs;
    } cases[] = {
        {true, 10000000, 30, 30, 33333},
        {true, 0, 30, 30, 16666},                 // no duration: the default frame time
        {true, 10000000, 0, 60, 16666},           // no frame count: counted in the default
        {false, 10000000, 30, 60, 16666},         // no frame format and no type frame time
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.duration << " " << c.stopFrames << " " << c.countsFrames);
        graph.countsFrames = c.countsFrames;
        graph.duration = c.duration;
        graph.stopFrames = c.stopFrames;
        graph.position = 0;
        int width = 0, height = 0;
        const int h = OpenMovieHandle(nullptr, path.c_str(), nullptr, 0, &width, &height, 0);
        ASSERT_GE(h, 0);
        EXPECT_EQ(width, 8);
        EXPECT_EQ(height, 6);
        EXPECT_EQ(graph.renderedPath.find(u'/'), std::u16string::npos) << "slashes turned round";
        EXPECT_EQ(QueryMovieFrameCount(h), c.frameCount);
        EXPECT_EQ(QueryMovieFrameDuration(h), c.frameUs);
        // Volumes are clamped to 0..10,000 and sent below full in hundredths of a decibel.
        for (const auto &v : {std::pair<int, int>{12000, 0}, {-5, -10000}, {5000, -5000}}) {
            // 12000 is cut to 10,000 and sent as 0, -5 is raised to 0 and sent as -10,000, and
            // 5000 becomes 5000 - 10,000 = -5,000.
            EXPECT_EQ(SetMovieHandleVolume(v.first, h), 0);
            EXPECT_EQ(graph.volume, v.second) << v.first;
        }
        EXPECT_EQ(SetMovieHandleRate(h, 1.5), 0);
        EXPECT_EQ(graph.rate, 1.5);
        // A first frame that has not come shows black.
        const MOVIE_HANDLE_DATA *m = LookupMovieHandle(h);
        ASSERT_NE(m->currentFrame, nullptr);
        EXPECT_EQ(static_cast<const uint8_t *>(m->currentFrame->pixels)[0], 0);
        // Looping: at the stop the graph rewinds and runs again; without loop it pauses and ends.
        EXPECT_EQ(StartMovieHandle(h, 3, 0), 0);
        // The fake has no clock, so the test moves the position to the stop itself;
        // UpdateMovieFrame then has to notice it.
        graph.position = graph.stop;
        UpdateMovieFrame(h);
        EXPECT_EQ(graph.position, 0);
        EXPECT_EQ(QueryMoviePlaying(h), 1);
        PauseMovieHandle(h, 0);
        EXPECT_EQ(StartMovieHandle(h, 1, 0), 0);
        graph.position = graph.stop;
        UpdateMovieFrame(h);
        EXPECT_EQ(QueryMoviePlaying(h), 0);
        EXPECT_EQ(graph.state, 1) << "paused at the end";
        // Seeks are in milliseconds: the stop of 10,000,000 is 1000 ms, and a seek must lie below
        // it. 500 ms becomes position 5,000,000 and reads back as 500.
        EXPECT_EQ(SeekMovieHandle(h, 1000), -1) << "at the length";
        EXPECT_EQ(SeekMovieHandle(h, 500), 0);
        EXPECT_EQ(graph.position, 5000000);
        EXPECT_EQ(QueryMovieTime(h), 500);
        EXPECT_EQ(ReleaseHandle(h), 0);
    }
}

// A start, pause or seek that the graph refuses is reported, and the movie stays as it was; a movie
// whose graph knows no stop position (unknown length) seeks wherever the graph goes, and is not
// taken to have ended until the graph knows its stop.
TEST_F(MovieSystemGraph, AFailedStartPauseOrSeekChangesNothingAndAnUnknownLengthSeeks) {
    const struct {
        const char *what;
        // Applied before the open, so the open and the first start have to succeed on a graph that
        // already refuses the later call. Null leaves the graph willing.
        void (*spoil)(FakeGraph &);
        bool playFirst;
        int (*call)(int handle);
        // PauseAllMovies returns 0 even when a graph refuses, so there only the flags tell: the
        // movie must still count as playing, not paused.
        int result, paused, playing;
        int64_t position; // the graph's position afterwards; it was 2,000,000
    } cases[] = {
        {"pause", nullptr, true, [](int h) { return PauseMovieHandle(h, 0); }, 0, 1, 0, 2000000},
        {"refused pause", [](FakeGraph &g) { g.pauseResult = MD_E_FAIL; }, true,
         [](int h) { return PauseMovieHandle(h, 0); }, -1, 0, 1, 2000000},
        {"refused hold", [](FakeGraph &g) { g.pauseResult = MD_E_FAIL; }, true,
         [](int h) { return PauseMovieHandle(h, 1); }, -1, 0, 1, 2000000},
        {"refused hold of every movie", [](FakeGraph &g) { g.pauseResult = MD_E_FAIL; }, true,
         [](int) { return PauseAllMovies(); }, 0, 0, 1, 2000000},
        {"refused start", [](FakeGraph &g) { g.runResult = MD_E_FAIL; }, false,
         [](int h) { return StartMovieHandle(h, 1, 0); }, -1, 1, 0, 2000000},
        {"seek", nullptr, false, [](int h) { return SeekMovieHandle(h, 500); }, 0, 1, 0, 5000000},
        {"seek at the length", nullptr, false, [](int h) { return SeekMovieHandle(h, 1000); }, -1, 1, 0, 2000000},
        {"refused seek", [](FakeGraph &g) { g.positionResult = MD_E_FAIL; }, false,
         [](int h) { return SeekMovieHandle(h, 500); }, -1, 1, 0, 2000000},
        {"seek of unknown length",
         [](FakeGraph &g) {
             // With a stop of 0 the length is unknown, so the check that refuses 1000 ms above
             // does not apply: 60,000 ms goes through as 600,000,000.
             g.stop = 0;
             g.stopFrames = 0;
         },
         false, [](int h) { return SeekMovieHandle(h, 60000); }, 0, 1, 0, 600000000},
        {"update of unknown length",
         [](FakeGraph &g) {
             // Position 2,000,000 already lies past a stop of 0, yet the update must not take that
             // for the end and pause the movie.
             g.stop = 0;
             g.stopFrames = 0;
         },
         true, [](int h) { return UpdateMovieFrame(h); }, 0, 0, 1, 2000000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // One graph serves all cases, so what the last case spoiled is put right before the next
        // is applied.
        graph.runResult = graph.pauseResult = graph.positionResult = MD_S_OK;
        graph.stop = 10000000;
        graph.stopFrames = 30;
        graph.state = 0;
        if (c.spoil) c.spoil(graph);
        const int h = OpenMovieHandle(nullptr, path.c_str(), nullptr, 0, nullptr, nullptr, 0);
        ASSERT_GE(h, 0);
        if (c.playFirst) ASSERT_EQ(StartMovieHandle(h, 1, 0), 0);
        graph.position = 2000000;
        const int32_t state = graph.state;
        EXPECT_EQ(c.call(h), c.result);
        const MOVIE_HANDLE_DATA *m = LookupMovieHandle(h);
        EXPECT_EQ(m->paused, c.paused);
        EXPECT_EQ(m->playing, c.playing);
        EXPECT_EQ(QueryMoviePlaying(h), c.playing);
        EXPECT_EQ(graph.position, c.position);
        if (c.result < 0) EXPECT_EQ(graph.state, state) << "the graph was left as it was";
        EXPECT_EQ(ReleaseHandle(h), 0);
    }
}

// A graph manager that does not come back from building the graph (a file it cannot read) holds
// the open no longer than the bound: the open fails, logged, while the build still waits (a
// watchdog ends the build only when the open has not come back within the tests' cap), and the
// build lets go of the graph when its call returns at last. The build is held, so a short bound
// gives it up whatever the machine's speed.
TEST_F(MovieSystemGraph, ABuildThatDoesNotEndFailsTheOpenInBoundedTime) {
    LogCapture log;
    ComEndCount comEnds;
    // Shortens the open's bound to 50 and puts the old value back on destruction, so later tests
    // keep it even if this one leaves early.
    struct Bound {
        int saved = SetMovieOpenBound(50);
        ~Bound() { SetMovieOpenBound(saved); }
    } bound;
    graph.blockRender = true;
    std::atomic<bool> opened{false};
    // Without the watchdog an open that waited for the build would hang the test run. Clearing
    // blockRender frees it, and the check on blockRender below then turns the hang into a failure.
    std::thread watchdog([&] {
        if (!zvwait::AwaitOutcome([&] { return opened.load(); }, zvwait::kOutcomeCapMs, 10)) graph.blockRender = false;
    });
    EXPECT_EQ(OpenMovieHandle(nullptr, path.c_str(), nullptr, 0, nullptr, nullptr, 0), -1);
    // Set before the join, or the watchdog would wait out its whole cap and end the build.
    opened = true;
    watchdog.join();
    EXPECT_TRUE(graph.blockRender) << "the open came back only once the build had ended";
    EXPECT_TRUE(log.Contains("ムービーファイルを開く処理が時間内に終わりませんでした")) << log.Bytes();
    EXPECT_EQ(GetHandleCount(HANDLE_TYPE_MOVIE), 0);
    EXPECT_EQ(graph.removals, 0) << "the graph is not touched while it builds";
    // Lets the build end. The test has to wait for that, since the build's thread still uses the
    // graph, a member of the fixture that goes when the test does.
    graph.blockRender = false;
    // The build's thread has let go of the graph and the renderer once it has ended COM.
    EXPECT_TRUE(zvwait::AwaitOutcome([&] { return comEnds.Ends() == 1; }, zvwait::kOutcomeCapMs, 10));
    EXPECT_EQ(graph.removals, 1) << "the build let go of the graph when it ended";
}

// RenderFile fails after the renderer was added, so the open has to undo a half-built movie: it
// returns -1 and the handle count is 0.
TEST_F(MovieSystemGraph, AFailedRenderLeavesNoHandle) {
    graph.renderResult = MD_E_FAIL;
    EXPECT_EQ(OpenMovieHandle(nullptr, path.c_str(), nullptr, 0, nullptr, nullptr, 0), -1);
    EXPECT_EQ(GetHandleCount(HANDLE_TYPE_MOVIE), 0);
}

} // namespace

} // namespace file_MovieSystemTest
