// The dispatch of the graph filters' GPU operations to the installed back-end tables, the software
// renderer's pass control, and the shader-handle cache.
#include "MdGraphFilterBackend.h"

#include "MdGfxDispatch.h"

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

int BeginFilterPasses_Platform(GRAPH_FILTER_INFO *info, const GRAPH_FILTER_ARGS *args) {
    const GRAPH_FILTER_BACKEND_FUNCS *f = ActiveFilters();
    if (f && f->BeginFilterPasses) return f->BeginFilterPasses(info, args);
    return BeginSoftwarePasses(info);
}

int PrepareFilterPass_Platform(GRAPH_FILTER_INFO *info, int *source, int *destination) {
    const GRAPH_FILTER_BACKEND_FUNCS *f = ActiveFilters();
    if (f && f->PrepareFilterPass) return f->PrepareFilterPass(info, source, destination);
    return PrepareSoftwarePass(info, destination);
}

#define ZV_GRAPH_FILTER_DEFINE_PLATFORM(name, params, args)             \
    int name##_Platform params {                                        \
        const GRAPH_FILTER_BACKEND_FUNCS *zvFilters = ActiveFilters();  \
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
