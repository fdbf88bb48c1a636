// DXBC blobs: the checksum against known values, the container's refusals, signatures, resource
// definitions, the program walk, and the kill-target rewrite of the shader build.
#include "DxbcWriter.h"
#include "MdShaderDxbc.h"
#include "ShaderTestUtil.h"

#include <gtest/gtest.h>

#include <memory>

using namespace shadertest;

namespace {

// A pixel shader blob: program chunk, signatures, optionally an RDEF.
Bytes PixelBlob(const Tokens &instructions, const std::vector<DxbcSignatureEntry> &outputs, const Bytes &rdef = {}) {
    std::vector<DxbcChunkBytes> chunks;
    // The resource definitions go in only when a test passes some, so the other tests also show
    // that a blob is accepted without them.
    if (!rdef.empty()) chunks.push_back({DxbcFourCC("RDEF"), rdef});
    // The input signature is the same for every blob, which leaves the outputs, the instructions
    // and the RDEF as the things a test can vary.
    chunks.push_back({DxbcFourCC("ISGN"), WriteDxbcSignature({{"SV_POSITION", 0, 1, DXBC_COMPONENT_FLOAT32, 0, 0xF, 0}})});
    chunks.push_back({DxbcFourCC("OSGN"), WriteDxbcSignature(outputs)});
    chunks.push_back({DxbcFourCC("SHDR"), Sm4Program(DXBC_PROGRAM_PIXEL, instructions)});
    return WriteDxbcContainer(chunks);
}

// Verifies a blob on construction and holds the outcome. The member initialisers run before the
// constructor body, so shader and error exist when the verifier fills them. The blob is not kept:
// a temporary passed in is gone once construction ends, while a named one stays available to the
// test.
struct Verified {
    std::unique_ptr<DXBC_SHADER> shader{new DXBC_SHADER};
    SHADER_CHECK_ERROR error{};
    int result;
    explicit Verified(const Bytes &b) { result = VerifyDxbcShader(b.data(), b.size(), shader.get(), &error); }
};

// Reads lowest byte first whatever the host's byte order. There is no range check, so at + 3 must
// lie inside the blob.
uint32_t Get32(const Bytes &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// The inverse of Get32, with the same demand on the range. Setting 65 writes the bytes 41 00 00 00
// in hex.
void Set32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

} // namespace

// Values computed by an independent implementation that agrees with the checksums Wine's compiler
// writes; the lengths reach every way the closing blocks are formed.
TEST(ShaderDxbc, ChecksumKnownValues) {
    // Modulo the 64-byte block the lengths leave 0, 0, 36, 55, 56 and 55. From 56 on, the closing
    // data no longer fits behind the remainder and takes a block more, so 119 and 120 sit on the
    // two sides of that step.
    const struct {
        size_t length;
        const char *hex;
    } cases[] = {
        {0, "140d60f6b775e2ba4e4abed401b2e9a1"},   {64, "639827252b1d77a80212c2fba239bbb9"},
        {100, "dc571e7083026749b3239214f63a10bd"}, {119, "5be3cc1ca4839ca22ddf5ea459a0bb21"},
        {120, "7c0d69ced000d16a1e54d24a4eb78144"}, {183, "4f9c1451f62d3800fde0d9d3f6d72fc3"},
    };
    for (const auto &c : cases) {
        // The first 20 bytes are the place of the magic and the stored checksum, which the sum
        // leaves out. The length in the table therefore counts just the bytes that are summed.
        Bytes data(20 + c.length);
        // The values run 7, 38, 69 and so on, and repeat only after 256 bytes, so skipped or
        // swapped blocks have little chance of giving the same sum.
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + 7);
        uint8_t sum[16];
        ComputeDxbcChecksum(data.data(), data.size(), sum);
        char hex[33];
        // Each call writes two digits and a zero that the next call overwrites. The last zero
        // lands in hex[32], hence the 33 characters.
        for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", sum[i]);
        EXPECT_STREQ(hex, c.hex) << "length " << c.length;
    }
}

TEST(ShaderDxbc, OneChangedByteFailsTheChecksum) {
    const Bytes blob = PixelBlob(KillingInstructions(false), TargetOutputs(false));
    DXBC_CONTAINER container;
    SHADER_CHECK_ERROR error;
    // The third argument switches the checksum test on. The blob has to pass with it first, or the
    // refusals below would prove nothing.
    ASSERT_EQ(ParseDxbcContainer(blob.data(), blob.size(), 1, &container, &error), 0) << error.text;
    // A step of 7 keeps the run short and, being odd, still reaches all four byte positions of a
    // 32-bit field.
    for (size_t at = DXBC_CHECKSUMMED_FROM; at < blob.size(); at += 7) {
        Bytes changed = blob;
        changed[at] ^= 0x10;
        // Parsing without the checksum sorts out changes that damage sizes or offsets. For the
        // rest the layout is still good, so the next refusal can only come from the sum.
        if (ParseDxbcContainer(changed.data(), changed.size(), 0, &container, nullptr) != 0) continue; // the layout broke first
        EXPECT_EQ(ParseDxbcContainer(changed.data(), changed.size(), 1, &container, &error), -1) << "byte " << at;
        EXPECT_STREQ(error.text, "wrong checksum");
    }
    // The loop starts behind the stored checksum, so a change to that field needs its own check.
    Bytes stored = blob;
    stored[DXBC_CHECKSUM_OFFSET] ^= 1;
    EXPECT_EQ(ParseDxbcContainer(stored.data(), stored.size(), 1, &container, nullptr), -1) << "the stored checksum itself";
}

TEST(ShaderDxbc, ContainerRefusals) {
    const Bytes good = PixelBlob(KillingInstructions(false), TargetOutputs(false));
    // The table of chunk offsets starts right behind the header, so this is where the first chunk
    // begins. Its size field is 4 bytes further on, behind its four-character code.
    const uint32_t firstChunk = Get32(good, DXBC_HEADER_SIZE);
    // Each damage function gets a fresh copy of the good blob, so faults do not add up from case
    // to case. The fixed offsets are header fields: version at 20, total size at 24, chunk count
    // at 28.
    const struct {
        const char *what;
        void (*damage)(Bytes &, uint32_t);
    } cases[] = {
        {"magic", [](Bytes &b, uint32_t) { b[0] = 'X'; }},
        {"version", [](Bytes &b, uint32_t) { Set32(b, 20, 2); }},
        {"total size", [](Bytes &b, uint32_t) { Set32(b, 24, uint32_t(b.size() + 4)); }},
        {"shorter than its total", [](Bytes &b, uint32_t) { b.resize(b.size() - 4); }},
        {"chunk count", [](Bytes &b, uint32_t) { Set32(b, 28, 65); }},
        {"chunk table past the blob", [](Bytes &b, uint32_t) { Set32(b, 28, uint32_t(b.size())); }},
        {"chunk offset misaligned", [](Bytes &b, uint32_t first) { Set32(b, DXBC_HEADER_SIZE, first + 2); }},
        {"chunk offset inside the table", [](Bytes &b, uint32_t) { Set32(b, DXBC_HEADER_SIZE, 8); }},
        {"chunk past the blob", [](Bytes &b, uint32_t first) { Set32(b, first + 4, uint32_t(b.size())); }},
    };
    for (const auto &c : cases) {
        Bytes b = good;
        c.damage(b, firstChunk);
        DXBC_CONTAINER container;
        // The checksum test stays off, because each of these changes could also fail the sum and
        // hide whether the layout rule works.
        EXPECT_EQ(ParseDxbcContainer(b.data(), b.size(), 0, &container, nullptr), -1) << c.what;
    }
    DXBC_CONTAINER container;
    // The header takes 32 bytes: magic 4, checksum 16, and three 32-bit fields. 31 is therefore
    // the longest input that is too short.
    EXPECT_EQ(ParseDxbcContainer(good.data(), 31, 0, &container, nullptr), -1) << "shorter than a header";
}

TEST(ShaderDxbc, SignatureRoundTrip) {
    // The entries differ in index, component type, register and both masks, so a parser that takes
    // a field from the wrong place or the wrong element is noticed.
    const std::vector<DxbcSignatureEntry> entries = {{"POSITION", 0, 0, DXBC_COMPONENT_FLOAT32, 0, 0xF, 0xF},
                                                     {"TEXCOORD", 1, 0, DXBC_COMPONENT_FLOAT32, 1, 0x3, 0x3},
                                                     {"BLENDINDICES", 0, 0, DXBC_COMPONENT_UINT32, 2, 0xF, 0x1}};
    const Bytes data = WriteDxbcSignature(entries);
    DXBC_CHUNK chunk = {DxbcFourCC("ISGN"), uint32_t(data.size()), data.data()};
    DXBC_SIGNATURE sig;
    ASSERT_EQ(ParseDxbcSignature(&chunk, &sig, nullptr), 0);
    ASSERT_EQ(sig.count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(sig.elements[i].semantic, entries[size_t(i)].semantic.c_str());
        EXPECT_EQ(sig.elements[i].semanticIndex, entries[size_t(i)].semanticIndex);
        EXPECT_EQ(sig.elements[i].componentType, entries[size_t(i)].componentType);
        EXPECT_EQ(sig.elements[i].reg, entries[size_t(i)].reg);
        EXPECT_EQ(sig.elements[i].mask, entries[size_t(i)].mask);
        EXPECT_EQ(sig.elements[i].rwMask, entries[size_t(i)].rwMask);
    }
    Bytes cut = data;
    // The signature starts with 8 bytes, followed by 24 for each element. 56 bytes hold two
    // elements while the count inside still says 3.
    cut.resize(8 + 24 * 2); // the third element and every name gone
    chunk = {DxbcFourCC("ISGN"), uint32_t(cut.size()), cut.data()};
    EXPECT_EQ(ParseDxbcSignature(&chunk, &sig, nullptr), -1);
    Bytes unnamed = data;
    // Four bytes go first, then the characters back to the nearest zero, and finally that zero
    // itself.
    unnamed.resize(unnamed.size() - 4); // the last name loses its end
    while (!unnamed.empty() && unnamed.back() != 0) unnamed.pop_back();
    unnamed.pop_back();
    chunk = {DxbcFourCC("ISGN"), uint32_t(unnamed.size()), unnamed.data()};
    EXPECT_EQ(ParseDxbcSignature(&chunk, &sig, nullptr), -1) << "a name without its terminating zero";
}

TEST(ShaderDxbc, ResourceDefinitions) {
    // A variable is given as offset and size, so g_AlphaTestRef takes bytes 20 to 23 of the
    // 80-byte buffer. The parser returns the variables of the buffers in one flat list, which is
    // where it is found at index 1.
    const Bytes data = Rdef(DXBC_PROGRAM_PIXEL,
                            {{"PixelBaseBlock", 80, {{"g_FactorColor", {0, 16}}, {"g_AlphaTestRef", {20, 4}}}}},
                            {{"g_DrawSampler", DXBC_BINDING_SAMPLER, 0, 1},
                             {"g_DrawTexture", DXBC_BINDING_TEXTURE, 0, 1},
                             {"PixelBaseBlock", DXBC_BINDING_CBUFFER, 1, 1}});
    DXBC_CHUNK chunk = {DxbcFourCC("RDEF"), uint32_t(data.size()), data.data()};
    std::unique_ptr<DXBC_RESOURCES> r(new DXBC_RESOURCES);
    SHADER_CHECK_ERROR error;
    ASSERT_EQ(ParseDxbcResources(&chunk, r.get(), &error), 0) << error.text;
    EXPECT_EQ(r->targetMajor, 4u);
    ASSERT_EQ(r->bindingCount, 3);
    EXPECT_STREQ(r->bindings[2].name, "PixelBaseBlock");
    EXPECT_EQ(r->bindings[2].bindPoint, 1u);
    ASSERT_EQ(r->bufferCount, 1);
    EXPECT_EQ(r->buffers[0].size, 80u);
    ASSERT_EQ(r->variableCount, 2);
    EXPECT_STREQ(r->variables[1].name, "g_AlphaTestRef");
    EXPECT_EQ(r->variables[1].offset, 20u);

    // The variable starts inside the buffer but ends at 12 + 8 = 20, past its 16 bytes.
    const Bytes outside = Rdef(DXBC_PROGRAM_PIXEL, {{"B", 16, {{"v", {12, 8}}}}}, {});
    chunk = {DxbcFourCC("RDEF"), uint32_t(outside.size()), outside.data()};
    EXPECT_EQ(ParseDxbcResources(&chunk, r.get(), nullptr), -1) << "a variable past its buffer";
    // The memory behind the pointer is longer than 40 bytes, so this shows that the parser keeps
    // to the size the chunk states.
    chunk = {DxbcFourCC("RDEF"), 40, data.data()};
    EXPECT_EQ(ParseDxbcResources(&chunk, r.get(), nullptr), -1) << "descriptions past the chunk";
}

TEST(ShaderDxbc, ProgramWalk) {
    Verified ok(PixelBlob(KillingInstructions(false), TargetOutputs(true)));
    ASSERT_EQ(ok.result, 0) << ok.error.text;
    EXPECT_EQ(ok.shader->program.programType, uint32_t(DXBC_PROGRAM_PIXEL));
    EXPECT_EQ(ok.shader->program.tempCount, 1u);
    // One bit for each declared output register: 3 means o0 and o1.
    EXPECT_EQ(ok.shader->program.outputMask, 3u);
    EXPECT_EQ(ok.shader->program.instructionCount, 6);

    const Tokens body = KillingInstructions(false);
    // The top byte of an instruction token holds its length in tokens and the low bits its opcode.
    // 0x0F000036 claims 15 tokens where 3 are present, and 0x06000036 is one token longer than its
    // operands. 0x02000068 declares a single temporary, so r1 is out of range.
    const struct {
        const char *what;
        Tokens instructions;
    } bad[] = {
        {"an instruction longer than the program", Tokens{0x0F000036u, 0, 0}},
        {"length 0", Tokens{0x00000036u}},
        {"an unknown opcode", Tokens{0x010000FFu}},
        {"a shader model 5 opcode in a 4.0 program", Tokens{0x01000080u}},
        {"r1 with one temporary", Tokens{0x02000068u, 1} + Sm4Op(DXBC_OP_MOV, Sm4Mask(0, 1, 1) + Sm4Imm(0))},
        {"an operand shorter than its instruction", Tokens{0x06000036u} + Sm4Mask(2, 0, 0xF) + Sm4Imm(0) + Tokens{0}},
        {"an index past its instruction", Tokens{0x02000036u, 0x00100002u}},
    };
    for (const auto &c : bad) {
        // The bad programs are wrapped in a complete blob with a proper container, so that the
        // refusal comes from the program walk.
        Verified v(PixelBlob(c.instructions, TargetOutputs(false)));
        EXPECT_EQ(v.result, -1) << c.what;
    }
    // The same instructions were accepted above with two output elements. Taking the second
    // element away is the only difference.
    Verified undeclared(PixelBlob(body, TargetOutputs(false)));
    EXPECT_EQ(undeclared.result, -1) << "o1 declared without an output element";
    EXPECT_NE(std::string(undeclared.error.text).find("o1"), std::string::npos) << undeclared.error.text;
}

TEST(ShaderDxbc, LowerKillTarget) {
    Bytes blob = PixelBlob(KillingInstructions(true), TargetOutputs(true));
    std::string why;
    ASSERT_TRUE(LowerKillTarget(blob, &why)) << why;
    // The rewrite works on the blob in place, and the full check afterwards fails if it left a
    // stale checksum, size or offset behind.
    Verified v(blob);
    ASSERT_EQ(v.result, 0) << v.error.text << " (checksum and layout of the rewritten blob)";
    EXPECT_EQ(v.shader->outputs.count, 1);
    EXPECT_EQ(v.shader->program.outputMask, 1u) << "o1's declaration is gone";
    // The last instruction before ret: discard_nz r0.x with one selected component.
    const DXBC_PROGRAM &p = v.shader->program;
    // A program starts with its version token and its length token, so the first instruction is at
    // token 2.
    int at = 2, discards = 0;
    DXBC_INSTRUCTION ins;
    // The walk ends at the first position that does not read as an instruction, normally the end
    // of the program. Each step advances by the instruction's own length.
    while (ReadDxbcInstruction(&p, at, &ins) == 0) {
        if (ins.opcode == DXBC_OP_DISCARD) {
            ++discards;
            EXPECT_EQ(ins.token >> 18 & 1, 1u) << "tests for non-zero";
            ASSERT_EQ(ins.operandCount, 1);
            EXPECT_EQ(ins.operands[0].type, uint32_t(DXBC_OPERAND_TEMP));
            EXPECT_EQ(ins.operands[0].token >> 2 & 3, 2u) << "select one component";
        }
        for (int k = 0; k < ins.operandCount; ++k)
            EXPECT_FALSE(ins.operands[k].type == DXBC_OPERAND_OUTPUT && ins.operands[k].index[0] == 1) << "o1 is gone";
        at += ins.length;
    }
    // A count of one also proves that the loop above ran, since a failed first read would leave it
    // at 0 and skip every check inside.
    EXPECT_EQ(discards, 1);

    // The rewrite needs an output element for SV_Target1 and a write to it in a form it can turn
    // into a discard. Each case withholds one of these; opcode 0x00 is add, here writing o1.x.
    const struct {
        const char *what;
        Bytes blob;
    } refused[] = {
        {"no SV_Target1", PixelBlob(KillingInstructions(false), TargetOutputs(false))},
        {"SV_Target1 never written", PixelBlob(KillingInstructions(false), TargetOutputs(true))},
        {"SV_Target1 written by add", PixelBlob(KillingInstructions(false) + Sm4Op(0x00, Sm4Mask(2, 1, 1) + Sm4Imm(1) + Sm4Imm(1)),
                                                TargetOutputs(true))},
    };
    for (const auto &c : refused) {
        // The rewrite takes a blob it may change, and the cases are const.
        Bytes b = c.blob;
        EXPECT_FALSE(LowerKillTarget(b, &why)) << c.what;
    }
}
