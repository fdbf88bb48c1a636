// The native build has no Direct3D: no library loads, so the back end's start fails at its first
// step and the graphics start goes on to the software renderer. Every other entry is unreachable
// without a device and answers as a failed call.
#include "MdGfxD3D11Platform.h"

namespace {

constexpr int kFail = MD_E_FAIL;

D3D11_PLATFORM_FUNCS MakeTable() {
    D3D11_PLATFORM_FUNCS f = {};
    f.loadLibrary = [](const char16_t *) -> void * { return nullptr; };
    f.freeLibrary = [](void *) { return 0; };
    f.findEntry = [](void *, const char *) -> void * { return nullptr; };
    f.callCreateFactory = [](void *, int, void **out) { return *out = nullptr, kFail; };
    f.callCreateDevice = [](void *, IDXGIAdapter *, uint32_t, uint32_t, const uint32_t *, uint32_t, uint32_t,
                            ID3D11Device **, uint32_t *, ID3D11DeviceContext **) { return kFail; };
    f.queryInterface = [](void *, MD_IID, void **out) { return *out = nullptr, int(MD_E_NOINTERFACE); };
    f.release = [](void *) { return 0u; };
    f.getWindowRect = [](void *, MD_RECT *) { return -1; };
    f.getClientRect = [](void *, MD_RECT *) { return -1; };
    f.getWindowFacts = [](void *, D3D11_WINDOW_FACTS *facts) { *facts = D3D11_WINDOW_FACTS{}; };
    f.ensureSystemFunctions = [] {};
    return f;
}

} // namespace

const D3D11_PLATFORM_FUNCS *GetSystemD3D11Platform() {
    static const D3D11_PLATFORM_FUNCS table = MakeTable();
    return &table;
}
