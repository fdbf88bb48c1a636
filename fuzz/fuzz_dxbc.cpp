// The DXBC shader checks on arbitrary bytes (the Direct3D 11 back end will judge user shaders with
// them): the container, and each chunk's parser reached even when the checksum is wrong; then,
// with the checksum made right, the whole check and the binding checks. Bad bytes are refused,
// never read past (the fuzz build's sanitizers watch every read).
#include "MdShaderBindings.h"
#include "MdShaderDxbc.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An exact-size copy, so that a read past the input is a read past the allocation.
    std::vector<uint8_t> blob(data, data + size);
    std::unique_ptr<DXBC_CONTAINER> container(new DXBC_CONTAINER);
    if (ParseDxbcContainer(blob.data(), blob.size(), 0, container.get(), nullptr) == 0) {
        std::unique_ptr<DXBC_SIGNATURE> signature(new DXBC_SIGNATURE);
        std::unique_ptr<DXBC_RESOURCES> resources(new DXBC_RESOURCES);
        DXBC_PROGRAM program;
        for (int i = 0; i < container->chunkCount; ++i) {
            const DXBC_CHUNK &c = container->chunks[i];
            if (c.fourCC == DxbcFourCC("ISGN") || c.fourCC == DxbcFourCC("OSGN")) {
                ParseDxbcSignature(&c, signature.get(), nullptr);
            } else if (c.fourCC == DxbcFourCC("RDEF")) {
                if (ParseDxbcResources(&c, resources.get(), nullptr) == 0) {
                    CheckD3D11ConstantBindings(resources.get(), SHADER_STAGE_VERTEX, nullptr);
                    CheckD3D11ConstantBindings(resources.get(), SHADER_STAGE_PIXEL, nullptr);
                }
            } else if (c.fourCC == DxbcFourCC("SHDR") || c.fourCC == DxbcFourCC("SHEX")) {
                ParseDxbcProgram(&c, &program, nullptr);
            }
        }
    }
    if (blob.size() >= DXBC_HEADER_SIZE) {
        uint8_t sum[16];
        ComputeDxbcChecksum(blob.data(), blob.size(), sum);
        std::memcpy(blob.data() + DXBC_CHECKSUM_OFFSET, sum, 16);
    }
    std::unique_ptr<DXBC_SHADER> shader(new DXBC_SHADER);
    SHADER_CHECK_ERROR error;
    if (VerifyDxbcShader(blob.data(), blob.size(), shader.get(), &error) == 0) {
        for (int layout = 0; layout < SHADER_LAYOUT_COUNT; ++layout)
            CheckD3D11InputSignature(&shader->inputs, GetD3D11InputLayout(layout), 1, &error);
        if (shader->hasResources) CheckD3D11ConstantBindings(&shader->resources, SHADER_STAGE_PIXEL, &error);
        DXBC_INSTRUCTION ins;
        for (int at = 2; ReadDxbcInstruction(&shader->program, at, &ins) == 0; at += ins.length) {
        }
    }
    return 0;
}
