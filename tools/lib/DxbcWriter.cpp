// DXBC containers, signatures and the kill-target rewrite.
#include "DxbcWriter.h"

#include "MdShaderDxbc.h"

#include <cctype>
#include <cstring>
#include <memory>

namespace {

// Assembles shader containers from chunks and rewrites a pixel shader so that its second render
// target becomes a discard. LowerKillTarget verifies the blob, copies its program token by token
// while replacing the writes of that target, and rebuilds the output signature without it.
// WriteDxbcSignature and WriteDxbcContainer then produce the new bytes, with offsets, sizes and
// checksum computed afresh. The caller's blob is assigned only at the very end, so a failure
// leaves it as it was.
void Put32(std::vector<uint8_t> &v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void Set32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

// The name is compared without regard to case and must match to its end, so "SV_Target" with index
// 1 passes and "SV_Target1" as a name does not.
bool IsTargetOne(const DXBC_SIGNATURE_ELEMENT &e) {
    const char *want = "SV_TARGET";
    const char *s = e.semantic;
    for (; *s && *want; ++s, ++want)
        if (std::toupper(static_cast<unsigned char>(*s)) != *want) return false;
    return *s == 0 && *want == 0 && e.semanticIndex == 1;
}

// Returns false so that a caller can report and leave in one statement; a null error drops the
// reason.
bool Fail(std::string *error, const std::string &why) {
    if (error) *error = why;
    return false;
}

} // namespace

std::vector<uint8_t> WriteDxbcContainer(const std::vector<DxbcChunkBytes> &chunks) {
    std::vector<uint8_t> out;
    Put32(out, DxbcFourCC("DXBC"));
    out.resize(out.size() + 16); // checksum
    Put32(out, 1);
    Put32(out, 0); // total size, below
    Put32(out, uint32_t(chunks.size()));
    // Offsets come before the data, so they are worked out from the padded sizes, with the same
    // rounding as the loop below. Two chunks of 5 and 8 bytes start at 40 and 56, after 32 header
    // bytes and two offsets, and the total is 72.
    size_t at = DXBC_HEADER_SIZE + 4 * chunks.size();
    for (const DxbcChunkBytes &c : chunks) {
        Put32(out, uint32_t(at));
        at += 8 + ((c.data.size() + 3) & ~size_t(3));
    }
    for (const DxbcChunkBytes &c : chunks) {
        Put32(out, c.fourCC);
        const size_t padded = (c.data.size() + 3) & ~size_t(3);
        Put32(out, uint32_t(padded));
        out.insert(out.end(), c.data.begin(), c.data.end());
        out.resize(out.size() + padded - c.data.size());
    }
    // The total size must be in place before the checksum is taken over the finished bytes.
    Set32(out, 24, uint32_t(out.size()));
    uint8_t sum[16];
    ComputeDxbcChecksum(out.data(), out.size(), sum);
    std::memcpy(out.data() + DXBC_CHECKSUM_OFFSET, sum, 16);
    return out;
}

std::vector<uint8_t> WriteDxbcSignature(const std::vector<DxbcSignatureEntry> &entries) {
    std::vector<uint8_t> out;
    Put32(out, uint32_t(entries.size()));
    Put32(out, 8);
    std::vector<uint8_t> names;
    // Name offsets count from the start of the chunk's data. With two entries the names begin at 8
    // + 48 = 56; if the first is "SV_Target", its 10 bytes with the terminator put the second at
    // 66.
    const size_t namesAt = 8 + 24 * entries.size();
    for (const DxbcSignatureEntry &e : entries) {
        Put32(out, uint32_t(namesAt + names.size()));
        names.insert(names.end(), e.semantic.begin(), e.semantic.end());
        names.push_back(0);
        Put32(out, e.semanticIndex);
        Put32(out, e.systemValue);
        Put32(out, e.componentType);
        Put32(out, e.reg);
        out.push_back(e.mask);
        out.push_back(e.rwMask);
        out.push_back(0);
        out.push_back(0);
    }
    out.insert(out.end(), names.begin(), names.end());
    while (out.size() % 4) out.push_back(0);
    return out;
}

bool LowerKillTarget(std::vector<uint8_t> &blob, std::string *error) {
    std::unique_ptr<DXBC_SHADER> shader(new DXBC_SHADER);
    SHADER_CHECK_ERROR why;
    if (VerifyDxbcShader(blob.data(), blob.size(), shader.get(), &why) != 0) return Fail(error, why.text);
    const DXBC_PROGRAM &program = shader->program;
    if (program.programType != DXBC_PROGRAM_PIXEL) return Fail(error, "not a pixel shader");
    int kill = -1;
    for (int i = 0; i < shader->outputs.count; ++i)
        if (IsTargetOne(shader->outputs.elements[i])) kill = i;
    if (kill < 0) return Fail(error, "no SV_Target1 to lower");
    const uint32_t reg = shader->outputs.elements[kill].reg;

    // The version token is kept and the length token holds 0 until the rewritten program's length
    // is known; instructions start at token 2.
    std::vector<uint32_t> tokens = {DxbcToken(&program, 0), 0};
    int discards = 0;
    for (int at = 2; at < program.tokenCount;) {
        DXBC_INSTRUCTION ins;
        if (ReadDxbcInstruction(&program, at, &ins) != 0) return Fail(error, "malformed instruction");
        bool touchesKill = false;
        for (int k = 0; k < ins.operandCount; ++k)
            touchesKill = touchesKill || (ins.operands[k].type == DXBC_OPERAND_OUTPUT && ins.operands[k].index[0] == reg);
        if (!touchesKill) {
            for (int k = 0; k < ins.length; ++k) tokens.push_back(DxbcToken(&program, at + k));
        } else if (ins.opcode == DXBC_OP_DCL_OUTPUT) {
            // dropped with the output
        } else if (ins.opcode == DXBC_OP_MOV && ins.operandCount == 2 && !(ins.token & 0x80002000u) &&
                   ins.operands[0].type == DXBC_OPERAND_OUTPUT && ins.operands[1].type != DXBC_OPERAND_OUTPUT) {
            // The source operand is copied whole, so any tokens after its first one stay; only the
            // component selection changes. A mov with bit 13 or 31 set in its token does not get
            // here and fails below.
            const DXBC_OPERAND &src = ins.operands[1];
            std::vector<uint32_t> operand;
            for (int k = 0; k < src.tokens; ++k) operand.push_back(DxbcToken(&program, src.at + k));
            if (src.type == DXBC_OPERAND_IMMEDIATE32) {
                // Keep the first value as a one-component immediate.
                operand = {(src.token & ~3u) | 1u, operand[1]};
            } else if (src.components == 4) {
                const uint32_t mode = (src.token >> 2) & 3;
                uint32_t component;
                if (mode == 1) component = (src.token >> 4) & 3; // swizzle: the x component's source
                else if (mode == 2) component = (src.token >> 4) & 3;
                else return Fail(error, "kill value with a mask selection");
                // Only bits 2 to 11 are replaced. A swizzle whose x comes from z has component 2,
                // so the new bits are 8 | 32 = 0x28.
                operand[0] = (src.token & ~0xFFCu) | (2u << 2) | (component << 4); // select one
            }
            // The length counts the opcode token too: an operand of 2 tokens makes an instruction
            // of 3.
            const uint32_t length = uint32_t(1 + operand.size());
            tokens.push_back(uint32_t(DXBC_OP_DISCARD) | (1u << 18) | (length << 24)); // discard_nz
            tokens.insert(tokens.end(), operand.begin(), operand.end());
            ++discards;
        } else {
            return Fail(error, "SV_Target1 is used by an instruction other than mov");
        }
        // Advances by the length read, not by the tokens written, which may be fewer or none.
        at += ins.length;
    }
    if (discards == 0) return Fail(error, "SV_Target1 is never written");
    // The program length includes the version token and this one.
    tokens[1] = uint32_t(tokens.size());

    std::vector<DxbcSignatureEntry> outputs;
    for (int i = 0; i < shader->outputs.count; ++i) {
        if (i == kill) continue;
        const DXBC_SIGNATURE_ELEMENT &e = shader->outputs.elements[i];
        // The remaining outputs keep their register numbers, so the copied instructions still
        // match the signature.
        outputs.push_back({e.semantic, e.semanticIndex, e.systemValue, e.componentType, e.reg, e.mask, e.rwMask});
    }
    std::vector<DxbcChunkBytes> chunks;
    for (int i = 0; i < shader->container.chunkCount; ++i) {
        const DXBC_CHUNK &c = shader->container.chunks[i];
        // Chunks keep their order; those other than the output signature and the program are
        // copied byte for byte.
        DxbcChunkBytes out{c.fourCC, {}};
        if (c.fourCC == DxbcFourCC("OSGN")) {
            out.data = WriteDxbcSignature(outputs);
        } else if (c.fourCC == DxbcFourCC("SHDR") || c.fourCC == DxbcFourCC("SHEX")) {
            for (uint32_t t : tokens) Put32(out.data, t);
        } else {
            out.data.assign(c.data, c.data + c.size);
        }
        chunks.push_back(std::move(out));
    }
    blob = WriteDxbcContainer(chunks);
    return true;
}
