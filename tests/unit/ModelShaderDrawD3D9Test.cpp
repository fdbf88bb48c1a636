// The Direct3D 9 mesh draw through the model shader families on the recording fake, over synthetic
// lists in a model base's device buffers: each kind of list draws with the programs its state
// selects (the test packs tag each program with its entry), its declaration, its buffers, its index
// range and its matrices in the vertex constants; instanced bases in batches; the toon outline with
// the outline programs; a shadow map as the draw target with the depth programs; the light kinds
// the pixel programs read; the game's own vertex shader in the model user-shader mode; and the
// fixed-function path where the programs cannot be had.
#include "unit/ModelRenderTestUtil.h"
#include "unit/ModelTestUtil.h"

#include "MdGfxD3D9ShadowMap.h"
#include "MdGfxState.h"
#include "MdGraph.h"
#include "MdModelInternal.h"
#include "MdModelVertexBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// This file's own names, apart from those of the other files in its unity group.
namespace file_ModelShaderDrawD3D9Test {

using namespace modeltest;
using d3d9test::ModelProgramTag;

namespace {

class ModelShaderDrawD3D9 : public d3d9test::D3D9Test {
protected:
    void SetUp() override {
        D3D9Test::SetUp();
        d3d9test::TestShaderPacks::Install();
        ASSERT_EQ(Start(), 0);
        ASSERT_EQ(g_GraphicsState.caps.programmableShaders, 1);
        InstallModelRenderSteps();
        ASSERT_EQ(StartModelSystem(), 0);
        // One directional light on the device, lighting on, fog off.
        MD_D3DLIGHT9 light = {};
        light.Type = 3;
        light.Direction.z = 1.0f;
        light.Diffuse = {1, 1, 1, 1};
        ASSERT_EQ(SetLight_D3D9(0, &light), 0);
        for (int i = 0; i < 6; ++i) ASSERT_EQ(SetLightEnable_D3D9(i, i == 0), 0);
        ASSERT_EQ(SetLightingEnable_D3D9(1), 0);
        g_ShaderDrawState.lightingOff = 0;
    }
    void TearDown() override {
        TerminateModelSystem();
        SetModelRenderSteps(nullptr);
        D3D9Test::TearDown();
    }
    struct Draw {
        int64_t vertexTag, pixelTag, declaration, stream, stride, indices;
        std::vector<int64_t> args;  // type, base vertex, minimum index, vertices, first index, triangles
    };
    // Replays the calls since the last clear: the shaders, declaration and buffers bound at each
    // DrawIndexedPrimitive.
    std::vector<Draw> Draws() {
        std::vector<Draw> out;
        int64_t vs = 0, ps = 0, decl = 0, stream = 0, stride = 0, indices = 0;
        for (const D3D9Fake::Call &c : fake->Calls()) {
            if (c.name == "SetVertexShader") vs = c.args[0];
            else if (c.name == "SetPixelShader") ps = c.args[0];
            else if (c.name == "SetVertexDeclaration") decl = c.args[0];
            else if (c.name == "SetStreamSource") stream = c.args[1], stride = c.args[2];
            else if (c.name == "SetIndices") indices = c.args[0];
            else if (c.name == "DrawIndexedPrimitive")
                out.push_back({ShaderTag(vs), ShaderTag(ps), decl, stream, stride, indices, c.args});
        }
        return out;
    }
    // The program tag a shader object was made from (0 for none).
    int64_t ShaderTag(int64_t id) const {
        if (id == 0) return 0;
        for (int f = 0; f < D3D9_FAMILY_NUM; ++f)
            for (int i = 0; i < ModelShaderFamilySize_D3D9(f); ++i)
                if (g_D3D9ModelShaders.objects[f][i] && fake->IdOf(g_D3D9ModelShaders.objects[f][i]) == id)
                    return ModelProgramTag({f, i});
        return -1;
    }
    static int64_t Program(MODEL_SHADER_ENTRY_D3D9 e) { return ModelProgramTag(GetModelShaderProgramEntry_D3D9(e)); }
    static int64_t Vertex(int index) { return Program(FindVertexShaderEntry_D3D9(index)); }
    static int64_t Pixel(int index) { return Program(FindPixelShaderEntry_D3D9(index)); }
    // The vertex float registers set 0 holds from `first`.
    static std::vector<float> VertexRegisters(int first, int count) {
        const CONST_SET_RECORD_D3D9 &set = g_D3D9ConstSets.sets[D3D9_CONST_VS_FLOAT][0];
        const float *f = reinterpret_cast<const float *>(set.values + first * set.registerSize);
        return std::vector<float>(f, f + 4 * count);
    }
    int64_t DeclarationId(int tangent, int skin, int sets) const {
        return fake->IdOf(g_D3D9Declarations.model[27 * tangent + 9 * skin + sets]);
    }
};

// With one directional light and no fog: vertex index 2 x 10 (the light combination of (3, 0, 0)),
// pixel index 2 x 2 (the reduced combination of (2, 0, 0)).
constexpr int kVertex = 20, kPixel = 4;

} // namespace

// The kinds of list and their programs, declarations, buffers, ranges and matrices.
TEST_F(ModelShaderDrawD3D9, EachKindOfListDrawsThroughItsPrograms) {
    const std::vector<ListSpec> kinds = CubeAndStrips();
    struct Case {
        const char *what;
        ListSpec list;
        int64_t vertex, pixel;
        int tangent, skin;
        std::vector<float> matrices;  // the vertex registers from 94
    };
    const Case cases[] = {
        {"cube in its frame's world", kinds[0], Vertex(kVertex), Pixel(kPixel), 0, 0,
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 5}},
        {"four-bone strip with a normal map", kinds[1], Vertex(kVertex + 160 + 320), Pixel(kPixel + 20), 1, 1,
         {1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 10}},
        {"eight-bone strip", kinds[2], Vertex(kVertex + 640), Pixel(kPixel), 0, 2, {1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DrawnMesh r({c.list}, 0, true);
        fake->ClearCalls();
        EXPECT_EQ(DrawModelMesh_Platform(&r.mesh, -1), 0);
        const std::vector<Draw> draws = Draws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(fake->Count("DrawIndexedPrimitiveUP"), 0) << "nothing from memory";
        const MODEL_TRIANGLE_LIST &list = r.lists[0];
        EXPECT_EQ(draws[0].vertexTag, c.vertex);
        EXPECT_EQ(draws[0].pixelTag, c.pixel);
        EXPECT_EQ(draws[0].declaration, DeclarationId(c.tangent, c.skin, 2));
        EXPECT_EQ(draws[0].stream, fake->IdOf(list.vertexBuffer->slots[1]));
        EXPECT_EQ(draws[0].stride, list.vertexBuffer->vertexStride);
        EXPECT_EQ(draws[0].indices, fake->IdOf(list.vertexBuffer->slots[2]));
        EXPECT_EQ(draws[0].args, (std::vector<int64_t>{4, list.baseVertex, 0, list.vertexCount, list.firstFaceIndex,
                                                       list.faceIndexCount / 3}));
        EXPECT_EQ(VertexRegisters(94, int(c.matrices.size()) / 4), c.matrices);
    }
    // The light kinds of the pixel programs: light 0 on and directional, the others off.
    const CONST_SET_RECORD_D3D9 &kinds9 = g_D3D9ConstSets.sets[D3D9_CONST_PS_FLOAT][2];
    const float *k = reinterpret_cast<const float *>(kinds9.values + D3D9_MODEL_LIGHT_KIND_REGISTER * kinds9.registerSize);
    EXPECT_EQ(std::vector<float>(k, k + 8), (std::vector<float>{1, 1, 0, 0, 0, 0, 0, 0}));
}

// A rigid list of an instanced base draws through the instance table with the four-bone programs,
// as many instances a draw as its buffers hold, one matrix each; the view stays.
TEST_F(ModelShaderDrawD3D9, InstancedRigidListDrawsInBatches) {
    ListSpec cube = CubeAndStrips()[0];
    cube.instances = 4;
    DrawnMesh r({cube}, 0, true, 1);
    std::vector<MAT3X4F> table(10 * 4);
    for (size_t e = 0; e < table.size(); ++e)
        for (int c = 0; c < 4; ++c) table[e].m[0][c] = float(e);
    r.model.instanceCount = 10;
    r.model.instanceMatrices = table.data();
    r.base->firstFrameMatrix = 2;
    fake->ClearCalls();
    DrawModelMesh_Platform(&r.mesh, -1);
    const std::vector<Draw> draws = Draws();
    const MODEL_TRIANGLE_LIST &list = r.lists[0];
    ASSERT_EQ(draws.size(), 3u) << "4, 4 and 2 instances";
    const int batches[3] = {4, 4, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(draws[i].vertexTag, Vertex(kVertex + 320));
        EXPECT_EQ(draws[i].declaration, DeclarationId(0, 1, 2));
        EXPECT_EQ(draws[i].args[3], batches[i] * list.vertexCount);
        EXPECT_EQ(draws[i].args[5], batches[i] * list.faceIndexCount / 3);
    }
    // The last batch: instances 8 and 9 at the frame's entry 2 of their blocks of four.
    EXPECT_EQ(VertexRegisters(94, 1)[0], float(8 * 4 + 2));
    EXPECT_EQ(VertexRegisters(97, 1)[0], float(9 * 4 + 2));
}

// A toon cube's mesh pass with the toon programs and its outline with the outline programs, the
// unlit pixel program and the outline's index range; the light kinds follow the lights the front end
// asks for, also after a toon mesh turned the device's lighting off.
TEST_F(ModelShaderDrawD3D9, ToonCubeAndItsOutlineDrawThroughTheirPrograms) {
    DrawnMesh r({CubeAndStrips()[0]}, 1, true);
    SetLightingEnable_D3D9(0);  // as a toon mesh before this one leaves it
    fake->ClearCalls();
    DrawModelMesh_Platform(&r.mesh, -1);
    const std::vector<Draw> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    const MODEL_TRIANGLE_LIST &list = r.lists[0];
    EXPECT_EQ(draws[0].vertexTag, Vertex(kVertex));
    EXPECT_EQ(draws[0].pixelTag, Pixel(kPixel + 1920)) << "toon type 1 lit";
    EXPECT_EQ(draws[1].vertexTag, Program({D3D9_FAMILY_VS_KIND2, 0}));
    EXPECT_EQ(draws[1].pixelTag, Program({D3D9_FAMILY_PS_UNLIT, 0}));
    EXPECT_EQ(draws[1].declaration, DeclarationId(0, 0, 1));
    EXPECT_EQ(draws[1].args, (std::vector<int64_t>{4, list.baseVertex, 0, list.vertexCount, list.firstOutlineIndex,
                                                   list.outlineIndexCount / 3}));
    EXPECT_EQ(g_D3D9DeviceState.cullMode, 2) << "the outline culls front faces";
    EXPECT_EQ(g_D3D9DeviceState.lighting, 1) << "the lighting back on";
    const CONST_SET_RECORD_D3D9 &widths = g_D3D9ConstSets.sets[D3D9_CONST_VS_FLOAT][2];
    float width;
    std::memcpy(&width, widths.values + 42 * widths.registerSize, 4);
    EXPECT_EQ(width, ComputeModelOutlineWidth(&r.frame, r.material.outlineWidth, r.material.outlineMinimumWidth));
}

// Drawing into a shadow map: the shadow-map programs (the lit vertex program of the skin kind
// without fog, the depth pixel program), no culling, no blending and no outline.
TEST_F(ModelShaderDrawD3D9, IntoAShadowMapTheDepthProgramsDrawWithoutOutline) {
    const int map = CreateTypedHandle(HANDLE_TYPE_SHADOWMAP, 0, -1);
    ASSERT_GT(map, 0);
    SHADOW_MAP_RECORD *record = GetShadowMapRecord(map, 0);
    record->width = record->height = 64;
    record->bitDepth = 32;
    ASSERT_EQ(CreateShadowMapObjects_D3D9(record, 0), 0);
    DrawnMesh r({CubeAndStrips()[0], CubeAndStrips()[2]}, 1, true);
    const int saved = g_GraphicsState.draw.renderTargets[0];
    g_GraphicsState.draw.renderTargets[0] = map;
    fake->ClearCalls();
    DrawModelMesh_Platform(&r.mesh, -1);
    g_GraphicsState.draw.renderTargets[0] = saved;
    const std::vector<Draw> draws = Draws();
    ASSERT_EQ(draws.size(), 2u) << "the two lists, no outline";
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(draws[i].vertexTag, Program({D3D9_FAMILY_VS_SHADOW, i == 0 ? 0 : 2}));
        EXPECT_EQ(draws[i].pixelTag, Program({D3D9_FAMILY_PS_SHADOW, 0}));
    }
    EXPECT_EQ(g_D3D9DeviceState.cullMode, 0);
    EXPECT_EQ(g_D3D9BlendCache.blend.alphaBlendEnable, 0);
    ReleaseShadowMapObjects_D3D9(record);
    DeleteTypedHandle(map);
}

// Lists the programs cannot draw go through the fixed-function pipeline from memory: a free-bone
// list always, and any list whose programs are missing.
TEST_F(ModelShaderDrawD3D9, ListsWithoutProgramsDrawFromMemory) {
    ListSpec freeBone;
    freeBone.vertexType = 3;
    DrawnMesh r({CubeAndStrips()[0], freeBone}, 0, true);
    fake->ClearCalls();
    DrawModelMesh_Platform(&r.mesh, -1);
    EXPECT_EQ(fake->Count("DrawIndexedPrimitive"), 1);
    EXPECT_EQ(fake->Count("DrawIndexedPrimitiveUP"), 1) << "the free-bone list";
    // Without the cube's pixel program the cube goes from memory too.
    const MODEL_SHADER_ENTRY_D3D9 p = GetModelShaderProgramEntry_D3D9(FindPixelShaderEntry_D3D9(kPixel));
    g_D3D9ModelShaders.programs[p.family][p.entry] = nullptr;
    ReleaseObject_D3D9(g_D3D9ModelShaders.objects[p.family][p.entry], 0);
    g_D3D9ModelShaders.objects[p.family][p.entry] = nullptr;
    fake->ClearCalls();
    DrawModelMesh_Platform(&r.mesh, -1);
    EXPECT_EQ(fake->Count("DrawIndexedPrimitive"), 0);
    EXPECT_EQ(fake->Count("DrawIndexedPrimitiveUP"), 2);
}

// In the model user-shader mode the game's vertex shader stands in for the model's (the model's pixel
// program stays); a user shader that does not bind sends the list to the fixed-function path.
TEST_F(ModelShaderDrawD3D9, UserShaderModeDrawsWithTheGamesVertexShader) {
    const std::vector<uint32_t> code = {0xFFFE0300, 0x0000FFFF};  // vs_3_0, end
    const int shader = CreateShaderHandle(0, code.data(), int(code.size() * 4), 0, 0, nullptr);
    ASSERT_GT(shader, 0);
    DrawnMesh r({CubeAndStrips()[0]}, 0, true);
    ASSERT_EQ(SetModelUserShaderMode(1), 0);
    g_ShaderDrawState.vertexShader = shader;
    fake->ClearCalls();
    DrawModelMesh_Platform(&r.mesh, -1);
    std::vector<Draw> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertexTag, -1) << "not a model program";
    EXPECT_EQ(fake->CallsOf("SetVertexShader").back().args[0], fake->IdOf(GetShaderRecord(shader, 0)->backendArea[0]));
    EXPECT_EQ(draws[0].pixelTag, Pixel(kPixel));
    // A handle of no shader: from memory.
    g_ShaderDrawState.vertexShader = 0x7FFF;
    fake->ClearCalls();
    DrawModelMesh_Platform(&r.mesh, -1);
    EXPECT_EQ(fake->Count("DrawIndexedPrimitive"), 0);
    EXPECT_EQ(fake->Count("DrawIndexedPrimitiveUP"), 1);
    g_ShaderDrawState.vertexShader = 0;
    SetModelUserShaderMode(0);
    ReleaseHandle(shader);
}

} // namespace file_ModelShaderDrawD3D9Test
