// Direct3D 9 token streams: the walk, the opcode table and the register files of each model.
#include "MdShaderD3D9.h"

#include <cstring>

namespace {

// Walks a Direct3D 9 token stream inside a known byte count and records what it finds in the
// caller's info, stopping at the first broken rule with a written reason. VerifyD3D9Shader reads
// the version token, selects the register limits and the opcode bit of that model, and puts them
// into a Walk. It then steps from token to token: comments are skipped by their length,
// instructions go to Walk::Instruction, which sends their parameters through CheckRegister and
// Source. Slot totals and constant bits build up in the shared info, so the slot limits can only
// be judged after the end token.
inline uint32_t Get32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The end token is compared as a whole 32-bit value, the comment marker against the low 16 bits
// only, because a comment keeps its length in the upper half. The kOp values are also indices into
// kOpcodes.
enum : uint32_t {
    kTokenComment = 0xFFFE,
    kTokenEnd = 0x0000FFFF,
    kCtab = 0x42415443, // "CTAB"
    kOpDcl = 31,
    kOpDefb = 47,
    kOpDefi = 48,
    kOpDef = 81,
};

// The models, as bits of the opcode table.
enum { VS2 = 1, VS3 = 2, PS20 = 4, PS2X = 8, PS3 = 16, VS = VS2 | VS3, PS = PS20 | PS2X | PS3, ALL = VS | PS,
       // Flow control is open to every model here except ps_2_0. A Walk holds exactly one model
       // bit, so ANDing it with an entry's mask answers whether the opcode is allowed.
       FLOW = VS | PS2X | PS3 };

// The slot columns are what one instruction costs in each stage, so a macro such as m4x4 costs 4.
// hasDestination makes Instruction take the first parameter as the destination before it reads
// sources.
struct OpcodeInfo {
    const char *name;
    uint8_t models;
    uint8_t hasDestination;
    uint8_t vsSlots, psSlots;
    uint8_t texture; // counts against the texture slots of ps_2_0
};

// Indexed by opcode 0..96; a null name is an opcode no supported model has.
const OpcodeInfo kOpcodes[97] = {
    {"nop", ALL, 0, 1, 1, 0},     {"mov", ALL, 1, 1, 1, 0},     {"add", ALL, 1, 1, 1, 0},
    {"sub", ALL, 1, 1, 1, 0},     {"mad", ALL, 1, 1, 1, 0},     {"mul", ALL, 1, 1, 1, 0},
    {"rcp", ALL, 1, 1, 1, 0},     {"rsq", ALL, 1, 1, 1, 0},     {"dp3", ALL, 1, 1, 1, 0},
    {"dp4", ALL, 1, 1, 1, 0},     {"min", ALL, 1, 1, 1, 0},     {"max", ALL, 1, 1, 1, 0},
    {"slt", VS, 1, 1, 0, 0},      {"sge", VS, 1, 1, 0, 0},      {"exp", ALL, 1, 1, 1, 0},
    {"log", ALL, 1, 1, 1, 0},     {"lit", VS, 1, 3, 0, 0},      {"dst", VS, 1, 1, 0, 0},
    {"lrp", ALL, 1, 2, 2, 0},     {"frc", ALL, 1, 1, 1, 0},     {"m4x4", ALL, 1, 4, 4, 0},
    {"m4x3", ALL, 1, 3, 3, 0},    {"m3x4", ALL, 1, 4, 4, 0},    {"m3x3", ALL, 1, 3, 3, 0},
    {"m3x2", ALL, 1, 2, 2, 0},    {"call", FLOW, 0, 2, 2, 0},   {"callnz", FLOW, 0, 3, 3, 0},
    {"loop", VS | PS3, 0, 3, 3, 0}, {"ret", FLOW, 0, 1, 1, 0},  {"endloop", VS | PS3, 0, 2, 2, 0},
    {"label", FLOW, 0, 0, 0, 0},  {"dcl", ALL, 1, 0, 0, 0},     {"pow", ALL, 1, 3, 3, 0},
    {"crs", ALL, 1, 2, 2, 0},     {"sgn", VS, 1, 3, 0, 0},      {"abs", ALL, 1, 1, 1, 0},
    {"nrm", ALL, 1, 3, 3, 0},     {"sincos", ALL, 1, 8, 8, 0},  {"rep", FLOW, 0, 3, 3, 0},
    {"endrep", FLOW, 0, 2, 2, 0}, {"if", FLOW, 0, 3, 3, 0},     {"ifc", FLOW, 0, 3, 3, 0},
    {"else", FLOW, 0, 1, 1, 0},   {"endif", FLOW, 0, 1, 1, 0},  {"break", FLOW, 0, 1, 1, 0},
    {"breakc", FLOW, 0, 3, 3, 0}, {"mova", VS, 1, 1, 0, 0},     {"defb", VS | PS2X | PS3, 1, 0, 0, 0},
    {"defi", VS | PS2X | PS3, 1, 0, 0, 0},
    // 49..63: none
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    // 64..80: the shader model 1 texture instructions; only texkill and texld remain
    {}, {"texkill", PS, 1, 0, 1, 1}, {"texld", PS, 1, 0, 1, 1}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {}, {}, {},
    {"def", ALL, 1, 0, 0, 0},     {}, {}, {}, {}, {}, {},
    {"cmp", PS, 1, 0, 1, 0},      {}, {"dp2add", PS, 1, 0, 2, 0}, {"dsx", PS2X | PS3, 1, 0, 2, 0},
    {"dsy", PS2X | PS3, 1, 0, 2, 0}, {"texldd", PS2X | PS3, 1, 0, 3, 1}, {"setp", FLOW, 1, 1, 1, 0},
    {"texldl", VS3 | PS3, 1, 2, 2, 1}, {"breakp", FLOW, 0, 3, 3, 0},
};

// Register-file sizes of one model, indexed by register type (0: not in the model).
struct ModelLimits {
    // Each entry is a count, so register n is valid when n is below it.
    uint16_t files[20];
    int slots;            // instruction slots
    // A zero arithmetic limit makes VerifyD3D9Shader skip both of the separate checks.
    int arithmetic, texture; // ps_2_0 only; 0 elsewhere
};

// TEMP INPUT CONST ADDR/TEX RASTOUT ATTROUT OUTPUT CONSTINT COLOROUT DEPTHOUT SAMPLER C2 C3 C4 CONSTBOOL
// LOOP HALF MISC LABEL PREDICATE
const ModelLimits kVs20 = {{12, 16, 256, 1, 3, 2, 8, 16, 0, 0, 0, 0, 0, 0, 16, 1, 0, 0, 16, 0}, 256, 0, 0};
// Differs from vs_2_0 in 32 temporaries instead of 12, 2048 labels instead of 16, and a predicate
// register.
const ModelLimits kVs2x = {{32, 16, 256, 1, 3, 2, 8, 16, 0, 0, 0, 0, 0, 0, 16, 1, 0, 0, 2048, 1}, 256, 0, 0};
// The two older output files (types 4 and 5) are empty here; outputs go through the 12 registers
// of type 6, and four samplers appear.
const ModelLimits kVs30 = {{32, 16, 256, 1, 0, 0, 12, 16, 0, 0, 4, 0, 0, 0, 16, 1, 0, 0, 2048, 1}, 32768, 0, 0};
// Type 3 means the eight texture registers in a pixel shader, not the address register. The 96
// slots are the sum of the 64 arithmetic and 32 texture slots.
const ModelLimits kPs20 = {{12, 2, 32, 8, 0, 0, 0, 0, 4, 1, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 96, 64, 32};
const ModelLimits kPs2x = {{32, 2, 32, 8, 0, 0, 0, 16, 4, 1, 16, 0, 0, 0, 16, 0, 0, 0, 16, 1}, 512, 0, 0};
// No table may give more than 256 float constants or 32 integer or boolean ones, since the bit
// sets in D3D9_SHADER_INFO have only that much room.
const ModelLimits kPs30 = {{32, 10, 224, 0, 0, 0, 0, 16, 4, 1, 16, 0, 0, 0, 16, 1, 0, 2, 2048, 1}, 32768, 0, 0};

// The type is split in the token: bits 28..30 are its low three bits and bits 11..12 its high two.
// For 0xA0000800 the parts are 2 and 8, which makes type 10, a sampler.
inline uint32_t RegisterType(uint32_t t) { return ((t >> 28) & 7) | ((t >> 8) & 0x18); }

// State of one walk. It only borrows the bytes, the limits and the two result structures. Its int
// methods return 0 or -1, while Source returns a position.
struct Walk {
    const uint8_t *bytes;
    size_t tokens; // available
    const ModelLimits *limits;
    int modelBit;
    D3D9_SHADER_INFO *info;
    SHADER_CHECK_ERROR *error;

    // Does no bounds check, so the caller must have shown that i is below tokens. Reading byte by
    // byte lets the stream start at any alignment.
    uint32_t Token(size_t i) const { return Get32(bytes + 4 * i); }

    // Has to succeed before a register number is used as a bit index, because the model's file
    // size is what keeps that index inside the info's bit sets.
    int CheckRegister(uint32_t token, size_t at) {
        const uint32_t type = RegisterType(token), reg = token & 0x7FF;
        // The five type bits can reach 31 while files has 20 entries, so the range test must come
        // before the lookup.
        if (type >= 20 || limits->files[type] == 0)
            return FailShaderCheck(error, "token %u: register type %u is not in the model", unsigned(at), type);
        if (reg >= limits->files[type])
            return FailShaderCheck(error, "token %u: register %u of type %u past the model's %u", unsigned(at), reg,
                                   type, limits->files[type]);
        return 0;
    }

    // Register 37 sets bit 5 of word 1, the layout D3D9RegisterBit reads back.
    static void Mark(uint32_t *bits, uint32_t reg) { bits[reg >> 5] |= 1u << (reg & 31); }

    // A source parameter at `at` inside [at, end): the register, and an address token when it is
    // relatively addressed. Returns the position behind it, or 0 on failure.
    size_t Source(size_t at, size_t end) {
        const uint32_t t = Token(at);
        // Bit 31 is set in every parameter token. Failure is 0 rather than -1 because the result
        // is unsigned, and 0 cannot be a real position since the version token stands there.
        if (!(t & 0x80000000u)) return FailShaderCheck(error, "token %u is no parameter", unsigned(at)), 0;
        if (CheckRegister(t, at) != 0) return 0;
        const uint32_t type = RegisterType(t), reg = t & 0x7FF;
        size_t next = at + 1;
        const bool relative = (t >> 13) & 1;
        if (relative) {
            // The address token must belong to the same instruction; without the test against end
            // it would be taken from the next one.
            if (next >= end || !(Token(next) & 0x80000000u))
                return FailShaderCheck(error, "token %u: relative addressing without its address", unsigned(at)), 0;
            const uint32_t addressType = RegisterType(Token(next));
            // Type 3 is the address register in vertex shaders; the loop register is the other
            // accepted source of an index.
            if (addressType != D3D9_REG_ADDR_OR_TEXTURE && addressType != D3D9_REG_LOOP)
                return FailShaderCheck(error, "token %u: address of register type %u", unsigned(next), addressType), 0;
            ++next;
        }
        if (type == D3D9_REG_CONST) {
            // With relative addressing only the base register is marked: a read of c10 plus an
            // address sets bit 10 alone. relativeConstants tells the reader that other constants
            // may be read too.
            Mark(info->floatRead, reg);
            if (relative) info->relativeConstants = 1;
        } else if (type == D3D9_REG_CONSTINT) {
            // The shift stays in range because no model has more than 16 integer constants, and
            // the same holds for the booleans below.
            info->intRead |= 1u << reg;
        } else if (type == D3D9_REG_CONSTBOOL) {
            info->boolRead |= 1u << reg;
        }
        return next;
    }

    // Checks one instruction whose length, the count of tokens behind the opcode token, the caller
    // has already found to fit the stream. Declarations and definitions return early, so they add
    // neither to the instruction count nor to the slots.
    int Instruction(size_t at, uint32_t t, size_t length) {
        const uint32_t opcode = t & 0xFFFF;
        const size_t end = at + 1 + length;
        // The comparison with 96 comes first because it keeps the table lookups inside kOpcodes.
        if (opcode > 96 || kOpcodes[opcode].name == nullptr || !(kOpcodes[opcode].models & modelBit))
            return FailShaderCheck(error, "token %u: opcode %u is not in the model", unsigned(at), opcode);
        // An opcode token has bit 31 clear, so a parameter token standing where an opcode belongs
        // is refused.
        if (t & 0xC0000000u) return FailShaderCheck(error, "token %u: reserved bits set", unsigned(at));
        const OpcodeInfo &op = kOpcodes[opcode];
        size_t p = at + 1;
        if (opcode == kOpDcl) {
            if (length != 2 || !(Token(p) & 0x80000000u) || !(Token(p + 1) & 0x80000000u))
                return FailShaderCheck(error, "token %u: dcl of %u tokens", unsigned(at), unsigned(length));
            const uint32_t usage = Token(p), reg = Token(p + 1);
            if (CheckRegister(reg, p + 1) != 0) return -1;
            // Must precede the increment below, which hands out the next element of a fixed array.
            if (info->declarationCount >= D3D9_MAX_DECLARATIONS)
                return FailShaderCheck(error, "more than %d declarations", int(D3D9_MAX_DECLARATIONS));
            D3D9_DECLARATION &d = info->declarations[info->declarationCount++];
            // A usage token of 0x80010005 gives usage 5 and index 1. The texture type is extracted
            // for each register as well, and regType tells the reader which of the fields apply.
            d.usage = usage & 0x1F;
            d.usageIndex = (usage >> 16) & 0xF;
            d.textureType = (usage >> 27) & 0xF;
            d.regType = RegisterType(reg);
            d.reg = reg & 0x7FF;
            return 0;
        }
        // The values behind the register are raw literals and cannot go through Source, which
        // insists on bit 31: the float 1.0 is 0x3F800000 and has it clear.
        if (opcode == kOpDef || opcode == kOpDefi || opcode == kOpDefb) {
            const size_t values = opcode == kOpDefb ? 1 : 4;
            if (length != 1 + values || !(Token(p) & 0x80000000u))
                return FailShaderCheck(error, "token %u: %s of %u tokens", unsigned(at), op.name, unsigned(length));
            const uint32_t reg = Token(p);
            if (CheckRegister(reg, p) != 0) return -1;
            const uint32_t type = RegisterType(reg), n = reg & 0x7FF;
            const uint32_t want = opcode == kOpDef ? D3D9_REG_CONST : opcode == kOpDefi ? D3D9_REG_CONSTINT : D3D9_REG_CONSTBOOL;
            // CheckRegister accepts any file of the model, so the type is compared here before the
            // number is marked as a constant.
            if (type != want) return FailShaderCheck(error, "token %u: %s of register type %u", unsigned(at), op.name, type);
            if (opcode == kOpDef) Mark(info->floatDefined, n);
            else if (opcode == kOpDefi) info->intDefined |= 1u << n;
            else info->boolDefined |= 1u << n;
            return 0;
        }
        if (op.hasDestination) {
            if (p >= end || !(Token(p) & 0x80000000u))
                return FailShaderCheck(error, "token %u: %s without its destination", unsigned(at), op.name);
            const uint32_t dst = Token(p);
            if (CheckRegister(dst, p) != 0) return -1;
            ++p;
            // The address token has to be consumed here, or the loop below would count it as a
            // source.
            if ((dst >> 13) & 1) { // a relatively addressed output (vs_3_0)
                if (p >= end || !(Token(p) & 0x80000000u))
                    return FailShaderCheck(error, "token %u: relative destination without its address", unsigned(at));
                ++p;
            }
        }
        // Source returns at most end, so the loop finishes exactly on the instruction's last
        // token. An instruction without parameters skips it.
        while (p < end) {
            p = Source(p, end);
            if (p == 0) return -1;
        }
        ++info->instructionCount;
        // The cost depends on the stage: texldl takes 2 slots in either, texkill 1 in a pixel
        // shader. The whole cost goes to one of the two partial sums.
        const int slots = info->kind == D3D9_SHADER_PIXEL ? op.psSlots : op.vsSlots;
        info->slots += slots;
        if (op.texture) info->textureSlots += slots;
        else info->arithmeticSlots += slots;
        return 0;
    }

    // The constant table of the comment whose words are [first, first + words).
    int ConstantTable(size_t first, size_t words) {
        // The caller guarantees at least one word, so words - 1 cannot wrap. Offsets stored in the
        // table count from d; eight words leave 28 bytes, just the header of an empty table.
        const uint8_t *d = bytes + 4 * (first + 1); // behind "CTAB"
        const size_t size = 4 * (words - 1);
        if (size < 28) return FailShaderCheck(error, "constant table shorter than its header");
        const uint32_t headerSize = Get32(d), count = Get32(d + 12), infoAt = Get32(d + 16);
        if (headerSize != 28) return FailShaderCheck(error, "constant table header of %u bytes", headerSize);
        if (count > 4096) return FailShaderCheck(error, "%u constants in the table", count);
        // The back ends read the descriptions right behind the 28-byte header.
        if (infoAt != 28 || 28 + uint64_t(count) * 20 > size)
            return FailShaderCheck(error, "constant descriptions outside their table");
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t name = Get32(d + 28 + 20 * i);
            // The offset is tested first so that the length given to memchr cannot wrap. Requiring
            // the terminator inside the table lets a later reader use the name as a C string.
            if (name >= size || std::memchr(d + name, 0, size - name) == nullptr)
                return FailShaderCheck(error, "constant %u has no name inside the table", i);
        }
        info->hasConstantTable = 1;
        info->constantTableCount = count;
        return 0;
    }
};

} // namespace

// The info must not be null and is cleared first; the error may be null. After a refusal the info
// holds only what was gathered up to that point.
int VerifyD3D9Shader(const void *code, size_t size, D3D9_SHADER_INFO *info, SHADER_CHECK_ERROR *error) {
    std::memset(info, 0, sizeof *info);
    const uint8_t *bytes = static_cast<const uint8_t *>(code);
    if (bytes == nullptr || size < 8) return FailShaderCheck(error, "shorter than a version and an end token");
    // Rounding down leaves one to three trailing bytes out of reach of the walk.
    Walk w = {bytes, size / 4, nullptr, 0, info, error};
    const uint32_t version = w.Token(0);
    // For 0xFFFE0300 the kind is 0xFFFE, a vertex shader, with major 3 and minor 0.
    const uint32_t kind = version >> 16;
    info->major = (version >> 8) & 0xFF;
    info->minor = version & 0xFF;
    if (kind == 0xFFFE) info->kind = D3D9_SHADER_VERTEX;
    else if (kind == 0xFFFF) info->kind = D3D9_SHADER_PIXEL;
    else return FailShaderCheck(error, "version token 0x%08x", version);
    const bool pixel = info->kind == D3D9_SHADER_PIXEL;
    if (info->major == 2 && info->minor == 0) {
        w.limits = pixel ? &kPs20 : &kVs20;
        w.modelBit = pixel ? PS20 : VS2;
    } else if (info->major == 2 && info->minor == 1) {
        // The vs_2_x model shares its opcode bit with vs_2_0; only the register limits differ.
        w.limits = pixel ? &kPs2x : &kVs2x;
        w.modelBit = pixel ? PS2X : VS2;
    } else if (info->major == 3 && info->minor == 0) {
        w.limits = pixel ? &kPs30 : &kVs30;
        w.modelBit = pixel ? PS3 : VS3;
    } else {
        return FailShaderCheck(error, "%s_%u_%u is not a supported model", pixel ? "ps" : "vs", info->major, info->minor);
    }
    size_t at = 1;
    for (;;) {
        // Tested before each read, so a stream that never ends is refused instead of being read
        // past its bytes.
        if (at >= w.tokens) return FailShaderCheck(error, "no end token inside %u bytes", unsigned(size));
        const uint32_t t = w.Token(at);
        if (t == kTokenEnd) break;
        if ((t & 0xFFFF) == kTokenComment) {
            const size_t words = (t >> 16) & 0x7FFF;
            // Since at is below tokens the subtraction cannot wrap: with 10 tokens and at = 4,
            // five remain for the comment.
            if (words > w.tokens - at - 1) return FailShaderCheck(error, "comment at token %u runs past the stream", unsigned(at));
            // Only a comment directly behind the version token is examined as a constant table.
            // The test for one word keeps the read of its tag inside the stream.
            if (at == 1 && words >= 1 && w.Token(at + 1) == kCtab && w.ConstantTable(at + 1, words) != 0) return -1;
            at += 1 + words;
            continue;
        }
        const size_t length = (t >> 24) & 0xF;
        if (length > w.tokens - at - 1) return FailShaderCheck(error, "instruction at token %u runs past the stream", unsigned(at));
        if (w.Instruction(at, t, length) != 0) return -1;
        at += 1 + length;
    }
    // Tokens behind the end token are neither examined nor counted.
    info->tokenCount = at + 1;
    const ModelLimits &m = *w.limits;
    if (m.arithmetic) {
        if (info->arithmeticSlots > m.arithmetic)
            return FailShaderCheck(error, "%d arithmetic slots (the model allows %d)", info->arithmeticSlots, m.arithmetic);
        if (info->textureSlots > m.texture)
            return FailShaderCheck(error, "%d texture slots (the model allows %d)", info->textureSlots, m.texture);
    }
    if (info->slots > m.slots) return FailShaderCheck(error, "%d instruction slots (the model allows %d)", info->slots, m.slots);
    return 0;
}
