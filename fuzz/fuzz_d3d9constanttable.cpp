// Reads the embedded constant table of Direct3D 9 shader code as a "Shader" handle's creation does.
// A table that is believed must lie wholly inside the code: every byte of its descriptions is read
// (between the sanitizer's guards, the input being an exact-size copy).
#include "MdGfxD3D9Settings.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> code(data, data + size);
    const SHADER_CONSTANT_TABLE_D3D9 t = ReadShaderConstantTable_D3D9(code.data(), code.size());
    if (!t.descriptions) {
        if (t.count != 0) std::abort();
        return 0;
    }
    const uint8_t *end = code.data() + code.size();
    if (t.descriptions < code.data() + 40 || uint64_t(t.count) * 20 > uint64_t(end - t.descriptions)) std::abort();
    unsigned sum = 0;
    for (const uint8_t *p = t.descriptions; p < t.descriptions + size_t(t.count) * 20; ++p) sum += *p;
    volatile unsigned sink = sum;
    (void)sink;
    return 0;
}
