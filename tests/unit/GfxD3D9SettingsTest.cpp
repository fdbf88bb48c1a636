// The draw area, projection, add colour and the buffer and "Shader" handles of the Direct3D 9 back
// end on the recording fake: what reaches the device, its buffers and the constant registers, and
// which embedded constant tables are believed.
#include "unit/D3D9TestUtil.h"

#include "MdGfx.h"
#include "MdGfxD3D9Settings.h"
#include "MdGfxD3D9ShadowMap.h"
#include "MdGraph.h"
#include "MdMemory.h"

#include <algorithm>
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

namespace {

// A buffer handle of count elements of elementSize bytes whose own copy holds 1, 2, 3, ...
BUFFER_RECORD *MakeBufferHandle(int type, int kind, int elementSize, int count) {
    const int handle = CreateTypedHandle(type, 0, -1);
    if (handle < 0) return nullptr;
    BUFFER_RECORD *b = reinterpret_cast<BUFFER_RECORD *>(GetHandleRecord(handle));
    b->kind = kind;
    b->elementSize = elementSize;
    b->elementCount = count;
    b->cpuCopy = AllocLibMemoryZeroed(size_t(elementSize) * size_t(count), __FILE__, __LINE__);
    for (int i = 0; i < elementSize * count; ++i) static_cast<uint8_t *>(b->cpuCopy)[i] = uint8_t(i + 1);
    return b;
}

const std::vector<uint8_t> &DeviceBytes(D3D9Fake &fake, const BUFFER_RECORD *b) {
    return fake.Find(b->backendArea[0])->pixels;
}

} // namespace

TEST_F(D3D9SettingsTest, BufferHandlesGetTheirDeviceBufferAtARestoreFilledFromTheirCopy) {
    struct Case {
        const char *name;
        int type, kind;
        const char *create; // null: no device buffer for this kind
        int64_t formatArg;  // the flexible vertex format or the index format
    };
    const Case cases[] = {
        {"vertex kind 0", HANDLE_TYPE_VERTEXBUFFER, 0, "CreateVertexBuffer", 0x2D2},
        {"vertex kind 1", HANDLE_TYPE_VERTEXBUFFER, 1, "CreateVertexBuffer", 0},
        {"vertex kind 2", HANDLE_TYPE_VERTEXBUFFER, 2, nullptr, 0},
        {"index kind 0", HANDLE_TYPE_INDEXBUFFER, 0, "CreateIndexBuffer", MD_D3DFMT_INDEX16},
        {"index kind 1", HANDLE_TYPE_INDEXBUFFER, 1, "CreateIndexBuffer", MD_D3DFMT_INDEX32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BUFFER_RECORD *b = MakeBufferHandle(c.type, c.kind, 16, 20);
        ASSERT_NE(b, nullptr);
        fake->ClearCalls();
        ASSERT_EQ(RestoreOtherHandleResources_D3D9(), 0);
        if (!c.create) {
            EXPECT_EQ(b->backendArea[0], nullptr);
            EXPECT_EQ(fake->Count("CreateVertexBuffer") + fake->Count("CreateIndexBuffer"), 0);
        } else {
            ASSERT_NE(b->backendArea[0], nullptr);
            // 320 bytes, write-only, in the default pool, holding the handle's own copy.
            EXPECT_EQ(fake->CallsOf(c.create).at(0).args, (std::vector<int64_t>{320, MD_D3DUSAGE_WRITEONLY, c.formatArg, 0}));
            const uint8_t *copy = static_cast<const uint8_t *>(b->cpuCopy);
            EXPECT_EQ(DeviceBytes(*fake, b), std::vector<uint8_t>(copy, copy + 320));
        }
        DeleteTypedHandle(b->header.handle);
    }
    EXPECT_EQ(fake->LiveCount(D3D9Fake::VERTEX_BUFFER) + fake->LiveCount(D3D9Fake::INDEX_BUFFER), 0);
}

TEST_F(D3D9SettingsTest, BufferWritesLockTheirElementsAndAReleaseForgetsTheBuffer) {
    BUFFER_RECORD *v = MakeBufferHandle(HANDLE_TYPE_VERTEXBUFFER, 0, 16, 20);
    BUFFER_RECORD *i = MakeBufferHandle(HANDLE_TYPE_INDEXBUFFER, 0, 2, 30);
    ASSERT_TRUE(v && i);
    // A handle without a device buffer takes the data into its own copy only.
    const uint8_t data[80] = {0xA5, 0xA5, 0xA5, 0xA5};
    EXPECT_EQ(SetVertexBufferData(10, data, 5, v->header.handle), 0);
    ASSERT_EQ(RestoreOtherHandleResources_D3D9(), 0);
    ASSERT_NE(v->backendArea[0], nullptr);
    // Elements 10 to 14: bytes 160 to 239, locked with flags 0.
    fake->ClearCalls();
    const uint8_t other[80] = {0x5A, 1, 2, 3};
    ASSERT_EQ(SetVertexBufferData(10, other, 5, v->header.handle), 0);
    EXPECT_EQ(fake->CallsOf("BufferLock").at(0).args,
              (std::vector<int64_t>{fake->IdOf(v->backendArea[0]), 160, 80, 0}));
    EXPECT_EQ(fake->Count("BufferUnlock"), 1);
    EXPECT_TRUE(std::equal(other, other + 80, DeviceBytes(*fake, v).begin() + 160));
    EXPECT_EQ(DeviceBytes(*fake, v)[159], 160);
    ASSERT_EQ(SetIndexBufferData(29, other, 1, i->header.handle), 0);
    EXPECT_EQ(DeviceBytes(*fake, i)[58], 0x5A);
    // A buffer that cannot be locked fails, logged.
    fake->FailCall("BufferLock");
    EXPECT_EQ(SetVertexBufferData(0, other, 1, v->header.handle), -1);
    EXPECT_TRUE(log.Contains("頂点バッファのロックに失敗しました"));
    fake->FailCall("BufferLock");
    EXPECT_EQ(SetIndexBufferData(0, other, 1, i->header.handle), -1);
    EXPECT_TRUE(log.Contains("インデックスバッファのロックに失敗しました"));
    fake->ClearFailures();
    // A bound buffer released is forgotten by the state cache.
    SetStreamSource_D3D9(static_cast<IDirect3DVertexBuffer9 *>(v->backendArea[0]), 16);
    ASSERT_EQ(ReleaseOtherHandleObjects_D3D9(), 0);
    EXPECT_EQ(v->backendArea[0], nullptr);
    EXPECT_EQ(i->backendArea[0], nullptr);
    EXPECT_EQ(g_D3D9DeviceState.streamBuffer, nullptr);
    EXPECT_EQ(fake->LiveCount(D3D9Fake::VERTEX_BUFFER) + fake->LiveCount(D3D9Fake::INDEX_BUFFER), 0);
    // A buffer the device refuses leaves its handle without one, logged; without hardware vertex
    // processing and vertex shaders no buffer is made.
    fake->FailCall("CreateIndexBuffer");
    ASSERT_EQ(RestoreOtherHandleResources_D3D9(), 0);
    EXPECT_NE(v->backendArea[0], nullptr);
    EXPECT_EQ(i->backendArea[0], nullptr);
    EXPECT_TRUE(log.Contains("インデックスバッファの作成に失敗しました"));
    ReleaseOtherHandleObjects_D3D9();
    g_D3D9.hardwareVertexProcessing = 0;
    g_D3D9DeviceInfo.vs20 = 0;
    fake->ClearCalls();
    ASSERT_EQ(RestoreOtherHandleResources_D3D9(), 0);
    EXPECT_EQ(fake->Count("CreateVertexBuffer") + fake->Count("CreateIndexBuffer"), 0);
    DeleteTypedHandle(v->header.handle);
    DeleteTypedHandle(i->header.handle);
}
