// The table of system calls in use by the Direct3D 11 back end.
#include "MdGfxD3D11Platform.h"

namespace {
const D3D11_PLATFORM_FUNCS *s_installed = nullptr;
} // namespace

const D3D11_PLATFORM_FUNCS &D3D11Platform() { return s_installed ? *s_installed : *GetSystemD3D11Platform(); }

void SetD3D11Platform(const D3D11_PLATFORM_FUNCS *funcs) { s_installed = funcs; }
