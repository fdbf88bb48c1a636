// The GPU road of the graph filters: the operations the filter frame calls on the hardware back ends,
// dispatched by the graphics API word like the other _Platform operations (MdGfxDispatch.h), and the
// cache of the filters' shader handles.
//
// Each back end hands its filter operations over as one GRAPH_FILTER_BACKEND_FUNCS table; the
// Direct3D 11 back end installs its table with its operations (MdGfxD3D11Filter.h). A code whose
// operation is null (and every code under the software renderer) takes the software road: one pass
// into the caller's destination, nothing to end or copy. The bodies call the filter operations
// only while the graphics state's shader-available flag is 1.
#pragma once

#include "MdGraphFilterInfo.h"

#include <cstdint>

// OP(name, parameter list, argument list): name_Platform calls name of the active API's table.
// The pass count and the pass's handles: without an entry, the software renderer's choice.
#define ZV_GRAPH_FILTER_PASS_OPS(OP)                                                                     \
    OP(BeginFilterPasses, (GRAPH_FILTER_INFO * info, const GRAPH_FILTER_ARGS *args), (info, args))       \
    OP(PrepareFilterPass, (GRAPH_FILTER_INFO * info, int *source, int *destination),                     \
       (info, source, destination))
// The rest: without an entry, nothing (0).
#define ZV_GRAPH_FILTER_GPU_OPS(OP)                                                                      \
    OP(EndFilterPasses, (GRAPH_FILTER_INFO * info), (info))                                              \
    OP(FinishFilterPasses, (GRAPH_FILTER_INFO * info, int lastDestination, int lastResult),              \
       (info, lastDestination, lastResult))                                                              \
    /* filters */                                                                                        \
    OP(ApplyMonoFilter, (GRAPH_FILTER_INFO * info, float cb, float cr), (info, cb, cr))                  \
    OP(ApplyGaussFilter, (GRAPH_FILTER_INFO * info, int width, float strength, const float *weights),    \
       (info, width, strength, weights))                                                                 \
    OP(ApplyDownScaleFilter, (GRAPH_FILTER_INFO * info, int divisor), (info, divisor))                   \
    OP(ApplyBrightClipFilter,                                                                            \
       (GRAPH_FILTER_INFO * info, int compare, float level, int fillFlag, const float *fillColor, int pma), \
       (info, compare, level, fillFlag, fillColor, pma))                                                 \
    OP(ApplyBrightnessScaleFilter, (GRAPH_FILTER_INFO * info, int minimum, int maximum, int pma),         \
       (info, minimum, maximum, pma))                                                                    \
    OP(ApplyHsbFilter, (GRAPH_FILTER_INFO * info, int hueType, float hue, float saturation, float bright, int pma), \
       (info, hueType, hue, saturation, bright, pma))                                                    \
    OP(ApplyInvertFilter, (GRAPH_FILTER_INFO * info, int pma), (info, pma))                              \
    OP(ApplyLevelFilter,                                                                                 \
       (GRAPH_FILTER_INFO * info, float minimum, float maximum, float gamma, float outMinimum, float outMaximum, \
        int pma),                                                                                        \
       (info, minimum, maximum, gamma, outMinimum, outMaximum, pma))                                     \
    OP(ApplyTwoColorFilter,                                                                              \
       (GRAPH_FILTER_INFO * info, float threshold, const float *low, const float *high, int pma),        \
       (info, threshold, low, high, pma))                                                                \
    OP(ApplyGradientMapFilter, (GRAPH_FILTER_INFO * info, int graph, int reverse, int pma),               \
       (info, graph, reverse, pma))                                                                      \
    OP(ApplyReplacementFilter, (GRAPH_FILTER_INFO * info, uint32_t find, uint32_t write, int pma),        \
       (info, find, write, pma))                                                                         \
    OP(ApplyPremultipliedAlphaFilter, (GRAPH_FILTER_INFO * info), (info))                                \
    OP(ApplyInterpolatedAlphaFilter, (GRAPH_FILTER_INFO * info), (info))                                 \
    OP(ApplyYuvToRgbFilter, (GRAPH_FILTER_INFO * info, int uvGraph), (info, uvGraph))                    \
    OP(ApplyBicubicScale, (GRAPH_FILTER_INFO * info, int width, int height), (info, width, height))      \
    OP(ApplyLanczos3Scale, (GRAPH_FILTER_INFO * info, int width, int height), (info, width, height))     \
    OP(ApplySsaoFilter,                                                                                  \
       (GRAPH_FILTER_INFO * info, int depthGraph, float p1, float p2, float p3, float p4, int color,       \
        float power, int colorGraph),                                                                     \
       (info, depthGraph, p1, p2, p3, p4, color, power, colorGraph))                                     \
    OP(ApplyFloatColorScaleFilter, (GRAPH_FILTER_INFO * info, const float *scale, const float *subtract), \
       (info, scale, subtract))                                                                          \
    /* blends */                                                                                         \
    OP(ApplyBlendFilter, (GRAPH_FILTER_INFO * info, int pma), (info, pma))                               \
    OP(ApplyChannelMixBlend, (GRAPH_FILTER_INFO * info, int red, int green, int blue, int alpha, int pma), \
       (info, red, green, blue, alpha, pma))

#define ZV_GRAPH_FILTER_OPS(OP) ZV_GRAPH_FILTER_PASS_OPS(OP) ZV_GRAPH_FILTER_GPU_OPS(OP)

struct GRAPH_FILTER_BACKEND_FUNCS {
#define ZV_GRAPH_FILTER_FIELD(name, params, args) int(*name) params;
    ZV_GRAPH_FILTER_OPS(ZV_GRAPH_FILTER_FIELD)
#undef ZV_GRAPH_FILTER_FIELD
};

// Installs (or, with null, removes) the filter operations of API 1 or 2. 0, or -1 for another API.
int InstallGraphFilterBackend(int api, const GRAPH_FILTER_BACKEND_FUNCS *funcs);

// 1 when the call's filter or blend runs on the GPU: the shader-available flag is set and the
// active back end has the code's operation. A code whose operation the back end lacks takes the
// software road whole, pass control included.
int IsGraphFilterOnGpu(const GRAPH_FILTER_INFO *info);

#define ZV_GRAPH_FILTER_DECLARE_PLATFORM(name, params, args) int name##_Platform params;
ZV_GRAPH_FILTER_OPS(ZV_GRAPH_FILTER_DECLARE_PLATFORM)
#undef ZV_GRAPH_FILTER_DECLARE_PLATFORM

// The filters' shader handles, one entry per filter and blend program and per channel-mix
// program; below 0: not created. The GPU filters fill and read it.
enum { FILTER_SHADER_CACHE_ENTRIES = 643 };
extern int32_t g_FilterShaderCache[FILTER_SHADER_CACHE_ENTRIES];
// Sets every entry to -1. The graphics start calls it before a hardware back end makes its device.
void ResetFilterShaderHandles();
