// The native build has no Direct3D 9: "d3d9.dll" never loads, so the back end's start fails at its
// first step and the graphics start goes on to the software renderer. The other entries are
// unreachable without a Direct3D object and answer as failed calls.
#include "MdGfxD3D9Platform.h"

namespace {

D3D9_PLATFORM_FUNCS MakeTable() {
    D3D9_PLATFORM_FUNCS f = {};
    f.loadLibrary = [](const char16_t *) -> void * { return nullptr; };
    f.freeLibrary = [](void *) { return 0; };
    f.findEntry = [](void *, const char *) -> void * { return nullptr; };
    f.callCreate9 = [](void *, uint32_t) -> IDirect3D9 * { return nullptr; };
    f.callCreate9Ex = [](void *, uint32_t, IDirect3D9Ex **out) { return *out = nullptr, int(MD_D3D9_E_FAIL); };
    f.release = [](void *) { return 0u; };
    f.getWindowFacts = [](void *, D3D9_WINDOW_FACTS *facts) { *facts = D3D9_WINDOW_FACTS{}; };
    f.getClientRect = [](void *, MD_RECT *) { return -1; };
    f.getMonitorRect = [](void *, MD_RECT *) { return -1; };
    f.fillWindowRects = [](void *, const MD_RECT *, int, int, uint32_t) { return -1; };
    f.hasDwmComposition = [] { return 0; };
    f.ensureSystemFunctions = [] {};
    return f;
}

} // namespace

const D3D9_PLATFORM_FUNCS *GetSystemD3D9Platform() {
    static const D3D9_PLATFORM_FUNCS table = MakeTable();
    return &table;
}
