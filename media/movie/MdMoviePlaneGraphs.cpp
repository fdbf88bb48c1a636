// The Y and U/V graphs of movie frames (MdMoviePlaneGraphs.h).
#include "MdMoviePlaneGraphs.h"

#include "MdColorFormat.h"
#include "MdGfx.h"
#include "MdGraph.h"
#include "MdGraphLoad.h"
#include "MdHandle.h"

namespace {

// Keeps a pair of graphs matched to a movie frame's luma and chroma planes and copies the planes
// into them. An upload first makes sure that both graphs exist at the right size, then transfers
// each plane. The graph handles live in the caller's variables, where -1 means none.
bool EnsurePlaneGraph(int32_t *graph, const MOVIE_PLANE &plane, int asyncFlag) {
    if (*graph >= 0) {
        int w = 0, h = 0;
        if (GetGraphDimensions(*graph, &w, &h) == 0 && w == plane.width && h == plane.height) return true;
        ReleaseHandle(*graph);
        *graph = -1;
    }
    GRAPH_CREATE_PARAM param;
    CaptureGraphCreateParam(&param);
    param.colorBits = 32;
    param.channelCount = plane.channels;
    param.bitsPerChannel = 8;
    param.floatChannels = 0;
    param.blankAlpha = 0;
    const int handle = CreateBlankGraph(&param, plane.width, plane.height, 0, 0, 0, asyncFlag, nullptr);
    if (handle < 0) return false;
    *graph = handle;
    // The notification keeps the address of the caller's variable, so that variable must stay in
    // place as long as the graph lives.
    SetHandleDeleteNotify(handle, graph);
    return true;
}

bool TransferPlane(int graph, const MOVIE_PLANE &plane) {
    BASEIMAGE view = {};
    // The format has 8 bits for luma and 16 for chroma.
    InitColorDataFromMasks(&view.colorFormat, 8 * plane.channels, 0, 0, 0, 0, plane.channels, 8, 0);
    view.width = plane.width;
    view.height = plane.height;
    view.pitch = plane.pitch;
    // The transfer only reads the image.
    view.pixels = const_cast<uint8_t *>(plane.bytes);
    const MD_RECT rect = {0, 0, plane.width, plane.height};
    return TransferBaseImageToGraph(&rect, 0, 0, graph, &view, nullptr, 0, 0, 0, nullptr) == 0;
}

} // namespace

bool UploadMoviePlanes(int32_t *lumaGraph, int32_t *chromaGraph, const MOVIE_PLANE &luma, const MOVIE_PLANE &chroma,
                       int asyncFlag) {
    if (!luma.bytes || !chroma.bytes || luma.width <= 0 || luma.height <= 0 || chroma.width <= 0 ||
        chroma.height <= 0)
        return false;
    // Evaluation stops at the first failure, so false can leave graphs made but not filled.
    return EnsurePlaneGraph(lumaGraph, luma, asyncFlag) && EnsurePlaneGraph(chromaGraph, chroma, asyncFlag) &&
           TransferPlane(*lumaGraph, luma) && TransferPlane(*chromaGraph, chroma);
}

void ReleaseMoviePlaneGraphs(int32_t *lumaGraph, int32_t *chromaGraph) {
    // The handles are copied first, because both variables are reset before anything is released.
    const int32_t y = *lumaGraph, uv = *chromaGraph;
    *lumaGraph = *chromaGraph = -1;
    if (y >= 0) ReleaseHandle(y);
    if (uv >= 0) ReleaseHandle(uv);
}
