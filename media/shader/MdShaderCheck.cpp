// The reason of a refused shader check.
#include "MdShaderCheck.h"

#include <cstdarg>
#include <cstdio>

int FailShaderCheck(SHADER_CHECK_ERROR *error, const char *format, ...) {
    if (error) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(error->text, sizeof error->text, format, args);
        va_end(args);
    }
    return -1;
}
