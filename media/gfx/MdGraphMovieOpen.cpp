// Graph movies made by the graph loads: the movie opened for a graph, and the frame callback that
// copies each new frame into it (see MdGraphMovie.h).
#include "MdGraphInternal.h"
#include "MdGraphLoad.h"
#include "MdGraphMovie.h"

#include "MdBaseImage.h"
#include "MdGfx.h"
#include "MdGraphFilter.h"
#include "MdGraphFilterBackend.h"
#include "MdLog.h"
#include "MdMemImg.h"

namespace {

// Whether a movie graph is made as a render target, which the GPU paths draw into: a Theora movie
// when the back end copies its video surfaces into graphs (Direct3D 9), and a movie without
// side-by-side alpha whose frames the Y/UV filter can convert on the GPU, unless it delivers
// 32-bit ARGB frames with alpha (those arrive as images).
bool MovieGraphIsRenderTarget(const GRAPH_MOVIE_FRAME &f) {
    if (f.isTheora && CanCopyMovieFramesToGraphs_Platform()) return true;
    return !f.sideBySideAlpha && GraphMovieYuvGraphsUsable() && (!f.hasAlpha || !f.argb32Frames);
}

// The log line of a way frames take into a graph, written when a movie's frames take it first.
void LogFramePath(int path) {
    switch (path) {
    case GRAPH_MOVIE_PATH_IMAGE: WriteLogUtf16(u"ムービーのフレームを RGB 画像でグラフィックに転送します\n"); break;
    case GRAPH_MOVIE_PATH_PLANES:
        WriteLogUtf16(u"ムービーのフレームを Y/UV フィルターで GPU で RGB に変換します\n");
        break;
    case GRAPH_MOVIE_PATH_SURFACE:
        WriteLogUtf16(u"ムービーのフレームをビデオサーフェスからグラフィックに転送します\n");
        break;
    default: break;
    }
}

// Copies the part of the frame under the graph into the graph: the colour image and, for
// side-by-side alpha, the alpha image of the right half. A frame of another size than the graph's
// source is not copied.
void CopyFrameIntoGraph(int graph, GRAPH_RECORD *g, const GRAPH_MOVIE_FRAME &f) {
    const BASEIMAGE *frame = f.frame;
    if (!frame || !frame->pixels) return;
    const int sourceWidth = f.sideBySideAlpha ? frame->width / 2 : frame->width;
    if (sourceWidth != g->source->width || frame->height != g->source->height) return;
    BASEIMAGE color = *frame, alpha = {};
    const BASEIMAGE *alphaImage = nullptr;
    if (f.sideBySideAlpha) {
        if (MakeSubBaseImageView(frame, 0, 0, sourceWidth, frame->height, &color) < 0 ||
            MakeSubBaseImageView(frame, sourceWidth, 0, 2 * sourceWidth, frame->height, &alpha) < 0)
            return;
        alphaImage = &alpha;
    }
    if (g->source->format.texture) {
        const MD_RECT rect = {g->useX, g->useY, g->useX + g->width, g->useY + g->height};
        TransferBaseImageToGraph(&rect, 0, 0, graph, &color, alphaImage, 0, 0, 0, nullptr);
        return;
    }
    MemImgCopyFromBaseImage(&color, alphaImage, &g->memImg, g->useX, g->useY, g->width, g->height, 0, 0, 0);
}

// Converts the frame's Y and U/V graphs into the graph with the Y/UV filter; with side-by-side
// alpha the left half gives the colour and the right half's luma the alpha. 0, or -1 (nothing
// drawn) when the Y graph is smaller than the graph (with side-by-side alpha: not twice as wide and
// as high) or the filter fails.
int DrawPlanesIntoGraph(int graph, const GRAPH_MOVIE_FRAME &f) {
    int yWidth = 0, yHeight = 0, width = 0, height = 0;
    if (GetGraphDimensions(f.lumaGraph, &yWidth, &yHeight) < 0 || GetGraphDimensions(graph, &width, &height) < 0)
        return -1;
    if (f.sideBySideAlpha) {
        if (yWidth / 2 != width || yHeight != height) return -1;
        return ApplyGraphFilterRect(f.lumaGraph, graph, 0, 0, width, yHeight, 0, 0, 16, f.chromaGraph);
    }
    // A frame coded larger than its picture (Theora's sizes are multiples of 16): its top-left part.
    if (yWidth < width || yHeight < height) return -1;
    if (yWidth == width && yHeight == height) return ApplyGraphFilterToGraph(f.lumaGraph, graph, 14, f.chromaGraph);
    return ApplyGraphFilterRect(f.lumaGraph, graph, 0, 0, width, height, 0, 0, 14, f.chromaGraph);
}

// The frame has reached the graph by the path: noted with the movie, logged when the path is new.
void FrameTaken(const GRAPH_MOVIE_FUNCS *movies, int movieHandle, const GRAPH_MOVIE_FRAME &f, int path) {
    if (f.framePath != path) LogFramePath(path);
    movies->setFrameTaken(movieHandle, path);
}

} // namespace

int GraphMovieYuvGraphsUsable() {
    if (GetShaderModelVersion() < 200) return 0;
    GRAPH_FILTER_INFO info = {};
    info.code = 14;
    return IsGraphFilterOnGpu(&info);
}

int OpenGraphMovie(GRAPH_LOAD_REQUEST *request, int graph, const char16_t *fileName, const void *image, int size,
                   int textureFlag, int movieOption, void *asyncData) {
    (void)textureFlag;
    const GRAPH_MOVIE_FUNCS *movies = GetGraphMovieFuncs();
    const char16_t *name = fileName ? fileName : u"(memory)";
    int width = 0, height = 0;
    const int movie = movies && movies->open
                          ? movies->open(graph, &request->param.movie, fileName, image, size, &width, &height,
                                          movieOption)
                          : -1;
    GRAPH_MOVIE_FRAME f = {};
    if (movie < 0 || movies->describe(movie, &f) < 0) {
        if (movie >= 0) ReleaseHandle(movie);
        WriteLogFormatUtf16(u"Image File Load Error : %s \n", name);
        return -1;
    }
    GRAPH_CREATE_PARAM &p = request->param.create;
    p.colorBits = GetScreenColorBits();
    p.blankAlpha = f.hasAlpha && !f.isTheora && f.argb32Frames ? 1 : 0;
    p.channelCount = 0;
    p.bitsPerChannel = 0;
    p.transparencyAsAlpha = 0;
    p.cubeMap = 0;
    p.managed = 0;
    p.mipCount = 0;
    p.option = 1;
    p.formatOverride = 0;
    p.reserved = 1;
    if (MovieGraphIsRenderTarget(f)) {
        p.renderTarget = 1;
        p.renderTargetAlpha = p.renderTargetFloat = p.renderTargetChannelCount = p.renderTargetMipCount = 0;
    }
    const int graphWidth = f.sideBySideAlpha ? width / 2 : width;
    const int alpha = f.sideBySideAlpha || p.blankAlpha ? 1 : 0;
    if (SetUpGraphRecord(&p, graph, graphWidth, height, alpha, 0, 0, 0, -1, asyncData) < 0) {
        // The graph is deleted by the caller; the movie, not yet held by its source, goes here.
        ReleaseHandle(movie);
        WriteLogFormatUtf16(u"Graph Handle Setup Error : %s", name);
        return -1;
    }
    GRAPH_RECORD *g = GraphRecordFor(graph, asyncData);
    g->source->movieHandle = movie;
    movies->setFrameCallback(movie, UpdateGraphMovieFrame, graph);
    return 0;
}

int UpdateGraphMovieFrame(int movieHandle, int graph) {
    // The Y/UV filter brings the movie of its destination graph up to date first, which runs this
    // callback again: that inner run does nothing (main thread only).
    static bool updating = false;
    if (updating) return 0;
    struct Mark {
        Mark() { updating = true; }
        ~Mark() { updating = false; }
    } mark;
    const GRAPH_MOVIE_FUNCS *movies = GetGraphMovieFuncs();
    GRAPH_RECORD *g = GetGraphRecord(graph, 0);
    GRAPH_MOVIE_FRAME f = {};
    if (!g || !g->source || !movies || movies->describe(movieHandle, &f) < 0) return 0;
    if (f.isTheora) {
        // The decoder's video surface where it has one (Direct3D 9), else its Y and U/V graphs for
        // the GPU's Y/UV filter where that runs, else an RGB image.
        const int path = f.hasFrameSurface && !f.sideBySideAlpha && g->source->format.texture
                             ? GRAPH_MOVIE_PATH_SURFACE
                         : !f.noGpuConversion && g->source->format.texture && GraphMovieYuvGraphsUsable()
                             ? GRAPH_MOVIE_PATH_PLANES
                             : GRAPH_MOVIE_PATH_IMAGE;
        if (movies->decodeFrame(movieHandle, path) == 0 && f.frameTaken) return 0;
        movies->describe(movieHandle, &f);
        if (path == GRAPH_MOVIE_PATH_SURFACE && f.frameSurface &&
            UpdateGraphTextureFromSurface_Platform(f.frameSurface, g) == 0) {
            FrameTaken(movies, movieHandle, f, path);
            return 0;
        }
        if (path == GRAPH_MOVIE_PATH_PLANES && f.lumaGraph >= 0 && f.chromaGraph >= 0 &&
            DrawPlanesIntoGraph(graph, f) == 0) {
            FrameTaken(movies, movieHandle, f, path);
            return 0;
        }
        // The way asked for could not be taken (no surface or graphs could be made, the filter
        // refused): the frame goes as an image.
        if (path != GRAPH_MOVIE_PATH_IMAGE) {
            movies->decodeFrame(movieHandle, GRAPH_MOVIE_PATH_IMAGE);
            movies->describe(movieHandle, &f);
        }
        CopyFrameIntoGraph(graph, g, f);
        FrameTaken(movies, movieHandle, f, GRAPH_MOVIE_PATH_IMAGE);
        return 0;
    }
    // A frame given as Y and U/V graphs is converted on the GPU; should the filter refuse, the
    // frame image is copied instead.
    if (f.lumaGraph >= 0 && f.chromaGraph >= 0 && DrawPlanesIntoGraph(graph, f) == 0) {
        FrameTaken(movies, movieHandle, f, GRAPH_MOVIE_PATH_PLANES);
        return 0;
    }
    CopyFrameIntoGraph(graph, g, f);
    if (f.frame) FrameTaken(movies, movieHandle, f, GRAPH_MOVIE_PATH_IMAGE);
    return 0;
}
