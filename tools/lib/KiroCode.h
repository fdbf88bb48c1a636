// Encoders for the layer's LZ and Huffman streams (the program itself only decodes them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct LzEncodeOptions {
    int maxChain = 48;        // candidates tried per position
    uint32_t window = 1u << 20; // farthest distance searched (at most 1 << 24)
    bool lazy = true;         // look one byte ahead for a longer match
};

// Appends the LZ stream of `src` to `out`. Returns false when the input is too large for the
// stream's 32-bit sizes.
bool EncodeLibLz(const uint8_t *src, size_t size, std::vector<uint8_t> &out,
                 const LzEncodeOptions &options = LzEncodeOptions());

// Appends the Huffman stream of `src` to `out`.
void EncodeLibHuffman(const uint8_t *src, size_t size, std::vector<uint8_t> &out);

// The escape byte the LZ encoder picks: the least frequent byte (the lowest on equal counts).
uint8_t ChooseLzEscape(const uint8_t *src, size_t size);
