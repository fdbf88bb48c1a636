// The Direct3D 9 token-stream check on arbitrary bytes (the Direct3D 9 back end will judge user
// shaders with it, which the device reads up to their end token): the walk, then the binding
// checks of what it reports. Bad bytes are refused, never read past.
#include "MdShaderBindings.h"
#include "MdShaderD3D9.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> stream(data, data + size); // exact size: a read past it is caught
    D3D9_SHADER_INFO info;
    SHADER_CHECK_ERROR error;
    if (VerifyD3D9Shader(stream.data(), stream.size(), &info, &error) != 0) return 0;
    if (info.tokenCount * 4 > stream.size()) __builtin_trap();
    SHADER_REGISTER_SET library;
    GetD3D9LibraryRegisters(info.kind, &library);
    CheckD3D9ConstantBindings(&info, &library, &error);
    if (info.kind == D3D9_SHADER_VERTEX) CheckD3D9VertexInputs(&info, GetD3D9VertexDeclaration(3), &error);
    return 0;
}
