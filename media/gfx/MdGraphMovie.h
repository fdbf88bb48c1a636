// Graph movies: a graph whose source image is fed by a movie handle. A load of a file that exists but
// is no image opens it as a movie (OpenGraphMovie, MdGraphLoad.h); every new frame is copied into the
// graph by a callback that the movie runs from its frame update (which every blit of a movie graph
// calls first), and the graph handle steers playback.
//
// The movie module lies above the graphics front end and is reached through GRAPH_MOVIE_FUNCS, which
// it installs (SetGraphMovieFuncs). Without one no movie opens and UpdateGraphMovie does nothing.
// The graph handle's steering of its movie is in MdGraphMoviePlayback.h.
#pragma once

#include "MdBaseImageRecord.h"

#include <cstdint>

// The open settings of a movie (all 0 in this system).
struct MOVIE_OPEN_PARAM {
    int32_t alphaInRightHalf; // the right half of each frame carries the alpha of the left half
    int32_t keepAlpha;        // a 32-bit frame keeps its alpha byte
    int32_t theoraRgbImage;   // Theora frames as RGB images even where shaders could convert them
};

// The ways a frame reaches its graph, and the forms a Theora frame is decoded into for them: an RGB
// image copied in, Y and U/V graphs turned into colour by the Y/UV filter on the GPU, or the
// Direct3D 9 video surface the back end copies (converting on the device). One colour formula,
// BT.601 in video range in the integer steps of the processor's tables, holds on every way.
enum GRAPH_MOVIE_PATH {
    GRAPH_MOVIE_PATH_NONE = 0,
    GRAPH_MOVIE_PATH_IMAGE = 1,
    GRAPH_MOVIE_PATH_PLANES = 2,
    GRAPH_MOVIE_PATH_SURFACE = 3,
};

// What the frame callback reads of a movie (its own record stays the movie module's).
struct GRAPH_MOVIE_FRAME {
    int32_t isTheora;
    int32_t frameTaken;       // a frame has been copied into the graph
    int32_t width, height;    // of a whole frame
    int32_t hasAlpha;
    int32_t sideBySideAlpha;  // colour in the left half of each frame, alpha in the right half
    int32_t argb32Frames;     // the renderer delivers 32-bit ARGB
    int32_t frameKind;        // 2: a frame that cannot be copied row by row
    const BASEIMAGE *frame;   // the frame to show now, or null
    int32_t lumaGraph;        // the frame as a Y graph and an interleaved U/V graph (both -1 when
    int32_t chromaGraph;      // not): drawn with the Y/UV filter in place of `frame`
    int32_t noGpuConversion;  // Theora frames only as RGB images (MOVIE_OPEN_PARAM::theoraRgbImage)
    int32_t hasFrameSurface;  // Theora: the decoder draws through a video surface on this renderer
    void *frameSurface;       // that surface now (null while a device reset has taken it)
    int32_t framePath;        // the way the last frame reached the graph (GRAPH_MOVIE_PATH)
};

// The frame callback: the movie's frame update calls it with the user value given at registration.
typedef int (*GRAPH_MOVIE_FRAME_CALLBACK)(int movieHandle, int userValue);

struct GRAPH_MOVIE_FUNCS {
    // Opens a file (name) or an image in memory for a graph: the movie handle (type 6) and the frame
    // size, or a negative value.
    int (*open)(int graph, const MOVIE_OPEN_PARAM *param, const char16_t *name, const void *image, int size,
                int *width, int *height, int option);
    int (*describe)(int movie, GRAPH_MOVIE_FRAME *out); // 0, or -1 for a bad handle
    // Theora: decodes the frame due now into the form of a path (GRAPH_MOVIE_PATH_IMAGE: the frame
    // image, _PLANES: the Y and U/V graphs, _SURFACE: the video surface): 1 when the graph has not
    // taken this frame yet, 0 when it has.
    int (*decodeFrame)(int movie, int path);
    // The frame now due has reached the graph by the path.
    int (*setFrameTaken)(int movie, int path);
    int (*setFrameCallback)(int movie, GRAPH_MOVIE_FRAME_CALLBACK callback, int userValue);
    int (*update)(int movie);                       // brings the movie to the frame due now
    int (*play)(int movie, int playType, int loop); // play type -1 keeps the last
    int (*pause)(int movie, int flag);
    int (*seek)(int movie, int milliseconds);
    int (*setVolume)(int volume, int movie);
    int (*setSpeed)(int movie, double rate);
    int (*getState)(int movie);
    int (*getLength)(int movie);
    int (*getTime)(int movie);
    int64_t (*getFrameTime)(int movie);             // microseconds
    // A device reset: the movie's video surface is flagged lost, and its frame is brought into the
    // graph again at the next draw.
    int (*invalidateSurface)(int movie);
};

// Installs the movie module's functions (null: none). Returns the previous table.
const GRAPH_MOVIE_FUNCS *SetGraphMovieFuncs(const GRAPH_MOVIE_FUNCS *funcs);
const GRAPH_MOVIE_FUNCS *GetGraphMovieFuncs();
int InitMovieOpenParam(MOVIE_OPEN_PARAM *param);

// 1 when a movie may hand its frames over as Y and U/V graphs (GRAPH_MOVIE_FRAME::lumaGraph and
// chromaGraph) instead of as RGB images: the device offers pixel shaders of model 2.0 or later and
// the Y/UV filter runs on the GPU. 0 otherwise (the software renderer, a back end without the
// filter's program).
int GraphMovieYuvGraphsUsable();

// Brings a movie to the frame due now (the blits of movie graphs call it first). 0.
int UpdateGraphMovie(int movieHandle);
// The back ends' release of the graphs' device objects: the movie's video surface goes with them
// (and its frame is brought back at the next draw). 0.
int InvalidateGraphMovieSurface(int movieHandle);
