// A graph made from a Theora movie shows the movie handle's due frame: the movie module installed
// as the graphics front end's graph movies, on the software renderer.
#include "unit/GfxTestUtil.h"
#include "unit/MovieTestUtil.h"

#include "MdGraphLoad.h"
#include "MdGraphMovie.h"
#include "MdGraphMoviePlayback.h"
#include "MdImageLayer.h"
#include "MdMediaServices.h"
#include "MdMovie.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace gfxtest;
using namespace movietest;

namespace {

// Loads a ten-frame movie from memory as a graph, blits it to a 64 x 64 screen and reads the
// colour back to tell which frame was drawn. The fixture swaps the global media services and graph
// movie functions for the movie module's and restores the saved ones after the module has ended.
class MovieGraph : public GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        InitBaseImageLayer();
        Start(64, 64);
        ASSERT_EQ(StartMovieModule(), 0);
        // Both globals are saved before the install; saved afterwards, they would hold the movie
        // module's own functions and the tear-down would restore nothing.
        savedServices_ = g_MediaServices;
        savedFuncs_ = GetGraphMovieFuncs();
        InstallMovieServices();
    }
    void TearDown() override {
        EXPECT_EQ(EndMovieModule(), 0);
        SetGraphMovieFuncs(savedFuncs_);
        g_MediaServices = savedServices_;
        GfxTest::TearDown();
    }
    // The screen pixel (x, y) as a frame image pixel.
    static BASEIMAGE ScreenAsImage() {
        // The view borrows the screen's pixels without copying or owning them, so it must not be
        // released.
        BASEIMAGE view = {};
        view.width = g_GraphicsState.screenImage.width;
        view.height = g_GraphicsState.screenImage.height;
        view.pitch = g_GraphicsState.screenImage.base->pitch;
        view.pixels = g_GraphicsState.screenImage.pixels;
        return view;
    }

    MEDIA_SERVICES savedServices_;
    const GRAPH_MOVIE_FUNCS *savedFuncs_ = nullptr;
};

TEST_F(MovieGraph, AGraphOfATheoraMovieShowsTheFrameDueWhenItIsDrawn) {
    const std::vector<uint8_t> file = zvtools::BuildTheoraMovie(Spec(32, 32, 10));
    const int graph = CreateGraphFromMemoryImage(file.data(), int(file.size()), nullptr, 0, 0, 0);
    ASSERT_GE(graph, 0);
    const int movie = GetGraphRecord(graph, 0)->source->movieHandle;
    ASSERT_NE(LookupMovieHandle(movie), nullptr);
    EXPECT_EQ(GetGraphMovieLength(graph), 10);

    ASSERT_EQ(BlitGraph(0, 0, graph, 0), 0);
    BASEIMAGE screen = ScreenAsImage();
    EXPECT_TRUE(ShowsColour(&screen, 16, 16, 0));

    ASSERT_EQ(PlayGraphMovie(graph, 1, 0), 0);
    // 5000000 / 30 truncates to 166666 us, which is 4.99998 frames and would still show frame 4;
    // the extra 1000 us carries the clock past the start of frame 5.
    LookupMovieHandle(movie)->clockLastUs -= 5 * 1000000 / 30 + 1000;  // five frames later
    ASSERT_EQ(BlitGraph(0, 0, graph, 0), 0);
    screen = ScreenAsImage();
    EXPECT_TRUE(ShowsColour(&screen, 16, 16, 5));
    EXPECT_EQ(GetGraphMovieState(graph), 1);

    ReleaseHandle(graph);
    EXPECT_EQ(LookupMovieHandle(movie), nullptr) << "the last graph of a movie releases it";
}

}  // namespace
