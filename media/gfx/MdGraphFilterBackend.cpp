// The dispatch of the graph filters' GPU operations to the installed back-end tables, the software
// renderer's pass control, and the shader-handle cache.
#include "MdGraphFilterBackend.h"

#include "MdGfxDispatch.h"
#include "MdGfxState.h"

int32_t g_FilterShaderCache[FILTER_SHADER_CACHE_ENTRIES];

namespace {

GRAPH_FILTER_BACKEND_FUNCS s_filtersD3D9 = {};
GRAPH_FILTER_BACKEND_FUNCS s_filtersD3D11 = {};

const GRAPH_FILTER_BACKEND_FUNCS *ActiveFilters() {
    switch (g_GraphicsApi) {
    case GRAPHICS_API_D3D9: return &s_filtersD3D9;
    case GRAPHICS_API_D3D11: return &s_filtersD3D11;
    default: return nullptr;
    }
}

// The operation of the call's code in a table (null when the back end has none).
const void *OperationOf(const GRAPH_FILTER_BACKEND_FUNCS *f, const GRAPH_FILTER_INFO *info) {
    if (info->blendFlag)
        return info->code == 1 || info->code == 18 ? reinterpret_cast<const void *>(f->ApplyChannelMixBlend)
                                                   : reinterpret_cast<const void *>(f->ApplyBlendFilter);
    const int code = info->code >= GRAPH_FILTER_PMA_FIRST ? info->code - (GRAPH_FILTER_PMA_FIRST - 3) : info->code;
    switch (code) {
    case 0: return reinterpret_cast<const void *>(f->ApplyMonoFilter);
    case 1: return reinterpret_cast<const void *>(f->ApplyGaussFilter);
    case 2: return reinterpret_cast<const void *>(f->ApplyDownScaleFilter);
    case 3: return reinterpret_cast<const void *>(f->ApplyBrightClipFilter);
    case 4: return reinterpret_cast<const void *>(f->ApplyBrightnessScaleFilter);
    case 5: return reinterpret_cast<const void *>(f->ApplyHsbFilter);
    case 6: return reinterpret_cast<const void *>(f->ApplyInvertFilter);
    case 7: return reinterpret_cast<const void *>(f->ApplyLevelFilter);
    case 8: return reinterpret_cast<const void *>(f->ApplyTwoColorFilter);
    case 9: return reinterpret_cast<const void *>(f->ApplyGradientMapFilter);
    case 10: return reinterpret_cast<const void *>(f->ApplyReplacementFilter);
    case 11: return reinterpret_cast<const void *>(f->ApplyPremultipliedAlphaFilter);
    case 12: return reinterpret_cast<const void *>(f->ApplyInterpolatedAlphaFilter);
    case 17: return reinterpret_cast<const void *>(f->ApplyBicubicScale);
    case 18: return reinterpret_cast<const void *>(f->ApplyLanczos3Scale);
    case 19: return reinterpret_cast<const void *>(f->ApplySsaoFilter);
    case 20: return reinterpret_cast<const void *>(f->ApplyFloatColorScaleFilter);
    default: return reinterpret_cast<const void *>(f->ApplyYuvToRgbFilter); // 13..16
    }
}

// The active table when it draws the call's code, else null (the software road's pass control).
const GRAPH_FILTER_BACKEND_FUNCS *FiltersFor(const GRAPH_FILTER_INFO *info) {
    const GRAPH_FILTER_BACKEND_FUNCS *f = ActiveFilters();
    return f && OperationOf(f, info) ? f : nullptr;
}

// The software renderer's pass control. Every software body does its whole work in one call, so a
// filter takes one pass (the blur too: it blurs once, as on the GPU); the work flag is what the GPU
// passes would use.
int BeginSoftwarePasses(GRAPH_FILTER_INFO *info) {
    info->passCount = 1;
    info->workGraphFlag = (!info->blendFlag && info->code == 1) || info->x1 != info->dstX || info->y1 != info->dstY;
    return 0;
}

int PrepareSoftwarePass(GRAPH_FILTER_INFO *info, int *destination) {
    *destination = info->destination;
    return 0;
}

} // namespace

int InstallGraphFilterBackend(int api, const GRAPH_FILTER_BACKEND_FUNCS *funcs) {
    GRAPH_FILTER_BACKEND_FUNCS *slot = api == GRAPHICS_API_D3D9    ? &s_filtersD3D9
                                       : api == GRAPHICS_API_D3D11 ? &s_filtersD3D11
                                                                   : nullptr;
    if (!slot) return -1;
    *slot = funcs ? *funcs : GRAPH_FILTER_BACKEND_FUNCS{};
    return 0;
}

int IsGraphFilterOnGpu(const GRAPH_FILTER_INFO *info) {
    return g_GraphicsState.shaderAvailable && FiltersFor(info) ? 1 : 0;
}

int BeginFilterPasses_Platform(GRAPH_FILTER_INFO *info, const GRAPH_FILTER_ARGS *args) {
    const GRAPH_FILTER_BACKEND_FUNCS *f = FiltersFor(info);
    if (f && f->BeginFilterPasses) return f->BeginFilterPasses(info, args);
    return BeginSoftwarePasses(info);
}

int PrepareFilterPass_Platform(GRAPH_FILTER_INFO *info, int *source, int *destination) {
    const GRAPH_FILTER_BACKEND_FUNCS *f = FiltersFor(info);
    if (f && f->PrepareFilterPass) return f->PrepareFilterPass(info, source, destination);
    return PrepareSoftwarePass(info, destination);
}

#define ZV_GRAPH_FILTER_DEFINE_PLATFORM(name, params, args)             \
    int name##_Platform params {                                        \
        const GRAPH_FILTER_BACKEND_FUNCS *zvFilters = FiltersFor(info); \
        return zvFilters && zvFilters->name ? zvFilters->name args : 0; \
    }
ZV_GRAPH_FILTER_GPU_OPS(ZV_GRAPH_FILTER_DEFINE_PLATFORM)

void ResetFilterShaderHandles() {
    for (int32_t &entry : g_FilterShaderCache) entry = -1;
}

namespace {
// The cache starts empty too, not full of handle 0.
const bool s_cacheStartsEmpty = (ResetFilterShaderHandles(), true);
} // namespace
