// The _Platform dispatchers: each reads the graphics API word and calls the operation of the
// Direct3D 9 or Direct3D 11 back end through its installed table; with the software renderer (or a
// back end that leaves the operation out) it does nothing and returns 0.
#include "MdGfxDispatch.h"

int32_t g_GraphicsApi = GRAPHICS_API_SOFTWARE;

namespace {

GRAPHICS_BACKEND_FUNCS s_backendD3D9 = {};
GRAPHICS_BACKEND_FUNCS s_backendD3D11 = {};

const GRAPHICS_BACKEND_FUNCS *ActiveBackend() {
    switch (g_GraphicsApi) {
    case GRAPHICS_API_D3D9: return &s_backendD3D9;
    case GRAPHICS_API_D3D11: return &s_backendD3D11;
    default: return nullptr;
    }
}

} // namespace

int InstallGraphicsBackend(int api, const GRAPHICS_BACKEND_FUNCS *funcs) {
    GRAPHICS_BACKEND_FUNCS *slot = api == GRAPHICS_API_D3D9    ? &s_backendD3D9
                                   : api == GRAPHICS_API_D3D11 ? &s_backendD3D11
                                                               : nullptr;
    if (!slot) return -1;
    *slot = funcs ? *funcs : GRAPHICS_BACKEND_FUNCS{};
    return 0;
}

const GRAPHICS_BACKEND_FUNCS *GetGraphicsBackend(int api) {
    switch (api) {
    case GRAPHICS_API_D3D9: return &s_backendD3D9;
    case GRAPHICS_API_D3D11: return &s_backendD3D11;
    default: return nullptr;
    }
}

#define ZV_GFX_BACKEND_DEFINE_PLATFORM(ret, name, params, args)   \
    ret name##_Platform params {                                  \
        const GRAPHICS_BACKEND_FUNCS *zvBackend = ActiveBackend(); \
        if (zvBackend && zvBackend->name) return zvBackend->name args; \
        return ret(0);                                            \
    }
ZV_GFX_BACKEND_OPS(ZV_GFX_BACKEND_DEFINE_PLATFORM)
#undef ZV_GFX_BACKEND_DEFINE_PLATFORM

int G_D3D_DrawCircle(int cx, int cy, int r, uint32_t color, int fill, int a, int b) {
    return DrawCircle_Platform(cx, cy, r, color, fill, a, b);
}
int DrawLineShape_Platform(int x1, int y1, int x2, int y2, uint32_t color) {
    return DrawLine_Platform(x1, y1, x2, y2, color);
}
int DrawTriangleShape_Platform(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill) {
    return DrawTriangle_Platform(x1, y1, x2, y2, x3, y3, color, fill);
}
int ApplyViewMatrix_Platform(const MAT4F *m) { return SetViewMatrix_Platform(m); }
int ApplyWorldMatrix_Platform(const MAT4F *m) { return SetWorldMatrix_Platform(m); }

int SetDeviceDialogMode_Platform(int on) {
    // The Direct3D 9 side, whatever the API word; it does nothing without its device.
    return s_backendD3D9.DeviceDialogMode ? s_backendD3D9.DeviceDialogMode(on) : 0;
}
