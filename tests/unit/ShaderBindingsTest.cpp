// The tables the back ends bind their shaders with, and the checks of shaders against them.
#include "MdShaderBindings.h"
#include "ShaderTestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace shadertest;

// Compares the binding tables with fixed rows and runs small shaders, built in memory, through the
// checks that use those tables. The Direct3D 11 tests write a signature or resource chunk, parse
// it and pass the result to a check against an input layout or the constant blocks. The Direct3D 9
// tests assemble a token stream, and VerifyD3D9Shader has to accept it first, because the check
// works on the info it fills in. A check returns 0 when the shader fits and -1 when it does not.
TEST(ShaderBindings, InputLayoutRows) {
    const struct {
        int layout, element;
        const char *semantic;
        uint32_t index, format, offset;
    } rows[] = {
        {0, 1, "COLOR", 0, SHADER_FORMAT_B8G8R8A8_UNORM, 16},
        {1, 2, "TEXCOORD", 0, SHADER_FORMAT_R32G32_FLOAT, 20},
        {2, 2, "COLOR", 1, SHADER_FORMAT_B8G8R8A8_UNORM, 20},
        {2, 4, "TEXCOORD", 1, SHADER_FORMAT_R32G32_FLOAT, 32},
        {3, 0, "POSITION", 0, SHADER_FORMAT_R32G32B32_FLOAT, 0},
        {4, 2, "TEXCOORD", 0, SHADER_FORMAT_R32G32_FLOAT, 16},
        {5, 1, "NORMAL", 0, SHADER_FORMAT_R32G32B32_FLOAT, 12},
        {5, 3, "COLOR", 1, SHADER_FORMAT_B8G8R8A8_UNORM, 28},
        {6, 1, "POSITION", 1, SHADER_FORMAT_R32G32B32A32_FLOAT, 12},
        {6, 4, "BINORMAL", 0, SHADER_FORMAT_R32G32B32_FLOAT, 52},
        {6, 8, "TEXCOORD", 1, SHADER_FORMAT_R32G32_FLOAT, 80},
        {SHADER_LAYOUT_STRETCH, 2, "TEXCOORD", 1, SHADER_FORMAT_R32G32_FLOAT, 16},
        {SHADER_LAYOUT_FILTER8, 8, "TEXCOORD", 7, SHADER_FORMAT_R32G32_FLOAT, 64},
    };
    for (const auto &r : rows) {
        const SHADER_INPUT_LAYOUT *layout = GetD3D11InputLayout(r.layout);
        // Both assertions stop the test before a missing layout or a short element list is read.
        ASSERT_NE(layout, nullptr);
        ASSERT_LT(r.element, layout->count);
        const SHADER_INPUT_ELEMENT &e = layout->elements[r.element];
        EXPECT_STREQ(e.semantic, r.semantic) << layout->name;
        EXPECT_EQ(e.semanticIndex, r.index) << layout->name;
        EXPECT_EQ(e.format, r.format) << layout->name;
        EXPECT_EQ(e.offset, r.offset) << layout->name;
    }
    // A stride is the end of the last element: in layout 2 the second TEXCOORD starts at 32 and
    // takes 8 bytes, which gives 40. A layout added to the enumeration without values here gets 0
    // and fails.
    const uint32_t strides[SHADER_LAYOUT_COUNT] = {20, 28, 40, 16, 24, 48, 88, 24, 72};
    const int counts[SHADER_LAYOUT_COUNT] = {2, 3, 5, 2, 3, 6, 9, 3, 9};
    for (int i = 0; i < SHADER_LAYOUT_COUNT; ++i) {
        EXPECT_EQ(GetD3D11InputLayout(i)->stride, strides[i]);
        EXPECT_EQ(GetD3D11InputLayout(i)->count, counts[i]);
    }
    // The count itself is the first index past the end and must give null, so callers can test for
    // an unknown layout.
    EXPECT_EQ(GetD3D11InputLayout(SHADER_LAYOUT_COUNT), nullptr);
}

TEST(ShaderBindings, InputSignatureAgainstLayout) {
    auto check = [](const std::vector<DxbcSignatureEntry> &entries, int layout, int requireAll) {
        const Bytes data = WriteDxbcSignature(entries);
        // The chunk only points into the bytes, so they have to stay alive until the check has
        // run.
        DXBC_CHUNK chunk = {DxbcFourCC("ISGN"), uint32_t(data.size()), data.data()};
        DXBC_SIGNATURE sig;
        EXPECT_EQ(ParseDxbcSignature(&chunk, &sig, nullptr), 0);
        return CheckD3D11InputSignature(&sig, GetD3D11InputLayout(layout), requireAll, nullptr);
    };
    const uint32_t F = DXBC_COMPONENT_FLOAT32;
    // Position, colour and one texture coordinate, which is exactly what layout 1 holds. The
    // lower-case name is deliberate, as the comparison must ignore case.
    const std::vector<DxbcSignatureEntry> type1 = {
        {"POSITION", 0, 0, F, 0}, {"color", 0, 0, F, 1}, {"TEXCOORD", 0, 0, F, 2, 0x3, 0x3}};
    EXPECT_EQ(check(type1, 1, 1), 0) << "every element, semantic compared without case";
    // Without requireAll a shader may leave elements of the layout unread; with it, the same
    // signature fails against the same layout. An input that the layout lacks fails either way.
    EXPECT_EQ(check(type1, 2, 0), 0) << "a subset of the blend layout";
    EXPECT_EQ(check(type1, 2, 1), -1) << "COLOR1 and TEXCOORD1 of the blend layout are not read";
    EXPECT_EQ(check(type1, 0, 0), -1) << "no TEXCOORD in the plain layout";
    // The semantic and its index match, but the shader reads unsigned integers where the layout
    // supplies floats.
    EXPECT_EQ(check({{"POSITION", 0, 0, DXBC_COMPONENT_UINT32, 0}}, 0, 0), -1) << "component type";
    // The stretch layout has a TEXCOORD 1 but no TEXCOORD 2, so a matching name alone is not
    // enough.
    EXPECT_EQ(check({{"TEXCOORD", 2, 0, F, 0}}, SHADER_LAYOUT_STRETCH, 0), -1) << "semantic index";
    EXPECT_EQ(check({{"SV_VertexID", 0, 6, DXBC_COMPONENT_UINT32, 0, 1, 1}, {"POSITION", 0, 0, F, 1}}, 0, 0), 0)
        << "system values need no layout element";
}

TEST(ShaderBindings, ConstantBlocks) {
    // A block is found by stage and slot together: slot 1 is TransformBlock for vertex shaders and
    // PixelBaseBlock for pixel shaders, while LightingBlock sits in slot 0 of both.
    const struct {
        int stage;
        uint32_t slot;
        const char *name;
        uint32_t size;
    } rows[] = {
        {SHADER_STAGE_VERTEX, 0, "LightingBlock", 768},  {SHADER_STAGE_VERTEX, 1, "TransformBlock", 256},
        {SHADER_STAGE_VERTEX, 2, "TexShadowMatrixBlock", 288}, {SHADER_STAGE_VERTEX, 3, "ModelBlock", 2592},
        {SHADER_STAGE_PIXEL, 0, "LightingBlock", 768},   {SHADER_STAGE_PIXEL, 1, "PixelBaseBlock", 80},
        {SHADER_STAGE_PIXEL, 2, "ShadowParamBlock", 96}, {SHADER_STAGE_PIXEL, 3, "FilterBlock", 1280},
    };
    for (const auto &r : rows) {
        const SHADER_CONST_BLOCK_LAYOUT *b = GetD3D11ConstantBlock(r.stage, r.slot);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->name, r.name);
        EXPECT_EQ(b->size, r.size);
    }
    EXPECT_EQ(GetD3D11ConstantBlock(SHADER_STAGE_PIXEL, 4), nullptr);

    // Gives the error text, or an empty string when the bindings fit. A failed check therefore has
    // to fill in its text, or the comparisons below would take it for a success.
    auto check = [](int stage, const std::vector<RdefBuffer> &buffers, const std::vector<RdefBinding> &bindings) {
        const Bytes data = Rdef(stage == SHADER_STAGE_PIXEL ? DXBC_PROGRAM_PIXEL : DXBC_PROGRAM_VERTEX, buffers, bindings);
        DXBC_CHUNK chunk = {DxbcFourCC("RDEF"), uint32_t(data.size()), data.data()};
        std::unique_ptr<DXBC_RESOURCES> r(new DXBC_RESOURCES);
        EXPECT_EQ(ParseDxbcResources(&chunk, r.get(), nullptr), 0);
        SHADER_CHECK_ERROR error;
        const int result = CheckD3D11ConstantBindings(r.get(), stage, &error);
        return result == 0 ? std::string() : std::string(error.text);
    };
    // Each field is given as offset and size in bytes. They need not fill the block: the last one
    // ends at 64 + 12 = 76 of 80.
    const RdefBuffer pixelBase = {"PixelBaseBlock", 80,
                                  {{"factor", {0, 16}}, {"ref", {20, 4}}, {"func", {32, 4}}, {"ignore", {48, 12}},
                                   {"add", {64, 12}}}};
    const RdefBinding atOne = {"PixelBaseBlock", DXBC_BINDING_CBUFFER, 1, 1};
    // A binding is given as first slot and count, so this one takes textures 0 and 1 and samplers
    // 8 to 10, all of them allowed.
    EXPECT_EQ(check(SHADER_STAGE_PIXEL, {pixelBase}, {atOne, {"t", DXBC_BINDING_TEXTURE, 0, 2}, {"s", DXBC_BINDING_SAMPLER, 8, 3}}),
              "");
    // The offset of 20 is right, but 8 bytes run past the field, which is 4 bytes long.
    EXPECT_NE(check(SHADER_STAGE_PIXEL, {{"PixelBaseBlock", 80, {{"ref", {20, 8}}}}}, {atOne}), "") << "off its field";
    EXPECT_NE(check(SHADER_STAGE_PIXEL, {{"PixelBaseBlock", 96, {}}}, {atOne}), "") << "larger than its block";
    EXPECT_NE(check(SHADER_STAGE_PIXEL, {pixelBase}, {{"PixelBaseBlock", DXBC_BINDING_CBUFFER, 5, 1}}), "") << "slot 5";
    EXPECT_NE(check(SHADER_STAGE_PIXEL, {}, {{"t", DXBC_BINDING_TEXTURE, 3, 1}}), "") << "texture slot 3";
    // The whole range is checked, not just its first slot: a count of 2 from slot 10 also takes
    // 11.
    EXPECT_NE(check(SHADER_STAGE_PIXEL, {}, {{"t", DXBC_BINDING_TEXTURE, 10, 2}}), "") << "texture slots 10 and 11";
    EXPECT_NE(check(SHADER_STAGE_VERTEX, {}, {{"t", DXBC_BINDING_TEXTURE, 0, 1}}), "") << "a texture in a vertex shader";
    // A shader may also declare less than the full block, here 64 of the 1280 bytes.
    EXPECT_EQ(check(SHADER_STAGE_PIXEL, {{"FilterBlock", 64, {{"anything", {20, 8}}}}},
                    {{"FilterBlock", DXBC_BINDING_CBUFFER, 3, 1}}),
              "")
        << "the filter block leaves its fields to the filters";
    // The last field ends at 176 + 48 = 224, the declared size, which is below the 256 of the full
    // block. The fields of 48 bytes are matrices of three rows with 16 bytes each.
    EXPECT_EQ(check(SHADER_STAGE_VERTEX,
                    {{"TransformBlock", 224, {{"viewport", {0, 64}}, {"projection", {64, 64}}, {"view", {128, 48}},
                                              {"world", {176, 48}}}}},
                    {{"TransformBlock", DXBC_BINDING_CBUFFER, 1, 1}}),
              "");
}

// The rows lie mostly at the edges of the ranges the library writes, where a wrong bound would
// show: vertex registers 41 and 43 belong to it while 42 between them does not, and pixel
// registers end at 73.
TEST(ShaderBindings, D3D9ConstantRegisters) {
    const struct {
        int kind;
        uint32_t reg;
        bool library;
    } rows[] = {
        {D3D9_SHADER_VERTEX, 0, true},  {D3D9_SHADER_VERTEX, 5, true},   {D3D9_SHADER_VERTEX, 41, true},
        {D3D9_SHADER_VERTEX, 42, false}, {D3D9_SHADER_VERTEX, 43, true}, {D3D9_SHADER_VERTEX, 55, true},
        {D3D9_SHADER_VERTEX, 56, false}, {D3D9_SHADER_VERTEX, 94, true}, {D3D9_SHADER_VERTEX, 98, false},
        {D3D9_SHADER_PIXEL, 6, true},   {D3D9_SHADER_PIXEL, 7, false},   {D3D9_SHADER_PIXEL, 8, true},
        {D3D9_SHADER_PIXEL, 22, true},  {D3D9_SHADER_PIXEL, 23, false},  {D3D9_SHADER_PIXEL, 31, false},
        {D3D9_SHADER_PIXEL, 32, true},  {D3D9_SHADER_PIXEL, 73, true},   {D3D9_SHADER_PIXEL, 74, false},
    };
    for (const auto &r : rows) {
        SHADER_REGISTER_SET set;
        GetD3D9LibraryRegisters(r.kind, &set);
        EXPECT_EQ(D3D9RegisterBit(set.floats, r.reg), r.library) << (r.kind ? "ps c" : "vs c") << r.reg;
    }

    SHADER_REGISTER_SET pixel;
    GetD3D9LibraryRegisters(D3D9_SHADER_PIXEL, &pixel);
    // Wraps the body in a 2.0 pixel shader. The verification supplies the list of registers read
    // and defined, so its result is tested before the info is used.
    auto check = [&](const Tokens &body) {
        const Bytes b = D3D9Stream(PS_2_0, body);
        D3D9_SHADER_INFO info;
        EXPECT_EQ(VerifyD3D9Shader(b.data(), b.size(), &info, nullptr), 0);
        return CheckD3D9ConstantBindings(&info, &pixel, nullptr);
    };
    // One multiplication that reads the given constant register. The pieces are joined with +, so
    // a body can read several.
    auto read = [](uint32_t reg) { return D3D9Mul(D3D9Dst(D3D9_REG_TEMP, 0), D3D9Src(D3D9_REG_CONST, reg), D3D9Src(D3D9_REG_TEMP, 0)); };
    EXPECT_EQ(check(read(0) + read(5) + read(22)), 0);
    // Register 31 is not one the library writes, so the read is accepted only because of the def
    // in front of it.
    EXPECT_EQ(check(D3D9Def(31, 4, 0, 0, 0) + read(31)), 0) << "a register the shader defines itself";
    EXPECT_EQ(check(read(7)), -1) << "nobody writes c7";
    // Refused although the body never reads c1: a def on a register of the library is wrong by
    // itself.
    EXPECT_EQ(check(D3D9Def(1, 0, 0, 0, 0)), -1) << "def c1 would hide the scene ambient";
}

TEST(ShaderBindings, D3D9VertexInputs) {
    // Declarations are numbered differently from the Direct3D 11 layouts: the blend format is 3
    // here and 2 there.
    const SHADER_VERTEX_DECLARATION *blend = GetD3D9VertexDeclaration(3);
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(blend->count, 5);
    EXPECT_EQ(GetD3D9VertexDeclaration(9)->count, 10);
    // Offsets are in bytes and follow from the sizes before them: in declaration 4 the second
    // colour at 20 comes after 16 bytes of position and 4 of the first colour.
    const struct {
        int declaration, element;
        uint32_t usage, index, type, offset;
    } rows[] = {
        {0, 2, SHADER_USAGE_TEXCOORD, 0, SHADER_DECLTYPE_FLOAT2, 20},
        {1, 1, SHADER_USAGE_COLOR, 0, SHADER_DECLTYPE_D3DCOLOR, 16},
        {3, 0, SHADER_USAGE_POSITION, 0, SHADER_DECLTYPE_FLOAT4, 0},
        {4, 2, SHADER_USAGE_COLOR, 1, SHADER_DECLTYPE_D3DCOLOR, 20},
        {4, 4, SHADER_USAGE_TEXCOORD, 1, SHADER_DECLTYPE_FLOAT2, 32},
        {9, 9, SHADER_USAGE_TEXCOORD, 7, SHADER_DECLTYPE_FLOAT2, 76},
    };
    // The lookup is not tested for null here, so each declaration named in a row has to exist.
    for (const auto &r : rows) {
        const SHADER_DECL_ELEMENT &e = GetD3D9VertexDeclaration(r.declaration)->elements[r.element];
        EXPECT_EQ(e.usage, r.usage) << r.declaration << "/" << r.element;
        EXPECT_EQ(e.usageIndex, r.index) << r.declaration << "/" << r.element;
        EXPECT_EQ(e.type, r.type) << r.declaration << "/" << r.element;
        EXPECT_EQ(e.offset, r.offset) << r.declaration << "/" << r.element;
    }
    EXPECT_EQ(GetD3D9VertexDeclaration(5), nullptr) << "a 3-D format";
    auto check = [&](uint32_t version, const Tokens &dcls) {
        const Bytes b = D3D9Stream(version, dcls);
        D3D9_SHADER_INFO info;
        EXPECT_EQ(VerifyD3D9Shader(b.data(), b.size(), &info, nullptr), 0);
        return CheckD3D9VertexInputs(&info, blend, nullptr);
    };
    // A declaration token carries the usage in its low bits and the usage index from bit 16, so 1
    // << 16 below means index 1.
    const Tokens position = D3D9Dcl(SHADER_USAGE_POSITION, D3D9Dst(D3D9_REG_INPUT, 0));
    // Only the second colour and the second texture coordinate are read. That is accepted, as a
    // shader may skip elements of the declaration.
    EXPECT_EQ(check(VS_2_0, position + D3D9Dcl(SHADER_USAGE_COLOR | 1 << 16, D3D9Dst(D3D9_REG_INPUT, 1)) +
                                D3D9Dcl(SHADER_USAGE_TEXCOORD | 1 << 16, D3D9Dst(D3D9_REG_INPUT, 2))),
              0);
    // The blend format has no normal, and in the next check no third texture coordinate; an input
    // without a source must be refused.
    EXPECT_EQ(check(VS_2_0, position + D3D9Dcl(SHADER_USAGE_NORMAL, D3D9Dst(D3D9_REG_INPUT, 1))), -1);
    EXPECT_EQ(check(VS_2_0, position + D3D9Dcl(SHADER_USAGE_TEXCOORD | 2 << 16, D3D9Dst(D3D9_REG_INPUT, 1))), -1);
    EXPECT_EQ(check(PS_2_0, D3D9Dcl(0, D3D9Dst(D3D9_REG_INPUT, 0))), -1) << "not a vertex shader";
}
