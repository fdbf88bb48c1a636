// The table of system calls in use by the Direct3D 9 back end.
#include "MdGfxD3D9Platform.h"

namespace {
const D3D9_PLATFORM_FUNCS *s_installed = nullptr;
} // namespace

const D3D9_PLATFORM_FUNCS &D3D9Platform() { return s_installed ? *s_installed : *GetSystemD3D9Platform(); }

void SetD3D9Platform(const D3D9_PLATFORM_FUNCS *funcs) { s_installed = funcs; }

const char *GetD3D9FormatName(uint32_t format) {
    switch (format) {
#define ZV_D3D9_FORMAT_NAME(name, value) \
    case value: return "D3DFMT_" #name;
        ZV_D3D9_FORMATS(ZV_D3D9_FORMAT_NAME)
#undef ZV_D3D9_FORMAT_NAME
    default: return nullptr;
    }
}
