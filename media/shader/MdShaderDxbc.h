// Direct3D 10/11 shader blobs: the DXBC container (header, checksum, chunk table), its input and
// output signatures (ISGN, OSGN), its resource definitions (RDEF) and the shader program (SHDR,
// SHEX). The Direct3D 11 back end creates its shaders from such blobs, and user shaders arrive in
// the same form; Windows refuses a blob whose checksum is wrong (Wine does not), so every blob is
// checked here before it reaches a device.
//
// Every reader is told how many bytes it may read and refuses anything that points outside them;
// nothing here allocates. Names returned point into the blob.
#pragma once

#include "MdShaderCheck.h"

#include <cstddef>
#include <cstdint>

enum {
    DXBC_HEADER_SIZE = 32,      // "DXBC", checksum (16), version 1, total size, chunk count
    DXBC_CHECKSUM_OFFSET = 4,
    DXBC_CHECKSUMMED_FROM = 20, // the checksum covers the bytes from here to the end
    DXBC_MAX_CHUNKS = 64,
};

inline constexpr uint32_t DxbcFourCC(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

// The checksum of a blob of `size` bytes (at least 20): MD5's rounds over the bytes from offset 20,
// with the container's own closing block (the bit count first, and the bit count / 4 | 1 last).
void ComputeDxbcChecksum(const void *blob, size_t size, uint8_t checksum[16]);

struct DXBC_CHUNK {
    uint32_t fourCC;
    uint32_t size;       // bytes of data
    const uint8_t *data; // behind the 8-byte chunk header
};

struct DXBC_CONTAINER {
    const uint8_t *bytes;
    size_t size;
    int chunkCount;
    DXBC_CHUNK chunks[DXBC_MAX_CHUNKS];
};

// Reads the header and the chunk table: magic, version 1, a total size equal to `size`, at most 64
// chunks, each chunk 4-byte aligned, behind the table and inside the blob. With checkChecksum the
// stored checksum must equal the computed one. 0, or -1 with the reason.
int ParseDxbcContainer(const void *blob, size_t size, int checkChecksum, DXBC_CONTAINER *container,
                       SHADER_CHECK_ERROR *error);
// The first chunk with this four-character code, or null.
const DXBC_CHUNK *FindDxbcChunk(const DXBC_CONTAINER *container, uint32_t fourCC);

// ---- signatures (ISGN, OSGN, PCSG: 24-byte elements) ------------------------------------------

enum {
    DXBC_MAX_SIGNATURE_ELEMENTS = 64,
    DXBC_COMPONENT_UINT32 = 1,
    DXBC_COMPONENT_SINT32 = 2,
    DXBC_COMPONENT_FLOAT32 = 3,
};

struct DXBC_SIGNATURE_ELEMENT {
    const char *semantic;
    uint32_t semanticIndex;
    uint32_t systemValue; // 0 for an ordinary semantic
    uint32_t componentType;
    uint32_t reg;
    uint8_t mask;   // components of the register the element occupies
    uint8_t rwMask; // inputs: components the program reads; outputs: components it never writes
};

struct DXBC_SIGNATURE {
    int count;
    DXBC_SIGNATURE_ELEMENT elements[DXBC_MAX_SIGNATURE_ELEMENTS];
};

int ParseDxbcSignature(const DXBC_CHUNK *chunk, DXBC_SIGNATURE *signature, SHADER_CHECK_ERROR *error);

// ---- resource definitions (RDEF) ---------------------------------------------------------------

enum {
    DXBC_MAX_CBUFFERS = 16,
    DXBC_MAX_VARIABLES = 256,
    DXBC_MAX_BINDINGS = 128,
    // Binding kinds (D3D_SHADER_INPUT_TYPE).
    DXBC_BINDING_CBUFFER = 0,
    DXBC_BINDING_TBUFFER = 1,
    DXBC_BINDING_TEXTURE = 2,
    DXBC_BINDING_SAMPLER = 3,
};

struct DXBC_VARIABLE {
    const char *name;
    uint32_t offset; // bytes from the start of its buffer
    uint32_t size;
    uint32_t flags;  // bit 1: the program reads it
    int buffer;      // index into DXBC_RESOURCES::buffers
};

struct DXBC_CBUFFER {
    const char *name;
    uint32_t size;
    uint32_t kind; // 0 cbuffer, 1 tbuffer, ...
    int firstVariable, variableCount;
};

struct DXBC_BINDING {
    const char *name;
    uint32_t kind; // DXBC_BINDING_*
    uint32_t bindPoint, bindCount;
};

struct DXBC_RESOURCES {
    uint32_t targetMajor, targetMinor, programType;
    int bufferCount, variableCount, bindingCount;
    DXBC_CBUFFER buffers[DXBC_MAX_CBUFFERS];
    DXBC_VARIABLE variables[DXBC_MAX_VARIABLES];
    DXBC_BINDING bindings[DXBC_MAX_BINDINGS];
};

int ParseDxbcResources(const DXBC_CHUNK *chunk, DXBC_RESOURCES *resources, SHADER_CHECK_ERROR *error);

// ---- the program (SHDR, SHEX) -----------------------------------------------------------------

enum {
    DXBC_PROGRAM_PIXEL = 0,
    DXBC_PROGRAM_VERTEX = 1,
    DXBC_PROGRAM_GEOMETRY = 2,
    DXBC_PROGRAM_HULL = 3,
    DXBC_PROGRAM_DOMAIN = 4,
    DXBC_PROGRAM_COMPUTE = 5,
    // Opcodes and operand types the checks and the build tools name.
    DXBC_OP_DISCARD = 0x0D,
    DXBC_OP_MOV = 0x36,
    DXBC_OP_CUSTOMDATA = 0x35,
    DXBC_OP_DCL_OUTPUT = 0x65,
    DXBC_OP_DCL_TEMPS = 0x68,
    DXBC_OPERAND_TEMP = 0,
    DXBC_OPERAND_INPUT = 1,
    DXBC_OPERAND_OUTPUT = 2,
    DXBC_OPERAND_IMMEDIATE32 = 4,
    DXBC_MAX_OPERANDS = 8,
};

// One operand as the program stores it; `tokens` of them, from `at` in the instruction.
struct DXBC_OPERAND {
    uint32_t type;
    uint32_t indexDimension;
    uint32_t index[3];  // immediate parts of the indices (0 for relative ones)
    int relative;       // some index has a relative part
    uint32_t components; // 0, 1 or 4
    uint32_t token;      // the first token
    int at, tokens;
};

struct DXBC_INSTRUCTION {
    uint32_t opcode;
    uint32_t token; // the opcode token
    int at;         // its position in the program's tokens (from the version token)
    int length;     // tokens, the opcode token included
    int operandCount; // -1 when the operands were not read (declarations and uncommon opcodes)
    DXBC_OPERAND operands[DXBC_MAX_OPERANDS];
};

struct DXBC_PROGRAM {
    const uint8_t *tokenBytes; // the version token first (little-endian words, any alignment)
    int tokenCount;         // from the length token
    uint32_t programType, major, minor;
    int instructionCount;
    uint32_t tempCount;     // from dcl_temps
    uint32_t outputMask;    // bit n: a dcl_output names register o<n> (n < 32)
};

inline uint32_t DxbcToken(const DXBC_PROGRAM *program, int i) {
    const uint8_t *p = program->tokenBytes + 4 * size_t(i);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Walks the program: version and length tokens, every instruction's length inside the program, no
// unknown opcode, the operands of the ordinary instructions read to their instruction's end,
// temporary registers below the dcl_temps count. 0, or -1 with the reason.
int ParseDxbcProgram(const DXBC_CHUNK *chunk, DXBC_PROGRAM *program, SHADER_CHECK_ERROR *error);
// The instruction at token position `at` (as ParseDxbcProgram walks them); 0, or -1 at the end or on
// malformed tokens. Operands are read for the ordinary instructions.
int ReadDxbcInstruction(const DXBC_PROGRAM *program, int at, DXBC_INSTRUCTION *instruction);

// ---- the whole blob ---------------------------------------------------------------------------

struct DXBC_SHADER {
    DXBC_CONTAINER container;
    DXBC_PROGRAM program;
    DXBC_SIGNATURE inputs, outputs;
    int hasResources;
    DXBC_RESOURCES resources;
};

// Checks a blob as the back end will hand it to the device: the container with its checksum, one
// program chunk, the input and output signatures, the resource definitions when present, and that
// every declared output register has an output signature element. 0, or -1 with the reason.
int VerifyDxbcShader(const void *blob, size_t size, DXBC_SHADER *shader, SHADER_CHECK_ERROR *error);
