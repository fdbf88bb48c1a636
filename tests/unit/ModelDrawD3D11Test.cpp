// The Direct3D 11 mesh draw on the recording fake, over synthetic lists in a model base's device
// buffers: the draws of the mesh pass and the toon outline pass with the shaders, input layouts and
// matrices each list chooses, the free-bone list skinned once per mesh draw, instanced batches, and
// the lists and meshes not drawn.
#include "unit/ModelRenderTestUtil.h"
#include "unit/ModelTestUtil.h"

#include "MdGfxState.h"
#include "MdGraph.h"
#include "MdModelInternal.h"
#include "MdModelVertexBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace modeltest;

namespace {

int Slot(int table, int index) { return GetModelShaderTableStart_D3D11(table) + index; }

// A model base handle whose lists sit in device buffers on the fake, and a model of one frame whose
// one mesh draws all of them: an identity world, bones that move by (10, 0, 0), a material of the
// type given with an outline.
struct DrawRecords11 {
    int handle = 0;
    MODEL_BASE_HANDLE_DATA *base = nullptr;
    std::unique_ptr<SyntheticBase> records;
    MODEL_HANDLE_DATA model = DrawStateModel();
    MODEL_FRAME frame = {};
    MODEL_MESH_BASE meshBase = {};
    MODEL_MATERIAL material = {};
    MODEL_MESH mesh = {};
    MODEL_MATRIX_SLOT bones[4] = {};
    MODEL_MATRIX_SLOT *pointers[4] = {&bones[0], &bones[1], &bones[2], &bones[3]};
    std::vector<MODEL_TRIANGLE_LIST> lists;

    DrawRecords11(const std::vector<ListSpec> &specs, int materialType, int instanced = 0) {
        handle = CreateTypedHandle(HANDLE_TYPE_MODELBASE, 0, -1);
        base = reinterpret_cast<MODEL_BASE_HANDLE_DATA *>(GetHandleRecord(handle));
        base->referenceCount = 1;
        base->instanced = instanced;
        base->matricesPerInstance = 4;
        records = std::make_unique<SyntheticBase>(specs, base);
        EXPECT_EQ(SetUpModelBaseVertexBuffers_Platform(handle, 1, 0), 0);
        for (int i = 0; i < int(specs.size()); ++i) lists.push_back(records->list(i));
        meshBase = records->mesh(0);
        meshBase.cullMode = 1;
        meshBase.triangleListCount = int(lists.size());
        meshBase.triangleLists = lists.data();
        meshBase.materialBase->type = materialType;
        for (MODEL_TRIANGLE_LIST &l : lists) {
            l.meshBase = &meshBase;
            l.maxFreeBoneWeights = 1;
        }
        for (int b = 0; b < 4; ++b) {
            for (int r = 0; r < 3; ++r) bones[b].f.m[r][r] = 1.0f;
            bones[b].f.m[0][3] = 10.0f;
        }
        for (int r = 0; r < 3; ++r) frame.localToWorld.f.m[r][r] = 1.0f;
        frame.localToWorld.f.m[2][3] = 5.0f;
        model.base = base;
        model.skinMatrices = bones;
        frame.model = &model;
        model.frames = &frame;
        frame.base = &records->frame();
        records->frame().skinPointerCount = 4;
        frame.skinMatrices = pointers;
        material.base = meshBase.materialBase;
        for (int c = 0; c < 4; ++c) material.diffuse[c] = 1.0f;
        material.blendMode = 1;
        material.blendParam = 255;
        material.sphereMap = material.toonDiffuseGradation = material.toonSpecularGradation = -1;
        material.outlineWidth = 0.5f;
        material.outlineMinimumWidth = 1e-8f;
        material.outlineColor[0] = 1.0f;
        mesh.frame = &frame;
        mesh.base = &meshBase;
        mesh.material = &material;
        mesh.inheritedOpacity = 1.0f;
        mesh.blendModeOverride = mesh.blendParamOverride = -1;
    }
    ~DrawRecords11() {
        for (MODEL_TRIANGLE_LIST &l : lists) ReleaseTriangleListCpuVertices_D3D11(&l);
        DeleteTypedHandle(handle);
    }
};

// One directional light on the device, lighting on.
void OneDirectionalLight() {
    SetLightingEnable_D3D11(1);
    LIGHT_PARAM light = {};
    light.type = 3;
    light.direction[2] = 1.0f;
    SetLightState_D3D11(0, &light);
    for (int i = 0; i < 6; ++i) SetLightEnable_D3D11(i, i == 0);
    g_GraphicsState.lights.deviceSlotsUsed = 1;
}

class ModelDrawD3D11 : public ModelDrawStateD3D11 {
protected:
    void SetUp() override {
        ModelDrawStateD3D11::SetUp();
        ASSERT_EQ(StartModelSystem(), 0);
        OneDirectionalLight();
    }
    void TearDown() override {
        TerminateModelSystem();
        ModelDrawStateD3D11::TearDown();
    }
    // The model pack slot of a shader the fake saw bound, or -1.
    int VertexSlot(int id) const {
        for (int s = 0; s < D3D11_MODEL_SLOTS; ++s)
            if (g_D3D11Shaders.modelVS[s] && fake->IdOf(g_D3D11Shaders.modelVS[s]) == id) return s;
        return -1;
    }
    int PixelSlot(int id) const {
        for (int s = 0; s < D3D11_MODEL_SLOTS; ++s)
            if (g_D3D11Shaders.modelPS[s] && fake->IdOf(g_D3D11Shaders.modelPS[s]) == id) return s;
        return -1;
    }
    int LayoutId(int normalMap, int skin) const { return fake->IdOf(g_D3D11Layouts.model[normalMap][skin]); }
};

} // namespace

// The draw-call sequence of each kind of mesh: which draws, with which shaders and layouts, over which
// index range.
TEST_F(ModelDrawD3D11, EachKindOfMeshDrawsWithItsShadersAndRanges) {
    ListSpec cube;
    cube.vertexCount = 24;
    cube.faceIndices = 36;
    cube.outlineIndices = 12;
    ListSpec strip;
    strip.vertexType = 1;
    strip.vertexCount = 10;
    strip.faceIndices = 24;
    strip.skinMatrices = 4;
    struct Draw {
        int vertexTable, vertexIndex, pixelTable, pixelIndex;
        uint32_t count;
        int skin;
    };
    struct Case {
        const char *what;
        std::vector<ListSpec> lists;
        int materialType;
        std::vector<Draw> draws;
    };
    const int lit = MODEL_SHADER_LIT_VERTEX;
    const Case cases[] = {
        {"cube", {cube}, 0, {{lit, 10, MODEL_SHADER_NORMAL_LIT_PIXEL, 8, 36, 0}}},
        {"skinned strip", {strip}, 0, {{lit, 10 + 20 * 4 * 2, MODEL_SHADER_NORMAL_LIT_PIXEL, 8, 24, 1}}},
        {"toon cube and its outline",
         {cube},
         1,
         {{lit, 10, MODEL_SHADER_TOON1_LIT_PIXEL, 8, 36, 0},
          {MODEL_SHADER_OUTLINE_VERTEX, 0, MODEL_SHADER_NORMAL_UNLIT_PIXEL, 0, 12, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DrawRecords11 r(c.lists, c.materialType);
        fake->draws.clear();
        fake->ClearCalls();
        EXPECT_EQ(DrawModelMesh_Platform(&r.mesh, -1), 0);
        const std::vector<D3D11Fake::Call> draws = fake->CallsOf("DrawIndexed");
        ASSERT_EQ(draws.size(), c.draws.size());
        for (size_t i = 0; i < c.draws.size(); ++i) {
            SCOPED_TRACE(i);
            const Draw &d = c.draws[i];
            const MODEL_TRIANGLE_LIST &list = r.lists[0];
            const bool outline = d.vertexTable == MODEL_SHADER_OUTLINE_VERTEX;
            const int64_t first = outline ? list.firstOutlineIndex : list.firstFaceIndex;
            EXPECT_EQ(draws[i].args, (std::vector<int64_t>{d.count, first, list.baseVertex}));
            EXPECT_EQ(VertexSlot(fake->draws[i].vertexShader), Slot(d.vertexTable, d.vertexIndex));
            EXPECT_EQ(PixelSlot(fake->draws[i].pixelShader), Slot(d.pixelTable, d.pixelIndex));
            EXPECT_EQ(fake->draws[i].inputLayout, LayoutId(0, d.skin));
            EXPECT_EQ(fake->draws[i].topology, uint32_t(MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
            EXPECT_EQ(fake->draws[i].stride, uint32_t(list.vertexBuffer->vertexStride));
        }
        const float *transform = BlockFloats(g_D3D11Blocks.transform);
        if (c.materialType == 1) {
            EXPECT_EQ(g_D3D11State.rasterizerDesc.CullMode, uint32_t(MD_D3D11_CULL_FRONT)) << "the outline culls front faces";
            EXPECT_EQ(transform[TRANSFORM_MODEL_FLOAT],
                      ComputeModelOutlineWidth(&r.frame, r.material.outlineWidth, r.material.outlineMinimumWidth));
            EXPECT_EQ(g_D3D11State.material.diffuse[0], 1.0f) << "the outline colour";
            EXPECT_EQ(g_D3D11State.material.diffuse[3], 1.0f);
            EXPECT_EQ(g_D3D11State.specularEnable, 0);
        } else {
            EXPECT_EQ(g_D3D11State.rasterizerDesc.CullMode, uint32_t(MD_D3D11_CULL_BACK));
        }
        if (c.lists[0].vertexType == 0) {
            EXPECT_EQ(transform[TRANSFORM_WORLD + 11], 5.0f) << "the frame's world in registers 11 to 13";
        } else {
            const float *bonesOut = BlockFloats(g_D3D11Blocks.model);
            for (int j = 0; j < 4; ++j) EXPECT_EQ(bonesOut[12 * j + 3], 10.0f) << "bone " << j;
        }
    }
}

// Toon meshes draw with the toon programs of their digits, their gradations on slots 3 and 4 read
// clamped (an entry keeps its filter), the sphere map on 5 and the brightness volume on 6.
TEST_F(ModelDrawD3D11, ToonMeshesDrawWithTheirProgramsAndGradations) {
    ListSpec cube;
    cube.vertexCount = 24;
    cube.faceIndices = 36;
    cube.outlineIndices = 12;
    const int gradation = GetDefaultToonGraph(-2), ramp = GetDefaultToonGraph(-1);
    CreateNoTextureGraphs();
    const int white = GetNoTextureGraph(1);
    ASSERT_GT(gradation, 0);
    ASSERT_GT(ramp, 0);
    struct Case {
        const char *what;
        int materialType;
        void (*change)(DrawRecords11 &);
        int vertexTable, vertexIndex, pixelTable, pixelIndex;
        int slot3, slot4, slot5;  // graph handles; 0 for an empty slot
        uint32_t filter3;
    };
    // Entry 0 (the gradation graph, wrapped, point-filtered) is a gradation, entry 1 (the ramp) a sphere map.
    const Case cases[] = {
        {"toon 1 with the default gradations", 1, [](DrawRecords11 &) {},
         MODEL_SHADER_LIT_VERTEX, 10, MODEL_SHADER_TOON1_LIT_PIXEL, 8, ramp, ramp, 0, 21},
        {"toon 1 with its own gradations, multiplied and added", 1,
         [](DrawRecords11 &r) {
             r.material.toonDiffuseGradation = r.material.toonSpecularGradation = 0;
             r.material.toonDiffuseBlendType = 2;
             r.material.toonSpecularBlendType = 1;
         },
         MODEL_SHADER_LIT_VERTEX, 10, MODEL_SHADER_TOON1_LIT_PIXEL, 2 * (4 + 10 * 2 * (1 + 2 * 1)), gradation, gradation,
         0, 0},
        {"toon 1 unlit, the gradation multiplied", 1,
         [](DrawRecords11 &r) {
             SetLightingEnable_D3D11(0);
             r.material.toonDiffuseBlendType = 2;
             r.material.toonSpecularGradation = -2;
         },
         MODEL_SHADER_UNLIT_VERTEX, 0, MODEL_SHADER_TOON1_UNLIT_PIXEL, 2, ramp, gradation, 0, 21},
        {"toon 2 with an added sphere map", 2,
         [](DrawRecords11 &r) {
             r.material.sphereMap = 1;
             r.material.sphereMapBlendType = 1;
         },
         MODEL_SHADER_LIT_VERTEX, 10, MODEL_SHADER_TOON2_LIT_PIXEL, 2 * (4 + 10 * 2), white, ramp, ramp, 21},
        {"toon 2 unlit with the alpha test", 2,
         [](DrawRecords11 &r) {
             SetLightingEnable_D3D11(0);
             r.material.alphaTestEnable = 1;
             r.material.alphaTestFunc = 7;
         },
         MODEL_SHADER_UNLIT_VERTEX, 0, MODEL_SHADER_TOON2_UNLIT_PIXEL, 1, white, ramp, 0, 21},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DrawRecords11 r({cube}, c.materialType);
        MODEL_TEXTURE_BASE textureBases[2] = {};
        textureBases[0].graph = gradation;
        textureBases[1].graph = ramp;
        MODEL_TEXTURE textures[2] = {};
        for (int i = 0; i < 2; ++i) {
            textures[i].base = &textureBases[i];
            textures[i].addressU = textures[i].addressV = 1;  // wrap
            textures[i].scaleU = textures[i].scaleV = 1.0f;
        }
        r.base->textureCount = 2;
        r.model.textures = textures;
        OneDirectionalLight();
        c.change(r);
        fake->draws.clear();
        fake->ClearCalls();
        EXPECT_EQ(DrawModelMesh_Platform(&r.mesh, -1), 0);
        ASSERT_EQ(fake->Count("DrawIndexed"), 2) << "the mesh and its outline";
        EXPECT_EQ(VertexSlot(fake->draws[0].vertexShader), Slot(c.vertexTable, c.vertexIndex));
        EXPECT_EQ(PixelSlot(fake->draws[0].pixelShader), Slot(c.pixelTable, c.pixelIndex));
        EXPECT_EQ(PixelSlot(fake->draws[1].pixelShader), Slot(MODEL_SHADER_NORMAL_UNLIT_PIXEL, r.material.alphaTestEnable))
            << "the outline, with the alpha test";
        const D3D11_DEVICE_STATE &D = g_D3D11State;
        auto view = [](int graph) { return graph > 0 ? GetGraphTextureView_D3D11(graph) : nullptr; };
        EXPECT_EQ(D.psViews[3], view(c.slot3));
        EXPECT_EQ(D.psViews[4], view(c.slot4));
        EXPECT_EQ(D.psViews[5], view(c.slot5));
        EXPECT_EQ(D.psViews[6], g_D3D11Aux.volumeView);
        for (int slot : {3, 4}) {
            SCOPED_TRACE(slot);
            EXPECT_EQ(D.samplerDesc[slot].AddressU, 3u) << "gradations are read clamped";
            EXPECT_EQ(D.samplerDesc[slot].AddressV, 3u);
        }
        EXPECT_EQ(D.samplerDesc[3].Filter, c.filter3);
        if (c.slot5) {
            EXPECT_EQ(D.samplerDesc[5].AddressU, 1u) << "the sphere map keeps its entry's addressing";
        }
    }
}

TEST_F(ModelDrawD3D11, ListsOutsideTheChoiceOrWithoutBuffersOrShadersAreNotDrawn) {
    ListSpec rigid;
    rigid.faceIndices = 4;  // one triangle and a stray index
    ListSpec second = rigid;
    DrawRecords11 r({rigid, second}, 0);
    auto drawn = [&](int listIndex) {
        fake->draws.clear();
        fake->ClearCalls();
        DrawModelMesh_Platform(&r.mesh, listIndex);
        return fake->CallsOf("DrawIndexed");
    };
    std::vector<D3D11Fake::Call> draws = drawn(-1);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].args[0], 3) << "count / 3 triangles";
    EXPECT_EQ(drawn(1).size(), 1u);
    EXPECT_EQ(drawn(2).size(), 0u) << "a list index past the end";

    MODEL_VERTEX_BUFFER *node = r.lists[0].vertexBuffer;
    r.lists[0].vertexBuffer = nullptr;
    EXPECT_EQ(drawn(-1).size(), 1u) << "a list without device buffers is skipped";
    r.lists[0].vertexBuffer = node;

    r.material.diffuse[3] = 0.0f;
    EXPECT_EQ(drawn(-1).size(), 0u) << "a fully transparent material";
    r.material.diffuse[3] = 1.0f;

    // A shader that cannot be made skips the list, says so, and is tried again by the next draw.
    r.material.alphaTestEnable = 1;
    r.material.alphaTestFunc = 7;  // the alpha-test variants: pixel slots not made yet
    r.material.alphaTestRef = 128;
    fake->FailCall("CreatePixelShader", MD_E_FAIL, 0);
    EXPECT_EQ(drawn(-1).size(), 0u);
    EXPECT_TRUE(log.Contains("MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２\r\n"));
    fake->ClearFailures();
    draws = drawn(-1);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(PixelSlot(fake->draws.back().pixelShader), Slot(MODEL_SHADER_NORMAL_LIT_PIXEL, 1 + 8));
    EXPECT_EQ(g_D3D11State.alphaRef, 128);
    EXPECT_EQ(g_D3D11State.alphaFunc, 7);
    r.material.alphaTestEnable = 0;
    drawn(-1);
    EXPECT_EQ(g_D3D11State.alphaRef, -1) << "every pixel passes";
}

TEST_F(ModelDrawD3D11, FreeBoneListIsSkinnedOnceForBothPasses) {
    ListSpec freeBone;
    freeBone.vertexType = 3;
    freeBone.vertexCount = 4;
    freeBone.faceIndices = 6;
    freeBone.outlineIndices = 6;
    DrawRecords11 r({freeBone}, 2);
    MODEL_TRIANGLE_LIST &list = r.lists[0];
    uint8_t *recs = AlignModelRecords(list.positions);
    for (int i = 0; i < 4; ++i) {
        const int32_t index = 1;
        const float weight = 1.0f;
        std::memcpy(recs + 48 * i + 32, &index, 4);
        std::memcpy(recs + 48 * i + 36, &weight, 4);
    }
    const int buffer = fake->IdOf(list.vertexBuffer->slots[0]);
    auto skinnings = [&] {
        int n = 0;
        for (const D3D11Fake::Upload &u : fake->uploads) n += u.resource == buffer ? 1 : 0;
        return n;
    };
    const int filled = skinnings();  // the buffer's own fill
    fake->draws.clear();
    fake->ClearCalls();
    DrawModelMesh_Platform(&r.mesh, -1);
    EXPECT_EQ(fake->Count("DrawIndexed"), 2) << "the mesh and its outline";
    EXPECT_EQ(skinnings() - filled, 1) << "skinned once in the mesh draw";
    EXPECT_EQ(VertexSlot(fake->draws.back().vertexShader), Slot(MODEL_SHADER_OUTLINE_VERTEX, 0)) << "rigid shaders";
    EXPECT_EQ(BlockFloats(g_D3D11Blocks.transform)[TRANSFORM_WORLD + 11], 0.0f) << "the identity world";
    ASSERT_NE(list.outlineVertices, nullptr);
    EXPECT_EQ(Read<float>(static_cast<const uint8_t *>(list.outlineVertices) + 64), 11.0f) << "vertex 1 moved by bone 1";
    DrawModelMesh_Platform(&r.mesh, -1);
    EXPECT_EQ(skinnings() - filled, 2) << "the next mesh draw skins again";
}

TEST_F(ModelDrawD3D11, InstancedRigidListDrawsInBatchesWithTheFourBoneShaders) {
    ListSpec rigid;
    rigid.vertexCount = 4;
    rigid.faceIndices = 6;
    rigid.instances = 2;
    DrawRecords11 r({rigid}, 0, 1);
    std::vector<MAT3X4F> table(3 * 4);
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 4; ++k) table[size_t(4 * i + k)] = MAT3X4F{};
        table[size_t(4 * i)].m[0][3] = float(100 * (i + 1));
    }
    r.model.instanceCount = 3;
    r.model.instanceMatrices = table.data();
    ASSERT_EQ(r.lists[0].instancesPerDraw, 2);
    fake->draws.clear();
    fake->ClearCalls();
    DrawModelMesh_Platform(&r.mesh, -1);
    const std::vector<D3D11Fake::Call> draws = fake->CallsOf("DrawIndexed");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].args[0], 12) << "two instances";
    EXPECT_EQ(draws[1].args[0], 6) << "the third";
    EXPECT_EQ(VertexSlot(fake->draws[0].vertexShader), Slot(MODEL_SHADER_LIT_VERTEX, 10 + 20 * 4 * 2));
    EXPECT_EQ(fake->draws[0].inputLayout, LayoutId(0, 1));
    EXPECT_EQ(BlockFloats(g_D3D11Blocks.model)[3], 300.0f) << "the last batch's instance 0 is the third";
}
