// Direct3D 9 token streams: what the walk reports, the instruction-slot limits of the models, and
// the streams it refuses.
#include "MdShaderD3D9.h"
#include "ShaderTestUtil.h"

#include <gtest/gtest.h>

using namespace shadertest;

namespace {

// Gives back the verifier's own result, 0 for accepted and -1 for refused. Tests that need just
// the verdict pass no info, and a local one takes the report. The error starts zeroed, so the text
// copied into why is an empty string if the verifier writes nothing there.
int Verify(const Bytes &b, D3D9_SHADER_INFO *info = nullptr, std::string *why = nullptr) {
    D3D9_SHADER_INFO local;
    SHADER_CHECK_ERROR error{};
    const int r = VerifyD3D9Shader(b.data(), b.size(), info ? info : &local, &error);
    if (why) *why = error.text;
    return r;
}

} // namespace

// The two dcl and the def are walked but count neither as instructions nor as slots, so the six
// pieces of the body leave 3 of each. The second dcl packs its usage in the low bits and its index
// from bit 16: 5 | 1 << 16 must come back as usage 5, index 1.
TEST(ShaderD3D9, WalkReportsDeclarationsAndConstants) {
    // vs_2_0: dcl_position v0, dcl_texcoord1 v3, def c98, dp4 oPos.x-style reads of c2 and c98, mov oT0, v3.
    const Tokens body = D3D9Dcl(0, D3D9Dst(D3D9_REG_INPUT, 0)) + D3D9Dcl(5 | 1 << 16, D3D9Dst(D3D9_REG_INPUT, 3)) +
                        D3D9Def(98, 1, 0, 0, 0) +
                        D3D9Op(9, {D3D9Dst(D3D9_REG_RASTOUT, 0), D3D9Src(D3D9_REG_INPUT, 0), D3D9Src(D3D9_REG_CONST, 2)}) +
                        D3D9Mul(D3D9Dst(D3D9_REG_TEMP, 0), D3D9Src(D3D9_REG_CONST, 98), D3D9Src(D3D9_REG_CONSTBOOL, 3)) +
                        D3D9Op(1, {D3D9Dst(D3D9_REG_OUTPUT, 0), D3D9Src(D3D9_REG_INPUT, 3)});
    D3D9_SHADER_INFO info;
    std::string why;
    ASSERT_EQ(Verify(D3D9Stream(VS_2_0, body), &info, &why), 0) << why;
    EXPECT_EQ(info.kind, int(D3D9_SHADER_VERTEX));
    EXPECT_EQ(info.major, 2u);
    EXPECT_EQ(info.instructionCount, 3);
    EXPECT_EQ(info.slots, 3);
    ASSERT_EQ(info.declarationCount, 2);
    EXPECT_EQ(info.declarations[1].usage, 5u);
    EXPECT_EQ(info.declarations[1].usageIndex, 1u);
    EXPECT_EQ(info.declarations[1].reg, 3u);
    // Reads and definitions are recorded separately: c2 is only read, while c98 is read and also
    // given its value by the def.
    EXPECT_TRUE(D3D9RegisterBit(info.floatRead, 2));
    EXPECT_TRUE(D3D9RegisterBit(info.floatRead, 98));
    EXPECT_TRUE(D3D9RegisterBit(info.floatDefined, 98));
    // Register number 3 occurs as b3 and v3 but not as c3, so a walk that mixed up register files
    // would set this bit.
    EXPECT_FALSE(D3D9RegisterBit(info.floatRead, 3));
    EXPECT_EQ(info.boolRead, 1u << 3);
    // The count covers the entire stream, version and end tokens included, at four bytes a token.
    EXPECT_EQ(info.tokenCount * 4, D3D9Stream(VS_2_0, body).size());
}

TEST(ShaderD3D9, InstructionSlotLimits) {
    // Each limit is tried on both sides, 64 against 65 and 32 against 33. The texture cases keep
    // the arithmetic part at 2, so only the texture limit can refuse them.
    const struct {
        const char *what;
        Bytes stream;
        bool ok;
    } cases[] = {
        {"ps_2_0 at 64 arithmetic slots", PixelShader20(64), true},
        {"ps_2_0 over 64 arithmetic slots", PixelShader20(65), false},
        {"ps_2_0 at 32 texture slots", PixelShader20(2, 32), true},
        {"ps_2_0 over 32 texture slots", PixelShader20(2, 33), false},
    };
    for (const auto &c : cases) {
        std::string why;
        EXPECT_EQ(Verify(c.stream, nullptr, &why), c.ok ? 0 : -1) << c.what << ": " << why;
    }
    // Macro instructions take several slots: 64 m4x4 (4 slots each) fill vs_2_0's 256, one more mov does not fit.
    Tokens body;
    for (int i = 0; i < 64; ++i)
        body = body + D3D9Op(20, {D3D9Dst(D3D9_REG_TEMP, 0), D3D9Src(D3D9_REG_TEMP, 0), D3D9Src(D3D9_REG_CONST, 0)});
    EXPECT_EQ(Verify(D3D9Stream(VS_2_0, body)), 0);
    EXPECT_EQ(Verify(D3D9Stream(VS_2_0, body + D3D9Op(1, {D3D9Dst(D3D9_REG_TEMP, 1), D3D9Src(D3D9_REG_TEMP, 0)}))), -1);
    // The same 257 slots that vs_2_0 has just refused, so the limit has to come from the version
    // token.
    EXPECT_EQ(Verify(D3D9Stream(VS_3_0, body + D3D9Op(1, {D3D9Dst(D3D9_REG_TEMP, 1), D3D9Src(D3D9_REG_TEMP, 0)}))), 0)
        << "vs_3_0 has room";
}

TEST(ShaderD3D9, Refusals) {
    // Valid by itself, so a stream built around it is refused for its other parts.
    const Tokens mov = D3D9Op(1, {D3D9Dst(D3D9_REG_TEMP, 0), D3D9Src(D3D9_REG_TEMP, 0)});
    // The 9 in the upper half of the first token counts the tokens after it, the CTAB mark
    // included. The header is 28 bytes long, yet the descriptions are said to start at 40.
    Tokens ctabBadOffset = {0xFFFEu | 9u << 16, 0x42415443u, 28, 0, 0, 1, 40, 0, 0, 0};
    // Here the descriptions do start at 28. The table is 12 tokens or 48 bytes after the mark, and
    // the first field of its only description puts the name at 500.
    Tokens ctabNameOutside = {0xFFFEu | 13u << 16, 0x42415443u, 28, 0, 0, 1, 28, 0, 0, 500, 0, 0, 0, 0};
    // The lengths claimed are larger than what follows: 0x05000001 announces five parameter tokens
    // and has one. The register cases use the first number past the range, such as r12 where r0 to
    // r11 exist.
    const struct {
        const char *what;
        Bytes stream;
    } cases[] = {
        {"no end token", TokenBytes(Tokens{PS_2_0} + mov)},
        {"a vertex shader of model 1.1", D3D9Stream(0xFFFE0101u, mov)},
        {"a pixel shader of model 3.1", D3D9Stream(0xFFFF0301u, mov)},
        {"not a version token", D3D9Stream(0x12340200u, mov)},
        {"an instruction past the stream", TokenBytes(Tokens{PS_2_0, 0x05000001u, D3D9Dst(0, 0)})},
        {"a comment past the stream", TokenBytes(Tokens{PS_2_0, 0xFFFEu | 40u << 16, 0x0000FFFFu})},
        {"r12 in ps_2_0", D3D9Stream(PS_2_0, D3D9Op(1, {D3D9Dst(D3D9_REG_TEMP, 12), D3D9Src(D3D9_REG_TEMP, 0)}))},
        {"c32 in ps_2_0", D3D9Stream(PS_2_0, D3D9Op(1, {D3D9Dst(D3D9_REG_TEMP, 0), D3D9Src(D3D9_REG_CONST, 32)}))},
        {"c224 in ps_3_0", D3D9Stream(PS_3_0, D3D9Op(1, {D3D9Dst(D3D9_REG_TEMP, 0), D3D9Src(D3D9_REG_CONST, 224)}))},
        {"an address register in a pixel shader of model 3",
         D3D9Stream(PS_3_0, D3D9Op(1, {D3D9Dst(D3D9_REG_TEMP, 0), D3D9Src(D3D9_REG_ADDR_OR_TEXTURE, 0)}))},
        {"if in ps_2_0", D3D9Stream(PS_2_0, D3D9Op(40, {D3D9Src(D3D9_REG_CONSTBOOL, 0)}))},
        {"texkill in a vertex shader", D3D9Stream(VS_2_0, D3D9Op(65, {D3D9Dst(D3D9_REG_TEMP, 0)}))},
        {"an unknown opcode", D3D9Stream(PS_2_0, D3D9Op(70, {D3D9Dst(D3D9_REG_TEMP, 0)}))},
        {"a parameter token without its top bit", D3D9Stream(PS_2_0, D3D9Op(1, {D3D9Dst(D3D9_REG_TEMP, 0), 0x00E40000u}))},
        {"relative addressing without an address",
         D3D9Stream(VS_2_0, D3D9Op(1, {D3D9Dst(D3D9_REG_TEMP, 0), D3D9Src(D3D9_REG_CONST, 0) | 1u << 13}))},
        {"def of a temporary", D3D9Stream(PS_2_0, D3D9Op(81, {D3D9Dst(D3D9_REG_TEMP, 0), 0, 0, 0, 0}))},
        {"a constant table whose descriptions do not follow its header", D3D9Stream(VS_2_0, ctabBadOffset + mov)},
        {"a constant name outside its table", D3D9Stream(VS_2_0, ctabNameOutside + mov)},
    };
    for (const auto &c : cases) {
        std::string why;
        EXPECT_EQ(Verify(c.stream, nullptr, &why), -1) << c.what;
        // A refusal must also carry a message, since the result alone does not tell the causes
        // apart.
        EXPECT_FALSE(why.empty()) << c.what;
    }
    // Reading stops at the end token: what follows it is never looked at.
    Bytes trailing = D3D9Stream(PS_2_0, mov);
    // The size is now no multiple of four, which must not matter either.
    trailing.push_back(0xFF);
    EXPECT_EQ(Verify(trailing), 0);
}

TEST(ShaderD3D9, ConstantTable) {
    // "CTAB": header of 28 bytes, one description right behind it, its name inside the table.
    const Tokens ctab = {0xFFFEu | 13u << 16, 0x42415443u, 28, 0, 0x00000200u, 1, 28, 0, 0,
                         48, 0x00020002u, 4, 0, 0};
    // Characters are packed lowest byte first, so the second token holds the j and the zeros that
    // end the name. It starts at byte 48 of the table, the offset its description gives.
    const Tokens name = {0x6f72505fu, 0x0000006au}; // "_Proj"
    Tokens body = ctab;
    // The comment has to grow from 13 to 15 tokens to take in the name, or the walk would read the
    // name as instructions.
    body[0] = 0xFFFEu | uint32_t(13 + name.size()) << 16;
    body = body + name + D3D9Op(1, {D3D9Dst(D3D9_REG_TEMP, 0), D3D9Src(D3D9_REG_CONST, 2)});
    D3D9_SHADER_INFO info;
    std::string why;
    ASSERT_EQ(Verify(D3D9Stream(VS_2_0, body), &info, &why), 0) << why;
    EXPECT_EQ(info.hasConstantTable, 1);
    EXPECT_EQ(info.constantTableCount, 1u);
}
