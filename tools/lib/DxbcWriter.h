// Writing DXBC shader blobs: the container with its checksum, signature chunks, and the one
// rewrite the shader build needs.
//
// Wine's HLSL compiler (the one the build runs under wine64) knows neither `discard` nor `clip`.
// The build's pixel shaders therefore write their discard condition to a second render target,
// SV_Target1 (non-zero: discard the pixel), and LowerKillTarget turns that into the program's own
// discard: each `mov o1.x, value` becomes `discard_nz value`, and the output's declaration and
// signature element go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DxbcChunkBytes {
    uint32_t fourCC;
    std::vector<uint8_t> data;
};

// The container of the chunks in order, with its size and checksum filled in.
std::vector<uint8_t> WriteDxbcContainer(const std::vector<DxbcChunkBytes> &chunks);

struct DxbcSignatureEntry {
    std::string semantic;
    uint32_t semanticIndex = 0;
    uint32_t systemValue = 0;
    uint32_t componentType = 3; // float
    uint32_t reg = 0;
    uint8_t mask = 0xF, rwMask = 0xF;
};

// An ISGN or OSGN chunk's data: count, 8, the 24-byte elements, then their names.
std::vector<uint8_t> WriteDxbcSignature(const std::vector<DxbcSignatureEntry> &entries);

// Replaces the writes of SV_Target1 by discards (see above). False, with the reason, when the blob
// does not verify, has no SV_Target1, or uses it other than by `mov` into it.
bool LowerKillTarget(std::vector<uint8_t> &blob, std::string *error);
