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

// Whether a movie graph is made as a render target. That is so for a Theora movie when the Direct3D 9
// back end renders movie frames into targets, and for a movie without side-by-side alpha when the
// back end converts YUV frames with its shader; neither back end offers that yet, so movie graphs are
// plain graphs whose frames arrive as RGB images.
bool MovieGraphIsRenderTarget(const GRAPH_MOVIE_FRAME &) { return false; }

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
// drawn) when the Y graph's size is not the graph's or the filter fails.
int DrawPlanesIntoGraph(int graph, const GRAPH_MOVIE_FRAME &f) {
    // The filter brings the movie of its destination graph up to date first, which runs the frame
    // callback again: that inner run does nothing (main thread only).
    static bool drawing = false;
    if (drawing) return 0;
    struct Mark {
        Mark() { drawing = true; }
        ~Mark() { drawing = false; }
    } mark;
    int yWidth = 0, yHeight = 0, width = 0, height = 0;
    if (GetGraphDimensions(f.lumaGraph, &yWidth, &yHeight) < 0 || GetGraphDimensions(graph, &width, &height) < 0)
        return -1;
    const int colourWidth = f.sideBySideAlpha ? yWidth / 2 : yWidth;
    if (colourWidth != width || yHeight != height) return -1;
    if (f.sideBySideAlpha)
        return ApplyGraphFilterRect(f.lumaGraph, graph, 0, 0, colourWidth, yHeight, 0, 0, 16, f.chromaGraph);
    return ApplyGraphFilterToGraph(f.lumaGraph, graph, 14, f.chromaGraph);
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
    const GRAPH_MOVIE_FUNCS *movies = GetGraphMovieFuncs();
    GRAPH_RECORD *g = GetGraphRecord(graph, 0);
    GRAPH_MOVIE_FRAME f = {};
    if (!g || !g->source || !movies || movies->describe(movieHandle, &f) < 0) return 0;
    if (f.isTheora) {
        // Frames come as RGB images; the GPU conversions of the luma and chroma images and the
        // Direct3D 9 frame surfaces wait for the graph filters and that back end.
        if (movies->decodeFrame(movieHandle) == 0 && f.frameTaken) return 0;
        movies->setFrameTaken(movieHandle);
        movies->describe(movieHandle, &f);
    }
    // A frame given as Y and U/V graphs is converted on the GPU; should the filter refuse, the
    // frame image is copied instead.
    if (f.lumaGraph >= 0 && f.chromaGraph >= 0 && DrawPlanesIntoGraph(graph, f) == 0) return 0;
    CopyFrameIntoGraph(graph, g, f);
    return 0;
}
