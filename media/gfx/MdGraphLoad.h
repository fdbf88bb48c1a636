// Graph creation from images and image transfer: graphs from image files named by the game or held in
// memory, from base images, as sets of cells cut from one image (divided graphs); reloads of an image
// into an existing graph; the transfers of base images into graphs; the two built-in graphs.
//
// A load captures the current creation settings, decodes the image into base images (MdImageLoad.h),
// sets up the graph record and transfers the pixels into its textures or its MEMIMG, and records how
// the graph was made (its restore source), so that a device reset can fill it again
// (MdGraphRestore.h). A file that exists but is no image is opened as a movie (MdGraphMovie.h).
//
// Loads run at once on the calling thread: the asynchronous form of graph loading is not built (the
// engine never turns asynchronous loading on); the async-data arguments only say that a caller runs
// inside a load already.
#pragma once

#include "MdGraph.h"
#include "MdGraphMovie.h"
#include "MdImageLoad.h"

#include <cstdint>

// What a load needs besides the image.
struct GRAPH_LOAD_PARAM {
    IMAGE_LOAD_PARAM image;
    MOVIE_OPEN_PARAM movie;
    GRAPH_CREATE_PARAM create;
    int32_t colorKeyOff; // 1: transfers do not treat the colour key as transparent
    int32_t reserved[3];
};

// One load. Exactly one image source: a file name, an image file in memory (with an optional alpha
// image file in memory), or a colour base image (with an optional alpha base image).
struct GRAPH_LOAD_REQUEST {
    GRAPH_LOAD_PARAM param;
    int32_t reload;        // 1: into targetHandle instead of a new graph
    int32_t targetHandle;
    int32_t baseHandle;    // divided loads: the whole image's graph
    const char16_t *fileName;
    const void *memImage;
    int32_t memImageSize;
    const void *alphaMemImage;
    int32_t alphaMemImageSize;
    BASEIMAGE *baseImage;  // a caller's: mirrored in place for a reversed load, and back afterwards
    BASEIMAGE *alphaBaseImage;
    // Divided loads.
    int32_t cellCount, columns, rows;
    int32_t floatCells;
    int32_t cellWidth, cellHeight;
    float cellWidthF, cellHeightF;
    int32_t stepX, stepY;  // 0: the cell size
    float stepXF, stepYF;
    int32_t *handles;      // cellCount entries
    int32_t textureFlag;   // accepted and ignored
    int32_t reverse;       // mirror left-right; cells of a row counted from the right
    int32_t movieOption;
};

// ---- Parameters and settings -----------------------------------------------------------------------

// The image-load parameters, the movie-open parameters, the captured creation settings and the
// colour-key-off option of the current settings.
int InitGraphLoadParams(GRAPH_LOAD_PARAM *param);
// A request for one load with InitGraphLoadParams and no source.
void InitGraphLoadRequest(GRAPH_LOAD_REQUEST *request);

// ---- Creating graphs (the handle, or -1; the reload forms 0 or -1) ------------------------------------

// An image file by name in the layer's current character code; the flag has no effect.
int LoadGraphFile(const char *name, int flag);
int LoadGraphFileW(const char16_t *name, int flag, int reverse, int option);
// As LoadGraphFile, made as a blend (mask) graph: 32-bit with alpha, drawn through as a blend image.
int LoadBlendGraphFile(const char *name);
int CreateGraphFromMemoryImage(const void *image, int size, const void *alphaImage, int alphaSize, int textureFlag,
                               int reverse);
// Reloads an image file in memory into an existing graph of the image's size.
int RecreateGraphFromMemoryImage(const void *image, int size, int handle, const void *alphaImage, int alphaSize,
                                 int textureFlag, int reverse);
int CreateGraphFromMemWithParams(const GRAPH_LOAD_PARAM *param, int reload, int targetHandle, const void *image,
                                 int size, const void *alphaImage, int alphaSize, int textureFlag, int reverse,
                                 int asyncFlag);
int CreateGraphFromBaseImagesWithParams(const GRAPH_LOAD_PARAM *param, int reload, int targetHandle,
                                        BASEIMAGE *image, BASEIMAGE *alphaImage, int textureFlag, int reverse,
                                        int asyncFlag, void *asyncData);
// A graph from a base image (and an optional alpha image) with the current settings.
int CreateGraphFromBaseImage(const BASEIMAGE *image, const BASEIMAGE *alphaImage, int textureFlag, void *asyncData);
int CreateGraphFromBaseImage2(const BASEIMAGE *image, const BASEIMAGE *alphaImage, int textureFlag, int reverse);
// Fills handles with count graphs cut from an image file in memory: cell n lies in row n / columns,
// column n % columns of a grid of cellWidth x cellHeight cells (cell 0 top-right when reversed). -1,
// every entry -1, when the grid is larger than the image or anything fails.
int CreateDividedGraphsFromMemory(const void *image, int size, int count, int columns, int rows, int cellWidth,
                                  int cellHeight, int *handles, int textureFlag, int reverse, const void *alphaImage,
                                  int alphaSize);

int CreateGraphFromLoadRequest(GRAPH_LOAD_REQUEST *request, int asyncFlag, void *asyncData);
int LoadGraphFromRequest(GRAPH_LOAD_REQUEST *request, void *asyncData);
int CreateDividedGraphsFromRequest(GRAPH_LOAD_REQUEST *request, int asyncFlag);
int LoadDividedGraphsFromRequest(GRAPH_LOAD_REQUEST *request, void *asyncData);
// The divided-graph core over decoded images: the base graph of the whole image (made here unless
// reloading) and the cells derived from it.
int CreateDivGraphFromGraphImage(GRAPH_LOAD_REQUEST *request, BASEIMAGE *image, BASEIMAGE *alphaImage,
                                 void *asyncData);
int CreateGraphFromBaseImageEx(const GRAPH_LOAD_PARAM *param, int reload, int handle, BASEIMAGE *image,
                               BASEIMAGE *alphaImage, int textureFlag, void *asyncData);
int SetUpGraphFromBaseImage(const GRAPH_CREATE_PARAM *param, int handle, const BASEIMAGE *image,
                            const BASEIMAGE *alphaImage, int textureFlag, void *asyncData);

// ---- Transfers into existing graphs (0 or -1) ---------------------------------------------------------

// Copies the rectangle src of the image into the graph at (x, y); with wholeSource (x, y) and the
// clipping refer to the graph's whole source image instead of the graph. Block-compressed images are
// expanded for software graphs; a cube-map graph takes only cube maps and a plain one only plain images.
int TransferBaseImageToGraph(const MD_RECT *src, int x, int y, int handle, const BASEIMAGE *image,
                             const BASEIMAGE *alphaImage, int blendFlag, int useColorKey, int wholeSource,
                             void *asyncData);
// Sets the graph's image position to (src.left - x, src.top - y), then transfers.
int TransferBaseImageToGraphAt(const BASEIMAGE *image, const BASEIMAGE *alphaImage, const MD_RECT *src, int x, int y,
                               int handle, int useColorKey, void *asyncData);
// Sets the image position to (imageX, imageY) and transfers the graph's size from there to (0, 0).
int TransferBaseImageToGraphFromPos(const BASEIMAGE *image, const BASEIMAGE *alphaImage, int imageX, int imageY,
                                    int handle, int useColorKey, void *asyncData);
// Windows bitmaps (bitmapFlag 1: bitmap and alphaBitmap described with format) or base images into
// the graph through TransferBaseImageToGraphAt, with the colour key unless colour-key-off is set; the
// image becomes the graph's restore source.
int CopyBitmapOrBaseImageToGraphAt(const COLOR_FORMAT *format, void *bitmap, void *alphaBitmap, int bitmapFlag,
                                   const BASEIMAGE *image, const BASEIMAGE *alphaImage, const MD_RECT *src, int x,
                                   int y, int handle);
// Fills the whole graph (only its own rectangle when it is part of a larger source).
int FillGraph(int graph, int red, int green, int blue, int alpha);
// Fills the rectangle (x, y, w, h) of a texture graph by uploading an image of the colour (channels
// 0..255): for back ends that cannot fill a texture directly.
int FillGraphByUpload(int graph, int x, int y, int w, int h, int red, int green, int blue, int alpha);

// ---- Graph movies (MdGraphMovie.h) ----------------------------------------------------------------

// Opens the request's file or image in memory as a movie shown in the graph: the graph record is set
// up with the frame size (half the width for side-by-side alpha) and the callback registered. 0 or -1
// (the movie then stays with the source image only on success).
int OpenGraphMovie(GRAPH_LOAD_REQUEST *request, int graph, const char16_t *fileName, const void *image, int size,
                   int textureFlag, int movieOption, void *asyncData);
// The frame callback that OpenGraphMovie registers: copies the movie's frame into the graph.
int UpdateGraphMovieFrame(int movieHandle, int graph);

// ---- Built-in graphs ---------------------------------------------------------------------------------

// An 8 x 8 white graph with alpha, made on first use and kept until a device reset or the end.
int GetWhiteGraph8x8();
// A 4 x 4 graph of four float channels from a fixed noise table, alpha 1.0, kept the same way.
int GetSsaoNoiseGraph();
// That table, row by row: any fixed vectors serve.
extern const float kSsaoNoiseTable[16][3];
