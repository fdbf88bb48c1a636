// The reason a shader check refused its input, shared by the shader verifiers of this folder: the
// DXBC container (MdShaderDxbc.h), the Direct3D 9 token streams (MdShaderD3D9.h) and the bindings
// against the back ends' layouts (MdShaderBindings.h).
#pragma once

#include <cstddef>

struct SHADER_CHECK_ERROR {
    char text[192];
};

// Writes a printf-style reason into `error` (when given) and returns -1, so that a check can end
// with `return FailShaderCheck(error, "...", ...);`.
int FailShaderCheck(SHADER_CHECK_ERROR *error, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
