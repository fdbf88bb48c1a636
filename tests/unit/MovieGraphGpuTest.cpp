// A graph made from a Theora movie on the hardware back ends' recording fakes, with the movie module
// installed as the front end's graph movies, as play installs it: on Direct3D 11 each frame's Y and
// U/V graphs are turned into colour by the Y/UV filter's program, drawn into the graph (a render
// target); on Direct3D 9 the decoder's video surface is copied into the graph, and a restart of
// the device releases that surface with the device's other objects and brings the frame back.
// Each way is named once in the log.
#include "unit/D3D11TestUtil.h"
#include "unit/D3D9TestUtil.h"
#include "unit/MovieTestUtil.h"

#include "MdGfxD3D11Types.h"
#include "MdGraphFilterBackend.h"
#include "MdGraphFilterPasses.h"
#include "MdGraphLoad.h"
#include "MdGraphMovie.h"
#include "MdImageLayer.h"
#include "MdMediaServices.h"
#include "MdMovie.h"

#include <gtest/gtest.h>

#include <vector>

// This file's own names, apart from those of the other files in its unity group.
namespace file_MovieGraphGpuTest {

using namespace movietest;

namespace {

constexpr const char *kPlanesLine = "ムービーのフレームを Y/UV フィルターで GPU で RGB に変換します\r\n";
constexpr const char *kSurfaceLine = "ムービーのフレームをビデオサーフェスからグラフィックに転送します\r\n";
constexpr const char *kImageLine = "ムービーのフレームを RGB 画像でグラフィックに転送します\r\n";

// The movie module as play installs it, for the life of the object.
class MovieModule {
public:
    MovieModule() {
        InitBaseImageLayer();
        EXPECT_EQ(StartMovieModule(), 0);
        savedServices_ = g_MediaServices;
        savedFuncs_ = GetGraphMovieFuncs();
        InstallMovieServices();
    }
    ~MovieModule() {
        EXPECT_EQ(EndMovieModule(), 0);
        SetGraphMovieFuncs(savedFuncs_);
        g_MediaServices = savedServices_;
    }

private:
    MEDIA_SERVICES savedServices_;
    const GRAPH_MOVIE_FUNCS *savedFuncs_ = nullptr;
};

// A graph of a 32 x 32 Theora movie of ten frames, 4:2:0 unless said.
int MovieGraphOf(std::vector<uint8_t> *file, int chroma = 420) {
    *file = zvtools::BuildTheoraMovie(Spec(32, 32, 10, chroma));
    return CreateGraphFromMemoryImage(file->data(), int(file->size()), nullptr, 0, 0, 0);
}

class MovieGraphD3D11 : public d3d11test::D3D11Test {};
class MovieGraphD3D9 : public d3d9test::D3D9Test {};

} // namespace

TEST_F(MovieGraphD3D11, TheoraFramesAreTurnedIntoColourByTheYuvFilter) {
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(g_GraphicsState.shaderAvailable, 1);
    MovieModule movies;
    std::vector<uint8_t> file;
    const int graph = MovieGraphOf(&file);
    ASSERT_GE(graph, 0);
    GRAPH_RECORD *g = GetGraphRecord(graph, 0);
    EXPECT_EQ(g->source->format.renderTarget, 1);
    fake->draws.clear();
    ASSERT_EQ(BlitGraph(0, 0, graph, 0), 0);
    const MOVIE_HANDLE_DATA *m = LookupMovieHandle(g->source->movieHandle);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->framePath, GRAPH_MOVIE_PATH_PLANES);
    // One draw of the Y/UV program with a U/V graph, into the movie graph itself.
    SHADER_RECORD *program = GetShaderRecord(g_FilterShaderCache[FILTER_SHADER_YUV + 1], 0);
    ASSERT_NE(program, nullptr);
    int conversions = 0;
    for (const D3D11Fake::Drawn &d : fake->draws)
        if (d.pixelShader == fake->IdOf(program->backendArea[0])) {
            ++conversions;
            EXPECT_EQ(d.target, fake->IdOf(TileObjects(*GraphDrawEntries(g)[0].tile).TargetViews()[0]));
        }
    EXPECT_EQ(conversions, 1);
    EXPECT_EQ(log.Count(kPlanesLine), 1);
    // The same frame again: nothing more is converted or logged.
    fake->draws.clear();
    ASSERT_EQ(BlitGraph(0, 0, graph, 0), 0);
    for (const D3D11Fake::Drawn &d : fake->draws) EXPECT_NE(d.pixelShader, fake->IdOf(program->backendArea[0]));
    EXPECT_EQ(log.Count(kPlanesLine), 1);
    EXPECT_EQ(log.Count(kImageLine), 0);
    ReleaseHandle(graph);
}

TEST_F(MovieGraphD3D9, TheoraFramesAreCopiedFromTheDecodersSurfaceAndComeBackAfterARestart) {
    d3d9test::TestShaderPacks::Install();
    ASSERT_EQ(Start(), 0);
    MovieModule movies;
    std::vector<uint8_t> file;
    const int graph = MovieGraphOf(&file);
    ASSERT_GE(graph, 0);
    GRAPH_RECORD *g = GetGraphRecord(graph, 0);
    EXPECT_EQ(g->source->format.renderTarget, 1);
    const int movie = g->source->movieHandle;
    const MOVIE_HANDLE_DATA *m = LookupMovieHandle(movie);
    ASSERT_NE(m, nullptr);
    THEORA_DECODE_STATE *s = m->theoraDecoder;
    ASSERT_NE(s->surface, nullptr);
    // Each blit of a new frame copies the surface into the graph's level 0.
    auto copies = [&](const void *surface) {
        int n = 0;
        for (const D3D9Fake::Stretch &st : fake->stretches) n += st.source == fake->IdOf(surface) ? 1 : 0;
        return n;
    };
    fake->stretches.clear();
    ASSERT_EQ(BlitGraph(0, 0, graph, 0), 0);
    EXPECT_EQ(copies(s->surface), 1);
    EXPECT_EQ(m->framePath, GRAPH_MOVIE_PATH_SURFACE);
    EXPECT_EQ(log.Count(kSurfaceLine), 1);
    ASSERT_EQ(BlitGraph(0, 0, graph, 0), 0);
    EXPECT_EQ(copies(s->surface), 1) << "the same frame is not copied again";

    // A restart releases the surface with the device's other objects; the next blit makes it on the
    // new device and copies the frame into the graph's new texture.
    const void *before = s->surface;
    const int beforeId = fake->IdOf(before);
    ASSERT_EQ(RestartGraphicsSystem_Platform(0, -1, -1, -1, -1), 0);
    EXPECT_EQ(s->surface, nullptr);
    EXPECT_EQ(fake->Find(before)->refs, 0) << "released with the device";
    fake->stretches.clear();
    ASSERT_EQ(BlitGraph(0, 0, graph, 0), 0);
    ASSERT_NE(s->surface, nullptr);
    EXPECT_NE(fake->IdOf(s->surface), beforeId);
    EXPECT_EQ(copies(s->surface), 1);
    EXPECT_EQ(log.Count(kSurfaceLine), 1);
    ReleaseHandle(graph);
    End();
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

// A video surface holds 4:2:0 frames only: the decoder of a 4:4:4 stream makes none, and its
// frames take the Y/UV filter (with shaders) or the frame image (on the stages).
TEST_F(MovieGraphD3D9, ATheoraStreamOfAnotherChromaLayoutTakesThePlanesOrTheImage) {
    d3d9test::TestShaderPacks::Install();
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(g_GraphicsState.caps.programmableShaders, 1);
    MovieModule movies;
    std::vector<uint8_t> file;
    const int graph = MovieGraphOf(&file, 444);
    ASSERT_GE(graph, 0);
    const MOVIE_HANDLE_DATA *m = LookupMovieHandle(GetGraphRecord(graph, 0)->source->movieHandle);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->theoraDecoder->surface, nullptr);
    fake->stretches.clear();
    ASSERT_EQ(BlitGraph(0, 0, graph, 0), 0);
    EXPECT_EQ(m->framePath, GRAPH_MOVIE_PATH_PLANES);
    EXPECT_EQ(log.Count(kPlanesLine), 1);
    ReleaseHandle(graph);
    End();
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

} // namespace file_MovieGraphGpuTest
