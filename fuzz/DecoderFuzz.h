// The body shared by the decoder fuzz targets: decode an arbitrary stream (sometimes into a
// buffer one byte short of what its header asks), then check that whatever decoded survives a
// round trip through the packer's encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

template <class Decode, class Encode>
int FuzzDecoderRoundTrip(const uint8_t *data, size_t size, bool shortBuffer, Decode decode, Encode encode) {
    const int64_t announced = decode(data, size, nullptr, 0);
    if (announced < 0) return 0;
    size_t cap = size_t(announced > (1 << 20) ? (1 << 20) : announced);
    if (cap > 0 && shortBuffer) cap -= 1;
    std::vector<uint8_t> out(cap + 1); // never empty: a NULL output would be a size query
    const int64_t got = decode(data, size, out.data(), cap);
    if (got < 0) return 0;
    if (uint64_t(got) != uint64_t(announced) || size_t(got) > cap) __builtin_trap();
    out.resize(size_t(got));
    std::vector<uint8_t> again;
    encode(out.data(), out.size(), again);
    std::vector<uint8_t> back(out.size() + 1);
    if (decode(again.data(), again.size(), back.data(), out.size()) != got) __builtin_trap();
    back.resize(out.size());
    if (back != out) __builtin_trap();
    return 0;
}
