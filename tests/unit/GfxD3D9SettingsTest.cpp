// The draw area, projection, add colour and "Shader" handles of the Direct3D 9 back end on the
// recording fake: what reaches the device and the constant registers, and which embedded constant
// tables are believed.
#include "unit/D3D9TestUtil.h"

#include "MdGfx.h"
#include "MdGfxD3D9Settings.h"
#include "MdGfxD3D9ShadowMap.h"
#include "MdGraph.h"

#include <cstring>
#include <vector>

using namespace d3d9test;

namespace {

class D3D9SettingsTest : public D3D9Test {
protected:
    void SetUp() override {
        D3D9Test::SetUp();
        fake->create9ExEntry = false;
        ASSERT_EQ(Start(), 0);
    }
    static const float *Register(int kind, int r) {
        const CONST_SET_RECORD_D3D9 &set = g_D3D9ConstSets.sets[kind][0];
        return reinterpret_cast<const float *>(set.values + r * set.registerSize);
    }
};

// Shader code: a version token, then (when table) a comment carrying a constant table of count
// descriptions, then the end token. Fields can be spoiled afterwards.
std::vector<uint8_t> ShaderCode(bool table, uint32_t count) {
    std::vector<uint32_t> words = {0xFFFE0300u};
    if (table) {
        const uint32_t length = 1 + 7 + 5 * count; // "CTAB", the header, the descriptions
        words.push_back(0xFFFEu | length << 16);
        uint32_t tag;
        std::memcpy(&tag, "CTAB", 4);
        words.push_back(tag);
        const uint32_t header[7] = {28, 0, 0xFFFE0300u, count, 28, 0, 0};
        words.insert(words.end(), header, header + 7);
        for (uint32_t i = 0; i < 5 * count; ++i) words.push_back(i);
    }
    words.push_back(0x0000FFFFu);
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

} // namespace

TEST_F(D3D9SettingsTest, TheDrawAreaSetsViewportScissorAndProjection) {
    // The front end's draw area reaches the device through the back end.
    fake->ClearCalls();
    ApplyDrawArea(10, 20, 110, 70);
    ASSERT_GE(fake->Count("SetViewport"), 1);
    EXPECT_EQ(fake->CallsOf("SetViewport").back().args, (std::vector<int64_t>{10, 20, 100, 50}));
    EXPECT_GE(fake->Count("SetScissorRect"), 1);
    ASSERT_GE(fake->Count("SetTransform"), 1);
    EXPECT_EQ(fake->CallsOf("SetTransform").back().args[0], 3); // the projection
    // Registers 2..5 hold the transposed projection: in 2-D the draw area's inverse viewport map,
    // whose x row scales by 2 / width and moves the area's left edge to -1.
    g_GraphicsState.draw.projection2DCurrent = 1;
    ASSERT_EQ(UpdateProjection_D3D9(), 0);
    const float *row0 = Register(D3D9_CONST_VS_FLOAT, 2);
    EXPECT_FLOAT_EQ(row0[0], 2.0f / 100.0f);
    EXPECT_FLOAT_EQ(row0[0] * 10.0f + row0[3], -1.0f);
    // An empty draw area is refused.
    g_GraphicsState.draw.drawArea = MD_RECT{5, 5, 5, 9};
    EXPECT_EQ(SetDrawArea_D3D9(), -1);
}

TEST_F(D3D9SettingsTest, TheAddColourGoesToRegister22ZeroFirst) {
    ASSERT_EQ(SetDrawAddColor_D3D9(255, 51, 0), 0);
    const float *r = Register(D3D9_CONST_PS_FLOAT, 22);
    EXPECT_EQ(r[0], 0.0f);
    EXPECT_EQ(r[1], 1.0f);
    EXPECT_FLOAT_EQ(r[2], 0.2f);
    EXPECT_EQ(r[3], 0.0f);
}

TEST_F(D3D9SettingsTest, OnlyAConstantTableWhollyInsideTheCodeIsRead) {
    struct Case {
        const char *name;
        std::vector<uint8_t> code;
        uint32_t count;
    };
    std::vector<Case> cases = {
        {"a table of two", ShaderCode(true, 2), 2},
        {"an empty table", ShaderCode(true, 0), 0},
        {"no comment", ShaderCode(false, 0), 0},
    };
    Case tag = {"not tagged CTAB", ShaderCode(true, 1), 0};
    tag.code[8] = 'X';
    Case longComment = {"a comment longer than the code", ShaderCode(true, 1), 0};
    longComment.code[6] = 0xFF;
    Case manyConstants = {"more descriptions than the comment holds", ShaderCode(true, 1), 0};
    manyConstants.code[24] = 2;
    Case cut = {"code cut inside the header", ShaderCode(true, 1), 0};
    cut.code.resize(36);
    for (Case c : {tag, longComment, manyConstants, cut}) cases.push_back(c);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SHADER_CONSTANT_TABLE_D3D9 t = ReadShaderConstantTable_D3D9(c.code.data(), c.code.size());
        EXPECT_EQ(t.count, c.count);
        const bool expected = c.count > 0 || std::string(c.name) == "an empty table";
        EXPECT_EQ(t.descriptions, expected ? c.code.data() + 40 : nullptr);
    }
}

TEST_F(D3D9SettingsTest, ShaderHandlesKeepTheirTableAndRefuseOtherKinds) {
    g_GraphicsState.caps.programmableShaders = 1;
    const std::vector<uint8_t> code = ShaderCode(true, 3);
    fake->ClearCalls(); // the start makes the carried shaders where the packs are built in
    const int handle = CreateShaderHandle(1, code.data(), int(code.size()), 0, 0, nullptr);
    ASSERT_GT(handle, 0);
    SHADER_RECORD *r = GetShaderRecord(handle, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(fake->Count("CreatePixelShader"), 1);
    ASSERT_NE(r->backendArea[0], nullptr);
    const SHADER_CONSTANT_TABLE_D3D9 t = GetShaderConstantTable_D3D9(r);
    EXPECT_EQ(t.count, 3u);
    EXPECT_EQ(t.descriptions, static_cast<const uint8_t *>(r->codeCopy) + 40);
    ReleaseShader_D3D9(r);
    EXPECT_EQ(r->backendArea[0], nullptr);
    // Kind 2 is no Direct3D 9 shader; a refused creation is logged.
    EXPECT_EQ(CreateShader_D3D9(handle, 2, code.data(), int(code.size()), 0, 0), -1);
    EXPECT_TRUE(log.Contains("対応していないタイプのシェーダーを作成しようとしました"));
    fake->FailCall("CreateVertexShader");
    EXPECT_EQ(CreateShader_D3D9(handle, 0, code.data(), int(code.size()), 0, 0), -1);
    EXPECT_TRUE(log.Contains("頂点シェーダーの作成に失敗しました"));
    ReleaseHandle(handle);
}

TEST_F(D3D9SettingsTest, ShadowMapsAndShadersAreReleasedAndMadeAgainAroundANewDevice) {
    g_GraphicsState.caps.programmableShaders = 1;
    const std::vector<uint8_t> code = ShaderCode(false, 0);
    const int shader = CreateShaderHandle(0, code.data(), int(code.size()), 0, 0, nullptr);
    const int map = CreateTypedHandle(HANDLE_TYPE_SHADOWMAP, 0, -1);
    ASSERT_GT(shader, 0);
    ASSERT_GT(map, 0);
    SHADOW_MAP_RECORD *m = GetShadowMapRecord(map, 0);
    m->width = m->height = 32, m->bitDepth = 32;
    ASSERT_EQ(CreateShadowMapObjects_D3D9(m, 0), 0);
    SHADER_RECORD *s = GetShaderRecord(shader, 0);
    ASSERT_NE(s->backendArea[0], nullptr);
    ASSERT_EQ(ReleaseOtherHandleObjects_D3D9(), 0);
    EXPECT_EQ(s->backendArea[0], nullptr);
    EXPECT_EQ(m->backendArea[0], nullptr);
    EXPECT_EQ(m->backendArea[2], nullptr);
    fake->ClearCalls();
    ASSERT_EQ(RestoreOtherHandleResources_D3D9(), 0);
    EXPECT_NE(s->backendArea[0], nullptr);
    EXPECT_EQ(fake->Count("CreateVertexShader"), 1);
    EXPECT_NE(m->backendArea[0], nullptr);
    EXPECT_NE(m->backendArea[1], nullptr);
    EXPECT_NE(m->backendArea[2], nullptr);
    ReleaseShadowMapObjects_D3D9(m);
    DeleteTypedHandle(map);
    ReleaseHandle(shader);
}
