// The Huffman decoder on arbitrary streams; whatever decodes must survive a round trip through the
// packer's encoder.
#include "KiroCode.h"
#include "RoZiravur_Code.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int64_t announced = DecodeLibHuffman(data, size, nullptr, 0);
    if (announced < 0) return 0;
    size_t cap = size_t(announced > (1 << 20) ? (1 << 20) : announced);
    if (cap > 0 && size > 0 && (data[size - 1] & 7) == 0) cap -= 1;
    std::vector<uint8_t> out(cap + 1); // never empty: a NULL output would be a size query
    const int64_t got = DecodeLibHuffman(data, size, out.data(), cap);
    if (got < 0) return 0;
    out.resize(size_t(got));
    if (uint64_t(got) != uint64_t(announced) || size_t(got) > cap) __builtin_trap();
    std::vector<uint8_t> again;
    EncodeLibHuffman(out.data(), out.size(), again);
    std::vector<uint8_t> back(out.size());
    if (DecodeLibHuffman(again.data(), again.size(), back.data(), back.size()) != got || back != out)
        __builtin_trap();
    return 0;
}
