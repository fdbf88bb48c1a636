// The pass protocol the hardware back ends share for the graph filters: how many passes a filter
// takes, where each pass reads and writes (the caller's graphs, or the cached power-of-two work
// graphs the passes ping-pong between), the copy of a source whose pixels do not start at its
// texture's corner, the final copy into the caller's destination, and the fetch of a filter
// shader into the shader-handle cache. Each back end supplies what differs between the APIs (its
// work-graph class and its piece copy) through a GRAPH_FILTER_PASS_API.
//
// Everything runs on the main thread.
#pragma once

#include "MdGraphFilterInfo.h"

#include <cstdint>

struct GRAPH_FILTER_BACKEND_FUNCS;

// What one pass of a colour filter draws: its program (FILTER_SHADER_* below), the registers from
// c0 on, the sampling and the second texture.
struct FILTER_PASS_DRAW {
    int32_t program;
    int32_t registerCount;
    float registers[3][4];
    int32_t linear; // 1 bilinear, 0 nearest
    int32_t second; // the graph of the second texture, or -1
};

// What a back end tells the protocol.
struct GRAPH_FILTER_PASS_API {
    int api; // GRAPHICS_API_D3D9 or GRAPHICS_API_D3D11
    // Draws every texture piece of the source graph into the work graph at the piece's place in
    // the graph. 0 or -1.
    int (*copySourcePieces)(GRAPH_RECORD *source, int workGraph);
    // Draws one pass with the back end's filter sequence: -1 when the device or the program is
    // missing or the pass draw fails.
    int (*drawPass)(const GRAPH_FILTER_INFO *info, const FILTER_PASS_DRAW *draw);
};

// Sets the shared entries of a back end's table: the pass preparation (PrepareFilterPassOnDevice
// with api) and the final copy of the protocol, and the colour filters' operations (monochrome,
// bright clip, brightness scale, HSB, invert, level, two colour, gradient map, replacement, to and
// from premultiplied alpha, the floating-point colour scale and the Y/UV conversions): each works
// out its program and registers and draws through the API's drawPass. The back end sets its own
// begin and end of a call's passes.
void SetColourFilterOps(GRAPH_FILTER_BACKEND_FUNCS *funcs, const GRAPH_FILTER_PASS_API *api);

// The class of a pass's source or destination: its floating-point flag and bits per channel.
struct GRAPH_FILTER_TARGET_CLASS {
    int32_t floatFlag;
    int32_t bitsPerChannel;
    int32_t shadowMap;
    GRAPH_RECORD *graph; // null for the screen and shadow maps
};

// The class of a graph, a shadow map or the screen (-2). 0, or -1 for anything else.
int ClassifyFilterTarget(int handle, GRAPH_FILTER_TARGET_CLASS *out);

// Sets the pass count and the work flag of the call on the API (the software renderer for any
// other value). hsbType is the HSB filter's type.
void CountFilterPasses(int api, GRAPH_FILTER_INFO *info, int hsbType);

// Chooses the pass's source and destination (the rule of the shared protocol): a work graph where
// the destination cannot be drawn into, is the source itself or where the ping-pong needs one,
// and a copy of a source whose pixels do not start at its texture's corner. *source is replaced
// only when the source is copied. 0, or -1 (nothing chosen) for a bad source or destination or a
// work graph that cannot be made.
int PrepareFilterPassOnDevice(const GRAPH_FILTER_PASS_API *api, GRAPH_FILTER_INFO *info, int *source, int *destination);

// Copies the output of the last pass into the caller's destination when it went elsewhere (or
// when the work flag and an in-place call ask for it). 0, or -1 when the copy fails.
int FinishFilterPassesOnDevice(GRAPH_FILTER_INFO *info, int lastDestination, int lastResult);

// The work graph of the API's cache for the class, the size rounded up to powers of two and the
// slot (0/1): made drawable with alpha on first use, kept until the graphics system deletes it.
// The handle, or -1 (logged) when it cannot be made.
int GetFilterWorkGraph(int api, int floatFlag, int bitsPerChannel, int width, int height, int slot);
// The smallest e with 2^e >= size (0 for sizes 0 and 1); sizes past 2^17 give 17.
int FilterWorkGraphExponent(int size);

// The shader of a cache entry: loaded by the back end's loader on first use and registered so the
// entry returns to -1 when the handle goes. The handle, or -1 (logged with the file name) when it
// cannot be loaded; the entry then stays negative and the next call tries again.
int FetchFilterShader(int32_t *entry, const char *name, int (*load)(const char *name, int kind));

// A shader handle of the kind made from the file of an open filter archive, or -1 when the archive
// has no image or no such file, or the shader cannot be made.
struct RESOURCE_ARCHIVE;
int LoadFilterShaderFromArchive(RESOURCE_ARCHIVE *archive, const char *name, int kind);

// ---- Filter shader files ------------------------------------------------------------------------
// The filter shader list, by index: the same index names the same program on both APIs except the
// HSB programs (17..22: Direct3D 9 has two passes and a hue lock, Direct3D 11 one pass and a hue
// lock) and the Direct3D 11 only programs 43..46. Index i is also the entry i of the shader cache.
enum {
    FILTER_SHADER_MONO = 0,
    FILTER_SHADER_BRIGHT_CLIP = 7,       // + pma + 2 fill + 4 greater
    FILTER_SHADER_BRIGHTNESS_SCALE = 15, // + pma
    FILTER_SHADER_HSB = 17,              // + pma + 2 k
    FILTER_SHADER_INVERT = 23,           // + pma
    FILTER_SHADER_LEVEL = 25,            // + pma
    FILTER_SHADER_TWO_COLOR = 27,        // + pma
    FILTER_SHADER_GRADIENT_MAP = 29,     // + pma + 2 reverse
    FILTER_SHADER_REPLACEMENT = 33,      // + pma
    FILTER_SHADER_PREMULTIPLY = 35,
    FILTER_SHADER_UNPREMULTIPLY = 36,
    FILTER_SHADER_YUV = 37, // + uv graph + 2 alpha from the right half
    FILTER_SHADER_FLOAT_COLOR_SCALE = 46,
    FILTER_SHADER_COUNT = 47,
};
// The file name of program index on the API, or null where the API has none.
const char *GetFilterShaderName(int api, int index);
