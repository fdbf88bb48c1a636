// Graph movies through a test movie module that serves generated frames, and the saving of the
// draw target and of graphs, on the software renderer.
#include "unit/GfxTestUtil.h"
#include "unit/BrokenImageFiles.h"
#include "unit/TempFolder.h"
#include "MdGraphLoad.h"
#include "MdGraphMovie.h"
#include "MdGraphMoviePlayback.h"
#include "MdGraphSave.h"

#include <png.h>

#include <string>
#include <vector>

using namespace gfxtest;

namespace {

// ---- The test movie --------------------------------------------------------------------------------

// One movie of frames of one colour each (frame k: 0x00RRGGBB = k * 0x030507), its left half red in
// side-by-side mode with the right half the alpha.
struct TestMovie {
    // The open entry fills this in, and the frame getter answers for no other handle. At -1 no
    // movie has been opened.
    int handle = -1;
    int width = 64, height = 32;
    int sideBySide = 0;
    int frame = 0;          // the frame due now
    // Starts at -1, unequal to any frame number used here, so that even frame 0 counts as new at
    // the first update.
    int decodedFrame = -1;  // the frame in `image`
    int taken = 0;
    int playing = 0;
    int volume = -1;
    int deletes = 0;
    int opens = 0;
    // When not 0, RenderFrame draws at this width while the movie still reports `width`, so frame
    // and graph disagree.
    int frameWidthOverride = 0; // a frame of another width than opened with
    GRAPH_MOVIE_FRAME_CALLBACK callback = nullptr;
    int userValue = 0;
    BASEIMAGE image = {};
};
// The table below holds plain function pointers that carry no state of their own, so all of its
// entries work on this one movie. A second open replaces its handle, and SetUp resets it before
// each test.
TestMovie s_movie;

// Frame 3 gives 0x090F15. The mask keeps high frame numbers out of the top byte.
uint32_t FrameColor(int k) { return uint32_t(k) * 0x030507u & 0xFFFFFF; }

// Draws the frame due now into the shared image. The pixels are allocated anew only when the width
// changes, so a change of height alone after the first frame would go unnoticed.
void RenderFrame() {
    TestMovie &m = s_movie;
    const int w = m.frameWidthOverride ? m.frameWidthOverride : m.width;
    if (m.image.width != w) {
        FreeBaseImagePixels(&m.image);
        AllocBaseImageXRGB32(w, m.height, &m.image);
    }
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < w; ++x) {
            // The column is added to the red byte, so a pixel tells its frame and its place:
            // column 16 of frame 3 is 0x190F15. Columns beyond 255 carry into the top byte, which
            // the tests mask off.
            uint32_t c = FrameColor(m.frame) + uint32_t(x) * 0x010000u;
            if (m.sideBySide && x >= w / 2) c = 0x808080;
            std::memcpy(static_cast<uint8_t *>(m.image.pixels) + y * m.image.pitch + 4 * x, &c, 4);
        }
    m.decodedFrame = m.frame;
}

// Called for each movie handle that is deleted. The count lets a test see when the graphs let go
// of their movie.
int MovieDeleted(HANDLE_RECORD *) { return ++s_movie.deletes, 0; }

// The entries are matched to the members of GRAPH_MOVIE_FUNCS by position alone. Several
// neighbours have the same signature, so two of them swapped would still compile. Most ignore the
// handle and act on s_movie.
const GRAPH_MOVIE_FUNCS kTestMovie = {
    [](int, const MOVIE_OPEN_PARAM *, const char16_t *name, const void *image, int, int *w, int *h, int) {
        // Counted before the movie is recognised, so that refused opens show up too.
        ++s_movie.opens;
        // A name must contain ".ogv", or a memory image must begin with "MOVI". The bytes of a
        // named file are not looked at.
        const bool movie = (name && std::u16string(name).find(u".ogv") != std::u16string::npos) ||
                           (image && std::memcmp(image, "MOVI", 4) == 0);
        if (!movie) return -1;
        s_movie.handle = CreateTypedHandle(HANDLE_TYPE_MOVIE, 0, -1);
        *w = s_movie.width;
        *h = s_movie.height;
        return s_movie.handle;
    },
    [](int m, GRAPH_MOVIE_FRAME *f) {
        if (m != s_movie.handle) return -1;
        *f = GRAPH_MOVIE_FRAME{};
        f->isTheora = 1;
        f->frameTaken = s_movie.taken;
        f->width = s_movie.width;
        f->height = s_movie.height;
        f->sideBySideAlpha = s_movie.sideBySide;
        // Null until the first update has rendered a frame.
        f->frame = s_movie.image.pixels ? &s_movie.image : nullptr;
        f->lumaGraph = f->chromaGraph = -1;
        return 0;
    },
    [](int, int) {
        // 0 means that the image already holds the frame due now, 1 that a new one was rendered.
        // Repeated updates within one frame thus cost no drawing.
        if (s_movie.decodedFrame == s_movie.frame) return 0;
        RenderFrame();
        return 1;
    },
    [](int, int) { return s_movie.taken = 1, 0; },
    [](int, GRAPH_MOVIE_FRAME_CALLBACK callback, int user) {
        // Only stored here. The next entry calls it with the movie handle and this user value.
        s_movie.callback = callback;
        s_movie.userValue = user;
        return 0;
    },
    [](int m) { return s_movie.callback ? s_movie.callback(m, s_movie.userValue) : 0; },
    [](int, int, int) { return s_movie.playing = 1, 0; },
    [](int, int) { return s_movie.playing = 0, 0; },
    [](int, int ms) { return ms >= 1000 ? -1 : 0; },
    [](int volume, int) { return s_movie.volume = volume, 0; },
    [](int, double) { return 0; },
    [](int) { return s_movie.playing; },
    [](int) { return 1000; },
    [](int) { return s_movie.frame * 100; },
    [](int) { return int64_t(100000); },
    nullptr, // no video surface to invalidate
};

class GfxGraphMovie : public GfxTest {
protected:
    // The handle type must be registered before the first open, as the open entry creates a handle
    // of it. The movie state is reset before a test changes it, and a test must make its changes
    // before loading if the open is to see them.
    void SetUp() override {
        GfxTest::SetUp();
        Start(640, 480, 32);
        s_movie = TestMovie();
        RegisterHandleType(HANDLE_TYPE_MOVIE, sizeof(HANDLE_RECORD), MAX_MOVIE_HANDLE_NUM, nullptr, MovieDeleted,
                           nullptr, u"Movie");
        SetGraphMovieFuncs(&kTestMovie);
        folder.Write("clip.ogv", "OggS and frames");
        path = folder.Utf8() + "clip.ogv";
    }
    void TearDown() override {
        SetGraphMovieFuncs(nullptr);
        EndGraphics();
        DeleteAllHandlesOfType(HANDLE_TYPE_MOVIE);
        // The pixels belong to s_movie, and the next SetUp overwrites the whole struct, so without
        // this call they would leak.
        FreeBaseImagePixels(&s_movie.image);
        GfxTest::TearDown();
    }
    // Reads the graph's memory image in the graph's own coordinates, so (0, 0) of a sub-graph is
    // its corner within the base. The top byte is dropped.
    uint32_t Pixel(int graph, int x, int y) { return PixelOf(GetGraphRecord(graph, 0)->memImg, x, y) & 0xFFFFFF; }
    TempFolder folder;
    std::string path;
};

} // namespace

TEST_F(GfxGraphMovie, AMovieFileBecomesAGraphThatShowsEachNewFrame) {
    const int g = LoadGraphFile(path.c_str(), 0);
    ASSERT_GE(g, 0);
    int w = 0, h = 0;
    GetGraphDimensions(g, &w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    // Frame 0 would have 0x050000 in column 5, so the 0 shows that loading alone copies no frame.
    EXPECT_EQ(Pixel(g, 5, 5), 0u);
    // The sub-graph begins at column 16, row 8 of the movie and shares its source, through which
    // it also reaches the movie.
    const int sub = CreateSubGraph(16, 8, 8, 8, g);
    EXPECT_EQ(PlayGraphMovie(g, 1, 0), 0);
    EXPECT_EQ(GetGraphMovieState(sub), 1);
    for (int k : {3, 4, 9}) {
        s_movie.frame = k;
        // A blit of the sub-graph first brings the movie to its frame.
        BlitGraph(0, 0, sub, 0);
        // The sub-graph's first pixel is column 16 of the movie. For frame 3 that is 0x190F15.
        EXPECT_EQ(Pixel(sub, 0, 0), FrameColor(k) + 16 * 0x010000u) << k;
        // The far corner lies outside the sub-graph, so the blit must have brought over the whole
        // frame and not just the drawn part.
        EXPECT_EQ(Pixel(g, 63, 31), FrameColor(k) + 63 * 0x010000u) << k;
        EXPECT_EQ(ScreenPixel(1, 0) & 0xFFFFFF, FrameColor(k) + 17 * 0x010000u) << k;
    }
    // The test movie refuses positions from 1000 ms on, and its -1 must come through to the
    // caller.
    EXPECT_EQ(SeekGraphMovie(g, 1000), -1);
    EXPECT_EQ(SetGraphMovieVolume(7000, g), 0);
    EXPECT_EQ(s_movie.volume, 7000);
    // The last frame set was 9, at 100 ms a frame.
    EXPECT_EQ(GetGraphMovieTime(g), 900);
    EXPECT_EQ(GetGraphMovieFrameTime(g), 100000);
    EXPECT_EQ(PauseGraphMovie(g, 0), 0);
    EXPECT_EQ(GetGraphMovieState(g), 0);
    // The movie goes with the last graph of its source.
    ReleaseHandle(g);
    EXPECT_EQ(s_movie.deletes, 0);
    ReleaseHandle(sub);
    EXPECT_EQ(s_movie.deletes, 1);
}

TEST_F(GfxGraphMovie, SideBySideAlphaHalvesTheGraph) {
    s_movie.width = 640;
    s_movie.height = 240;
    s_movie.sideBySide = 1;
    const int g = LoadGraphFile(path.c_str(), 0);
    ASSERT_GE(g, 0);
    int w = 0, h = 0;
    GetGraphDimensions(g, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(GetGraphRecord(g, 0)->source->image.base->hasAlpha, 1);
    // Frame 2 is 0x060A0E, so column 10 of the colour half reads 0x100A0E. The grey right half
    // must not show up in the graph.
    s_movie.frame = 2;
    UpdateGraphMovie(GetGraphRecord(g, 0)->source->movieHandle);
    EXPECT_EQ(Pixel(g, 10, 10), FrameColor(2) + 10 * 0x010000u);
}

TEST_F(GfxGraphMovie, FramesOfAnotherSizeThanTheGraphAreNotCopied) {
    const int g = LoadGraphFile(path.c_str(), 0);
    ASSERT_GE(g, 0);
    s_movie.frameWidthOverride = 200;
    // Frame 5 is 0x0F1923 in column 0, whereas frame 0 is black there and could not be told from a
    // graph left alone.
    s_movie.frame = 5;
    BlitGraph(0, 0, g, 0);
    EXPECT_EQ(Pixel(g, 0, 0), 0u);
}

TEST_F(GfxGraphMovie, MoviesFromMemoryAndGraphsWithoutAMovie) {
    const char image[] = "MOVIE bytes";
    const int g = CreateGraphFromMemoryImage(image, int(sizeof image), nullptr, 0, 1, 0);
    ASSERT_GE(g, 0);
    EXPECT_GE(GetGraphRecord(g, 0)->source->movieHandle, 0);
    const int plain = MakeGraph(8, 8);
    // A graph without a movie is no error: the call succeeds and does nothing. Only an invalid
    // handle gives -1.
    EXPECT_EQ(PlayGraphMovie(plain, 1, 0), 0);
    EXPECT_EQ(s_movie.playing, 0);
    EXPECT_EQ(PlayGraphMovie(-1, 1, 0), -1);
    EXPECT_EQ(GetGraphMovieFrameTime(plain), 0);
    // A graph that cannot be set up leaves no movie open.
    s_movie.width = 0;
    // The open itself succeeds, but with a width of 0 no graph can be made. The single deletion
    // counted below is this movie's, since the first graph still holds its own.
    EXPECT_EQ(LoadGraphFile(path.c_str(), 0), -1);
    EXPECT_TRUE(log.Contains("Graph Handle Setup Error")) << log.Bytes();
    EXPECT_EQ(s_movie.deletes, 1);
}

// A file whose bytes announce an image format that its loader refuses is a broken image: the load
// fails as an image's, from a file and from memory, and no movie is opened from it (the system's
// movie readers can block on such files). The JPEG they are made from loads.
TEST_F(GfxGraphMovie, BrokenImagesFailAsImagesAndAreNeverOpenedAsMovies) {
    const std::vector<uint8_t> jpeg = brokenimages::WholeJpeg();
    folder.Write("whole.jpg", std::string(jpeg.begin(), jpeg.end()));
    const int whole = LoadGraphFile((folder.Utf8() + "whole.jpg").c_str(), 0);
    ASSERT_GE(whole, 0);
    int w = 0, h = 0;
    GetGraphDimensions(whole, &w, &h);
    EXPECT_EQ(w, brokenimages::kJpegSide);
    EXPECT_EQ(h, brokenimages::kJpegSide);
    // Taken with the whole JPEG still loaded, so each failed load must return to exactly this
    // number.
    const int handles = GetGraphHandleCount();
    for (const brokenimages::BrokenImage &file : brokenimages::BrokenImageFiles()) {
        SCOPED_TRACE(file.name);
        folder.Write(file.name, std::string(file.bytes.begin(), file.bytes.end()));
        EXPECT_EQ(LoadGraphFile((folder.Utf8() + file.name).c_str(), 0), -1);
        EXPECT_TRUE(log.Contains(file.name + " のロードに失敗しました")) << log.Bytes();
        // The message for memory images names no file and the log keeps growing through the loop,
        // so the increase is checked instead of the presence.
        const int fromMemory = log.Count("(memory) のロードに失敗しました");
        EXPECT_EQ(CreateGraphFromMemoryImage(file.bytes.data(), int(file.bytes.size()), nullptr, 0, 1, 0), -1);
        EXPECT_EQ(log.Count("(memory) のロードに失敗しました"), fromMemory + 1) << log.Bytes();
        EXPECT_FALSE(log.Contains("Image File Load Error")) << log.Bytes();
        EXPECT_EQ(s_movie.opens, 0);
        EXPECT_EQ(GetGraphHandleCount(), handles);
    }
    // A file that announces no image format is still offered to the movies.
    folder.Write("clip.mp4", "no image, maybe a movie");
    EXPECT_EQ(LoadGraphFile((folder.Utf8() + "clip.mp4").c_str(), 0), -1);
    // The test movie refuses this name too, so the load fails, but the open was tried once.
    EXPECT_EQ(s_movie.opens, 1);
}

// ---- Saving ----------------------------------------------------------------------------------------

TEST_F(GfxGraphMovie, ASavedDrawTargetReadsBackThroughLibpngAsTheScreen) {
    // The boxes run down the diagonal and overlap, each in its own colour. The last begins at
    // (624, 468) and crosses the right and bottom edges of the screen.
    for (int i = 0; i < 40; ++i) DrawBoxShape(i * 16, i * 12, i * 16 + 30, i * 12 + 20, PackScreenColor(i * 6, 255 - i * 6, i), 1);
    const std::string file = folder.Utf8() + "screen.png";
    ASSERT_EQ(SaveDrawTargetToFile(0, 0, 640, 480, file.c_str(), 2, 80, 1, 6), 0);
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str()));
    // libpng fills in the file's own format when reading begins, so the wanted one is set
    // afterwards, and before PNG_IMAGE_SIZE, which depends on it.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    // The loop below indexes rows of 640 pixels, so another width has to stop the test here.
    ASSERT_EQ(image.width, 640u);
    int mismatches = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint8_t *p = &rgb[size_t(y * 640 + x) * 3];
            const uint32_t read = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            // Mismatches are summed so that a bad image gives one failure instead of up to 307200.
            mismatches += read != (ScreenPixel(x, y) & 0xFFFFFF);
        }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(GfxGraphMovie, SavesOutsideTheTargetOrOfUnknownTypesWriteNothing) {
    const int g = MakeGraph(32, 16, 0x00FF00);
    const std::string file = folder.Utf8() + "g.png";
    // The right edge of 33 is one pixel beyond the 32 wide graph.
    EXPECT_EQ(SaveGraphAsPng(g, 0, 0, 33, 16, file.c_str(), 6), -1);
    EXPECT_EQ(SaveGraphAsPng(-1, 0, 0, 8, 8, file.c_str(), 6), -1);
    EXPECT_EQ(SaveDrawTargetToFile(0, 0, 641, 480, file.c_str(), 2, 80, 1, 6), -1);
    // An unknown type is not reported as a failure: the result is 0, yet no file appears.
    EXPECT_EQ(SaveDrawTargetToFile(0, 0, 64, 48, file.c_str(), 4, 80, 1, 6), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "g.png"));
    // A part of a graph in each type.
    for (int type : {0, 1, 2, 3}) {
        const std::string name = folder.Utf8() + "part" + std::to_string(type);
        // The right and bottom edges are exclusive, so 8 to 24 and 4 to 12 give 16 x 8. The name
        // has no extension, so the load that follows cannot go by it.
        EXPECT_EQ(SaveGraphToFile(g, 8, 4, 24, 12, name.c_str(), type, 90, 1, 6), 0) << type;
        const int back = LoadGraphFile(name.c_str(), 0);
        ASSERT_GE(back, 0) << type;
        int w = 0, h = 0;
        GetGraphDimensions(back, &w, &h);
        EXPECT_EQ(w, 16);
        EXPECT_EQ(h, 8);
        // The margin of 4 leaves room for a type that does not keep colours exactly.
        EXPECT_NEAR(int(Pixel(back, 3, 3) >> 8 & 255), 255, 4) << type;
    }
}
