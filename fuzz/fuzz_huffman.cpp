// The Huffman decoder on arbitrary streams; whatever decodes must survive a round trip through the
// packer's encoder.
#include "DecoderFuzz.h"
#include "KiroCode.h"
#include "MdArchiveFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return FuzzDecoderRoundTrip(data, size, size > 0 && (data[size - 1] & 7) == 0, DecodeLibHuffman,
                                [](const uint8_t *p, size_t n, std::vector<uint8_t> &out) { EncodeLibHuffman(p, n, out); });
}
