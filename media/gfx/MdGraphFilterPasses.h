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
#include "MdRect.h"

#include <cstdint>

struct GRAPH_FILTER_BACKEND_FUNCS;

// A corner of a pass quad drawn with the filter's own texture coordinates: its position in pixels
// of the pass destination (Direct3D 9 moves it by -0.5) and eight u, v pairs.
struct FILTER_PASS_CORNER {
    float x, y;
    float uv[8][2];
};

// The registers a pass may write: the 1280 bytes of the Direct3D 11 filter constant block.
enum { FILTER_PASS_MAX_REGISTERS = 80 };

// What one pass of a filter draws: its program (FILTER_SHADER_* below), the registers from c0 on,
// the sampling, the second texture, the scale the quad shrinks by and, for the resampling
// filters, the quad's own corners.
struct FILTER_PASS_DRAW {
    int32_t program;
    int32_t registerCount;
    float registers[FILTER_PASS_MAX_REGISTERS][4];
    int32_t linear; // 1 bilinear, 0 nearest
    int32_t second; // the graph of the second texture, or -1
    int32_t scale;  // the destination rectangle is the source's divided by it (0 and 1: the same)
    const FILTER_PASS_CORNER *corners; // four (top-left, top-right, bottom-left, bottom-right), or null
    int32_t shader; // a shader handle the caller fetched (the channel mix), or 0: program's
    int32_t secondDepth; // 1: the second texture is the graph's depth texture (Direct3D 11)
    int32_t third;       // a graph at the third texture slot, sampled nearest (Direct3D 11), or 0
    int32_t thirdWrap;   // 1: the third texture wraps around its edges
    // 1: a blend operation's two graphs change slots, each read where it is read unswapped: the
    // blend graph at its blend coordinates in slot 0, the source's rectangle in slot 1.
    int32_t swapGraphs;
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
    // Copies the rectangle from of a graph into the rectangle to of a drawable graph (another
    // one), stretched, nearest sampling, no blending. 0 or -1. Null: the blur's edge rows are
    // left as they are.
    int (*stretchCopy)(int source, const MD_RECT *from, int destination, const MD_RECT *to);
    // A shader of kind (1 pixel) from the named file of the API's filter archive, or -1.
    int (*loadShader)(const char *name, int kind);
    // A pixel shader from slot index of the API's channel-mix table: the handle, -1 when it cannot
    // be made, -2 when the table or the slot holds no program.
    int (*createMixShader)(int index);
};

// Makes api the pass draw of its API for the filter operations below.
void RegisterFilterPassApi(const GRAPH_FILTER_PASS_API *api);
// The registered pass API of the active graphics API (Direct3D 11 for any API but 9), or null.
const GRAPH_FILTER_PASS_API *ActiveFilterPassApi();
// Draws one pass through the active API's registered pass draw. -1 without one.
int RunFilterPass(const GRAPH_FILTER_INFO *info, const FILTER_PASS_DRAW *draw);

// Sets the shared entries of a back end's table: the pass preparation (PrepareFilterPassOnDevice
// with api) and the final copy of the protocol, and the colour filters' operations (monochrome,
// bright clip, brightness scale, HSB, invert, level, two colour, gradient map, replacement, to and
// from premultiplied alpha, the floating-point colour scale and the Y/UV conversions): each works
// out its program and registers and draws through the API's drawPass. The back end sets its own
// begin and end of a call's passes.
void SetColourFilterOps(GRAPH_FILTER_BACKEND_FUNCS *funcs, const GRAPH_FILTER_PASS_API *api);
// Sets the many-tap filters' operations: the Gaussian blur (with the rows below the blurred area
// of its first pass filled from the last row of the unblurred source rectangle on Direct3D 11, from
// the area's last blurred row on Direct3D 9), the down-scale by 2, 4 and 8, and the bicubic and
// Lanczos-3 resampling.
void SetSamplingFilterOps(GRAPH_FILTER_BACKEND_FUNCS *funcs, const GRAPH_FILTER_PASS_API *api);
// Sets the blend operations: every blend code's program, and the channel mix (codes 1 and 18) with
// its precompiled, named and general programs in the shader cache (FILTER_SHADER_MIX_* below).
void SetBlendFilterOps(GRAPH_FILTER_BACKEND_FUNCS *funcs, const GRAPH_FILTER_PASS_API *api);
// Sets the screen-space ambient occlusion (filter code 19) and its three passes: the occlusion of
// each pixel from the depth graph's depth and the source's normals, a 5 x 5 blur of it, and the
// mix of the colour graph towards the occlusion colour. Only a back end whose pass draw binds a
// depth texture and a third, wrapping texture sets it (Direct3D 11).
void SetSsaoFilterOps(GRAPH_FILTER_BACKEND_FUNCS *funcs, const GRAPH_FILTER_PASS_API *api);
// The occlusion pass's 64 sample directions (x, y, z, 1): inside the hemisphere z > 0 around the
// normal, entry i of length 0.1 + 0.9 (i / 64)^2.
extern const float kSsaoKernel[64][4];

// A pixel shader handle from slot index of a channel-mix table of slotCount slots (null: the
// back end holds none): the handle, -1 when it cannot be made, -2 when there is no table or the
// slot holds no program (a back end's createMixShader).
struct SHADER_CODE_SLOT;
int CreateMixShaderFromSlot(const SHADER_CODE_SLOT *slots, int slotCount, int index);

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
// entry returns to -1 when the handle goes. The handle, or -1 (logged with failureFormat and the
// file name) when it cannot be loaded; the entry then stays negative and the next call tries again.
extern const char kFilterShaderFailure[]; // "フィルター用シェーダーの作成に失敗しました %s\n"
int FetchFilterShader(int32_t *entry, const char *name, int (*load)(const char *name, int kind),
                      const char *failureFormat = kFilterShaderFailure);

// A shader handle of the kind made from the file of an open filter archive, or -1 when the archive
// has no image or no such file, or the shader cannot be made.
struct RESOURCE_ARCHIVE;
int LoadFilterShaderFromArchive(RESOURCE_ARCHIVE *archive, const char *name, int kind);

// ---- Filter shader files ------------------------------------------------------------------------
// The filter shader list, by index: the same index names the same program on both APIs except the
// HSB programs (17..22: Direct3D 9 has two passes and a hue lock, Direct3D 11 one pass and a hue
// lock) and the Direct3D 11 only programs 43..46; the blend programs follow, by blend code (none
// for the channel mix codes 1 and 18). Index i is also the entry i of the shader cache.
enum {
    FILTER_SHADER_MONO = 0,
    FILTER_SHADER_GAUSS = 1,             // + 0, 1, 2 for 8, 16, 32 pixels
    FILTER_SHADER_DOWN_SCALE = 4,        // + 0, 1, 2 for 2, 4, 8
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
    FILTER_SHADER_BICUBIC = 41,
    FILTER_SHADER_LANCZOS3 = 42,
    FILTER_SHADER_SSAO = 43, // + pass: occlusion, blur, mix
    FILTER_SHADER_FLOAT_COLOR_SCALE = 46,
    FILTER_SHADER_BLEND = 47, // + blend code
    FILTER_SHADER_COUNT = FILTER_SHADER_BLEND + GRAPH_BLEND_CODE_NUM,
    // The channel mix's cache entries, after the named programs: the precompiled programs of the
    // four selectors 0..3 (pma + 2 x (A + 4 x (B + 4 x (G + 4 x R)))), the grey ones (pma + 2 x
    // (A + 4 x R)), the ordered ones (pma + 2 x A) and the general one (pma).
    FILTER_SHADER_MIX_PRECOMPILED = FILTER_SHADER_COUNT,
    FILTER_SHADER_MIX_GREY = FILTER_SHADER_MIX_PRECOMPILED + 512,
    FILTER_SHADER_MIX_ORDERED = FILTER_SHADER_MIX_GREY + 32,
    FILTER_SHADER_MIX_GENERAL = FILTER_SHADER_MIX_ORDERED + 16,
    FILTER_SHADER_MIX_END = FILTER_SHADER_MIX_GENERAL + 2,
};
// The file name of program index on the API, or null where the API has none.
const char *GetFilterShaderName(int api, int index);
// The file name of a named channel-mix program: red, green and blue from the source's channels r,
// g and b, alpha from the blend graph's channel a (each 0..3: R, G, B, A), premultiplied-alpha
// form with pma.
void FormatChannelMixShaderName(char out[64], int r, int g, int b, int a, int pma);
// The four floats of a shader constant.
inline void SetFloat4(float r[4], float x, float y, float z, float w) { r[0] = x, r[1] = y, r[2] = z, r[3] = w; }
