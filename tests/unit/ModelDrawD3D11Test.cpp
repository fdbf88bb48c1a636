// The Direct3D 11 mesh draw on the recording fake, over synthetic lists in a model base's device
// buffers: the draws of the mesh pass and the toon outline pass with the shaders, input layouts and
// matrices each list chooses, the free-bone list skinned once per mesh draw, instanced batches, the
// lists and meshes not drawn, the normal-mapped, two-layer and shadow-receiving programs, and the
// user-shader mode.
#include "unit/FailingLibMemory.h"
#include "unit/ModelRenderTestUtil.h"
#include "unit/ModelTestUtil.h"

#include "MdGfxD3D11ShadowMap.h"
#include "MdGfxState.h"
#include "MdGraph.h"
#include "MdModel.h"
#include "MdModelInternal.h"
#include "MdModelVertexBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace modeltest;

namespace {

// Each test builds a synthetic mesh, draws it through DrawModelMesh_Platform and compares what the
// fake recorded with a table of expected draws. The expected shader is a table start plus an index
// composed from the material's and list's digits; the recorded shader id is turned back into a
// pack slot by the fixture, so the two meet as plain slot numbers. Device, lighting and camera
// state are globals that outlive a single draw, so the cases clear the fake's logs just before
// drawing and undo the state they changed. Constant blocks and device state are read after the
// call and therefore show what the last pass left behind.
int Slot(int table, int index) { return GetModelShaderTableStart_D3D11(table) + index; }

// One directional light on the device, lighting on.
void OneDirectionalLight() {
    // Lighting state is global and some cases switch it off or add lights, so this function
    // doubles as the way back to the common starting point.
    SetLightingEnable_D3D11(1);
    LIGHT_PARAM light = {};
    light.type = 3;
    light.direction[2] = 1.0f;
    SetLightState_D3D11(0, &light);
    // The loop also switches off slots 1 to 5, so lights enabled by an earlier four-light case do
    // not count in the next shader choice.
    for (int i = 0; i < 6; ++i) SetLightEnable_D3D11(i, i == 0);
    // The number of used slots is written straight into the graphics state beside the device
    // calls. It has to agree with the enabled lights; the four-light case below sets it to 4 in
    // the same way.
    g_GraphicsState.lights.deviceSlotsUsed = 1;
}

// Fixture with the model system started and one light on. Its helpers translate the ids recorded
// by the fake into shader slots and layouts, so expectations can be written as table and index
// rather than as object ids.
class ModelDrawD3D11 : public ModelDrawStateD3D11 {
protected:
    // The base fixture comes first because the light calls and the model system work on the state
    // it prepares. A failed start ends the set-up before any light is set.
    void SetUp() override {
        ModelDrawStateD3D11::SetUp();
        ASSERT_EQ(StartModelSystem(), 0);
        OneDirectionalLight();
    }
    // Reverse order of the set-up: the model system ends while the state of the base fixture still
    // exists.
    void TearDown() override {
        TerminateModelSystem();
        ModelDrawStateD3D11::TearDown();
    }
    // The model pack slot of a shader the fake saw bound, or -1.
    int VertexSlot(int id) const {
        // Slots are filled as draws ask for their shaders, so empty ones are skipped before their
        // id is looked up. An id outside the pack, such as that of a user shader, gives -1, which
        // matches no expected slot.
        for (int s = 0; s < D3D11_MODEL_SLOTS; ++s)
            if (g_D3D11Shaders.modelVS[s] && fake->IdOf(g_D3D11Shaders.modelVS[s]) == id) return s;
        return -1;
    }
    // Same search over the pixel shaders, which have a slot array of their own; a vertex id must
    // not be looked up here.
    int PixelSlot(int id) const {
        for (int s = 0; s < D3D11_MODEL_SLOTS; ++s)
            if (g_D3D11Shaders.modelPS[s] && fake->IdOf(g_D3D11Shaders.modelPS[s]) == id) return s;
        return -1;
    }
    // Layouts are indexed by two switches, tangents for a normal map and bone data for skinning:
    // (0, 1) is the skinned layout without tangents.
    int LayoutId(int normalMap, int skin) const { return fake->IdOf(g_D3D11Layouts.model[normalMap][skin]); }
};

} // namespace

// The draw-call sequence of each kind of mesh: which draws, with which shaders and layouts, over which
// index range.
TEST_F(ModelDrawD3D11, EachKindOfMeshDrawsWithItsShadersAndRanges) {
    // The normal map of the strip is turned off so that only skinning separates it from the cube:
    // the vertex index becomes 10 + 20 * 4 * 2 = 170 and the layout (0, 1). With the normal map
    // left on, both would be different.
    const ListSpec cube = CubeAndStrips()[0];
    ListSpec strip = CubeAndStrips()[1];
    strip.normalMap = false;
    // One expected draw. The vertex and pixel shaders are given as table and index, count is the
    // number of indices, and skin picks the second layout switch.
    struct Draw {
        int vertexTable, vertexIndex, pixelTable, pixelIndex;
        uint32_t count;
        int skin;
    };
    // A case lists its draws in the order they must be issued, so a toon material has the mesh
    // first and the outline second.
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
        DrawnMesh r(c.lists, c.materialType, true);
        // The fake keeps draws and calls in separate logs. Both are emptied together so that entry
        // i of one describes the same draw as entry i of the other.
        fake->draws.clear();
        fake->ClearCalls();
        EXPECT_EQ(DrawModelMesh_Platform(&r.mesh, -1), 0);
        const std::vector<D3D11Fake::Call> draws = fake->CallsOf("DrawIndexed");
        // A fatal check, because the loop below indexes both logs by the expected count.
        ASSERT_EQ(draws.size(), c.draws.size());
        for (size_t i = 0; i < c.draws.size(); ++i) {
            SCOPED_TRACE(i);
            const Draw &d = c.draws[i];
            const MODEL_TRIANGLE_LIST &list = r.lists[0];
            // The vertex table tells the outline draw apart. It reads its own index range but
            // shares the base vertex and the buffers of the mesh draw.
            const bool outline = d.vertexTable == MODEL_SHADER_OUTLINE_VERTEX;
            const int64_t first = outline ? list.firstOutlineIndex : list.firstFaceIndex;
            // The arguments are in DrawIndexed order: index count, first index, base vertex. The
            // last two come from the list, since they depend on where its data was placed in the
            // buffers.
            EXPECT_EQ(draws[i].args, (std::vector<int64_t>{d.count, first, list.baseVertex}));
            EXPECT_EQ(VertexSlot(fake->draws[i].vertexShader), Slot(d.vertexTable, d.vertexIndex));
            EXPECT_EQ(PixelSlot(fake->draws[i].pixelShader), Slot(d.pixelTable, d.pixelIndex));
            EXPECT_EQ(fake->draws[i].inputLayout, LayoutId(0, d.skin));
            EXPECT_EQ(fake->draws[i].topology, uint32_t(MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
            EXPECT_EQ(fake->draws[i].stride, uint32_t(list.vertexBuffer->vertexStride));
        }
        // The block holds what was written last, so for the toon case the values checked here are
        // those of the outline pass, not of the mesh pass.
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
            // Each bone takes three rows of four floats, so 12 * j + 3 is the last float of bone
            // j's first row, its x translation; bone 2, for example, is read at float 27.
            for (int j = 0; j < 4; ++j) EXPECT_EQ(bonesOut[12 * j + 3], 10.0f) << "bone " << j;
        }
    }
}

// While a shadow map is the draw target the mesh pass takes the shadow-map programs, culls nothing
// and draws no outline; a material of a special output type takes the unlit vertex
// program without fog and its type's pixel program.
TEST_F(ModelDrawD3D11, ShadowMapPassAndSpecialTypesDrawWithTheirPrograms) {
    const ListSpec cube = CubeAndStrips()[0];
    // The handle is made without a size or device objects, unlike ShadowMapInSlot0 below. Here the
    // map only has to be the number found in render target 0.
    const int map = CreateTypedHandle(HANDLE_TYPE_SHADOWMAP, 0, -1);
    ASSERT_GT(map, 0);
    // The flag says whether the map is the draw target during the case; the other fields are the
    // material and the one draw expected from it.
    struct Case {
        const char *what;
        int materialType;
        bool intoShadowMap;
        int vertexTable, vertexIndex, pixelTable, pixelIndex;
    };
    const Case cases[] = {
        {"toon cube into a shadow map", 1, true, MODEL_SHADER_SHADOW_VERTEX, 0, MODEL_SHADER_SHADOW_TOON_PIXEL, 0},
        {"normal cube into a shadow map", 0, true, MODEL_SHADER_SHADOW_VERTEX, 0, MODEL_SHADER_SHADOW_PIXEL, 0},
        {"cube of special type 5", 5, false, MODEL_SHADER_UNLIT_VERTEX, 0, MODEL_SHADER_SPECIAL_PIXEL, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DrawnMesh r({cube}, c.materialType, true);
        const int saved = g_GraphicsState.draw.renderTargets[0];
        // The target is replaced after the mesh is built and put back right after the draw, before
        // any fatal check can leave the test with the shadow map still set.
        if (c.intoShadowMap) g_GraphicsState.draw.renderTargets[0] = map;
        fake->draws.clear();
        fake->ClearCalls();
        EXPECT_EQ(DrawModelMesh_Platform(&r.mesh, -1), 0);
        g_GraphicsState.draw.renderTargets[0] = saved;
        // The same toon material gives two draws on an ordinary target, so one draw shows that the
        // outline was left out.
        ASSERT_EQ(fake->draws.size(), 1u) << "the mesh pass alone";
        EXPECT_EQ(VertexSlot(fake->draws[0].vertexShader), Slot(c.vertexTable, c.vertexIndex));
        EXPECT_EQ(PixelSlot(fake->draws[0].pixelShader), Slot(c.pixelTable, c.pixelIndex));
        if (c.intoShadowMap) {
            EXPECT_EQ(g_D3D11State.rasterizerDesc.CullMode, uint32_t(MD_D3D11_CULL_NONE));
        }
    }
    DeleteTypedHandle(map);
}

// Toon meshes draw with the toon programs of their digits, their gradations on slots 3 and 4 read
// clamped (an entry keeps its filter), the sphere map on 5 and the brightness volume on 6.
TEST_F(ModelDrawD3D11, ToonMeshesDrawWithTheirProgramsAndGradations) {
    // A rigid cube with an outline range of 12 indices; without that range the second draw counted
    // below would not exist.
    ListSpec cube;
    cube.vertexCount = 24;
    cube.faceIndices = 36;
    cube.outlineIndices = 12;
    // The two default graphs have different views, so a mix-up of slots 3 and 4 shows in the
    // comparison. The white graph is what the toon 2 cases expect in slot 3.
    const int gradation = GetDefaultToonGraph(-2), ramp = GetDefaultToonGraph(-1);
    CreateNoTextureGraphs();
    const int white = GetNoTextureGraph(1);
    ASSERT_GT(gradation, 0);
    ASSERT_GT(ramp, 0);
    // The change function edits the material or the lighting just before the draw. The slot fields
    // hold graph handles that are turned into views only when compared, and filter3 is the filter
    // expected on slot 3.
    struct Case {
        const char *what;
        int materialType;
        void (*change)(DrawnMesh &);
        int vertexTable, vertexIndex, pixelTable, pixelIndex;
        int slot3, slot4, slot5;  // graph handles; 0 for an empty slot
        uint32_t filter3;
    };
    // Entry 0 (the gradation graph, wrapped, point-filtered) is a gradation, entry 1 (the ramp) a sphere map.
    const Case cases[] = {
        {"toon 1 with the default gradations", 1, [](DrawnMesh &) {},
         MODEL_SHADER_LIT_VERTEX, 10, MODEL_SHADER_TOON1_LIT_PIXEL, 8, ramp, ramp, 0, 21},
        {"toon 1 with its own gradations, multiplied and added", 1,
         [](DrawnMesh &r) {
             // Index 0 names texture entry 0, so both slots show the gradation graph and slot 3
             // takes that entry's filter, 0 instead of 21. Both blend digits are 1 here, which
             // gives the pixel index 2 * (4 + 10 * 2 * (1 + 2 * 1)) = 128.
             r.material.toonDiffuseGradation = r.material.toonSpecularGradation = 0;
             r.material.toonDiffuseBlendType = 2;
             r.material.toonSpecularBlendType = 1;
         },
         MODEL_SHADER_LIT_VERTEX, 10, MODEL_SHADER_TOON1_LIT_PIXEL, 2 * (4 + 10 * 2 * (1 + 2 * 1)), gradation, gradation,
         0, 0},
        {"toon 1 unlit, the gradation multiplied", 1,
         [](DrawnMesh &r) {
             // Lighting stays off until the next case calls OneDirectionalLight. The negative
             // gradation number picks a default graph instead of a texture entry, so -2 puts the
             // gradation graph in slot 4.
             SetLightingEnable_D3D11(0);
             r.material.toonDiffuseBlendType = 2;
             r.material.toonSpecularGradation = -2;
         },
         MODEL_SHADER_UNLIT_VERTEX, 0, MODEL_SHADER_TOON1_UNLIT_PIXEL, 2, ramp, gradation, 0, 21},
        {"toon 2 with an added sphere map", 2,
         [](DrawnMesh &r) {
             // Entry 1 is the ramp, which therefore appears in slot 5 as well as in slot 4. The
             // added sphere map contributes the digit 1: 2 * (4 + 10 * 2) = 48.
             r.material.sphereMap = 1;
             r.material.sphereMapBlendType = 1;
         },
         MODEL_SHADER_LIT_VERTEX, 10, MODEL_SHADER_TOON2_LIT_PIXEL, 2 * (4 + 10 * 2), white, ramp, ramp, 21},
        {"toon 2 unlit with the alpha test", 2,
         [](DrawnMesh &r) {
             // The alpha test is the lowest digit of the pixel index, so the unlit program 0
             // becomes 1 and the outline's program moves from 0 to 1 too.
             SetLightingEnable_D3D11(0);
             r.material.alphaTestEnable = 1;
             r.material.alphaTestFunc = 7;
         },
         MODEL_SHADER_UNLIT_VERTEX, 0, MODEL_SHADER_TOON2_UNLIT_PIXEL, 1, white, ramp, 0, 21},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DrawnMesh r({cube}, c.materialType, true);
        // The entries live on the stack and the model only points at them, so they are rebuilt for
        // each case and must stay alive until the draw has returned.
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
        // The light is restored before the change runs, not after it, because two of the changes
        // switch lighting off.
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
        // Entry 0 asks for wrapping, so in the case that uses it as a gradation the clamp must
        // come from the draw code overriding the entry.
        for (int slot : {3, 4}) {
            SCOPED_TRACE(slot);
            EXPECT_EQ(D.samplerDesc[slot].AddressU, 3u) << "gradations are read clamped";
            EXPECT_EQ(D.samplerDesc[slot].AddressV, 3u);
        }
        EXPECT_EQ(D.samplerDesc[3].Filter, c.filter3);
        // Without a sphere map the sampler of slot 5 is not part of the expectation, only its
        // empty view is.
        if (c.slot5) {
            EXPECT_EQ(D.samplerDesc[5].AddressU, 1u) << "the sphere map keeps its entry's addressing";
        }
    }
}

// Conditions that keep a list or the whole mesh from being drawn are switched on one at a time and
// off again, so each count belongs to one cause alone.
TEST_F(ModelDrawD3D11, ListsOutsideTheChoiceOrWithoutBuffersOrShadersAreNotDrawn) {
    ListSpec rigid;
    rigid.faceIndices = 4;  // one triangle and a stray index
    ListSpec second = rigid;
    DrawnMesh r({rigid, second}, 0, true);
    // Draws with a list choice, where -1 means all lists, and returns only the calls of that draw,
    // because the logs are cleared first.
    auto drawn = [&](int listIndex) {
        fake->draws.clear();
        fake->ClearCalls();
        DrawModelMesh_Platform(&r.mesh, listIndex);
        return fake->CallsOf("DrawIndexed");
    };
    std::vector<D3D11Fake::Call> draws = drawn(-1);
    ASSERT_EQ(draws.size(), 2u);
    // Four indices make 4 / 3 = 1 whole triangle, so three indices are drawn and the stray one is
    // dropped.
    EXPECT_EQ(draws[0].args[0], 3) << "count / 3 triangles";
    EXPECT_EQ(drawn(1).size(), 1u);
    EXPECT_EQ(drawn(2).size(), 0u) << "a list index past the end";

    // The pointer is kept and put back because the base still owns the buffer node; only the
    // list's link to it is taken away.
    MODEL_VERTEX_BUFFER *node = r.lists[0].vertexBuffer;
    r.lists[0].vertexBuffer = nullptr;
    EXPECT_EQ(drawn(-1).size(), 1u) << "a list without device buffers is skipped";
    r.lists[0].vertexBuffer = node;

    r.material.diffuse[3] = 0.0f;
    EXPECT_EQ(drawn(-1).size(), 0u) << "a fully transparent material";
    r.material.diffuse[3] = 1.0f;

    // A shader that cannot be made skips the list, says so, and is tried again by the next draw.
    r.material.alphaTestEnable = 1;
    // A variant already made would be reused without asking the device, and the failure set below
    // would never be met. The alpha test adds 1 to the pixel index, so 8 becomes 9, a slot still
    // empty at this point.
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
    // The reference is reset by a draw without the alpha test; a value left at 128 would go on
    // discarding pixels of later meshes.
    EXPECT_EQ(g_D3D11State.alphaRef, -1) << "every pixel passes";
}

// Skinning of a free-bone list runs on the processor and is uploaded to its vertex buffer. The
// test counts those uploads to show that the outline pass reuses the mesh pass's result, and that
// a failed allocation does not leave the list marked as done.
TEST_F(ModelDrawD3D11, FreeBoneListIsSkinnedOnceForBothPasses) {
    ListSpec freeBone;
    freeBone.vertexType = 3;
    freeBone.vertexCount = 4;
    freeBone.faceIndices = 6;
    freeBone.outlineIndices = 6;
    DrawnMesh r({freeBone}, 2, true);
    MODEL_TRIANGLE_LIST &list = r.lists[0];
    uint8_t *recs = r.Records(0);
    // The source records are 48 bytes apart, with a bone index at byte 32 and its weight at byte
    // 36. Each of the four vertices is bound fully to bone 1.
    for (int i = 0; i < 4; ++i) {
        const int32_t index = 1;
        const float weight = 1.0f;
        std::memcpy(recs + 48 * i + 32, &index, 4);
        std::memcpy(recs + 48 * i + 36, &weight, 4);
    }
    const int buffer = fake->IdOf(list.vertexBuffer->slots[0]);
    // Counts the uploads to this buffer since the test began. The results below are differences
    // from the first count and add up from 1 to 3, so the upload log must not be emptied in
    // between.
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
    // Output vertices are 64 bytes apart, unlike the 48-byte source records, so byte 64 is the
    // first float of vertex 1.
    EXPECT_EQ(Read<float>(static_cast<const uint8_t *>(list.outlineVertices) + 64), 11.0f) << "vertex 1 moved by bone 1";
    DrawModelMesh_Platform(&r.mesh, -1);
    EXPECT_EQ(skinnings() - filled, 2) << "the next mesh draw skins again";

    // Without its processor array the list draws its buffer as it is, in both passes.
    ReleaseTriangleListCpuVertices_Platform(&list);
    {
        // The first allocation is refused, so the mesh pass draws the buffer without skinning. The
        // second request, from the outline pass, succeeds, which is why two requests lead to only
        // one further upload and still two draws.
        FailingLibAllocation failing("MdModelMeshD3D11.cpp", 1);
        fake->ClearCalls();
        DrawModelMesh_Platform(&r.mesh, -1);
        EXPECT_EQ(failing.Seen(), 2) << "refused in the mesh pass, asked again in the outline pass";
    }
    EXPECT_EQ(fake->Count("DrawIndexed"), 2);
    EXPECT_EQ(skinnings() - filled, 3) << "skinned in the outline pass";
    ReleaseTriangleListCpuVertices_Platform(&list);
    // The mark left by the previous draw is removed by hand; otherwise the check below could not
    // tell an old mark from one set by the failing call.
    list.apiPrivate = nullptr;
    {
        FailingLibAllocation failing("MdModelMeshD3D11.cpp", 1);
        EXPECT_EQ(SkinFreeBoneListToBuffer_D3D11(r.frame.base, &list, &r.frame, nullptr), -1);
    }
    EXPECT_EQ(list.outlineVertices, nullptr);
    EXPECT_EQ(list.apiPrivate, nullptr) << "not marked as skinned";
    EXPECT_EQ(skinnings() - filled, 3) << "nothing uploaded";
}

// Three instances with room for two per draw must be split into a full batch and a remainder. The
// instances get their matrices through the bone block, which is why a rigid list ends up with the
// skinned layout and program.
TEST_F(ModelDrawD3D11, InstancedRigidListDrawsInBatchesWithTheFourBoneShaders) {
    ListSpec rigid;
    rigid.vertexCount = 4;
    rigid.faceIndices = 6;
    rigid.instances = 2;
    DrawnMesh r({rigid}, 0, true, 1);
    // Four matrices for each of three instances, stored instance after instance. Only the first
    // matrix of each is set, with x translations of 100, 200 and 300, so the number found in the
    // block tells which instance was sent.
    std::vector<MAT3X4F> table(3 * 4);
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 4; ++k) table[size_t(4 * i + k)] = MAT3X4F{};
        table[size_t(4 * i)].m[0][3] = float(100 * (i + 1));
    }
    r.model.instanceCount = 3;
    // The model only points at the table, which therefore has to outlive the draw.
    r.model.instanceMatrices = table.data();
    ASSERT_EQ(r.lists[0].instancesPerDraw, 2);
    fake->draws.clear();
    fake->ClearCalls();
    DrawModelMesh_Platform(&r.mesh, -1);
    const std::vector<D3D11Fake::Call> draws = fake->CallsOf("DrawIndexed");
    ASSERT_EQ(draws.size(), 2u);
    // The indices of a list are repeated per instance in a batch: 6 * 2 = 12 for the first draw
    // and 6 * 1 = 6 for the second.
    EXPECT_EQ(draws[0].args[0], 12) << "two instances";
    EXPECT_EQ(draws[1].args[0], 6) << "the third";
    EXPECT_EQ(VertexSlot(fake->draws[0].vertexShader), Slot(MODEL_SHADER_LIT_VERTEX, 10 + 20 * 4 * 2));
    EXPECT_EQ(fake->draws[0].inputLayout, LayoutId(0, 1));
    EXPECT_EQ(BlockFloats(g_D3D11Blocks.model)[3], 300.0f) << "the last batch's instance 0 is the third";
}

namespace {

// Three texture entries on the model over graphs of the model system (their views tell them apart):
// entry 0 the first diffuse layer, entry 1 the normal map, entry 2 the second diffuse layer.
struct ThreeTextures {
    // The model is given a pointer to this array, so the object must stay where it is and alive
    // for every draw made with the mesh.
    MODEL_TEXTURE entries[3] = {};
    int graphs[3] = {};
    explicit ThreeTextures(DrawnMesh &r) {
        CreateNoTextureGraphs();
        graphs[0] = GetNoTextureGraph(2);
        graphs[1] = CreateGradationGraph();
        graphs[2] = GetDefaultToonGraph(-1);
        for (int i = 0; i < 3; ++i) {
            // With the user graph switched on, an entry supplies the given graph directly and
            // needs no texture base behind it.
            entries[i].userGraphOn = 1;
            entries[i].userGraph = graphs[i];
            entries[i].addressU = entries[i].addressV = 1;  // wrap
            entries[i].scaleU = entries[i].scaleV = 1.0f;
            entries[i].filterMode = 1;
        }
        r.model.textures = entries;
        r.base->textureCount = 3;
        // All three textures are wired up at once, but only one layer is counted. A case enables
        // the second layer by raising the count to 2, and the normal map stays unbound as long as
        // the list has no tangents.
        r.material.diffuseLayerCount = 1;
        r.material.diffuseLayers[0].texture = 0;
        r.material.base->normalMapTexture = 1;
        r.material.diffuseLayers[1].texture = 2;
    }
    ID3D11ShaderResourceView *View(int i) const { return GetGraphTextureView_D3D11(graphs[i]); }
};

// A shadow map with its objects made on the fake, in shadow-map slot 0.
struct ShadowMapInSlot0 {
    // The handle is created before the constructor body runs, so the record fetched there exists.
    int handle = CreateTypedHandle(HANDLE_TYPE_SHADOWMAP, 0, -1);
    ShadowMapInSlot0() {
        SHADOW_MAP_RECORD *s = GetShadowMapRecord(handle, 1);
        s->bitDepth = 16;
        s->width = s->height = 64;
        // A non-fatal check, because the fatal ones return from the function and cannot be used in
        // a constructor.
        EXPECT_EQ(CreateShadowMapObjects_D3D11(s, 0), 0);
        g_ShadowMapSlots[0] = handle;
        g_ShadowMapSlotCount = 1;
    }
    ~ShadowMapInSlot0() {
        // The slot and the count are cleared before the handle is deleted, so no draw can find a
        // slot naming a map that is gone.
        g_ShadowMapSlots[0] = 0;
        g_ShadowMapSlotCount = 0;
        DeleteTypedHandle(handle);
    }
    ID3D11ShaderResourceView *View() const { return GetShadowMapView_D3D11(handle); }
};

} // namespace

// The normal-mapped, two-layer and shadow-receiving variants of normal materials: the programs their
// digits choose, the layout with tangents, and the views of the normal map (slot 1), the second
// layer (slot 7) and the shadow map (slot 8).
TEST_F(ModelDrawD3D11, NormalMappedTwoLayerAndShadowReceivingMaterialsDrawWithTheirPrograms) {
    // The variants are bits, so one case can combine several; each bit changes its own digit of
    // the shader indices.
    enum Variant { kNormalMap = 1, kLayer = 2, kShadow = 4, kUnlit = 8, kFourLights = 16, kSkinned = 32 };
    struct Case {
        const char *what;
        int variant;
        int layerBlend;  // the second layer's blend type
        int vertexTable, vertexIndex, pixelTable, pixelIndex;
    };
    const int lit = MODEL_SHADER_LIT_VERTEX, litPixel = MODEL_SHADER_NORMAL_LIT_PIXEL;
    // A normal map counts 1, skinning 2 and a received shadow 2 * 3 in the vertex digit; in the
    // pixel digit the second layer counts 2 * (blend type + 1) and the shadow 2 * 5. With all of
    // them and blend type 3, the vertex index is 10 + 80 * 9 = 730 and the pixel index 2 * (4 + 10
    // * 19) = 388.
    const Case cases[] = {
        {"normal map", kNormalMap, 0, lit, 10 + 20 * 4 * 1, litPixel, 2 * (4 + 10 * 1)},
        {"second layer multiplied", kLayer, 2, lit, 10, litPixel, 2 * (4 + 10 * 2 * 3)},
        {"second layer by its alpha, unlit", kLayer | kUnlit, 0, MODEL_SHADER_UNLIT_VERTEX, 0,
         MODEL_SHADER_NORMAL_UNLIT_PIXEL, 2 * 1},
        {"second layer added, unlit", kLayer | kUnlit, 1, MODEL_SHADER_UNLIT_VERTEX, 0, MODEL_SHADER_NORMAL_UNLIT_PIXEL,
         2 * 2},
        {"shadow received", kShadow, 0, lit, 10 + 20 * 4 * 2 * 3, litPixel, 2 * (4 + 10 * 2 * 5)},
        {"all three, four-bone", kNormalMap | kLayer | kShadow | kSkinned, 3, lit, 10 + 20 * 4 * (1 + 2 * (1 + 3)),
         litPixel, 2 * (4 + 10 * (1 + 2 * (4 + 5)))},
        {"normal map and shadow with four lights: per pixel", kNormalMap | kShadow | kFourLights, 0,
         MODEL_SHADER_PIXEL_LIT_VERTEX, 4 * (1 + 2 * 3), MODEL_SHADER_NORMAL_PIXEL_LIT, 2 * (3 + 6 * (1 + 2 * 5))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ListSpec spec;
        spec.vertexCount = 24;
        spec.faceIndices = 36;
        spec.normalMap = (c.variant & kNormalMap) != 0;
        if (c.variant & kSkinned) {
            spec.vertexType = 1;
            spec.skinMatrices = 4;
        }
        DrawnMesh r({spec}, 0, true);
        ThreeTextures textures(r);
        if (c.variant & kLayer) {
            r.material.diffuseLayerCount = 2;
            r.material.diffuseLayers[1].blendType = c.layerBlend;
        }
        // Held by pointer so that the map exists only in the cases that ask for it; it leaves its
        // slot at the end of the iteration, before the next case chooses its programs.
        std::unique_ptr<ShadowMapInSlot0> shadow;
        if (c.variant & kShadow) shadow = std::make_unique<ShadowMapInSlot0>();
        if (c.variant & kUnlit) SetLightingEnable_D3D11(0);
        if (c.variant & kFourLights) {
            LIGHT_PARAM light = {};
            light.type = 3;
            light.direction[2] = 1.0f;
            // The same light fills slots 0 to 3, while 4 and 5 remain off. With four lights the
            // normal-mapped, shadowed list moves to the per-pixel lighting tables, where the index
            // is composed with other factors: 2 * (3 + 6 * 11) = 138.
            for (int i = 0; i < 4; ++i) {
                SetLightState_D3D11(i, &light);
                SetLightEnable_D3D11(i, 1);
            }
            g_GraphicsState.lights.deviceSlotsUsed = 4;
        }
        fake->draws.clear();
        EXPECT_EQ(DrawModelMesh_Platform(&r.mesh, -1), 0);
        ASSERT_EQ(fake->draws.size(), 1u);
        const D3D11Fake::Drawn &d = fake->draws[0];
        EXPECT_EQ(d.count, 36u);
        EXPECT_EQ(VertexSlot(d.vertexShader), Slot(c.vertexTable, c.vertexIndex));
        EXPECT_EQ(PixelSlot(d.pixelShader), Slot(c.pixelTable, c.pixelIndex));
        const int normalMap = (c.variant & kNormalMap) ? 1 : 0, skin = (c.variant & kSkinned) ? 1 : 0;
        EXPECT_EQ(d.inputLayout, LayoutId(normalMap, skin));
        EXPECT_EQ(d.stride, uint32_t(GetModelVertexStride_D3D11(normalMap, skin)));

        const D3D11_DEVICE_STATE &st = g_D3D11State;
        EXPECT_EQ(st.psViews[0], textures.View(0));
        // The material names a normal map in every case, so an empty slot 1 shows that the list's
        // own vertex format decides about it.
        EXPECT_EQ(st.psViews[1], normalMap ? textures.View(1) : nullptr);
        EXPECT_EQ(st.psViews[7], (c.variant & kLayer) ? textures.View(2) : nullptr);
        if (c.variant & kLayer) {
            EXPECT_EQ(st.samplerDesc[7].AddressU, 1u) << "the second layer's entry addresses its sampler";
            EXPECT_EQ(st.samplerDesc[7].Filter, 21u);
        }
        EXPECT_EQ(st.psViews[8], shadow ? shadow->View() : nullptr);
        // Guards the comparisons above: if a graph had no view, both sides would be null and the
        // equality would prove nothing.
        EXPECT_NE(st.psViews[0], nullptr);
        if (shadow) {
            EXPECT_NE(st.psViews[8], nullptr);
        }
        // Checked in every case, since the clamp on slot 8 is expected whether or not a shadow map
        // is bound there.
        EXPECT_EQ(st.samplerDesc[8].AddressU, 3u) << "shadow maps are clamped";
        // The matrices the vertex programs read: the frame's world, or the bones.
        if (skin) {
            EXPECT_EQ(BlockFloats(g_D3D11Blocks.model)[3], 10.0f);
        } else {
            EXPECT_EQ(BlockFloats(g_D3D11Blocks.transform)[TRANSFORM_WORLD + 11], 5.0f);
        }
        // Undoes the unlit and four-light variants, since the lighting digits of the next case
        // assume one light.
        OneDirectionalLight();
    }
}

// In double precision a rigid list's world goes out multiplied by the view (the device view the
// identity for the draw, the camera's put back after it); with a shadow map in a slot the world goes
// out on its own and the view is not touched.
TEST_F(ModelDrawD3D11, DoublePrecisionSendsTheWorldAloneWhileAShadowMapIsInASlot) {
    // The camera is global state and is edited directly here, so its precision flag and both forms
    // of the view are saved and put back at the end.
    CAMERA_STATE &C = g_GraphicsState.camera;
    const int savedPrecision = C.matrixPrecisionDouble;
    const MAT4D savedViewD = C.viewD;
    const MAT4F savedViewF = C.viewF;
    C.matrixPrecisionDouble = 1;
    LoadIdentityMatrixD(&C.viewD);
    // The view keeps its translation in row 3, while the frame's world matrix below keeps it in
    // column 3, so 100 and 5 are both movements along z.
    C.viewD.m[3][2] = 100.0;  // the view moves everything 100 along z
    LoadIdentityMatrix(&C.viewF);
    C.viewF.m[3][2] = 100.0f;
    ListSpec rigid;
    DrawnMesh r({rigid}, 0, true);
    // The matrix is cleared as a whole before its double form is filled with an identity and z =
    // 5, leaving no remains of the single-precision values.
    std::memset(&r.frame.localToWorld, 0, sizeof r.frame.localToWorld);
    for (int i = 0; i < 3; ++i) r.frame.localToWorld.d.m[i][i] = 1.0;
    r.frame.localToWorld.d.m[2][3] = 5.0;
    float *transform = BlockFloats(g_D3D11Blocks.transform);
    // Without a shadow map the combined z is 5 + 100 = 105 and the camera's 100 is written back
    // after the draw. With one, the world keeps its 5 and the view is not written at all.
    struct Case {
        bool shadowMap;
        float worldZ, viewZ;  // register 13 w after the draw; the view's z row w (-1: untouched)
    };
    for (const Case c : {Case{false, 105.0f, 100.0f}, Case{true, 5.0f, -1.0f}}) {
        SCOPED_TRACE(c.shadowMap);
        std::unique_ptr<ShadowMapInSlot0> shadow;
        if (c.shadowMap) shadow = std::make_unique<ShadowMapInSlot0>();
        // A marker no view here produces. If it is still there after the draw, the view was left
        // alone; the block would otherwise keep the 100 of the previous case.
        transform[TRANSFORM_VIEW + 11] = -1.0f;
        fake->draws.clear();
        DrawModelMesh_Platform(&r.mesh, -1);
        ASSERT_EQ(fake->draws.size(), 1u);
        EXPECT_EQ(transform[TRANSFORM_WORLD + 11], c.worldZ);
        EXPECT_EQ(transform[TRANSFORM_VIEW + 11], c.viewZ);
    }
    C.matrixPrecisionDouble = savedPrecision;
    C.viewD = savedViewD;
    C.viewF = savedViewF;
}

// The model user-shader mode: the user's shaders replace the built-in ones stage by stage, a user
// shader that does not bind (or none at all) leaves the built-in choice, the user texture slots
// override the mesh's and widen the bound range, and the outline obeys the second hide flag.
TEST_F(ModelDrawD3D11, UserShaderModeDrawsWithTheUserShadersAndTextureSlots) {
    const uint8_t code[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    const int userVs = CreateShaderHandle(0, code, 8, 0, 0, nullptr);
    const int userPs = CreateShaderHandle(1, code, 8, 0, 0, nullptr);
    ASSERT_GT(userVs, 0);
    ASSERT_GT(userPs, 0);
    // The device object of a shader handle sits in the first entry of its backend area. Its id has
    // to be compared directly, because user shaders are not in the model pack searched by
    // VertexSlot and PixelSlot.
    auto idOf = [&](int handle) { return fake->IdOf(GetShaderRecord(handle, 1)->backendArea[0]); };
    ListSpec cube;
    cube.vertexCount = 24;
    cube.faceIndices = 36;
    cube.outlineIndices = 12;
    DrawnMesh r({cube}, 0, true);
    CreateNoTextureGraphs();
    const int userGraph = GetNoTextureGraph(2);
    // Slot 12 lies above the slots the mesh fills itself, so its view also shows how far the bound
    // range reaches.
    ASSERT_EQ(SetShaderTextureSlot(12, userGraph), 0);
    g_GraphicsState.draw.addressU[12] = 4;  // mirror once

    // The two handles are what the user has set; the two flags say which stages are expected to
    // use them.
    struct Case {
        const char *what;
        int mode, vertexShader, pixelShader;
        bool userVertex, userPixel;
    };
    // A shader of the wrong kind in the vertex position costs the pixel stage its user shader too,
    // although that one is valid. A vertex shader that is simply not set has no such effect, as
    // the case before it shows.
    const Case cases[] = {
        {"the mode off", 0, userVs, userPs, false, false},
        {"both user shaders", 1, userVs, userPs, true, true},
        {"a user pixel shader alone", 1, 0, userPs, false, true},
        {"a pixel shader where the vertex shader goes", 1, userPs, userPs, false, false},
        {"no user shader", 1, 0, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(SetModelUserShaderMode(c.mode), 0);
        // The handles go straight into the shader draw state, which lets a case place a pixel
        // shader in the vertex position.
        g_ShaderDrawState.vertexShader = c.vertexShader;
        g_ShaderDrawState.pixelShader = c.pixelShader;
        fake->draws.clear();
        fake->ClearCalls();
        DrawModelMesh_Platform(&r.mesh, -1);
        ASSERT_EQ(fake->draws.size(), 1u);
        const D3D11Fake::Drawn &d = fake->draws[0];
        if (c.userVertex) {
            EXPECT_EQ(d.vertexShader, idOf(userVs));
        } else {
            EXPECT_EQ(VertexSlot(d.vertexShader), Slot(MODEL_SHADER_LIT_VERTEX, 10));
        }
        if (c.userPixel) {
            EXPECT_EQ(d.pixelShader, idOf(userPs));
        } else {
            EXPECT_EQ(PixelSlot(d.pixelShader), Slot(MODEL_SHADER_NORMAL_LIT_PIXEL, 8));
        }
        EXPECT_EQ(d.inputLayout, LayoutId(0, 0)) << "the model's layout in either mode";
        // Slot 12 is bound only when the range reaches the highest user slot.
        EXPECT_EQ(g_D3D11State.psViews[12], c.mode ? GetGraphTextureView_D3D11(userGraph) : nullptr);
        if (c.mode) {
            EXPECT_EQ(g_D3D11State.samplerDesc[12].AddressU, 4u);
        }
    }
    // Cleared so that the outline draws below use the built-in shaders in both modes.
    g_ShaderDrawState.vertexShader = g_ShaderDrawState.pixelShader = 0;

    // The outline pass of a toon material: hidden by the first flag outside the mode, by the second
    // in it.
    r.meshBase.materialBase->type = 1;
    // Only the first flag is set. Outside the mode it hides the outline and one draw remains;
    // inside the mode the second flag counts, which is not set, so there are two.
    r.model.hideOutline0 = 1;
    for (int mode = 0; mode < 2; ++mode) {
        SCOPED_TRACE(mode);
        SetModelUserShaderMode(mode);
        fake->ClearCalls();
        DrawModelMesh_Platform(&r.mesh, -1);
        EXPECT_EQ(fake->Count("DrawIndexed"), mode ? 2 : 1);
    }
    // The mode and texture slot 12 are reset before the shaders are deleted, because both settings
    // are global and would reach the next test.
    SetModelUserShaderMode(0);
    SetShaderTextureSlot(12, -1);
    DeleteTypedHandle(userVs);
    DeleteTypedHandle(userPs);
}
