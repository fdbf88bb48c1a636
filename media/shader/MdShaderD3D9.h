// Direct3D 9 shader token streams (vs_2_0, vs_2_x, vs_3_0, ps_2_0, ps_2_x, ps_3_0): the version
// token, comments (with the constant table "CTAB"), instructions with their parameter tokens, and
// the end token. Direct3D 9 reads a shader until its end token and takes no size, so a stream is
// walked here inside the bytes it came with before it reaches a device: every instruction's length,
// its registers within the model's register files, the model's instruction-slot limits, the
// declarations and the constant registers it reads or defines.
#pragma once

#include "MdShaderCheck.h"

#include <cstddef>
#include <cstdint>

enum {
    D3D9_SHADER_VERTEX = 0,
    D3D9_SHADER_PIXEL = 1,
    D3D9_MAX_DECLARATIONS = 32,
    // Register types of parameter tokens (D3DSHADER_PARAM_REGISTER_TYPE).
    D3D9_REG_TEMP = 0,
    D3D9_REG_INPUT = 1,
    D3D9_REG_CONST = 2,
    D3D9_REG_ADDR_OR_TEXTURE = 3,
    D3D9_REG_RASTOUT = 4,
    D3D9_REG_ATTROUT = 5,
    D3D9_REG_OUTPUT = 6, // vs_3_0 outputs; texture-coordinate outputs before
    D3D9_REG_CONSTINT = 7,
    D3D9_REG_COLOROUT = 8,
    D3D9_REG_DEPTHOUT = 9,
    D3D9_REG_SAMPLER = 10,
    D3D9_REG_CONSTBOOL = 14,
    D3D9_REG_LOOP = 15,
    D3D9_REG_MISCTYPE = 17,
    D3D9_REG_LABEL = 18,
    D3D9_REG_PREDICATE = 19,
};

// One dcl instruction: usage and usage index (bits 0..4 and 16..19 of its usage token; for a
// sampler the texture type, bits 27..30), and the register it declares.
struct D3D9_DECLARATION {
    uint32_t usage, usageIndex, textureType;
    uint32_t regType, reg;
};

struct D3D9_SHADER_INFO {
    int kind; // D3D9_SHADER_VERTEX or D3D9_SHADER_PIXEL
    uint32_t major, minor;
    size_t tokenCount;   // through the end token
    int instructionCount;
    int slots;           // instruction slots (a macro instruction takes several)
    int arithmeticSlots, textureSlots;
    int declarationCount;
    D3D9_DECLARATION declarations[D3D9_MAX_DECLARATIONS];
    // Constant registers read by the instructions and defined in the stream (def, defi, defb):
    // bit n of word n / 32.
    uint32_t floatRead[8], floatDefined[8];
    uint32_t intRead, intDefined, boolRead, boolDefined;
    int relativeConstants; // some float constant is read with an address register
    int hasConstantTable;
    uint32_t constantTableCount; // constants described by the table
};

inline bool D3D9RegisterBit(const uint32_t *bits, uint32_t reg) { return (bits[reg >> 5] >> (reg & 31)) & 1; }

// Walks the stream: the version of a supported model, every token before the end token inside
// `size` bytes, known opcodes allowed in the model, parameter tokens that fill each instruction,
// registers inside the model's files, and the model's instruction-slot limits (ps_2_0: 64
// arithmetic and 32 texture slots; vs_2_0 and vs_2_x: 256; ps_2_x: 512; the 3.0 models: 32,768).
// A constant table must lie inside its comment. 0, or -1 with the reason.
int VerifyD3D9Shader(const void *code, size_t size, D3D9_SHADER_INFO *info, SHADER_CHECK_ERROR *error);
