// DXBC containers: checksum, chunk table, signatures, resource definitions and the program walk.
#include "MdShaderDxbc.h"

#include <cstring>

namespace {

// Takes a DXBC blob apart into chunk table, program, signatures and resource descriptions, and
// refuses it with a reason at the first inconsistency. VerifyDxbcShader sets the order: the
// container and its checksum, the program, both signatures, the resource definitions if present,
// then a comparison of declared outputs with the output signature. Each chunk parser depends on
// the container step having placed the chunk inside the blob. ParseDxbcProgram drives
// ReadDxbcInstruction, which reads operands recursively. Names, chunk data and tokens are pointers
// into the caller's blob, so it must outlive the results.
inline uint32_t GetDxbc32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t GetDxbc16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// ---- checksum -----------------------------------------------------------------------------------

const uint32_t kMd5Shift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
// floor(|sin(i + 1)| * 2^32)
const uint32_t kMd5Sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n must lie in 1..31, as a shift by 32 is undefined; the shifts in kMd5Shift run from 4 to 23.
inline uint32_t Rotate(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

// The standard MD5 compression of one 64-byte block into the running state. Only the padding done
// by ComputeDxbcChecksum departs from MD5.
void Md5Block(uint32_t state[4], const uint8_t block[64]) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = GetDxbc32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    // Four rounds of 16 steps, each with its own mixing function f and its own order g of the
    // message words. Step 17, for example, uses word (5 * 17 + 1) & 15 = 6.
    for (int i = 0; i < 64; ++i) {
        uint32_t f, g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = uint32_t(i);
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = uint32_t(5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = uint32_t(3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = uint32_t(7 * i) & 15;
        }
        // This relies on unsigned wraparound, and must read a before the registers are rotated
        // below.
        f += a + kMd5Sine[i] + m[g];
        a = d;
        d = c;
        c = b;
        // b still holds its old value here, so this is the old b plus the rotated sum.
        b += Rotate(f, kMd5Shift[i]);
    }
    // Adding to the incoming state instead of replacing it chains the blocks together.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// Writes little-endian whatever the host's byte order, matching GetDxbc32.
inline void Put32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace

// Hashes the bytes from DXBC_CHECKSUMMED_FROM to the end. Where MD5 ends its last block with a
// 64-bit length, this one starts the last block with the 32-bit bit count and ends it with a
// second word derived from that count.
void ComputeDxbcChecksum(const void *blob, size_t size, uint8_t checksum[16]) {
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const uint8_t *p = static_cast<const uint8_t *>(blob) + DXBC_CHECKSUMMED_FROM;
    const size_t n = size > DXBC_CHECKSUMMED_FROM ? size - DXBC_CHECKSUMMED_FROM : 0;
    const uint32_t bits = uint32_t(n * 8);
    // The full blocks are hashed in place: for n = 200 that is 192 bytes, leaving a rest of 8.
    const size_t whole = n & ~size_t(63);
    for (size_t i = 0; i < whole; i += 64) Md5Block(state, p + i);
    const size_t rest = n - whole;
    uint8_t block[64];
    // The last block must hold the bit count (4 bytes), the rest, the 0x80 marker and the final
    // word (4 bytes), which allows a rest of at most 55. From 56 on, the rest and its marker get a
    // block of their own and the two length words follow in another.
    if (rest >= 56) {
        std::memset(block, 0, sizeof block);
        std::memcpy(block, p + whole, rest);
        block[rest] = 0x80;
        Md5Block(state, block);
        std::memset(block, 0, sizeof block);
        Put32(block, bits);
        // For n = 200 the bit count is 1600 and this word is 400 | 1 = 401.
        Put32(block + 60, (bits >> 2) | 1);
        Md5Block(state, block);
    } else {
        std::memset(block, 0, sizeof block);
        Put32(block, bits);
        // The data moves up by four bytes to make room for the bit count. With a rest of 55 the
        // marker lands on byte 59, just before the final word.
        std::memcpy(block + 4, p + whole, rest);
        block[4 + rest] = 0x80;
        Put32(block + 60, (bits >> 2) | 1);
        Md5Block(state, block);
    }
    for (int i = 0; i < 4; ++i) Put32(checksum + 4 * i, state[i]);
}

// ---- container ------------------------------------------------------------------------------------

int ParseDxbcContainer(const void *blob, size_t size, int checkChecksum, DXBC_CONTAINER *container,
                       SHADER_CHECK_ERROR *error) {
    const uint8_t *b = static_cast<const uint8_t *>(blob);
    // The header reads below have fixed offsets, so the size must be tested before them.
    if (b == nullptr || size < DXBC_HEADER_SIZE) return FailShaderCheck(error, "shorter than a DXBC header");
    if (GetDxbc32(b) != DxbcFourCC("DXBC")) return FailShaderCheck(error, "no DXBC magic");
    if (GetDxbc32(b + 20) != 1) return FailShaderCheck(error, "container version %u, not 1", GetDxbc32(b + 20));
    // The stored size must match exactly; a blob with extra bytes behind it is refused too.
    if (GetDxbc32(b + 24) != size)
        return FailShaderCheck(error, "container says %u bytes, the blob has %u", GetDxbc32(b + 24), unsigned(size));
    const uint32_t count = GetDxbc32(b + 28);
    if (count > DXBC_MAX_CHUNKS) return FailShaderCheck(error, "%u chunks (at most %d)", count, int(DXBC_MAX_CHUNKS));
    // Computed in 64 bits, like the other offset sums here, so that values from the blob cannot
    // wrap around the limit.
    const uint64_t tableEnd = uint64_t(DXBC_HEADER_SIZE) + uint64_t(count) * 4;
    if (tableEnd > size) return FailShaderCheck(error, "the chunk table runs past the blob");
    container->bytes = b;
    container->size = size;
    // Set before the entries are filled, so the container is only meaningful when the function
    // returns 0.
    container->chunkCount = int(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = GetDxbc32(b + DXBC_HEADER_SIZE + 4 * i);
        // A chunk must start on a four-byte boundary behind the chunk table, with room for its own
        // eight-byte header, before that header is read.
        if (offset % 4 != 0 || offset < tableEnd || uint64_t(offset) + 8 > size)
            return FailShaderCheck(error, "chunk %u at offset %u lies outside the blob", i, offset);
        const uint32_t chunkSize = GetDxbc32(b + offset + 4);
        // In 32 bits an offset of 52 with a size of 0xFFFFFFF8 would add up to 52 again and pass.
        if (uint64_t(offset) + 8 + chunkSize > size)
            return FailShaderCheck(error, "chunk %u (%u bytes at %u) runs past the blob", i, chunkSize, offset);
        container->chunks[i].fourCC = GetDxbc32(b + offset);
        container->chunks[i].size = chunkSize;
        container->chunks[i].data = b + offset + 8;
    }
    // A caller passing 0 gets the structural checks without the hash.
    if (checkChecksum) {
        uint8_t sum[16];
        ComputeDxbcChecksum(b, size, sum);
        if (std::memcmp(sum, b + DXBC_CHECKSUM_OFFSET, 16) != 0) return FailShaderCheck(error, "wrong checksum");
    }
    return 0;
}

// If a code occurs more than once the first chunk wins. The result points into the container and
// lives only as long as it does.
const DXBC_CHUNK *FindDxbcChunk(const DXBC_CONTAINER *container, uint32_t fourCC) {
    for (int i = 0; i < container->chunkCount; ++i)
        if (container->chunks[i].fourCC == fourCC) return &container->chunks[i];
    return nullptr;
}

namespace {

// A NUL-terminated name at `offset` inside the chunk, or null.
const char *ChunkString(const DXBC_CHUNK *chunk, uint32_t offset) {
    // Offsets count from the chunk's data, not from the blob. Testing this first keeps the search
    // length below from wrapping.
    if (offset >= chunk->size) return nullptr;
    const void *end = std::memchr(chunk->data + offset, 0, chunk->size - offset);
    return end ? reinterpret_cast<const char *>(chunk->data + offset) : nullptr;
}

} // namespace

// ---- signatures -----------------------------------------------------------------------------------

int ParseDxbcSignature(const DXBC_CHUNK *chunk, DXBC_SIGNATURE *signature, SHADER_CHECK_ERROR *error) {
    // The count stays 0 until all elements have passed, so a refused signature looks empty.
    signature->count = 0;
    if (chunk->size < 8) return FailShaderCheck(error, "signature chunk shorter than its header");
    const uint32_t count = GetDxbc32(chunk->data);
    if (count > DXBC_MAX_SIGNATURE_ELEMENTS)
        return FailShaderCheck(error, "%u signature elements (at most %d)", count, int(DXBC_MAX_SIGNATURE_ELEMENTS));
    const uint32_t first = GetDxbc32(chunk->data + 4);
    // Here first is an offset from the start of the chunk's data, and an element takes 24 bytes.
    if (uint64_t(first) + uint64_t(count) * 24 > chunk->size)
        return FailShaderCheck(error, "signature elements run past their chunk");
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *e = chunk->data + first + 24 * i;
        DXBC_SIGNATURE_ELEMENT &out = signature->elements[i];
        out.semantic = ChunkString(chunk, GetDxbc32(e));
        if (out.semantic == nullptr) return FailShaderCheck(error, "signature element %u has no name", i);
        out.semanticIndex = GetDxbc32(e + 4);
        out.systemValue = GetDxbc32(e + 8);
        out.componentType = GetDxbc32(e + 12);
        out.reg = GetDxbc32(e + 16);
        out.mask = e[20];
        out.rwMask = e[21];
        // The mask has one bit for each of four components, so 7 stands for the first three. An
        // element that covers none is refused.
        if (out.mask == 0 || out.mask > 15) return FailShaderCheck(error, "signature element %u has mask %u", i, out.mask);
    }
    signature->count = int(count);
    return 0;
}

// ---- resource definitions ------------------------------------------------------------------------

int ParseDxbcResources(const DXBC_CHUNK *chunk, DXBC_RESOURCES *r, SHADER_CHECK_ERROR *error) {
    // Cleared before any check, so an early failure leaves no stale counts.
    r->bufferCount = r->variableCount = r->bindingCount = 0;
    if (chunk->size < 28) return FailShaderCheck(error, "RDEF shorter than its header");
    const uint8_t *d = chunk->data;
    const uint32_t bufferCount = GetDxbc32(d), bufferAt = GetDxbc32(d + 4);
    const uint32_t bindingCount = GetDxbc32(d + 8), bindingAt = GetDxbc32(d + 12);
    // The version bytes are stored minor first. The major one matters below because it selects the
    // size of a variable description.
    r->targetMinor = d[16];
    r->targetMajor = d[17];
    r->programType = GetDxbc16(d + 18);
    // Shader model 5 adds four words to each variable description.
    const uint32_t variableSize = r->targetMajor >= 5 ? 40 : 24;
    if (bufferCount > DXBC_MAX_CBUFFERS) return FailShaderCheck(error, "%u constant buffers", bufferCount);
    if (bindingCount > DXBC_MAX_BINDINGS) return FailShaderCheck(error, "%u resource bindings", bindingCount);
    // The whole array is checked once here, so the loop over it can read its entries without
    // further tests.
    if (uint64_t(bufferAt) + uint64_t(bufferCount) * 24 > chunk->size)
        return FailShaderCheck(error, "constant buffer descriptions run past RDEF");
    if (uint64_t(bindingAt) + uint64_t(bindingCount) * 32 > chunk->size)
        return FailShaderCheck(error, "binding descriptions run past RDEF");
    for (uint32_t i = 0; i < bindingCount; ++i) {
        const uint8_t *e = d + bindingAt + 32 * i;
        DXBC_BINDING &b = r->bindings[i];
        b.name = ChunkString(chunk, GetDxbc32(e));
        if (b.name == nullptr) return FailShaderCheck(error, "binding %u has no name", i);
        b.kind = GetDxbc32(e + 4);
        b.bindPoint = GetDxbc32(e + 20);
        b.bindCount = GetDxbc32(e + 24);
    }
    // Published only when all bindings have been read, whereas bufferCount below grows with each
    // finished buffer.
    r->bindingCount = int(bindingCount);
    for (uint32_t i = 0; i < bufferCount; ++i) {
        const uint8_t *e = d + bufferAt + 24 * i;
        DXBC_CBUFFER &cb = r->buffers[i];
        cb.name = ChunkString(chunk, GetDxbc32(e));
        if (cb.name == nullptr) return FailShaderCheck(error, "constant buffer %u has no name", i);
        const uint32_t count = GetDxbc32(e + 4), at = GetDxbc32(e + 8);
        cb.size = GetDxbc32(e + 12);
        cb.kind = GetDxbc32(e + 20);
        // All buffers share one variable array, so the limit applies to their sum. The 64-bit sum
        // keeps a huge count from wrapping past it.
        if (uint64_t(r->variableCount) + count > DXBC_MAX_VARIABLES)
            return FailShaderCheck(error, "more than %d variables", int(DXBC_MAX_VARIABLES));
        if (uint64_t(at) + uint64_t(count) * variableSize > chunk->size)
            return FailShaderCheck(error, "variables of constant buffer %u run past RDEF", i);
        // A buffer's variables are contiguous in the shared array: after a first buffer with 3
        // variables the second starts at index 3.
        cb.firstVariable = r->variableCount;
        cb.variableCount = int(count);
        for (uint32_t k = 0; k < count; ++k) {
            // The step is 24 or 40 bytes, but the fields read here sit at the same place in both
            // forms.
            const uint8_t *v = d + at + variableSize * k;
            DXBC_VARIABLE &var = r->variables[r->variableCount++];
            var.name = ChunkString(chunk, GetDxbc32(v));
            if (var.name == nullptr) return FailShaderCheck(error, "variable %u of constant buffer %u has no name", k, i);
            var.offset = GetDxbc32(v + 4);
            var.size = GetDxbc32(v + 8);
            var.flags = GetDxbc32(v + 12);
            var.buffer = int(i);
            // A variable may end exactly at the buffer's size. Code that copies values by offset
            // and size can rely on this bound.
            if (uint64_t(var.offset) + var.size > cb.size)
                return FailShaderCheck(error, "variable %s lies outside its buffer", var.name);
        }
        r->bufferCount = int(i + 1);
    }
    return 0;
}

// ---- program --------------------------------------------------------------------------------------

namespace {

// Opcodes above the first value are refused in any program, and those from the second on need a
// program of major version 5.
enum { kMaxOpcode = 0xE9, kFirstModel5Opcode = 0x6E };

// Instructions whose tokens after the opcode are all operands (the shader model 4 set).
bool HasPlainOperands(uint32_t op) { return (op <= 0x57 && op != DXBC_OP_CUSTOMDATA) || (op >= 0x6B && op <= 0x6D); }

// Reads the operand at tokens[at] (not past `end`); returns the position behind it, or -1.
int ReadOperand(const DXBC_PROGRAM *program, int at, int end, int depth, DXBC_OPERAND *out) {
    // A relative index is itself an operand and leads to a recursive call. The depth limit bounds
    // that recursion whatever the tokens say.
    if (at >= end || depth > 3) return -1;
    const uint32_t t = DxbcToken(program, at);
    DXBC_OPERAND op = {};
    op.token = t;
    op.at = at;
    op.type = (t >> 12) & 0xFF;
    const uint32_t numComponents = t & 3;
    if (numComponents == 3) return -1;
    // The two-bit code maps 0, 1 and 2 to 0, 1 and 4 components; code 3 was refused above.
    op.components = numComponents == 0 ? 0 : numComponents == 1 ? 1 : 4;
    if (op.components == 4 && ((t >> 2) & 3) == 3) return -1; // no such selection mode
    op.indexDimension = (t >> 20) & 3;
    int p = at + 1;
    // Bit 31 of each extended token says that another one follows, so the end must be tested at
    // every step.
    if (t & 0x80000000u) { // extended operand tokens
        do {
            if (p >= end) return -1;
        } while (DxbcToken(program, p++) & 0x80000000u);
    }
    // Immediates carry their values in the following tokens and may have no index. A 32-bit
    // immediate takes one token per component, and one without components is refused.
    if (op.type == DXBC_OPERAND_IMMEDIATE32 || op.type == 5) {
        const int words = op.type == DXBC_OPERAND_IMMEDIATE32 ? int(op.components) : (op.components == 1 ? 2 : 4);
        if (op.indexDimension != 0 || words == 0 || p + words > end) return -1;
        p += words;
    } else {
        for (uint32_t dim = 0; dim < op.indexDimension; ++dim) {
            // Each index has a three-bit representation code, at bits 22, 25 and 28. Codes 0 and 3
            // bring one index token, 1 and 4 bring two, and 2, 3 and 4 add a nested operand.
            const uint32_t repr = (t >> (22 + 3 * dim)) & 7;
            if (repr > 4) return -1;
            if (repr == 0 || repr == 3) {
                if (p >= end) return -1;
                op.index[dim] = DxbcToken(program, p++);
            } else if (repr == 1 || repr == 4) {
                if (p + 2 > end) return -1;
                // The low word comes first. An index that needs the high word becomes 0xFFFFFFFF,
                // so it cannot pass for a small register number: the words 5 and 1 do not turn
                // into 5.
                op.index[dim] = DxbcToken(program, p + 1) == 0 ? DxbcToken(program, p) : 0xFFFFFFFFu;
                p += 2;
            }
            if (repr >= 2) {
                // Only the end position of the nested operand is used. With code 2 there is no
                // constant part and the index stays 0.
                DXBC_OPERAND nested;
                p = ReadOperand(program, p, end, depth + 1, &nested);
                if (p < 0) return -1;
                op.relative = 1;
            }
        }
    }
    // The length covers extended tokens, immediates and nested operands as well.
    op.tokens = p - at;
    *out = op;
    return p;
}

} // namespace

// Decodes the instruction at token `at`, where the first two tokens of a program are its version
// and length. It returns 0 with operandCount -1 when the instruction is well-formed in length but
// its operands are not decoded, so callers must treat -1 as unknown, not as an error.
int ReadDxbcInstruction(const DXBC_PROGRAM *program, int at, DXBC_INSTRUCTION *ins) {
    if (at < 2 || at >= program->tokenCount) return -1;
    const uint32_t t = DxbcToken(program, at);
    ins->opcode = t & 0x7FF;
    ins->token = t;
    ins->at = at;
    ins->operandCount = -1;
    uint32_t length = (t >> 24) & 0x7F;
    // Custom data does not fit the seven-bit length field and keeps its full length in the second
    // token. That length counts both leading tokens, so anything below 2 is refused.
    if (ins->opcode == DXBC_OP_CUSTOMDATA) {
        if (at + 1 >= program->tokenCount) return -1;
        length = DxbcToken(program, at + 1);
        if (length < 2) return -1;
    }
    // A length of 0 would keep the loop in ParseDxbcProgram on the same token forever. The
    // comparison is unsigned so that a huge custom data length does not turn negative.
    if (length == 0 || length > uint32_t(program->tokenCount - at)) return -1;
    ins->length = int(length);
    if (ins->opcode > kMaxOpcode) return -1;
    if (ins->opcode >= kFirstModel5Opcode && ins->opcode != 0x6B && ins->opcode != 0x6C && ins->opcode != 0x6D &&
        program->major < 5)
        return -1;
    const int end = at + int(length);
    int p = at + 1;
    // The upper bits of a custom data token hold its class, so bit 31 does not announce an
    // extended token there.
    if (ins->opcode != DXBC_OP_CUSTOMDATA && (t & 0x80000000u)) { // extended opcode tokens
        do {
            if (p >= end) return -1;
        } while (DxbcToken(program, p++) & 0x80000000u);
    }
    const bool plain = HasPlainOperands(ins->opcode);
    // dcl_input .. dcl_output_siv: the declared register first.
    const bool declaredRegister = ins->opcode >= 0x5F && ins->opcode <= 0x67;
    // For the remaining opcodes only the length is known, which is enough to step over them.
    if (!plain && !declaredRegister) return 0;
    int count = 0;
    while (p < end && count < DXBC_MAX_OPERANDS) {
        p = ReadOperand(program, p, end, 0, &ins->operands[count]);
        if (p < 0) return -1;
        ++count;
        if (declaredRegister) break; // a system-value declaration carries one more token
    }
    // Operands must fill a plain instruction exactly. This also refuses one with more than
    // DXBC_MAX_OPERANDS operands, since the loop then stops before the end.
    if (plain && p != end) return -1;
    ins->operandCount = count;
    return 0;
}

// Walks the whole program once, checking each instruction and collecting the temporary count and
// the mask of declared outputs. The program keeps a pointer to the chunk's data, not a copy.
int ParseDxbcProgram(const DXBC_CHUNK *chunk, DXBC_PROGRAM *program, SHADER_CHECK_ERROR *error) {
    std::memset(program, 0, sizeof *program);
    if (chunk->size < 8 || chunk->size % 4 != 0) return FailShaderCheck(error, "program chunk of %u bytes", chunk->size);
    program->tokenBytes = chunk->data;
    const uint32_t version = GetDxbc32(chunk->data), length = GetDxbc32(chunk->data + 4);
    // A version of 0x00010041 gives program type 1, major 4 and minor 1.
    program->programType = version >> 16;
    program->major = (version >> 4) & 15;
    program->minor = version & 15;
    if (program->programType > DXBC_PROGRAM_COMPUTE || program->major < 4 || program->major > 5)
        return FailShaderCheck(error, "program version 0x%08x", version);
    // The length counts tokens and includes the version and length words, hence the minimum of 2.
    // It may be shorter than the chunk, and the bound also makes the conversion to int below fit.
    if (length < 2 || uint64_t(length) * 4 > chunk->size)
        return FailShaderCheck(error, "program of %u tokens in a chunk of %u bytes", length, chunk->size);
    program->tokenCount = int(length);
    // The declarations come first; dcl_temps bounds the temporaries of what follows.
    for (int at = 2; at < program->tokenCount;) {
        DXBC_INSTRUCTION ins;
        if (ReadDxbcInstruction(program, at, &ins) != 0)
            return FailShaderCheck(error, "malformed instruction at token %d (0x%08x)", at, DxbcToken(program, at));
        if (ins.opcode == DXBC_OP_DCL_TEMPS) {
            if (ins.length != 2) return FailShaderCheck(error, "dcl_temps of %d tokens", ins.length);
            program->tempCount = DxbcToken(program, at + 1);
        }
        // Only outputs with a single index are recorded, and the test against 32 keeps the shift
        // inside the mask.
        if (ins.opcode >= 0x65 && ins.opcode <= 0x67 && ins.operandCount > 0 &&
            ins.operands[0].type == DXBC_OPERAND_OUTPUT && ins.operands[0].indexDimension == 1 &&
            ins.operands[0].index[0] < 32)
            program->outputMask |= 1u << ins.operands[0].index[0];
        // The count is 0 until dcl_temps has been read, so a temporary used before it is refused.
        // Instructions with undecoded operands have a count of -1 and skip the loop.
        for (int k = 0; k < ins.operandCount; ++k)
            if (ins.operands[k].type == DXBC_OPERAND_TEMP && ins.operands[k].index[0] >= program->tempCount)
                return FailShaderCheck(error, "r%u used with %u temporaries declared", ins.operands[k].index[0],
                                       program->tempCount);
        ++program->instructionCount;
        at += ins.length;
    }
    return 0;
}

// ---- the whole blob ---------------------------------------------------------------------------------

int VerifyDxbcShader(const void *blob, size_t size, DXBC_SHADER *shader, SHADER_CHECK_ERROR *error) {
    // Clearing everything leaves hasResources at 0 for a blob without resource definitions, which
    // is accepted.
    std::memset(shader, 0, sizeof *shader);
    if (ParseDxbcContainer(blob, size, 1, &shader->container, error) != 0) return -1;
    const DXBC_CHUNK *program = FindDxbcChunk(&shader->container, DxbcFourCC("SHDR"));
    const DXBC_CHUNK *program5 = FindDxbcChunk(&shader->container, DxbcFourCC("SHEX"));
    // The comparison is true when both chunks are missing and also when both are present, so
    // either case is refused.
    if ((program == nullptr) == (program5 == nullptr)) return FailShaderCheck(error, "not exactly one program chunk");
    if (ParseDxbcProgram(program ? program : program5, &shader->program, error) != 0) return -1;
    const DXBC_CHUNK *inputs = FindDxbcChunk(&shader->container, DxbcFourCC("ISGN"));
    const DXBC_CHUNK *outputs = FindDxbcChunk(&shader->container, DxbcFourCC("OSGN"));
    if (inputs == nullptr || outputs == nullptr) return FailShaderCheck(error, "no input or output signature");
    if (ParseDxbcSignature(inputs, &shader->inputs, error) != 0) return -1;
    if (ParseDxbcSignature(outputs, &shader->outputs, error) != 0) return -1;
    const DXBC_CHUNK *resources = FindDxbcChunk(&shader->container, DxbcFourCC("RDEF"));
    if (resources) {
        if (ParseDxbcResources(resources, &shader->resources, error) != 0) return -1;
        shader->hasResources = 1;
    }
    // With an outputMask of 5, registers 0 and 2 each need an element in the output signature. The
    // reverse is not asked: an element without a declaration passes.
    for (uint32_t reg = 0; reg < 32; ++reg) {
        if (!(shader->program.outputMask & (1u << reg))) continue;
        bool found = false;
        for (int i = 0; i < shader->outputs.count; ++i) found = found || shader->outputs.elements[i].reg == reg;
        if (!found) return FailShaderCheck(error, "o%u is declared but has no output signature element", reg);
    }
    return 0;
}
