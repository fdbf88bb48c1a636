// The model vertex packer on synthetic bases: classes and strides per API, the device formats, the
// node limits, instance copies, and the faults it keeps away from (empty nodes, wrapped indices).
#include "unit/ModelTestUtil.h"

#include "MdGfxDispatch.h"

#include <gtest/gtest.h>

using namespace modeltest;

namespace {

constexpr int kD3D9 = GRAPHICS_API_D3D9;
constexpr int kD3D11 = GRAPHICS_API_D3D11;

// One list of an instanced base, packed for Direct3D 11.
struct InstancedBase {
    InstancedBase(int type, int vertexCount, int skinMatrices, int instances, int faceIndices = 3)
        : b({Spec(type, vertexCount, skinMatrices, instances, faceIndices)}) {
        b.base()->instanced = 1;
    }
    static ListSpec Spec(int type, int vertexCount, int skinMatrices, int instances, int faceIndices) {
        ListSpec s;
        s.vertexType = type;
        s.vertexCount = vertexCount;
        s.skinMatrices = skinMatrices;
        s.instances = instances;
        s.faceIndices = faceIndices;
        return s;
    }
    SyntheticBase b;
};

} // namespace

TEST(ModelVertexPack, ClassesAndStridesFollowTypeTangentAndUvSetsPerApi) {
    struct Case {
        int api, type, uvSets;
        bool normalMap, instanced;
        int cls, stride;
    };
    const Case cases[] = {
        {kD3D9, 0, 2, false, false, 2, 96},   // rigid: 64 + 16u
        {kD3D9, 0, 1, false, false, 2, 96},   // one UV set counts as two
        {kD3D9, 0, 0, false, false, 0, 64},
        {kD3D9, 0, 3, true, false, 12, 104},  // rigid with tangents: 56 + 16u
        {kD3D9, 1, 2, false, false, 20, 84},  // four-bone: 52 + 16u
        {kD3D9, 1, 2, true, false, 29, 108},  // 76 + 16u
        {kD3D9, 2, 2, false, false, 38, 104}, // eight-bone: 72 + 16u
        {kD3D9, 2, 8, true, false, 53, 224},  // 96 + 16u
        {kD3D9, 0, 2, false, true, 20, 84},   // rigid in an instanced base: four-bone
        {kD3D9, 3, 2, false, false, -1, 0},   // free-bone: no buffer on Direct3D 9
        {kD3D11, 0, 5, false, false, 2, 64},  // always two UV sets
        {kD3D11, 0, 0, true, false, 11, 88},
        {kD3D11, 1, 2, false, false, 20, 84},
        {kD3D11, 1, 2, true, false, 29, 108},
        {kD3D11, 2, 2, false, false, 38, 104},
        {kD3D11, 2, 2, true, false, 47, 128},
        {kD3D11, 3, 2, false, false, 2, 64},  // free-bone: rigid class
        {kD3D11, 4, 2, false, false, -1, 0},
    };
    for (const Case &c : cases) {
        ListSpec s;
        s.vertexType = c.type;
        s.uvSets = c.uvSets;
        s.normalMap = c.normalMap;
        SyntheticBase b({s});
        b.base()->instanced = c.instanced;
        const int cls = GetModelVertexClass(b.base(), &b.list(0), c.api);
        EXPECT_EQ(cls, c.cls) << c.api << " type " << c.type << " uv " << c.uvSets;
        if (cls < 0) continue;
        const int stride = c.api == kD3D9 ? GetModelVertexStride_D3D9(cls)
                                          : GetModelVertexStride_D3D11(ModelClassTangent(cls), ModelClassSkin(cls));
        EXPECT_EQ(stride, c.stride) << c.api << " type " << c.type << " uv " << c.uvSets;
    }
    // The flexible vertex format of the rigid class without tangents, and 0 for the others.
    EXPECT_EQ(GetModelVertexFvf_D3D9(0), 0xD2u);
    EXPECT_EQ(GetModelVertexFvf_D3D9(2), 0xD2u | 0x200u | 0x20000u | 0x80000u);
    EXPECT_EQ(GetModelVertexFvf_D3D9(12), 0u);
    EXPECT_EQ(GetModelVertexFvf_D3D9(20), 0u);
}

// A cube's face with two UV sets: each field where the format puts it, on both APIs.
TEST(ModelVertexPack, RigidVerticesCarryTheirFieldsAtTheFormatsOffsets) {
    ListSpec s;
    s.vertexCount = 8;
    s.faceIndices = 36;
    s.outlineIndices = 6;
    for (int api : {kD3D9, kD3D11}) {
        SyntheticBase b({s});
        ASSERT_EQ(b.PackInMemory(api), 0);
        const uint8_t *v = b.Vertex(0, 5);
        EXPECT_EQ(Read<float>(v + 0), 5.0f);
        EXPECT_EQ(Read<float>(v + 8), 15.0f);
        EXPECT_EQ(Read<float>(v + 12), 5.0f) << "normal x";
        EXPECT_EQ(Read<float>(v + 16), 0.5f);
        if (api == kD3D9) {
            // Colours as stored (blue, green, red, alpha).
            EXPECT_EQ(Read<uint32_t>(v + 24), 0xC8070605u);
            EXPECT_EQ(Read<uint32_t>(v + 28), 0x640A0908u);
        } else {
            // Red, green, blue, alpha.
            EXPECT_EQ(Read<uint32_t>(v + 24), 0xC8050607u);
            EXPECT_EQ(Read<uint32_t>(v + 28), 0x6408090Au);
        }
        const float uv0[4] = {Read<float>(v + 32), Read<float>(v + 36), Read<float>(v + 40), Read<float>(v + 44)};
        const float uv1[2] = {Read<float>(v + 48), Read<float>(v + 52)};
        EXPECT_EQ(uv0[0], 5.0f);
        EXPECT_EQ(uv0[1], -5.0f);
        EXPECT_EQ(uv0[2], 1.0f);
        EXPECT_EQ(uv0[3], 1.0f);
        EXPECT_EQ(uv1[0], 5.25f);
        EXPECT_EQ(uv1[1], -5.0f);
        // Face indices, then outline indices, as given.
        const MODEL_TRIANGLE_LIST &l = b.list(0);
        EXPECT_EQ(l.firstOutlineIndex, 36);
        EXPECT_EQ(l.vertexBuffer->indexData[35], 35 % 8);
        EXPECT_EQ(l.vertexBuffer->indexData[36], 1);
    }
}

TEST(ModelVertexPack, UvSetsRepeatOrFallBackAsEachApiAsks) {
    struct Case {
        int api, uvSets;
        float set1u;
    };
    // One UV set: set 1 repeats set 0 (both APIs); none: 0, 0 on Direct3D 11; three: only two reach
    // Direct3D 11.
    for (const Case &c : {Case{kD3D9, 1, 3.0f}, Case{kD3D11, 1, 3.0f}, Case{kD3D11, 0, 0.0f}, Case{kD3D11, 3, 3.25f}}) {
        ListSpec s;
        s.vertexCount = 4;
        s.uvSets = c.uvSets;
        SyntheticBase b({s});
        ASSERT_EQ(b.PackInMemory(c.api), 0);
        const uint8_t *v = b.Vertex(0, 3);
        EXPECT_EQ(Read<float>(v + 48), c.set1u) << c.api << " " << c.uvSets;
        EXPECT_EQ(Read<float>(v + 56), 1.0f);
        EXPECT_EQ(Read<float>(v + 60), 1.0f);
    }
}

// A skinned strip: weights, bone slots as blend indices 3 x slot, tangents where the class has them.
TEST(ModelVertexPack, SkinnedVerticesCarryWeightsAndTripledBoneSlots) {
    struct Case {
        int api, type;
        bool normalMap;
        int indices0, weights0, indices1, tangent;
    };
    const Case cases[] = {
        {kD3D9, 1, false, 12, 16, -1, -1}, {kD3D9, 1, true, 12, 16, -1, 32},
        {kD3D9, 2, false, 12, 20, 16, -1}, {kD3D9, 2, true, 12, 20, 16, 52},
        {kD3D11, 1, false, 64, 68, -1, -1}, {kD3D11, 1, true, 88, 92, -1, 64},
        {kD3D11, 2, false, 64, 68, 84, -1}, {kD3D11, 2, true, 88, 92, 108, 64},
    };
    for (const Case &c : cases) {
        ListSpec s;
        s.vertexType = c.type;
        s.vertexCount = 6;
        s.faceIndices = 12;
        s.skinMatrices = 5;
        s.normalMap = c.normalMap;
        SyntheticBase b({s});
        ASSERT_EQ(b.PackInMemory(c.api), 0);
        const uint8_t *v = b.Vertex(0, 4);
        EXPECT_EQ(Read<float>(v), 4.0f);
        // Vertex 4's bone slots are (4 + k) mod 5.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(v[c.indices0 + k], 3 * ((4 + k) % 5)) << c.api << " " << c.type;
        EXPECT_FLOAT_EQ(Read<float>(v + c.weights0), 0.1f);
        EXPECT_FLOAT_EQ(Read<float>(v + c.weights0 + 12), 0.4f);
        if (c.indices1 >= 0) {
            for (int k = 0; k < 4; ++k) EXPECT_EQ(v[c.indices1 + k], 3 * ((8 + k) % 5));
            const int weights1 = c.api == kD3D9 ? c.weights0 + 16 : c.indices1 + 4;
            EXPECT_FLOAT_EQ(Read<float>(v + weights1), 0.5f);
        }
        if (c.tangent >= 0) {
            EXPECT_EQ(Read<float>(v + c.tangent + 4), 4.0f) << "tangent y";
            EXPECT_EQ(Read<float>(v + c.tangent + 12 + 8), 4.0f) << "binormal z";
        }
    }
}

TEST(ModelVertexPack, ListsShareANodeBelowTheVertexLimitAndOpenAnotherAtIt) {
    for (int extra : {0, 1}) {
        ListSpec a, b;
        a.vertexCount = 200000;
        b.vertexCount = 193215 + extra;
        SyntheticBase base({a, b});
        ASSERT_EQ(AssignModelVertexBufferNodes(base.base(), kD3D11), 0);
        const MODEL_TRIANGLE_LIST &second = base.list(1);
        if (extra == 0) {
            EXPECT_EQ(second.vertexBuffer, base.list(0).vertexBuffer);
            EXPECT_EQ(second.baseVertex, 200000);
            EXPECT_EQ(second.firstFaceIndex, 3);
            EXPECT_EQ(base.base()->vertexBufferNodeTotal, 1);
        } else {
            EXPECT_NE(second.vertexBuffer, base.list(0).vertexBuffer);
            EXPECT_EQ(second.baseVertex, 0);
            EXPECT_EQ(second.firstFaceIndex, 0);
            EXPECT_EQ(base.base()->vertexBufferNodeTotal, 2);
            EXPECT_EQ(base.base()->classHead[2]->next, second.vertexBuffer);
            EXPECT_EQ(second.vertexBuffer->previous, base.list(0).vertexBuffer);
        }
    }
}

// A first list that alone reaches a limit takes the node it opened: no empty node is left to fail
// the device's zero-length buffer.
TEST(ModelVertexPack, AListThatAloneReachesALimitOpensNoEmptyNode) {
    ListSpec big;
    big.vertexCount = 393216;
    ListSpec small;
    SyntheticBase b({big, small});
    ASSERT_EQ(AssignModelVertexBufferNodes(b.base(), kD3D11), 0);
    const MODEL_VERTEX_BUFFER *first = b.list(0).vertexBuffer;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->vertexCount, 393216);
    EXPECT_EQ(b.base()->classHead[2], first);
    EXPECT_NE(b.list(1).vertexBuffer, first) << "the next list opens the second node";
    EXPECT_EQ(b.base()->vertexBufferNodeTotal, 2);
    for (const MODEL_VERTEX_BUFFER *n = b.base()->classHead[2]; n; n = n->next) EXPECT_GT(n->vertexCount, 0);
}

TEST(ModelVertexPack, AClassWhoseLastNodeHoldsNoIndexGetsNoBuffers) {
    ListSpec s;
    s.faceIndices = 0;
    SyntheticBase b({s});
    ASSERT_EQ(AssignModelVertexBufferNodes(b.base(), kD3D11), 0);
    EXPECT_EQ(b.list(0).vertexBuffer, nullptr);
    EXPECT_EQ(b.base()->vertexBufferNodeTotal, 0);
    EXPECT_EQ(b.base()->classHead[2], nullptr);
}

// 4 instances of a rigid list of 10 vertices and 30 face indices: 40 vertices, 120 face indices,
// blend index 0, 3, 6, 9 per copy, copy k's indices shifted by 10k.
TEST(ModelVertexPack, InstancedRigidListsRepeatWithTheirOwnMatrixSlot) {
    for (int api : {kD3D9, kD3D11}) {
        ListSpec s;
        s.vertexCount = 10;
        s.faceIndices = 30;
        s.outlineIndices = 3;
        s.instances = 4;
        SyntheticBase b({s});
        b.base()->instanced = 1;
        ASSERT_EQ(b.PackInMemory(api), 0);
        const MODEL_TRIANGLE_LIST &l = b.list(0);
        ASSERT_NE(l.vertexBuffer, nullptr);
        EXPECT_EQ(l.vertexBuffer->vertexCount, 40);
        EXPECT_EQ(l.vertexBuffer->indexCount, 132);
        EXPECT_EQ(l.firstOutlineIndex, 120);
        const int indexAt = api == kD3D9 ? 12 : 64;
        for (int k = 0; k < 4; ++k) {
            const uint8_t *v = b.Vertex(0, 10 * k + 7);
            EXPECT_EQ(v[indexAt], 3 * k) << api;
            EXPECT_EQ(v[indexAt + 1], 0);
            EXPECT_EQ(Read<float>(v + indexAt + 4), 1.0f);
            EXPECT_EQ(Read<float>(v + indexAt + 8), 0.0f);
            EXPECT_EQ(Read<float>(v), 7.0f);
            EXPECT_EQ(l.vertexBuffer->indexData[30 * k + 4], 4 + 10 * k);
            EXPECT_EQ(l.vertexBuffer->indexData[120 + 3 * k], 1 + 10 * k);
        }
    }
}

TEST(ModelVertexPack, InstancedSkinnedCopiesAddTheirSkinMatricesToEverySlot) {
    InstancedBase ib(2, 4, 3, 2, 6);
    ASSERT_EQ(ib.b.PackInMemory(kD3D11), 0);
    const uint8_t *copy1 = ib.b.Vertex(0, 4 + 2);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(copy1[64 + k], 3 * ((2 + k) % 3 + 3));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(copy1[84 + k], 3 * ((6 + k) % 3 + 3));
}

// Copies never wrap: the 16-bit indices (65,536 vertices) and the 256 blend-index values limit the
// instances a list's buffers hold, and the list then says how many it holds.
TEST(ModelVertexPack, InstanceCopiesStopBeforeIndicesOrBlendIndicesWrap) {
    struct Case {
        int type, vertexCount, skinMatrices, instances, copies;
    };
    const Case cases[] = {
        {0, 10, 1, 200, 86},     // rigid: 3k stays below 256
        {0, 1000, 1, 80, 65},    // 65 x 1000 vertices fit 16-bit indices
        {1, 10, 20, 10, 4},      // 3 x (slot + k x 20) below 256: 4 copies of 20 slots
        {1, 10, 20, 3, 3},
        {0, 70000, 1, 2, 1},
    };
    for (const Case &c : cases) {
        InstancedBase ib(c.type, c.vertexCount, c.skinMatrices, c.instances);
        ASSERT_EQ(AssignModelVertexBufferNodes(ib.b.base(), kD3D11), 0);
        EXPECT_EQ(ib.b.list(0).instancesPerDraw, c.copies) << c.type << " " << c.vertexCount << " " << c.instances;
        EXPECT_EQ(ib.b.list(0).vertexBuffer->vertexCount, c.vertexCount * c.copies);
    }
    // The highest copy's blend indices stay in range.
    InstancedBase ib(1, 10, 20, 10);
    ASSERT_EQ(ib.b.PackInMemory(kD3D11), 0);
    const uint8_t *last = ib.b.Vertex(0, 3 * 10 + 9);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(last[64 + k], 3 * ((9 + k) % 20 + 60));
}

TEST(ModelVertexPack, WriteModelVertexWritesEachOptionalPartOnlyWhenGiven) {
    const float pos[3] = {1, 2, 3}, nrm[3] = {4, 5, 6}, uv0[2] = {7, 8}, tan[3] = {9, 10, 11}, bin[3] = {12, 13, 14};
    const uint8_t dif[4] = {1, 2, 3, 4}, spc[4] = {5, 6, 7, 8}, idx[4] = {3, 6, 9, 12};
    const float w[4] = {0.25f, 0.25f, 0.5f, 0};
    uint8_t out[128] = {};
    uint8_t *cursor = out;
    WriteModelVertex_D3D11(&cursor, pos, nrm, dif, spc, uv0, nullptr, tan, bin, idx, w, nullptr, nullptr);
    EXPECT_EQ(cursor - out, 108);
    EXPECT_EQ(Read<float>(out + 48), 7.0f) << "set 1 repeats set 0";
    EXPECT_EQ(out[24], 3);
    EXPECT_EQ(out[26], 1);
    EXPECT_EQ(Read<float>(out + 64), 9.0f);
    EXPECT_EQ(out[88], 3);
    EXPECT_EQ(Read<float>(out + 100), 0.5f);
    cursor = out;
    WriteModelVertex_D3D11(&cursor, pos, nrm, dif, spc, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr);
    EXPECT_EQ(cursor - out, 64);
    EXPECT_EQ(Read<float>(out + 32), 0.0f);
    EXPECT_EQ(Read<float>(out + 40), 1.0f);
}
