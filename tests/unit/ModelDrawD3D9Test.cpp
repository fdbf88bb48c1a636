// The Direct3D 9 mesh draw on the recording fake, over synthetic lists: the draws from memory of the
// mesh pass and the toon outline pass, the CPU skinning before them, the lists not drawn, the toon
// lighting's light colours, the stage chain on a device that runs shaders, and the lighting put
// back after a toon mesh, and the lists whose arrays cannot be allocated.
#include "unit/FailingLibMemory.h"
#include "unit/ModelRenderTestUtil.h"
#include "unit/ModelTestUtil.h"

#include "MdModelInternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

// This file's own names, apart from those of the other files in its unity group.
namespace file_ModelDrawD3D9Test {

using namespace modeltest;

TEST_F(ModelDrawStateD3D9, MeshPassDrawsEveryListFromMemory) {
    ListSpec rigid;
    rigid.uvSets = 1;
    rigid.faceIndices = 4;  // one triangle and a stray index
    ListSpec skinned = rigid;
    skinned.vertexType = 1;
    DrawnMesh r({rigid, skinned}, 0);
    fake->ClearCalls();
    EXPECT_EQ(DrawModelMesh_Platform(&r.mesh, -1), 0);
    const std::vector<D3D9Fake::Call> draws = fake->CallsOf("DrawIndexedPrimitiveUP");
    ASSERT_EQ(draws.size(), 2u) << "one draw a list, and no outline for a normal material";
    EXPECT_EQ(draws[0].args, (std::vector<int64_t>{4, 1})) << "a triangle list of count / 3 triangles";
    // Position, normal, both colours and three coordinate sets of four floats.
    const int64_t fvf = 0xd2 | 3 << 8 | 2 << 16 | 2 << 18 | 2 << 20;
    const std::vector<D3D9Fake::Call> formats = fake->CallsOf("SetFVF");
    ASSERT_FALSE(formats.empty());
    EXPECT_EQ(formats.back().args[0], fvf);
    // The skinned list's vertex 1 at (1, 2, 3), moved by the bone.
    EXPECT_FLOAT_EQ(r.CpuVertex(1, 1)[0], 11.0f);
    EXPECT_FLOAT_EQ(r.CpuVertex(1, 1)[1], 2.0f);
    EXPECT_FLOAT_EQ(r.CpuVertex(0, 1)[0], 1.0f) << "the rigid list keeps its positions";

    // One chosen list, a list past the end, and a list with an index past its vertices.
    fake->ClearCalls();
    DrawModelMesh_Platform(&r.mesh, 1);
    EXPECT_EQ(fake->Count("DrawIndexedPrimitiveUP"), 1);
    fake->ClearCalls();
    DrawModelMesh_Platform(&r.mesh, 2);
    EXPECT_EQ(fake->Count("DrawIndexedPrimitiveUP"), 0);
    std::vector<uint16_t> bad = {0, 1, 3};
    r.lists[0].faceIndices = bad.data();
    r.lists[0].faceIndexCount = 3;
    fake->ClearCalls();
    DrawModelMesh_Platform(&r.mesh, -1);
    EXPECT_EQ(fake->Count("DrawIndexedPrimitiveUP"), 1) << "the list reading past its vertices is left out";

    // A fully transparent material draws nothing.
    r.material.diffuse[3] = 0.0f;
    fake->ClearCalls();
    DrawModelMesh_Platform(&r.mesh, -1);
    EXPECT_EQ(fake->Count("DrawIndexedPrimitiveUP"), 0);
}

TEST_F(ModelDrawStateD3D9, ToonMeshDrawsItsOutlineAndPutsTheLightingBack) {
    ListSpec rigid;
    rigid.outlineIndices = 3;
    DrawnMesh r({rigid}, 1);
    fake->ClearCalls();
    DrawModelMesh_Platform(&r.mesh, -1);
    ASSERT_EQ(fake->Count("DrawIndexedPrimitiveUP"), 2) << "the mesh, then its outline";
    EXPECT_EQ(fake->CallsOf("SetFVF").back().args[0], 0x42);
    EXPECT_EQ(g_D3D9DeviceState.lighting, 1) << "the toon material's switch-off undone";
    EXPECT_EQ(g_D3D9DeviceState.cullMode, 2);
    const MODEL_TRIANGLE_LIST &list = r.lists[0];
    const float width = ComputeModelOutlineWidth(&r.frame, 0.5f, 1e-8f);
    for (int i = 0; i < list.vertexCount; ++i) {
        SCOPED_TRACE(i);
        const float *v = r.CpuVertex(0, i);
        const uint8_t *o = ModelOutlineRecords(&list) + size_t(i) * 16;
        float p[3];
        uint32_t word;
        std::memcpy(p, o, 12);
        std::memcpy(&word, o + 12, 4);
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(p[c], v[c] + v[3 + c] * width);
        EXPECT_EQ(word, 0xFFFF007Fu) << "the outline colour, opaque";
    }

    // The outline alone when the mesh is hidden; nothing of it when it is hidden too, or when the
    // chosen list does not exist (the lighting still comes back).
    r.model.hideMesh = 1;
    fake->ClearCalls();
    DrawModelMesh_Platform(&r.mesh, -1);
    EXPECT_EQ(fake->Count("DrawIndexedPrimitiveUP"), 1);
    r.model.hideOutline0 = 1;
    fake->ClearCalls();
    DrawModelMesh_Platform(&r.mesh, -1);
    EXPECT_EQ(fake->Count("DrawIndexedPrimitiveUP"), 0);
    r.model.hideMesh = r.model.hideOutline0 = 0;
    SetLightingEnable_D3D9(0);
    DrawModelMesh_Platform(&r.mesh, 5);
    EXPECT_EQ(g_D3D9DeviceState.lighting, 1);
}

// A list whose processor vertex array or outline array cannot be allocated is reported in the log
// and left out of that pass; the other list draws, and with memory back the next draw has them all.
// The arrays are allocated in draw order: the lists' vertex arrays in the mesh pass, then their
// outline arrays (a vertex array refused in the mesh pass is made again for the outline).
TEST_F(ModelDrawStateD3D9, ListsWhoseArraysCannotBeAllocatedAreSkippedAndReported) {
    struct Case {
        const char *what;
        int failing;  // the nth allocation of the arrays' file refused
        int draws;    // of the mesh pass and the outline pass
        const char *message;
    };
    const Case cases[] = {
        {"the first list's vertex array", 1, 1 + 2,
         "モデルのCPU頂点配列を作成できなかったため描画を行いませんでした( 頂点数 4 )"},
        {"the second list's vertex array", 2, 1 + 2,
         "モデルのCPU頂点配列を作成できなかったため描画を行いませんでした( 頂点数 3 )"},
        {"the first list's outline array", 3, 2 + 1,
         "モデルの輪郭線用頂点配列を作成できなかったため輪郭線の描画を行いませんでした( 頂点数 4 )"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ListSpec four;
        four.vertexCount = 4;
        four.outlineIndices = 3;
        ListSpec three = four;
        three.vertexCount = 3;
        DrawnMesh r({four, three}, 1);
        {
            FailingLibAllocation failing("MdModelCpuVertices.cpp", c.failing);
            fake->ClearCalls();
            EXPECT_EQ(DrawModelMesh_Platform(&r.mesh, -1), 0);
            EXPECT_GE(failing.Seen(), c.failing);
        }
        EXPECT_EQ(fake->Count("DrawIndexedPrimitiveUP"), c.draws);
        EXPECT_TRUE(log.Contains(c.message));
        fake->ClearCalls();
        DrawModelMesh_Platform(&r.mesh, -1);
        EXPECT_EQ(fake->Count("DrawIndexedPrimitiveUP"), 4) << "both lists in both passes";
    }
}

// The software toon lighting takes each light's colours times the material's: the back end's light
// block holds the light's own diffuse and specular colours.
TEST_F(ModelDrawStateD3D9, ToonMeshIsLitByTheLightsColoursTimesTheMaterials) {
    struct Case {
        const char *what;
        float light[3], diffuse[3], specular[3];
        uint8_t lit[3];         // the diffuse word's red, green, blue
        float gradation, shine;  // coordinate sets 1 and 2
    };
    const Case cases[] = {
        {"white light, coloured material", {1, 1, 1}, {0.8f, 0.6f, 0.4f}, {0.5f, 0.25f, 0}, {204, 114, 51}, 0.9f, 0.5f},
        {"coloured light, white material", {1, 0.5f, 0.25f}, {1, 1, 1}, {1, 1, 1}, {255, 127, 63}, 1.1f, 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ListSpec rigid;
        rigid.uvSets = 1;
        DrawnMesh r({rigid}, 1);
        r.model.hideOutline0 = 1;
        for (int v = 0; v < r.lists[0].vertexCount; ++v) {
            const float normal[3] = {0, 0, -1};  // facing the light
            std::memcpy(r.Records(0) + 32 * v + 16, normal, sizeof normal);
        }
        for (int k = 0; k < 3; ++k) {
            r.material.diffuse[k] = c.diffuse[k];
            r.material.specular[k] = c.specular[k];
            r.material.emissive[k] = 0.1f;
        }
        r.material.specular[3] = 1.0f;
        MD_D3DLIGHT9 light = {};
        light.Type = 3;
        light.Direction.z = 1.0f;
        light.Diffuse = {c.light[0], c.light[1], c.light[2], 1.0f};
        light.Specular = {1, 1, 1, 1};
        ASSERT_EQ(SetAmbientColor_D3D9(0), 0);
        ASSERT_EQ(SetLight_D3D9(0, &light), 0);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(SetLightEnable_D3D9(i, i == 0), 0);
        DrawModelMesh_Platform(&r.mesh, -1);
        const float *v = r.CpuVertex(0, 0);
        uint32_t word;
        std::memcpy(&word, v + 6, 4);
        EXPECT_EQ(word, 0xFF000000u | uint32_t(c.lit[0]) << 16 | uint32_t(c.lit[1]) << 8 | c.lit[2]) << std::hex << word;
        EXPECT_NEAR(v[12], c.gradation, 1e-5f) << "emissive plus the brightest lit channel";
        EXPECT_NEAR(v[16], c.shine, 1e-5f) << "the brightest specular channel";
    }
}

// A device that runs shaders still gets the fixed-function chain of the draw from memory: the
// toon gradation multiplied on stage 1 from coordinate set 1, and the added specular gradation
// through the temporary register or on stage 2.
TEST_F(ModelDrawStateD3D9, FixedStageChainReachesADeviceThatRunsShaders) {
    const int32_t programmable = g_GraphicsState.caps.programmableShaders;
    g_GraphicsState.caps.programmableShaders = 1;
    ListSpec rigid;
    rigid.uvSets = 1;
    DrawnMesh r({rigid}, 1);
    r.model.hideOutline0 = 1;
    r.material.toonDiffuseGradation = r.material.toonSpecularGradation = -2;
    r.material.toonDiffuseBlendType = 2;
    r.material.toonSpecularBlendType = 1;
    fake->ClearCalls();
    DrawModelMesh_Platform(&r.mesh, -1);
    g_GraphicsState.caps.programmableShaders = programmable;
    std::vector<std::vector<int64_t>> states;
    for (const D3D9Fake::Call &c : fake->CallsOf("SetTextureStageState")) states.push_back(c.args);
    auto sent = [&](int64_t stage, int64_t type, int64_t value) {
        return std::find(states.begin(), states.end(), std::vector<int64_t>{stage, type, value}) != states.end();
    };
    EXPECT_TRUE(sent(1, 1, 4)) << "stage 1 colour: modulate";
    // Stage 1 reads coordinate set 1, the device's own default, which the state cache need not send.
    for (const std::vector<int64_t> &s : states)
        if (s[0] == 1 && s[1] == 11) { EXPECT_EQ(s[2], 1) << "stage 1 reads coordinate set 1"; }
    EXPECT_TRUE(sent(2, 11, 2)) << "stage 2 reads coordinate set 2";
    EXPECT_TRUE(sent(2, 1, 4) || sent(2, 1, 7)) << "the specular gradation's stage";
    EXPECT_EQ(fake->Count("DrawIndexedPrimitiveUP"), 1);
}

TEST_F(ModelDrawStateD3D9, OutlineOfASkinnedListFollowsThisMeshsPose) {
    ListSpec skinned;
    skinned.vertexType = 1;
    skinned.outlineIndices = 3;
    DrawnMesh r({skinned}, 2);
    r.model.hideMesh = 1;  // the outline pass alone must skin the vertices it reads
    DrawModelMesh_Platform(&r.mesh, -1);
    EXPECT_EQ(fake->Count("DrawIndexedPrimitiveUP"), 1);
    const float *v = r.CpuVertex(0, 2);
    EXPECT_FLOAT_EQ(v[0], 12.0f) << "skinned by the bone before the outline reads it";
}

} // namespace file_ModelDrawD3D9Test
