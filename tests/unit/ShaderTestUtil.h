// Builders of shader bytes for the shader tests: Direct3D 10/11 program tokens and resource
// definitions (the containers and signatures come from tools/lib/DxbcWriter.h), and Direct3D 9
// token streams.
#pragma once

#include "DxbcWriter.h"
#include "MdShaderD3D9.h"
#include "MdShaderDxbc.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace shadertest {

// Assembles shader programs in memory from 32-bit tokens. Instruction builders return short token
// lists, operator+ joins them, and TokenBytes turns the finished list into bytes. Sm4Program puts
// a header with the total length before its instructions, while D3D9Stream closes its body with an
// end token. Rdef writes bytes directly, because its records refer to one another by byte offset.
// PixelShader20 and KillingInstructions combine the small builders into whole programs.
typedef std::vector<uint32_t> Tokens;
typedef std::vector<uint8_t> Bytes;

// Writes the low byte first whatever the host's byte order: 0x00000040 becomes 40 00 00 00.
inline Bytes TokenBytes(const Tokens &t) {
    Bytes b;
    for (uint32_t x : t)
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(x >> (8 * i)));
    return b;
}

// The left list is taken by value, so a chain of + leaves its named operands unchanged.
inline Tokens operator+(Tokens a, const Tokens &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- shader model 4 ---------------------------------------------------------------------------

// Operands: a register with a write mask, with a swizzle, or one selected component.
inline Tokens Sm4Mask(uint32_t type, uint32_t reg, uint32_t mask) { return {0x00100002u | type << 12 | mask << 4, reg}; }
// The swizzle holds two bits for each component, x in the lowest pair: 0x00 reads x four times and
// 0xE4 reads xyzw in order.
inline Tokens Sm4Swizzle(uint32_t type, uint32_t reg, uint32_t swizzle) {
    return {0x00100006u | type << 12 | swizzle << 4, reg};
}
// The float's bit pattern is stored, not its converted value: 1.0f becomes 0x3F800000.
inline Tokens Sm4Imm(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return {0x00004001u, bits};
}
// The length field counts the opcode token too. A mov with a masked register and an immediate has
// four operand tokens, so its length is 5.
inline Tokens Sm4Op(uint32_t opcode, const Tokens &operands) {
    return Tokens{opcode | uint32_t(1 + operands.size()) << 24} + operands;
}
// The program chunk: version (type, 4.0), length, instructions.
inline Bytes Sm4Program(uint32_t programType, const Tokens &instructions) {
    // The length covers these two header tokens as well as the instructions.
    return TokenBytes(Tokens{programType << 16 | 0x40, uint32_t(2 + instructions.size())} + instructions);
}

// A pixel shader writing o0 (colour) and, when asked, o1.x (the kill target) from r0.x.
inline Tokens KillingInstructions(bool writeKill) {
    Tokens t = Sm4Op(DXBC_OP_DCL_OUTPUT, Sm4Mask(DXBC_OPERAND_OUTPUT, 0, 0xF)) +
               Sm4Op(DXBC_OP_DCL_OUTPUT, Sm4Mask(DXBC_OPERAND_OUTPUT, 1, 0x1)) + Tokens{0x02000068u, 1} + // dcl_temps 1
               Sm4Op(DXBC_OP_MOV, Sm4Mask(DXBC_OPERAND_TEMP, 0, 0x1) + Sm4Imm(1.0f)) +
               Sm4Op(DXBC_OP_MOV, Sm4Mask(DXBC_OPERAND_OUTPUT, 0, 0xF) + Sm4Swizzle(DXBC_OPERAND_TEMP, 0, 0x00));
    // Without this mov, o1 is still declared but nothing writes it.
    if (writeKill) t = t + Sm4Op(DXBC_OP_MOV, Sm4Mask(DXBC_OPERAND_OUTPUT, 1, 0x1) + Sm4Swizzle(DXBC_OPERAND_TEMP, 0, 0x00));
    return t + Tokens{0x0100003eu}; // ret
}

inline std::vector<DxbcSignatureEntry> TargetOutputs(bool withKill) {
    std::vector<DxbcSignatureEntry> out = {{"SV_Target", 0, 0, DXBC_COMPONENT_FLOAT32, 0, 0xF, 0}};
    if (withKill) out.push_back({"SV_Target", 1, 0, DXBC_COMPONENT_FLOAT32, 1, 0x1, 0xE});
    return out;
}

struct RdefBuffer {
    std::string name;
    uint32_t size;
    std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>> variables; // name, (offset, size)
};
struct RdefBinding {
    std::string name;
    uint32_t kind, bindPoint, bindCount;
};

// A shader model 4.0 RDEF chunk's data.
inline Bytes Rdef(uint32_t programType, const std::vector<RdefBuffer> &buffers, const std::vector<RdefBinding> &bindings) {
    Bytes out, strings;
    size_t variableCount = 0;
    for (const RdefBuffer &b : buffers) variableCount += b.variables.size();
    // Each offset follows from the sizes of the tables before it. With one binding and one buffer
    // of two variables, the tables start at 28, 60 and 84, the type at 132 and the strings at 148.
    // A change to the number of put calls in a record must change its size here.
    const size_t bindAt = 28, bufferAt = bindAt + 32 * bindings.size(), varAt = bufferAt + 24 * buffers.size();
    const size_t typeAt = varAt + 24 * variableCount, stringsAt = typeAt + 16;
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    // Returns the final offset of a string before the string block is written. This works because
    // stringsAt is already fixed and strings are only appended: "test" takes the first five bytes,
    // so the next name starts at stringsAt + 5.
    auto name = [&](const std::string &s) {
        const uint32_t at = uint32_t(stringsAt + strings.size());
        strings.insert(strings.end(), s.begin(), s.end());
        strings.push_back(0);
        return at;
    };
    put(uint32_t(buffers.size()));
    put(uint32_t(bufferAt));
    put(uint32_t(bindings.size()));
    put(uint32_t(bindAt));
    put(programType << 16 | 0x0400); // minor 0, major 4, program type
    put(0);                          // flags
    put(name("test"));
    for (const RdefBinding &b : bindings) {
        put(name(b.name));
        put(b.kind);
        put(0), put(0), put(0);
        put(b.bindPoint);
        put(b.bindCount);
        put(0);
    }
    // Index of the current buffer's first variable in the shared table. After a buffer with two
    // variables, the next one's records start 48 bytes further on.
    size_t firstVariable = 0;
    for (const RdefBuffer &b : buffers) {
        put(name(b.name));
        put(uint32_t(b.variables.size()));
        put(uint32_t(varAt + 24 * firstVariable));
        put(b.size);
        put(0);
        put(0);
        firstVariable += b.variables.size();
    }
    // The buffers must be walked in the same order as above, or the variable offsets already
    // written would point at another buffer's records.
    for (const RdefBuffer &b : buffers)
        for (const auto &v : b.variables) {
            put(name(v.first));
            put(v.second.first);
            put(v.second.second);
            put(2); // used
            // Every variable refers to the same type description.
            put(uint32_t(typeAt));
            put(0);
        }
    for (int i = 0; i < 4; ++i) put(0); // one type description
    // Padding comes after the strings, so it moves none of the offsets.
    out.insert(out.end(), strings.begin(), strings.end());
    while (out.size() % 4) out.push_back(0);
    return out;
}

// ---- Direct3D 9 ---------------------------------------------------------------------------------

inline uint32_t D3D9Reg(uint32_t type, uint32_t reg) { return (type & 7) << 28 | (type & 0x18) << 8 | reg; }
// 0x000F0000 is the write mask for all four components. D3D9Reg splits the register type over two
// fields: type 10 gives 0x20000800 for register 0.
inline uint32_t D3D9Dst(uint32_t type, uint32_t reg) { return 0x80000000u | 0x000F0000u | D3D9Reg(type, reg); }
// 0xE4 in the swizzle field reads x, y, z and w in order.
inline uint32_t D3D9Src(uint32_t type, uint32_t reg) { return 0x80000000u | 0x00E40000u | D3D9Reg(type, reg); }
// Unlike Sm4Op, the length leaves out the opcode token: mul with three parameters starts with
// 0x03000005.
inline Tokens D3D9Op(uint32_t opcode, const Tokens &params) { return Tokens{opcode | uint32_t(params.size()) << 24} + params; }
inline Tokens D3D9Dcl(uint32_t usageToken, uint32_t dst) { return D3D9Op(31, {0x80000000u | usageToken, dst}); }
// The four values follow the destination as raw float bits, without the top bit that marks a
// register parameter.
inline Tokens D3D9Def(uint32_t reg, float x, float y, float z, float w) {
    uint32_t v[4];
    const float f[4] = {x, y, z, w};
    std::memcpy(v, f, 16);
    return D3D9Op(81, {D3D9Dst(D3D9_REG_CONST, reg), v[0], v[1], v[2], v[3]});
}
inline Tokens D3D9Mul(uint32_t dst, uint32_t a, uint32_t b) { return D3D9Op(5, {dst, a, b}); }
inline Bytes D3D9Stream(uint32_t version, const Tokens &body) { return TokenBytes(Tokens{version} + body + Tokens{0x0000FFFFu}); }

enum : uint32_t { PS_2_0 = 0xFFFF0200u, PS_3_0 = 0xFFFF0300u, VS_2_0 = 0xFFFE0200u, VS_3_0 = 0xFFFE0300u };

// A ps_2_0 shader of `arithmetic` arithmetic slots and `textureReads` texture slots: texld r0, t0, s0
// with its declarations, mul r0, r0, v0 repeated, then mov oC0, r0.
inline Bytes PixelShader20(int arithmetic, int textureReads = 1) {
    Tokens t = D3D9Dcl(0, D3D9Dst(D3D9_REG_INPUT, 0)) + D3D9Dcl(0, D3D9Dst(D3D9_REG_ADDR_OR_TEXTURE, 0)) +
               D3D9Dcl(2u << 27, D3D9Dst(D3D9_REG_SAMPLER, 0));
    for (int i = 0; i < textureReads; ++i)
        t = t + D3D9Op(66, {D3D9Dst(D3D9_REG_TEMP, 0), D3D9Src(D3D9_REG_ADDR_OR_TEXTURE, 0), D3D9Src(D3D9_REG_SAMPLER, 0)});
    // Starts at 1 because the final mov takes one arithmetic slot: 64 slots are 63 mul and the
    // mov.
    for (int i = 1; i < arithmetic; ++i)
        t = t + D3D9Mul(D3D9Dst(D3D9_REG_TEMP, 0), D3D9Src(D3D9_REG_TEMP, 0), D3D9Src(D3D9_REG_INPUT, 0));
    t = t + D3D9Op(1, {D3D9Dst(D3D9_REG_COLOROUT, 0), D3D9Src(D3D9_REG_TEMP, 0)});
    return D3D9Stream(PS_2_0, t);
}

} // namespace shadertest
